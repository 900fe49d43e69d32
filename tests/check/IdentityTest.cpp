/*
 * Exercises what identifies a check from end to end: a new id and station, the texts a person may
 * enter, the file name built from them, and how they come out in the JSON and HTML reports. Table
 * rows drive the file name and text rules, each row carrying its input and the expected outcome.
 * The last test builds a report by hand from statistics, limits and a verdict, then compares the
 * parsed JSON with the original texts and searches the page for their escaped forms.
 */
#include "check/Identity.h"
#include "check/Report.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ostream>
#include <regex>
#include <set>

namespace {

TEST(Identity, IdsAreVersion4UuidsThatDoNotRepeat)
{
    // The fixed 4 is the UUID version, and the 8, 9, a or b that opens the fourth group is the
    // variant. Only lower case passes, and regex_match must cover the whole id, so braces or
    // spaces around it fail.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string id = NewCheckId();
        ASSERT_TRUE(std::regex_match(id, uuid)) << id;
        // insert reports false in second when the id was already in the set.
        ASSERT_TRUE(seen.insert(id).second) << "repeated: " << id;
    }
}

TEST(Identity, StationIsTheComputersName)
{
    // Only the station comes filled in; whoever starts the check has to supply serial, part and
    // operator.
    const TCheckIdentity identity = NewIdentity();
    EXPECT_EQ(identity.Station, ComputerName());
    EXPECT_FALSE(identity.Station.empty());
    EXPECT_TRUE(identity.Serial.empty() && identity.Part.empty() && identity.Operator.empty());
}

struct TNameRow {
    const char *Name;
    const char *Serial;
    const char *Stem;
};

// Without this, gtest would print a failing row as raw bytes.
std::ostream &operator<<(std::ostream &Out, const TNameRow &Row) { return Out << Row.Name; }

class ReportStem : public ::testing::TestWithParam<TNameRow> {};

TEST_P(ReportStem, HoldsTheSerialAsAFileNameCanAndTheTime)
{
    // 2026-12-16 10:15:00 in the local zone, whichever it is.
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 are December 2026.
    local.tm_year = 126, local.tm_mon = 11, local.tm_mday = 16, local.tm_hour = 10, local.tm_min = 15;
    // A negative value lets mktime work out daylight saving itself; a fixed 0 or 1 could shift the
    // hour in some zones.
    local.tm_isdst = -1;
    const auto now = std::chrono::system_clock::from_time_t(std::mktime(&local));
    // Only the first eight characters of the id end up in the stem.
    EXPECT_EQ(DefaultReportStem(GetParam().Serial, now, "1a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d"), GetParam().Stem);
}

// Without a serial the stem is just "check", with neither time nor id. Each unsuitable character
// becomes one underscore: in the reserved row the six signs and the space give seven. Letters
// beyond ASCII stay, and of two dots only the last is replaced.
INSTANTIATE_TEST_SUITE_P(Identity, ReportStem,
    ::testing::Values(
        TNameRow{"NoSerial", "", "check"},
        TNameRow{"Plain", "SN1234", "check-SN1234-20261216-101500-1a2b3c4d"},
        TNameRow{"Unicode", "Gerät-7", "check-Gerät-7-20261216-101500-1a2b3c4d"},
        TNameRow{"Separators", "a/b\\c:d", "check-a_b_c_d-20261216-101500-1a2b3c4d"},
        TNameRow{"WindowsReserved", "x*?\"<>| y", "check-x_______y-20261216-101500-1a2b3c4d"},
        TNameRow{"TrailingDot", "..", "check-._-20261216-101500-1a2b3c4d"}),
    [](const auto &info) { return std::string(info.param.Name); });

struct TFaultRow {
    const char *Name;
    // A std::string, unlike the other table, so that rows can be built to a length.
    std::string Text;
    bool Refused;
};

std::ostream &operator<<(std::ostream &Out, const TFaultRow &Row) { return Out << Row.Name; }

class IdentityText : public ::testing::TestWithParam<TFaultRow> {};

TEST_P(IdentityText, IsUtf8WithoutControlCharacters)
{
    const auto fault = IdentityTextFault("serial", GetParam().Text);
    EXPECT_EQ(fault.has_value(), GetParam().Refused) << fault.value_or("");
    // Searching backwards from position 0 can only match at the start, so this tests the prefix.
    if (fault) EXPECT_EQ(fault->rfind("the serial ", 0), 0u) << *fault;
}

// Markup is accepted here because the page escapes it later. The limit itself is still allowed,
// one byte more is not. The byte FF can't occur in UTF-8.
INSTANTIATE_TEST_SUITE_P(Identity, IdentityText,
    ::testing::Values(
        TFaultRow{"Empty", "", false},
        TFaultRow{"Unicode", "Gerät №7 <b>&amp;</b>", false},
        TFaultRow{"LineBreak", "SN1\nSN2", true},
        TFaultRow{"Tab", "SN1\t", true},
        TFaultRow{"Delete", "SN\x7F", true},
        TFaultRow{"NotUtf8", "SN\xFF", true},
        TFaultRow{"AtTheLimit", std::string(IdentityTextLimit, 'x'), false},
        TFaultRow{"TooLong", std::string(IdentityTextLimit + 1, 'x'), true}),
    [](const auto &info) { return std::string(info.param.Name); });

// A serial is held to what a report's file name can hold.
TEST(Identity, SerialLongerThanAFileNameHoldsIsRefused)
{
    TCheckIdentity identity;
    // The limit leaves room in the name: 6 for "check-", 200 for the serial and 25 for time and id
    // make 231, or 236 with a five-character extension.
    identity.Serial = std::string(SerialNameLimit, 'x');
    EXPECT_FALSE(IdentityFault(identity));
    identity.Serial += 'x';
    ASSERT_TRUE(IdentityFault(identity));
    EXPECT_EQ(*IdentityFault(identity), "the serial is longer than 200 bytes, too long for a report's file name");
    identity.Serial = std::string(SerialNameLimit / 2, '\xC3') ;
    for (std::size_t i = 1; i < identity.Serial.size(); i += 2) identity.Serial[i] = '\xBC';
    EXPECT_FALSE(IdentityFault(identity)) << "200 bytes of u-umlauts";
    // The longest name a serial makes fits the systems' 255.
    EXPECT_LE(DefaultReportStem(std::string(SerialNameLimit, 'x'), std::chrono::system_clock::now(),
                                "1a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d").size() + 5, 255u);
}

TEST(Identity, SerialRequiredOnlyWhenAsked)
{
    TCheckIdentity identity;
    EXPECT_FALSE(MissingSerial(identity, false));
    EXPECT_TRUE(MissingSerial(identity, true));
    // Spaces alone count as no serial.
    identity.Serial = "   ";
    EXPECT_TRUE(MissingSerial(identity, true));
    identity.Serial = "SN1";
    EXPECT_FALSE(MissingSerial(identity, true));
}

// Texts from outside (a scanner, an operator) are kept whole in the .json
// and are only text on the page.
TEST(Identity, ReportCarriesItEscapedOnThePageAndWholeInTheJson)
{
    TCheckStats stats;
    const std::vector<double> values(128, 1.0);
    for (int k = 0; k < 4; ++k) stats.Add(k * 0.05, values.data(), values.size(), false);
    TLimits limits = ParseLimits("*,mean,0,2\n", "Limits.csv");
    // Limits parsed from a text carry no hash, as the null at the end of this test shows, so one
    // is set by hand.
    limits.Sha256 = std::string(64, 'a');
    const TVerdict verdict = Judge(stats, limits);
    TCheckRun run;
    // The values go in by position, so this list has to follow the order of the identity's fields.
    run.Identity = {"0b7e4c2a-1111-4222-8333-444455556666", "<script>alert(1)</script>", "Gerät \"7\" & co",
                    "Zoë", "bench-3", "retest 1e999 after rework"};
    run.Info.Library.Sha256 = std::string(64, 'b');
    const TCheckReport report{run, stats, limits, verdict};

    const auto json = nlohmann::json::parse(ReportJson(report));
    EXPECT_EQ(json["check_id"], run.Identity.Id);
    EXPECT_EQ(json["serial"], run.Identity.Serial);
    EXPECT_EQ(json["part"], run.Identity.Part);
    EXPECT_EQ(json["operator"], run.Identity.Operator);
    EXPECT_EQ(json["station"], run.Identity.Station);
    EXPECT_EQ(json["note"], run.Identity.Note);
    EXPECT_EQ(json["limits_sha256"], limits.Sha256);
    EXPECT_EQ(json["library"]["sha256"], run.Info.Library.Sha256);

    const std::string html = ReportHtml(report);
    // This searches the whole page, so a plain script tag in the report's own markup would fail it
    // too.
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("<meta name=\"zav-serial\" content=\"&lt;script&gt;alert(1)&lt;/script&gt;\">"),
              std::string::npos);
    EXPECT_NE(html.find("<meta name=\"zav-check-id\" content=\"" + run.Identity.Id + "\">"), std::string::npos);
    EXPECT_NE(html.find("Gerät &quot;7&quot; &amp; co"), std::string::npos);
    EXPECT_NE(html.find("Zoë"), std::string::npos);

    // Nothing said: null in the .json, not an empty text.
    TCheckRun bare;
    // The verdict belongs to other limits, which does no harm here: only the identity and hash
    // keys are looked at.
    const auto none = nlohmann::json::parse(ReportJson({bare, stats, ParseLimits("", "x"), verdict}));
    for (const char *key : {"check_id", "serial", "part", "operator", "station", "note", "limits_sha256"})
        EXPECT_TRUE(none[key].is_null()) << key;
}

} // namespace
