// How a failed comparison shows a rectangle: (left, top, right, bottom).
#pragma once

#include "display/Canvas.h"

#include <ostream>

inline void PrintTo(const TRect &Rect, std::ostream *Out)
{
    *Out << "(" << Rect.Left << ", " << Rect.Top << ", " << Rect.Right << ", " << Rect.Bottom << ")";
}
