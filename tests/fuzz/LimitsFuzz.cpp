// A limits file: any text is either parsed into rules that name real
// channels and statistics, or refused with one line naming the file and the
// line; what is parsed judges any statistics without fault.
#include "tests/fuzz/FuzzSupport.h"
#include "check/Limits.h"
#include "check/Verdict.h"

#include <cmath>
#include <string>

using namespace FuzzSupport;

// Only the parsing is fuzzed: reading the file whole is the run control's
// (fuzzed with the configuration), so its reader is not linked in here.
std::string ReadFileText(const std::string &, std::uint64_t)
{
    Fail("the parser read a file");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const auto copy = ExactCopy(Data, Size);
    const std::string text(reinterpret_cast<const char *>(copy.get()), Size);
    TLimits limits;
    try {
        limits = ParseLimits(text, "Limits.csv");
    } catch (const ELimitsError &error) {
        const std::string message = error.what();
        if (message.rfind("Limits.csv", 0) != 0 || message.find('\n') != std::string::npos)
            Fail("refusal that is not one line naming the file: " + Printable(message));
        return 0;
    }
    for (const TLimitRule &rule : limits.Rules) {
        if (rule.Line < 1) Fail("rule without its line: " + Printable(text));
        if (!rule.Stream && (rule.First < 0 || rule.Last > 127 || rule.First > rule.Last))
            Fail("rule outside the channels: " + Printable(text));
        if (rule.Stream != IsStreamStatistic(rule.Statistic)) Fail("statistic of the other kind: " + Printable(text));
        if ((rule.Min && std::isnan(*rule.Min)) || (rule.Max && std::isnan(*rule.Max))) Fail("NaN bound: " + Printable(text));
    }
    // A few blocks, one channel open, judged by whatever was read.
    TCheckStats stats;
    double values[128];
    for (int block = 0; block < 3; ++block) {
        for (int channel = 0; channel < 128; ++channel)
            values[channel] = channel == 7 ? std::nan("") : channel * 0.25 + block;
        stats.Add(block * 0.05, values, 128, false);
    }
    const TVerdict verdict = Judge(stats, limits);
    for (const auto &broken : verdict.Broken)
        for (const TBrokenRule &rule : broken) (void)BrokenText(rule);
    return 0;
}
