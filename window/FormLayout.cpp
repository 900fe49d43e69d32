#include "window/FormLayout.h"

#include <algorithm>

namespace {

TRect Box(int Left, int Top, int Width, int Height)
{
    return {Left, Top, Left + Width, Top + Height};
}


} // namespace

int ScaleToDpi(int DesignPixels, int Dpi)
{
    const long long scaled = static_cast<long long>(DesignPixels) * Dpi;
    return static_cast<int>((scaled + (scaled >= 0 ? DesignDpi / 2 : -DesignDpi / 2)) / DesignDpi);
}

TFormLayout LayOutMainForm(int ClientWidth, int ClientHeight, int Dpi)
{
    const auto s = [Dpi](int Pixels) { return ScaleToDpi(Pixels, Dpi); };
    const int width = std::max(0, ClientWidth);
    const int height = std::max(0, ClientHeight);
    TFormLayout layout;
    layout.Panel1 = Box(0, 0, width, s(56));
    layout.ErrLabel = Box(0, height - s(80), width, s(80));
    const int paintTop = layout.Panel1.Bottom;
    layout.ResultPaint = Box(0, paintTop, width, std::max(0, layout.ErrLabel.Top - paintTop));

    layout.Label1 = Box(s(8), s(8), s(121), s(16));
    layout.BreakDetectEdit = Box(s(8), s(24), s(121), s(21));
    // Anchored left, top and right: the design's distance from the box's
    // right edge to the panel's right edge is kept.
    const int rightMargin = s(DesignClientWidth - (136 + 424));
    layout.TestCheck = Box(s(136), s(8), std::max(0, width - s(136) - rightMargin), s(21));
    // Anchored right, as far from the panel's edge as the health line was;
    // in a window too narrow for both it stops at the Run box's left edge.
    const int recordLeft = std::max(s(136), width - s(8) - s(64));
    layout.RecordCheck = Box(recordLeft, s(32), std::max(0, width - s(8) - recordLeft), s(18));
    const int checkLeft = std::max(s(136), recordLeft - s(4) - s(64));
    layout.CheckButton = Box(checkLeft, s(31), std::max(0, recordLeft - s(4) - checkLeft), s(21));
    layout.HealthLabel = Box(s(136), s(32), std::max(0, checkLeft - s(4) - s(136)), s(18));
    return layout;
}

TCheckLayout LayOutCheckWindow(int ClientWidth, int ClientHeight, int Dpi)
{
    const auto s = [Dpi](int Pixels) { return ScaleToDpi(Pixels, Dpi); };
    const int width = std::max(0, ClientWidth);
    const int height = std::max(0, ClientHeight);
    // A control anchored right: Right design pixels from the right edge,
    // never left of Floor.
    const auto fromRight = [&](int Right, int Width, int Floor) { return std::max(s(Floor), width - s(Right + Width)); };
    TCheckLayout layout;
    const int chooseLeft = fromRight(8, 76, 136);
    layout.LimitsLabel = Box(s(8), s(12), s(40), s(16));
    layout.LimitsName = Box(s(52), s(8), std::max(0, chooseLeft - s(4) - s(52)), s(21));
    layout.ChooseLimits = Box(chooseLeft, s(7), s(76), s(23));
    layout.LimitsError = Box(s(8), s(33), std::max(0, width - s(16)), s(16));

    layout.MainsLabel = Box(s(8), s(57), s(40), s(16));
    layout.Mains = Box(s(52), s(54), s(70), s(21));
    layout.Builtin = Box(s(132), s(55), s(110), s(19));
    layout.Reference = Box(s(250), s(55), s(80), s(19));
    layout.ReferenceName = Box(s(332), s(54), std::max(0, width - s(8) - s(332)), s(21));

    // The rows below the settings, a row further down.
    const int row = 28;
    layout.DurationLabel = Box(s(8), s(57 + row), s(72), s(16));
    layout.DurationEdit = Box(s(82), s(54 + row), s(60), s(21));
    layout.UntilStopped = Box(s(150), s(55 + row), s(100), s(19));
    layout.Stop = Box(fromRight(8, 76, 340), s(53 + row), s(76), s(23));
    layout.Start = Box(layout.Stop.Left - s(4) - s(76), s(53 + row), s(76), s(23));

    layout.StatisticLabel = Box(s(8), s(86 + row), s(40), s(16));
    layout.Statistic = Box(s(52), s(83 + row), s(130), s(21));
    layout.SaveReport = Box(fromRight(8, 96, 320), s(82 + row), s(96), s(23));
    layout.Elapsed = Box(s(190), s(86 + row), std::max(0, layout.SaveReport.Left - s(4) - s(190)), s(16));

    // The device's row and the results' row under the check's rows; the
    // verdict and the grid below them.
    const int device = 3 * row, results = 4 * row;
    const int operatorLeft = s(374);
    layout.SerialLabel = Box(s(8), s(57 + device), s(42), s(16));
    layout.Serial = Box(s(52), s(54 + device), s(130), s(21));
    layout.PartLabel = Box(s(190), s(57 + device), s(30), s(16));
    layout.Part = Box(s(222), s(54 + device), s(90), s(21));
    layout.OperatorLabel = Box(s(318), s(57 + device), s(54), s(16));
    layout.Operator = Box(operatorLeft, s(54 + device), std::max(0, width - s(8) - operatorLeft), s(21));
    layout.ResultsLabel = Box(s(8), s(57 + results), s(42), s(16));
    layout.Results = Box(s(52), s(54 + results), s(130), s(21));
    layout.Station = Box(s(190), s(57 + results), s(122), s(16));
    layout.Status = Box(s(318), s(57 + results), std::max(0, width - s(8) - s(318)), s(16));

    layout.Verdict = Box(s(8), s(110 + device), std::max(0, width - s(16)), s(22));
    const int gridTop = s(138 + device);
    const int detailTop = std::max(gridTop, height - s(52));
    layout.Grid = Box(0, gridTop, width, detailTop - s(4) - gridTop > 0 ? detailTop - s(4) - gridTop : 0);
    layout.Detail = Box(s(8), detailTop, std::max(0, width - s(16)), std::max(0, height - detailTop - s(4)));
    return layout;
}
