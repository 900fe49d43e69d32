#include "files/WholeFile.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path &File)
{
    std::ifstream in(File, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Temporaries(const fs::path &Folder)
{
    std::vector<std::string> found;
    for (const auto &entry : fs::directory_iterator(Folder))
        if (entry.path().extension() == ".tmp") found.push_back(entry.path().filename().string());
    return found;
}

// Whether this system lets a test make a symbolic link here (Windows wants a
// privilege or developer mode for it).
bool CanLink(const fs::path &Folder)
{
    std::error_code error;
    fs::create_symlink(Folder / "probe-target", Folder / "probe-link", error);
    fs::remove(Folder / "probe-link");
    return !error;
}

struct TLinkCase {
    const char *Name;
    const char *File;     // written whole
    const char *Planted;  // a link there, to a file outside the folder
};

void PrintTo(const TLinkCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class WholeFileLinkTest : public ::testing::TestWithParam<TLinkCase> {};

// A link planted in the folder, where a writer once put its temporary or at
// the final name, never leads a write out of the folder: the file outside
// stays as it was, the file written holds its text.
TEST_P(WholeFileLinkTest, NeverWritesThroughAPlantedLink)
{
    TScratchDirectory scratch("zav-whole-file-");
    fs::create_directory(scratch.Path() / "shared");
    if (!CanLink(scratch.Path())) GTEST_SKIP() << "this system makes no symbolic links for this user";
    const fs::path outside = scratch.Path() / "outside.txt";
    std::ofstream(outside) << "precious";
    const fs::path file = scratch.Path() / "shared" / GetParam().File;
    fs::create_symlink(outside, scratch.Path() / "shared" / GetParam().Planted);

    WriteWholeFile(file, "the new text");
    CompleteWholeFile(file, "the completed text");

    EXPECT_EQ(ReadAll(outside), "precious");
    EXPECT_FALSE(fs::is_symlink(file)) << "a link at the name is replaced, not followed";
    EXPECT_EQ(ReadAll(file), "the completed text");
    for (const std::string &left : Temporaries(scratch.Path() / "shared"))
        EXPECT_EQ(left, GetParam().Planted) << "a temporary left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Planted, WholeFileLinkTest,
    ::testing::Values(TLinkCase{"ReportTemporary", "unit.csv", "unit.csv.tmp"},
                      TLinkCase{"RecordingJsonTemporary", "run.npy.json", "run.npy.json.tmp"},
                      TLinkCase{"FinalName", "unit.html", "unit.html"}),
    [](const auto &info) { return std::string(info.param.Name); });

// A name in use at the temporary's place, a file or a link, is never
// opened: the temporary is created afresh under a name of its own.
TEST(WholeFile, TemporaryIsCreatedExclusivelyUnderANameOfItsOwn)
{
    TScratchDirectory scratch("zav-whole-file-");
    const fs::path file = scratch.Path() / "unit.csv";
    std::ofstream(fs::path(file) += ".tmp") << "another writer's";
    std::vector<fs::path> names;
    for (int i = 0; i < 50; ++i) {
        TTemporaryFile temporary = CreateTemporaryBeside(file);
        EXPECT_EQ(temporary.Path.parent_path(), file.parent_path());
        EXPECT_EQ(temporary.Path.filename().string().size(), file.filename().string().size() + TemporarySuffixLength);
        temporary.Sink->Close();
        names.push_back(temporary.Path);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end()) << "a name given twice";
    EXPECT_EQ(ReadAll(fs::path(file) += ".tmp"), "another writer's");
    // Taken, also by a link: refused rather than opened.
    EXPECT_THROW(OpenFileSink(names.front(), TSinkMode::CreateNew), ERecordFileError);
}

// What is written over in place (a .json completed on a full disk, a
// .partial repaired) is opened only as the file itself, never through a
// link put in its place.
TEST(WholeFile, FileWrittenInPlaceIsNeverOpenedThroughALink)
{
    TScratchDirectory scratch("zav-whole-file-");
    if (!CanLink(scratch.Path())) GTEST_SKIP() << "this system makes no symbolic links for this user";
    const fs::path outside = scratch.Path() / "outside.txt";
    std::ofstream(outside) << "precious";
    fs::create_symlink(outside, scratch.Path() / "run.csv.partial");
    try {
        OpenFileSink(scratch.Path() / "run.csv.partial", TSinkMode::Existing)->WriteAt(0, "xx", 2);
        ADD_FAILURE() << "opened through the link";
    } catch (const ERecordFileError &error) {
        EXPECT_NE(std::string(error.what()).find("is a link"), std::string::npos) << error.what();
    }
    EXPECT_EQ(ReadAll(outside), "precious");
}

// Several writers of one name at once (two checks given the same report
// name) each replace it whole; none fails on another's temporary.
TEST(WholeFile, WritersOfOneNameAtOnceNeverFailOnEachOther)
{
    TScratchDirectory scratch("zav-whole-file-");
    const fs::path file = scratch.Path() / "check.csv";
    const std::string texts[] = {std::string(20000, 'a'), std::string(30000, 'b'), std::string(10000, 'c')};
    std::vector<std::string> failures(std::size(texts));
    std::vector<std::thread> writers;
    for (std::size_t w = 0; w < std::size(texts); ++w) {
        writers.emplace_back([&, w] {
            try {
                for (int i = 0; i < 100; ++i) WriteWholeFile(file, texts[w]);
            } catch (const std::exception &error) {
                failures[w] = error.what();
            }
        });
    }
    for (auto &writer : writers) writer.join();
    for (const std::string &failure : failures) EXPECT_EQ(failure, "");
    const std::string last = ReadAll(file);
    EXPECT_TRUE(last == texts[0] || last == texts[1] || last == texts[2]) << last.size() << " bytes";
    EXPECT_TRUE(Temporaries(scratch.Path()).empty());
}

} // namespace
