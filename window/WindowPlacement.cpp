#include "window/WindowPlacement.h"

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

// Start of a window of Length placed at Wanted, moved into the area along
// one direction, and its end; cut to the area when longer.
void Clamp(int Wanted, int Length, int AreaStart, int AreaEnd, int &Start, int &End)
{
    if (Length > AreaEnd - AreaStart) {
        Start = AreaStart;
        End = AreaEnd;
        return;
    }
    Start = Wanted < AreaStart ? AreaStart : Wanted + Length > AreaEnd ? AreaEnd - Length : Wanted;
    End = Start + Length;
}

// Between the main window and a trend window beside it, and down from one
// trend window to the next.
constexpr int TrendGap = 8;
constexpr int TrendStep = 30;

} // namespace

TRect PlaceMainForm(int FrameWidth, int FrameHeight, const TRect &Area)
{
    TRect frame;
    Place(FrameWidth, Area.Left, Area.Right, frame.Left, frame.Right);
    Place(FrameHeight, Area.Top, Area.Bottom, frame.Top, frame.Bottom);
    return frame;
}

TRect PlaceTrendWindow(const TRect &MainFrame, int Index, int Width, int Height, const TRect &Area)
{
    int left = MainFrame.Right + TrendGap;
    if (left + Width > Area.Right) {
        const int leftSide = MainFrame.Left - TrendGap - Width;
        left = leftSide >= Area.Left ? leftSide : Area.Right - Width;
    }
    TRect frame;
    Clamp(left, Width, Area.Left, Area.Right, frame.Left, frame.Right);
    Clamp(MainFrame.Top + TrendStep * Index, Height, Area.Top, Area.Bottom, frame.Top, frame.Bottom);
    return frame;
}
