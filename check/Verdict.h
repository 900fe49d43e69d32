// The statistics judged by the limits: each channel passes, fails (with
// every rule it broke and what was measured) or is not checked (no rule
// applies to it); the stream likewise.
#pragma once

#include "check/CheckStats.h"
#include "check/Limits.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

enum class TChannelVerdict { Pass, Fail, Unchecked };

// "pass", "fail", "unchecked".
const char *VerdictName(TChannelVerdict Verdict);

// A rule a channel or the stream broke (a copy: it outlives the limits).
struct TBrokenRule {
    TLimitRule Rule;
    std::optional<double> Measured;  // none: the statistic had no value
    bool BelowMin;                   // else above max (or no value)
};

struct TVerdict {
    std::array<TChannelVerdict, ChannelCount> Channels{};
    std::array<std::vector<TBrokenRule>, ChannelCount> Broken;
    TChannelVerdict Stream = TChannelVerdict::Unchecked;
    std::vector<TBrokenRule> StreamBroken;
    std::uint64_t Uncounted = 0;
    // What the check lacked to judge anything, said in one line ("nothing to
    // judge: the limits file has no rule"); empty when it had a rule and a
    // block.
    std::string Missing;
    // What the reader must know to read the verdict ("the mains rule was
    // left out: ..."), a line each.
    std::vector<std::string> Notes;
    // Every checked channel and the stream pass, no block went uncounted,
    // and nothing was missing.
    bool Passed = false;
};

TVerdict Judge(const TCheckStats &Stats, const TLimits &Limits);

// "std>0.05", "mean<-1", "mean=none" (a statistic without a value breaks
// every rule on it).
std::string BrokenText(const TBrokenRule &Broken);
// Those of one channel (or the stream) joined by ';'.
std::string BrokenList(const std::vector<TBrokenRule> &Broken);

// Shortest text that reads back to the same double, with '.' whatever the
// locale; "" for none.
std::string NumberText(std::optional<double> Value);
// The same for a value of Statistic: a count in plain digits ("100000").
std::string StatisticText(TStatistic Statistic, std::optional<double> Value);
