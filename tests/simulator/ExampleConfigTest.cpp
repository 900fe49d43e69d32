// examples/Config.txt, the configuration shipped to show the format, is what
// it says it is: the library accepts it and delivers accordingly.
#include "tests/support/BlockBytes.h"
#include "simulator/ConfigText.h"
#include "zav/Zav.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Binary mode hands the parser the file's line ends unchanged. A file that can't be opened records
// a failure and yields an empty text, since ASSERT can't be used in a function that returns a
// value.
std::string ExampleText()
{
    std::ifstream file(ZAV_EXAMPLE_CONFIG, std::ios::binary);
    EXPECT_TRUE(file) << "cannot open " << ZAV_EXAMPLE_CONFIG;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The first block of a run, as the library delivers it.
struct TFirstBlock {
    // Static because the callback is a plain function without a context argument. Mutex guards
    // Block while the run is on.
    static inline std::mutex Mutex;
    static inline std::condition_variable Arrived;
    static inline std::optional<std::vector<unsigned char>> Block;

    static void ZAV_CALL Callback(const void *Data, uint32_t Size)
    {
        std::lock_guard lock(Mutex);
        // Later blocks are dropped, so Block no longer changes once it is set.
        if (Block)
            return;
        const auto *bytes = static_cast<const unsigned char *>(Data);
        // Copied, so that the test can examine the bytes after the callback has returned.
        Block.emplace(bytes, bytes + Size);
        Arrived.notify_all();
    }

    // Channel values are little-endian doubles.
    static double ValueAt(int Channel)
    {
        // Takes no lock and needs Block to be set: call it only after the run has been stopped and
        // the arrival checked.
        return TestBlocks::ElementAt(*Block, static_cast<std::size_t>(Channel));
    }
};

TEST(ExampleConfig, ParsesToWhatItsCommentsDescribe)
{
    const ZavSim::TParseResult result = ZavSim::ParseConfigText(ExampleText());
    ASSERT_TRUE(result.Ok) << "line " << result.Line << ": " << result.Message;
    const ZavSim::TSimConfig &config = result.Config;
    EXPECT_EQ(config.RateMode, ZavSim::TRateMode::Fixed);
    EXPECT_EQ(config.Rate, 10.0);
    EXPECT_EQ(config.BlockSize, 1024u);
    // Checks each channel both ways: 8, 10 and 11 must be open and all others must not.
    for (int channel = 0; channel < ZavSim::SimChannelCount; ++channel)
        EXPECT_EQ(config.OpenLeads.test(channel), channel == 8 || channel == 10 || channel == 11) << channel;
    EXPECT_FALSE(config.Replay.has_value());
}

// The replay line is there to be uncommented: then it is a good line that
// means what its comment says.
TEST(ExampleConfig, CommentedReplayLineMeansWhatItsCommentSays)
{
    const std::string text = ExampleText();
    // The leading line feed ties the match to the start of a line, so the same words further along
    // in a comment aren't found.
    const std::string commented = "\n# replay ";
    const std::size_t at = text.find(commented);
    ASSERT_NE(at, std::string::npos);
    // Skips the line feed, the # and the blank, and stops before the next line feed. With at = 100
    // and the next line feed at 130, it takes 27 characters from 103.
    const std::string line = text.substr(at + 3, text.find('\n', at + 1) - at - 3);
    const ZavSim::TParseResult result = ZavSim::ParseConfigText(line);
    ASSERT_TRUE(result.Ok) << line << ": " << result.Message;
    ASSERT_TRUE(result.Config.Replay.has_value());
    EXPECT_EQ(result.Config.Replay->File, "run.npy");
    EXPECT_EQ(result.Config.Replay->Timing, ZavSim::TReplayTiming::Recorded);
    EXPECT_TRUE(result.Config.Replay->Loop);
}

TEST(ExampleConfig, LibraryAcceptsItAndBlanksTheOpenLeads)
{
    const std::string text = ExampleText();
    // Expected to return 0 even when nothing is running, so the test starts from a stopped library
    // whatever ran before.
    ASSERT_EQ(Zav_StopAcquisition(), 0u);
    ASSERT_EQ(Zav_ConfigureChannels(text.c_str(), static_cast<uint32_t>(text.size())), 0u);
    // As the bench does before every start.
    ASSERT_EQ(Zav_ConfigureBreakDetect(0.018, std::numeric_limits<double>::quiet_NaN()), 0u);
    ASSERT_EQ(Zav_StartAcquisition(20.0, TFirstBlock::Callback), 0u);
    bool arrived;
    {
        std::unique_lock lock(TFirstBlock::Mutex);
        // The predicate also covers a block that came before the wait began. The outcome is only
        // stored here: an ASSERT at this point would leave the test with the acquisition still
        // running.
        arrived = TFirstBlock::Arrived.wait_for(lock, 5s, [] { return TFirstBlock::Block.has_value(); });
    }
    ASSERT_EQ(Zav_StopAcquisition(), 0u);
    ASSERT_TRUE(arrived);

    // 128 channels of 8 bytes each.
    ASSERT_EQ(TFirstBlock::Block->size(), 1024u);
    for (int channel = 0; channel < 128; ++channel) {
        const bool open = channel == 8 || channel == 10 || channel == 11;
        // NaN is required on the open channels and forbidden on the others.
        EXPECT_EQ(std::isnan(TFirstBlock::ValueAt(channel)), open) << channel;
    }
    // Compared exactly, so even slight noise on these two channels would fail the test.
    EXPECT_EQ(TFirstBlock::ValueAt(0), 100.0);
    EXPECT_EQ(TFirstBlock::ValueAt(3), 400.0);
}

} // namespace
