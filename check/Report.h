// The report of a check, three files with one stem:
//   NAME.html  one self-contained page that prints on A4: the verdict, the
//              128 channels in the grid's layout coloured by verdict, every
//              channel's statistics with the failed ones marked, the limits,
//              the stream's figures and what was tested;
//   NAME.csv   one row per channel: channel,verdict,blocks,missing,infinite,
//              mean,std,min,max,pp,stuck_s,broken;
//   NAME.json  all of it, machine-readable, in the style of a recording's.
#pragma once

#include "check/CheckStats.h"
#include "check/Identity.h"
#include "check/Limits.h"
#include "recording/Sidecar.h"
#include "check/Verdict.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <string>

// What was tested, and when.
struct TCheckRun {
    TCheckIdentity Identity;        // the device, operator and station, the check's id
    TRecordingInfo Info;            // the library, threshold and Config.txt
    std::string Source;             // "live", or the recording checked
    std::chrono::system_clock::time_point Started, Stopped;
    std::string EndedBy = "seconds elapsed";  // or "interrupted", "end of recording"
    // Why the counts the stream statistics mark unknown are not known ("the
    // recording was repaired").
    std::string Unknown;
};

struct TCheckReport {
    TCheckRun Run;
    const TCheckStats &Stats;
    const TLimits &Limits;
    const TVerdict &Verdict;
};

std::string ReportCsv(const TCheckReport &Report);
std::string ReportJson(const TCheckReport &Report);
std::string ReportHtml(const TCheckReport &Report);

// The report's files for Stem NAME: NAME.csv, NAME.json and NAME.html.
std::array<std::filesystem::path, 3> ReportFiles(const std::filesystem::path &Stem);
// Writes the three, replaced together or not at all (WriteWholeFiles): a
// failure leaves the files of an earlier report of that name as they were
// and says so. Throws ERecordFileError.
void WriteReport(const std::filesystem::path &Stem, const TCheckReport &Report);

// "PASS" or "FAIL".
const char *OverallText(const TVerdict &Verdict);

// Why a broken rule's statistic had no value: "unknown: the recording was
// repaired" for a count that could not be known, else "no value".
std::string NoValueText(const TBrokenRule &Broken, const TCheckStats &Stats, const TCheckRun &Run);
