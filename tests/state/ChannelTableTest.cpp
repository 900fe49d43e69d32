/*
 * Checks how a channel reading takes in new values: the latest one is stored as it comes, while
 * two averages move by 1/16 and 1/256 of the distance to it. A NaN average means "no value yet",
 * so the next real value seeds it. Most tests work on a local reading, but Channels, Errors and
 * DataMutex are shared, and the fixture clears Errors and the floating-point flags before each
 * test.
 */
#include "state/ChannelTable.h"
#include "state/FloatClass.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double Max = std::numeric_limits<double>::max();

// NaN never equals itself, so the reset test compares bits; this also tells the missing marker
// from other NaNs.
std::uint64_t Bits(double Value) { return std::bit_cast<std::uint64_t>(Value); }

TChannelReading Fresh()
{
    const double m = MissingValue();
    return {m, m, m};
}

class ChannelTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::feclearexcept(FE_ALL_EXCEPT);
        Errors.clear();
    }
    // The flags stay set until cleared, so one check here covers the whole test body. It also
    // covers -infinity meeting an average of +infinity: the NaN result must not leave the invalid
    // flag set, as adding the two would.
    void TearDown() override
    {
        // The averaging must never raise invalid-operation or overflow.
        EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO), 0);
    }
};

TEST_F(ChannelTableTest, ResetWritesTheMissingMarkerIntoEveryField)
{
    for (auto &r : Channels) r = {1, 2, 3};
    ResetChannels();
    for (const auto &r : Channels) {
        EXPECT_EQ(Bits(r.Latest), MissingBits);
        EXPECT_EQ(Bits(r.Avg16), MissingBits);
        EXPECT_EQ(Bits(r.Avg256), MissingBits);
    }
}

TEST_F(ChannelTableTest, FirstValueSeedsBothAveragesThenTheyMoveByTheirWeights)
{
    auto r = Fresh();
    UpdateChannel(r, 10);
    EXPECT_EQ(r.Latest, 10);
    EXPECT_EQ(r.Avg16, 10);
    EXPECT_EQ(r.Avg256, 10);
    // The step is 16, so the averages become 10 + 16/16 = 11 and 10 + 16/256 = 10.0625. Both are
    // exact in binary, which is why no tolerance is needed.
    UpdateChannel(r, 26);
    EXPECT_EQ(r.Latest, 26);
    EXPECT_EQ(r.Avg16, 11);
    EXPECT_EQ(r.Avg256, 10.0625);
}

TEST_F(ChannelTableTest, MissingValueReplacesLatestButKeepsTheAverages)
{
    auto r = Fresh();
    UpdateChannel(r, 10);
    UpdateChannel(r, 26);
    // Arithmetic on a signalling NaN sets the invalid flag, so TearDown would notice if this value
    // reached the averaging.
    const double nan = std::bit_cast<double>(0x7FF0000000000001ull);  // signalling
    UpdateChannel(r, nan);
    EXPECT_TRUE(IsNaN(r.Latest));
    EXPECT_EQ(r.Avg16, 11);
    EXPECT_EQ(r.Avg256, 10.0625);
}

TEST_F(ChannelTableTest, MissingValuesAfterResetLeaveAveragesMissingUntilARealValueSeedsThem)
{
    auto r = Fresh();
    UpdateChannel(r, MissingValue());
    UpdateChannel(r, std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(IsNaN(r.Avg16));
    EXPECT_TRUE(IsNaN(r.Avg256));
    UpdateChannel(r, -3.5);
    EXPECT_EQ(r.Avg16, -3.5);
    EXPECT_EQ(r.Avg256, -3.5);
}

TEST_F(ChannelTableTest, InfinitiesFollowTheExtendedArithmeticRules)
{
    auto fresh = Fresh();
    UpdateChannel(fresh, Inf);
    EXPECT_EQ(fresh.Latest, Inf);
    EXPECT_EQ(fresh.Avg16, Inf);
    EXPECT_EQ(fresh.Avg256, Inf);

    TChannelReading r{10, 10, 10};
    UpdateChannel(r, Inf);
    EXPECT_EQ(r.Avg16, Inf);
    EXPECT_EQ(r.Avg256, Inf);
    UpdateChannel(r, 5);
    EXPECT_EQ(r.Avg16, Inf);
    EXPECT_EQ(r.Avg256, Inf);
    // Opposite infinities have no defined mean, so the averages become NaN. That counts as
    // missing, and the 7 that follows seeds them afresh.
    UpdateChannel(r, -Inf);
    EXPECT_EQ(r.Latest, -Inf);
    EXPECT_TRUE(IsNaN(r.Avg16));
    EXPECT_TRUE(IsNaN(r.Avg256));
    UpdateChannel(r, 7);
    EXPECT_EQ(r.Latest, 7);
    EXPECT_EQ(r.Avg16, 7);
    EXPECT_EQ(r.Avg256, 7);

    // Equal infinities must stay infinite. A step computed as value minus average would give NaN
    // here.
    TChannelReading negative{-Inf, -Inf, -Inf};
    UpdateChannel(negative, -Inf);
    EXPECT_EQ(negative.Avg16, -Inf);
    EXPECT_EQ(negative.Avg256, -Inf);
}

TEST_F(ChannelTableTest, AveragesOfFiniteValuesStayFiniteAtTheEdgesOfTheRange)
{
    struct TCase { double Start, Value; };
    // Both usual formulas overflow on some of these: Max * 15 in the weighted sum, and -Max - Max
    // in the difference.
    const TCase cases[] = {
        {Max, Max}, {-Max, -Max}, {Max, -Max}, {-Max, Max},
        {Max, 1}, {1, Max}, {0x1p1015, 0x1p1015}, {Max / 2, Max},
    };
    for (const auto &c : cases) {
        TChannelReading r{c.Start, c.Start, c.Start};
        for (int i = 0; i < 300; ++i)
            UpdateChannel(r, c.Value);
        EXPECT_TRUE(std::isfinite(r.Avg16)) << c.Start << " <- " << c.Value;
        EXPECT_TRUE(std::isfinite(r.Avg256)) << c.Start << " <- " << c.Value;
    }
    TChannelReading r{Max, Max, Max};
    UpdateChannel(r, Max);
    EXPECT_EQ(r.Avg16, Max);
    EXPECT_EQ(r.Avg256, Max);
}

TEST_F(ChannelTableTest, AveragesMoveByExactlyTheirWeightTowardsEachValue)
{
    TChannelReading r{0, 0, 0};
    UpdateChannel(r, 256);
    EXPECT_EQ(r.Avg16, 16);
    EXPECT_EQ(r.Avg256, 1);
    // A steady value is the fixed point of both averages.
    TChannelReading steady{0.1, 0.1, 0.1};
    // 0.1 has no exact binary form, so repeated updates may round slightly; hence the small
    // tolerance.
    for (int i = 0; i < 50; ++i) UpdateChannel(steady, 0.1);
    EXPECT_NEAR(steady.Avg16, 0.1, 1e-15);
    EXPECT_NEAR(steady.Avg256, 0.1, 1e-15);
}

TEST_F(ChannelTableTest, ErrorsKeepTheirOrder)
{
    EXPECT_TRUE(Errors.empty());
    AddError("0000002A");
    AddError("7");
    ASSERT_EQ(Errors.size(), 2u);
    EXPECT_EQ(Errors[0], "0000002A");
    EXPECT_EQ(Errors[1], "7");
}

TEST_F(ChannelTableTest, DataMutexIsReentrant)
{
    // With a mutex that is not recursive, the nested lock in UpdateChannel would be undefined
    // behaviour, typically a deadlock.
    std::lock_guard outer(DataMutex);
    auto r = Fresh();
    UpdateChannel(r, 1);  // takes the lock again on the same thread
    AddError("1");
    EXPECT_EQ(r.Latest, 1);
}

} // namespace
