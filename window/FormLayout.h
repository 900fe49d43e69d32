// Where the form's controls go: the rectangles of the form resource at 96
// pixels per inch, scaled to the system's resolution.
#pragma once

#include "display/Canvas.h"

inline constexpr int DesignDpi = 96;

// The form's client area at design size: the paint box's 560 x 544 with the
// 56-pixel panel above it and the 80-pixel error label below.
inline constexpr int DesignClientWidth = 560;
inline constexpr int DesignClientHeight = 56 + 544 + 80;

// A trend window's outer size at design size.
inline constexpr int TrendDesignWidth = 440;
inline constexpr int TrendDesignHeight = 260;

// Design pixels at Dpi, rounded to the nearest pixel.
int ScaleToDpi(int DesignPixels, int Dpi);

struct TFormLayout {
    // In the form's client area.
    TRect Panel1, ResultPaint, ErrLabel;
    // In Panel1's client area.
    TRect Label1, TestCheck, BreakDetectEdit;
    // Beyond the form, in the band under the Run box: the stream's health,
    // then the "Chec&k..." button, and at the band's right end the "Re&cord"
    // box.
    TRect HealthLabel, CheckButton, RecordCheck;
};

// The panel takes the top, the error label the bottom, the paint box what is
// left between them (nothing when the two meet); the Run box keeps its
// distance to the panel's right edge, and so does the Record box under it;
// the health line ends before the Check button, which stands just left of
// the Record box.
TFormLayout LayOutMainForm(int ClientWidth, int ClientHeight, int Dpi);

// The check window's client area at design size: its controls above (the
// device's and the results' rows under the check's), the grid (as tall as
// the main window's) and the channel's detail below.
inline constexpr int CheckDesignWidth = 560;
inline constexpr int CheckDesignHeight = 222 + 544 + 56;

struct TCheckLayout {
    // "Limits:", the file in use, "&Choose...", and the file's error line.
    TRect LimitsLabel, LimitsName, ChooseLimits, LimitsError;
    // "&Mains:", its list, "&Built-in rules", "Re&ference:" and its file.
    TRect MainsLabel, Mains, Builtin, Reference, ReferenceName;
    // "&Duration (s):", its box, "&Until stopped", "&Start", "S&top".
    TRect DurationLabel, DurationEdit, UntilStopped, Start, Stop;
    // "S&how:", the statistic's list, the elapsed time, "Save &report...".
    TRect StatisticLabel, Statistic, Elapsed, SaveReport;
    // "S&erial:", "P&art:", "&Operator:" and their boxes.
    TRect SerialLabel, Serial, PartLabel, Part, OperatorLabel, Operator;
    // "Resu&lts:", its box, the station, where the last check was kept.
    TRect ResultsLabel, Results, Station, Status;
    TRect Verdict, Grid, Detail;
};

// The controls keep their place from the top and left, the buttons keep
// theirs from the right edge; the grid takes what the detail lines leave.
TCheckLayout LayOutCheckWindow(int ClientWidth, int ClientHeight, int Dpi);
