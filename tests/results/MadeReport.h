// A check's report made as zavcheck makes one, for the store's tests and
// their writer program: 128 channels with finite figures, figures beyond a
// double (channel 9's pp, stuck_s is finite), a channel without values, broken rules
// of channels and of the stream.
#pragma once

#include "check/Report.h"

#include <chrono>
#include <string>

struct TMadeCheck {
    TMadeCheck();
    TCheckReport Report() const { return {Run, Stats, Limits, Verdict}; }
    std::string Json() const { return ReportJson(Report()); }

    TCheckStats Stats;
    TLimits Limits;
    TVerdict Verdict;
    TCheckRun Run;
};

// The made check's .json with another id, serial and start.
std::string ReportWithId(const std::string &Id, const std::string &Serial,
                         std::chrono::system_clock::time_point Started);
