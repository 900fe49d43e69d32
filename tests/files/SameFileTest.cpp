/*
 * Checks whether an output path and an input path lead to one file, so that writing the first
 * would replace the second. Each case runs in a new scratch folder, where its Make function first
 * sets up the files or links. The pair is then compared directly, again with the output as an
 * absolute path, and finally as part of two lists searched for the first clash. A case whose links
 * cannot be made is skipped, not failed.
 */
#include "files/SameFile.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

struct TSameCase {
    const char *Name;
    const char *Output, *Input;  // relative to the scratch folder, the current folder
    std::function<bool()> Make;  // what exists first; false: not on this system
    bool Same;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TSameCase; a failure then shows the case name instead of raw bytes.
void PrintTo(const TSameCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

// Always returns true, so that a Make function can end with it or chain calls with &&.
bool Touch(const char *Name)
{
    std::ofstream(Name) << "data";
    return true;
}

class SameFileTest : public ::testing::TestWithParam<TSameCase> {};

TEST_P(SameFileTest, TellsWhetherWritingOneReplacesTheOther)
{
    TScratchDirectory scratch("zav-same-file-");
    // Must come before Make, since one case creates a file in sub and another links to it.
    fs::create_directory("sub");
    if (!GetParam().Make()) GTEST_SKIP() << "this system cannot make what the case needs";
    EXPECT_EQ(SameFile(GetParam().Output, GetParam().Input), GetParam().Same);
    EXPECT_EQ(SameFile(scratch.Path() / GetParam().Output, GetParam().Input), GetParam().Same);
    // The first entry of each list is a decoy that matches nothing, so a clash can only be found
    // by going on to the second output and the second input.
    const TNamedFile inputs[] = {{"elsewhere.csv", "another"}, {GetParam().Input, "the input"}};
    const fs::path outputs[] = {"x.json", GetParam().Output};
    const auto overwrite = FirstOverwrite(outputs, inputs);
    EXPECT_EQ(overwrite.has_value(), GetParam().Same);
    if (overwrite) EXPECT_EQ(overwrite->Input.What, "the input");
}

bool Nothing()
{
    return true;
}

INSTANTIATE_TEST_SUITE_P(
    Names, SameFileTest,
    ::testing::Values(
        TSameCase{"OneName", "run.csv", "run.csv", [] { return Touch("run.csv"); }, true},
        TSameCase{"NotYetMade", "run.csv", "run.csv", Nothing, true},
        TSameCase{"OneMadeOneNot", "run.csv", "./sub/../run.csv", [] { return Touch("run.csv"); }, true},
        TSameCase{"DotsInTheFolder", "sub/./x.csv", "sub/../sub/x.csv", Nothing, true},
        TSameCase{"OtherNames", "run.csv", "run.npy", [] { return Touch("run.csv") && Touch("run.npy"); }, false},
        TSameCase{"OtherFolders", "sub/run.csv", "run.csv", [] { return Touch("run.csv") && Touch("sub/run.csv"); },
                  false},
        TSameCase{"HardLink", "copy.csv", "Limits.csv",
                  [] {
                      Touch("Limits.csv");
                      std::error_code error;
                      // With an error_code the call reports failure instead of throwing, and the
                      // false result below leads to the skip.
                      fs::create_hard_link("Limits.csv", "copy.csv", error);
                      return !error;
                  },
                  true},
        TSameCase{"LinkedFolder", "linked/x.csv", "sub/x.csv",
                  [] {
                      std::error_code error;
                      // A relative link target is resolved from the folder that holds the link, so
                      // linked/x.csv means sub/x.csv, a file that is never created here.
                      fs::create_directory_symlink("sub", "linked", error);
                      return !error;
                  },
                  true},
        TSameCase{"LinkToTheInput", "link.csv", "Limits.csv",
                  [] {
                      Touch("Limits.csv");
                      std::error_code error;
                      fs::create_symlink("Limits.csv", "link.csv", error);
                      return !error;
                  },
                  true}
#if defined(_WIN32)
        ,
        TSameCase{"LetterCase", "LIMITS.CSV", "Limits.csv", [] { return Touch("Limits.csv"); }, true},
        TSameCase{"LetterCaseNotYetMade", "RUN.csv", "run.csv", Nothing, true}
#endif
        ),
    [](const auto &info) { return std::string(info.param.Name); });

} // namespace
