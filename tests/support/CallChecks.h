// The library calls a start is expected to make, checked against what the
// recording library double saw.
#pragma once

#include "state/ChannelTable.h"
#include "tests/support/RecordingZav.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace RecordingZav {

inline constexpr const char *BD = "Zav_ConfigureBreakDetect";
inline constexpr const char *CC = "Zav_ConfigureChannels";
inline constexpr const char *SA = "Zav_StartAcquisition";

struct TExpectedCall {
    const char *Function;
    double First = 0;  // break detect's threshold (bit for bit) or the start's rate
};

// The calls in order: break detect with its threshold and the missing marker
// as its second argument, the configuration as ConfigText (a null pointer and
// count 0 when it is empty, a zero byte after the counted bytes otherwise),
// the start at rate 20 with a delivery routine.
inline void ExpectCalls(const std::vector<TExpectedCall> &Expected, const std::string &ConfigText)
{
    const std::vector<TCall> &calls = Calls();
    ASSERT_EQ(calls.size(), Expected.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        EXPECT_EQ(calls[i].Function, Expected[i].Function);
        if (calls[i].Function == BD) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(calls[i].First), std::bit_cast<std::uint64_t>(Expected[i].First))
                << calls[i].First;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(calls[i].Second), MissingBits);
        } else if (calls[i].Function == SA) {
            EXPECT_EQ(calls[i].First, 20.0);
            EXPECT_NE(calls[i].Callback, nullptr);
        } else if (calls[i].Function == CC) {
            EXPECT_EQ(calls[i].TextIsNull, ConfigText.empty());
            EXPECT_EQ(calls[i].Text, ConfigText);
            EXPECT_EQ(calls[i].Size, ConfigText.size());
            if (!ConfigText.empty()) {
                EXPECT_TRUE(calls[i].TextTerminated);
            }
        }
    }
}

} // namespace RecordingZav
