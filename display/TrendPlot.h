// The trend of one channel over the last 30 seconds: the latest values as
// points, the two running averages as lines, missing values as gaps, a time
// axis in seconds and a value axis with round ticks.
#pragma once

#include "display/Canvas.h"
#include "state/ChannelTrace.h"

#include <cstdint>
#include <string>
#include <vector>

struct TTrendStyle {
    TFont Font;
    TColor Background, Frame, Text, Points, Avg16, Avg256;
};

// The averages' lines: no system colour fits them.
inline constexpr TColor Avg16Colour{0x1F, 0x6F, 0xC8};
inline constexpr TColor Avg256Colour{0xE0, 0x7A, 0x10};

// The value axis for what is shown: from a round tick at or below the
// smallest finite value to one at or above the largest, ticks a round step
// apart (1, 2 or 5 times a power of ten). A flat signal gets a band around
// its value; with nothing finite to show, 0 to 1.
struct TValueAxis {
    double Min = 0, Max = 1, Step = 0.2;
    std::vector<double> Ticks;
};
TValueAxis ValueAxisFor(const std::vector<TTraceSample> &Samples);

// A tick's text, with as many decimals as the step needs and the user's
// decimal separator.
std::string TickText(double Value, double Step, const std::string &Separator);

// Draws the trend of Samples as of Now onto a Width x Height surface.
void DrawTrend(TCanvas &Canvas, int Width, int Height, const std::vector<TTraceSample> &Samples,
               std::int64_t Now, const TTrendStyle &Style, const std::string &Separator);

// Draws the trend of Trace as it is now (takes DataMutex for the snapshot),
// with the user's decimal separator.
void PaintTrend(TCanvas &Canvas, int Width, int Height, const TChannelTrace &Trace, const TTrendStyle &Style);
