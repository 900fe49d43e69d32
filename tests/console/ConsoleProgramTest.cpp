#include "console/ConsoleProgram.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;

#if !defined(_WIN32)
// A progress stream that refuses writes (the full device, as a pipe whose
// reader went away) ends the progress, quietly, and nothing else. (Windows
// has no signal for either; Wine's C library does not report the failure
// of a write to a pipe without reader at all.)
TEST(ProgressLine, StreamThatRefusesWritesEndsOnlyTheProgress)
{
    std::FILE *refusing = std::fopen("/dev/full", "w");
    ASSERT_NE(refusing, nullptr);
    TProgressLine progress(refusing);
    progress.Show("1 s · 20 blocks");
    EXPECT_TRUE(progress.Lost());
    progress.Show("2 s · 40 blocks");
    progress.End();
    EXPECT_TRUE(progress.Lost());
    std::fclose(refusing);

    TScratchDirectory scratch("zav-console-");
    const fs::path file = scratch.Path() / "progress.txt";
    std::FILE *writable = std::fopen(file.string().c_str(), "w");
    TProgressLine shown(writable);
    shown.Show("1 s · 20 blocks");
    shown.End();
    EXPECT_FALSE(shown.Lost());
    std::fclose(writable);
}
#endif

// A name outside any code page goes from the arguments' UTF-8 to the file
// system and back unchanged.
TEST(ConsoleArguments, Utf8NamesReachTheFileSystemUnchanged)
{
    TScratchDirectory scratch("zav-console-");
    const std::string name = "Messung \xc3\x9c \xe6\xb8\xac\xe5\xae\x9a";
    fs::create_directory(scratch.Path() / PathOfUtf8(name));
    const auto made = fs::directory_iterator(scratch.Path())->path().filename().u8string();
    EXPECT_EQ(std::string(made.begin(), made.end()), name);
}

#if defined(_WIN32)
// Windows ends the process as soon as the handler returns from a closing
// console window: it returns only once the work is done, or when the time
// Windows allows is nearly up.
TEST(ConsoleControl, CloseWaitsUntilTheWorkIsDoneWithinItsTime)
{
    EXPECT_EQ(HandleConsoleEvent(CTRL_C_EVENT), TRUE);
    EXPECT_TRUE(StopRequested());
    EXPECT_EQ(HandleConsoleEvent(1000), FALSE);  // not an event it knows

    // The work never done: the handler gives up at its bound.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HandleConsoleEvent(CTRL_CLOSE_EVENT, 50), TRUE);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

    std::atomic<bool> returned{false};
    std::thread handler([&] {
        HandleConsoleEvent(CTRL_CLOSE_EVENT, 60000);
        returned.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(returned.load()) << "returned before the work was done";
    WorkDone();
    handler.join();
    EXPECT_TRUE(returned.load());
    // Done stays done: a later close returns at once.
    EXPECT_EQ(HandleConsoleEvent(CTRL_LOGOFF_EVENT, 60000), TRUE);
}
#endif

} // namespace
