// A reference device's figures read from a check's .json, and the figures
// taken against them.
#include "check/Reference.h"
#include "check/Report.h"
#include "check/Statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// A check of 10 blocks whose channel c reads c + k / 10 (and channel 3 a
// constant), with a reference given or not.
TCheckStats Checked(std::shared_ptr<const TReference> Reference = nullptr, double Scale = 1)
{
    TCheckSettings settings;
    settings.Reference = std::move(Reference);
    TCheckStats stats(settings);
    std::vector<double> values(ChannelCount);
    for (int k = 0; k < 10; ++k) {
        for (int c = 0; c < ChannelCount; ++c) values[static_cast<std::size_t>(c)] = c == 3 ? 7.0 : c + Scale * k / 10.0;
        stats.Add(k * 0.05, values.data(), values.size(), false);
    }
    return stats;
}

TEST(Reference, AReportOfAGoodDeviceReadsBackAndItsFiguresAreTakenAgainst)
{
    // The golden unit's own report, as zavcheck writes it.
    const TCheckStats golden = Checked();
    const TLimits limits = ParseLimits("*,std,0,\n", "Limits.csv");
    const TVerdict verdict = Judge(golden, limits);
    const std::string json = ReportJson({TCheckRun{}, golden, limits, verdict});
    const auto reference = std::make_shared<TReference>(ParseReference(json, "GOOD.json"));
    for (int c = 0; c < ChannelCount; ++c) {
        EXPECT_EQ(reference->Mean[static_cast<std::size_t>(c)], *golden.Channel(c).Mean()) << c;
        EXPECT_EQ(reference->Std[static_cast<std::size_t>(c)], *golden.Channel(c).Std()) << c;
    }

    // The device under test: the same means, twice the spread.
    const TCheckStats tested = Checked(reference, 2);
    const long double meanShift = 0.45L;  // mean of 2k/10 less that of k/10, k = 0..9
    EXPECT_NEAR(*tested.Value(TStatistic::DMean, 10), static_cast<double>(meanShift), 1e-12);
    EXPECT_NEAR(*tested.Value(TStatistic::RStd, 10), 2.0, 1e-12);
    // A constant reference channel: no ratio to take.
    EXPECT_EQ(*tested.Value(TStatistic::DMean, 3), 0.0);
    EXPECT_FALSE(tested.Value(TStatistic::RStd, 3));
    // Without a reference, neither has a value, and a rule on them breaks.
    EXPECT_FALSE(Checked().Value(TStatistic::DMean, 10));
    const TVerdict without = Judge(Checked(), ParseLimits("*,d_mean,-1,1\n", "x"));
    EXPECT_EQ(BrokenText(without.Broken[0][0]), "d_mean=none");
}

// A good device's report whose texts hold "1e999" (a serial, and a note
// as Python writes U+1E99 followed by a 9: "\u1e999") reads as it is: only
// numbers are taken for infinities.
TEST(Reference, TextsThatHold1e999AreLeftAlone)
{
    const TCheckStats golden = Checked();
    const TLimits limits = ParseLimits("*,std,0,\n", "Limits.csv");
    TCheckRun run;
    run.Identity.Serial = "1e999";
    std::string json = ReportJson({run, golden, limits, Judge(golden, limits)});
    const std::string note = "\"note\": null";
    ASSERT_NE(json.find(note), std::string::npos);
    json.replace(json.find(note), note.size(), R"("note": "-1e999 \u1e999")");
    const TReference reference = ParseReference(json, "GOOD.json");
    EXPECT_EQ(reference.Mean[10], *golden.Channel(10).Mean());
}

struct TBadReference {
    std::string Name, Text, Message;
};

class BadReference : public ::testing::TestWithParam<TBadReference> {};

TEST_P(BadReference, IsRefusedWithOneLine)
{
    try {
        ParseReference(GetParam().Text, "GOOD.json");
        FAIL() << "accepted";
    } catch (const EReferenceError &error) {
        EXPECT_EQ(std::string(error.what()), "GOOD.json: " + GetParam().Message);
    }
}

std::string Channels(int Count, const std::string &Last = R"("mean": 1, "std": 2)")
{
    std::string text = R"({"channels": [)";
    for (int c = 0; c < Count; ++c)
        text += (c ? ", " : "") + std::string(R"({"channel": )") + std::to_string(c) + ", " +
                (c == Count - 1 ? Last : std::string(R"("mean": 1, "std": 2)")) + "}";
    return text + "]}";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BadReference,
    ::testing::Values(TBadReference{"not_json", "{", "not a check's report (not JSON)"},
                      TBadReference{"a_recordings_json", R"({"channels": 128})",
                                    "not a check's report (no list of channels)"},
                      TBadReference{"no_channel_number", R"({"channels": [{"mean": 1, "std": 2}]})",
                                    "not a check's report (a channel without its number 0 to 127)"},
                      TBadReference{"channel_128", R"({"channels": [{"channel": 128, "mean": 1, "std": 2}]})",
                                    "not a check's report (a channel without its number 0 to 127)"},
                      TBadReference{"a_channel_short", Channels(127), "channel 127 is not there"},
                      TBadReference{"mean_null", Channels(128, R"("mean": null, "std": 2)"), "channel 127 has no mean"},
                      TBadReference{"std_text", Channels(128, R"("mean": 1, "std": "2")"), "channel 127 has no std"},
                      TBadReference{"mean_infinite", Channels(128, R"("mean": 1e999, "std": 2)"),
                                    "channel 127 has no mean"}),
    [](const ::testing::TestParamInfo<TBadReference> &Info) { return Info.param.Name; });

} // namespace
