// Where the main window opens.
#pragma once

#include "display/Canvas.h"

// The main window's outer rectangle for an outer size of FrameWidth x
// FrameHeight on a screen whose available area is Area: centred in it; in a
// direction in which the window is larger than the area, it starts at the
// area's edge and is cut to the area's size, so that its title bar and the
// controls at its top are always on the screen.
TRect PlaceMainForm(int FrameWidth, int FrameHeight, const TRect &Area);

// The outer rectangle of the trend window numbered Index (0 for the first
// one open) of outer size Width x Height, beside the main window whose outer
// rectangle is MainFrame, on a screen whose available area is Area: to the
// right of the main window, each further one a step lower; where the right
// side has no room, to its left; where neither has, against the area's right
// edge, over the main window. Always wholly inside the area, cut to its size
// when larger.
TRect PlaceTrendWindow(const TRect &MainFrame, int Index, int Width, int Height, const TRect &Area);
