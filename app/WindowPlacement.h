// Where the main window opens.
#pragma once

#include "Canvas.h"

// The main window's outer rectangle for an outer size of FrameWidth x
// FrameHeight on a screen whose available area is Area: centred in it; in a
// direction in which the window is larger than the area, it starts at the
// area's edge and is cut to the area's size, so that its title bar and the
// controls at its top are always on the screen.
TRect PlaceMainForm(int FrameWidth, int FrameHeight, const TRect &Area);
