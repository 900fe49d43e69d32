#include "WindowPlacement.h"

namespace {

// Start and length of the window along one direction of the area.
void Place(int Length, int AreaStart, int AreaEnd, int &Start, int &End)
{
    const int areaLength = AreaEnd - AreaStart;
    if (Length > areaLength) {
        Start = AreaStart;
        End = AreaEnd;
        return;
    }
    Start = AreaStart + (areaLength - Length) / 2;
    End = Start + Length;
}

} // namespace

TRect PlaceMainForm(int FrameWidth, int FrameHeight, const TRect &Area)
{
    TRect frame;
    Place(FrameWidth, Area.Left, Area.Right, frame.Left, frame.Right);
    Place(FrameHeight, Area.Top, Area.Bottom, frame.Top, frame.Bottom);
    return frame;
}
