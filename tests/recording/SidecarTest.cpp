#include "tests/recording/RecordingFiles.h"
#include "files/ReadFile.h"
#include "files/Sha256.h"
#include "recording/Sidecar.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#if !defined(_WIN32)
#  include <dlfcn.h>
#endif

namespace {

using namespace RecordingFiles;

struct TDigestCase {
    const char *Name;
    std::string Bytes;
    const char *Hex;
};

void PrintTo(const TDigestCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class Sha256Test : public ::testing::TestWithParam<TDigestCase> {};

// FIPS 180-2's examples, and lengths either side of the padding's block
// boundary (55, 56 and 64 bytes), whose digests come from sha256sum.
TEST_P(Sha256Test, MatchesTheKnownDigest)
{
    EXPECT_EQ(Sha256Hex(GetParam().Bytes), GetParam().Hex);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, Sha256Test,
    ::testing::Values(
        TDigestCase{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        TDigestCase{"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        TDigestCase{"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                    "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        TDigestCase{"MillionA", std::string(1000000, 'a'),
                    "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        TDigestCase{"Bytes55", std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
        TDigestCase{"Bytes56", std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
        TDigestCase{"Bytes64", std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"}),
    [](const auto &info) { return std::string(info.param.Name); });

struct TConfigCase {
    const char *Name;
    std::string Text;
    bool Kept;
};

void PrintTo(const TConfigCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class ConfigSummaryTest : public ::testing::TestWithParam<TConfigCase> {};

// A configuration of reasonable size that is text stays in the .json as it
// is; any other is named by its size and SHA-256, and the .json stays
// small and valid.
TEST_P(ConfigSummaryTest, KeepsTextOfReasonableSizeAndNamesAnyOther)
{
    TSidecar sidecar;
    sidecar.Info.ConfigText = GetParam().Text;
    SummarizeConfig(sidecar.Info);
    const std::string json = SidecarJson(sidecar);
    EXPECT_EQ(JsonCount(json, "config_size"), GetParam().Text.size());
    EXPECT_EQ(JsonField(json, "config_sha256"), "\"" + Sha256Hex(GetParam().Text) + "\"");
    if (GetParam().Kept) {
        ASSERT_TRUE(sidecar.Info.ConfigText);
        EXPECT_EQ(*sidecar.Info.ConfigText, GetParam().Text);
        EXPECT_NE(JsonField(json, "config_text"), "null");
    } else {
        EXPECT_FALSE(sidecar.Info.ConfigText);
        EXPECT_EQ(JsonField(json, "config_text"), "null");
        EXPECT_LT(json.size(), 8192u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Configs, ConfigSummaryTest,
    ::testing::Values(TConfigCase{"Small", "rate 5\n", true},
                      TConfigCase{"AtTheLimit", std::string(ConfigTextLimit, '#'), true},
                      TConfigCase{"OverTheLimit", std::string(ConfigTextLimit + 1, '#'), false},
                      TConfigCase{"Utf8", "# Messung \xc3\x9c \xe6\xb8\xac\xe5\xae\x9a\nrate 5\n", true},
                      TConfigCase{"Latin1", "# Messung \xdc\nrate 5\n", false},
                      TConfigCase{"CutSequence", "rate 5 \xe6\xb8", false},
                      TConfigCase{"Overlong", "\xc0\xaf", false},
                      TConfigCase{"Surrogate", "\xed\xa0\x80", false},
                      TConfigCase{"Binary", std::string("\0\x01\xff\xfe", 4), false}),
    [](const auto &info) { return std::string(info.param.Name); });

// Valid UTF-8 is written as it is, so that a reader gets the same text;
// other bytes are escaped one by one.
TEST(SidecarJson, WritesUtf8AsItIsAndEscapesOtherBytes)
{
    TSidecar sidecar;
    sidecar.EndedBy = "Messung \xc3\x9c \xe6\xb8\xac\xe5\xae\x9a \"\x01\xdc";
    EXPECT_EQ(JsonField(SidecarJson(sidecar), "ended_by"),
              "\"Messung \xc3\x9c \xe6\xb8\xac\xe5\xae\x9a \\\"\\u0001\\u00dc\"");
}

#if !defined(_WIN32)
// The library's file is told as it is now: asked again it is the same, and
// once the file changes its hash is of the new bytes, not one kept from
// before.
TEST(LibraryFileTest, HashIsOfTheFileAsItIsNow)
{
    TScratchDirectory scratch("zav-library-file-");
    const std::filesystem::path copy = std::filesystem::current_path() / "libZavCopy.so";
    std::filesystem::copy_file(ZAV_LIBRARY_FILE, copy);
    void *handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    const void *symbol = dlsym(handle, "Zav_StartAcquisition");
    ASSERT_NE(symbol, nullptr);

    const TLibraryFile first = LibraryFileOf(symbol);
    EXPECT_EQ(first.Path, copy.string());
    EXPECT_EQ(first.Sha256, Sha256Hex(ReadFileText(copy.string())));
    EXPECT_EQ(LibraryFileOf(symbol).Sha256, first.Sha256);

    std::ofstream(copy, std::ios::binary | std::ios::app) << '\0';
    const TLibraryFile changed = LibraryFileOf(symbol);
    EXPECT_EQ(changed.Size, *first.Size + 1);
    EXPECT_EQ(changed.Sha256, Sha256Hex(ReadFileText(copy.string())));
    EXPECT_NE(changed.Sha256, first.Sha256);
    dlclose(handle);
}
#endif

} // namespace
