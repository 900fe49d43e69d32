// The report's pictures read back: the correlation image's pixels, the
// pairs listed, a failing channel's spectrum.
#include "check/ReportPictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// 600 blocks at 1,000 a second of independent noise, but channel 21 is
// channel 20 (a bridge), channel 7 is minus channel 6, channel 9 is never
// there, and channel 30 hums at 50 Hz.
TCheckStats Faulty()
{
    TCheckStats stats;
    // The fixed seed gives each call the same noise, so tests that build their own stats see the
    // same data.
    std::mt19937_64 random(7);
    std::normal_distribution<double> noise;
    std::vector<double> values(ChannelCount);
    for (int k = 0; k < 600; ++k) {
        for (double &value : values) value = noise(random);
        // The faults are set after the whole block is drawn, or the noise would overwrite them.
        values[21] = values[20];
        values[7] = -values[6];
        values[9] = std::nan("");
        // At 1,000 blocks a second a 50 Hz period is 20 blocks. The hum is added to the noise,
        // with an amplitude three times its deviation.
        values[30] += 3 * std::sin(2 * 3.141592653589793 * 50 * k / 1000.0);
        stats.Add(k / 1000.0, values.data(), values.size(), false);
    }
    return stats;
}

std::string Base64Decoded(const std::string &Text)
{
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t word = 0;
    int bits = 0;
    for (const char c : Text) {
        if (c == '=') break;
        // Each character adds 6 bits at the low end, and a byte leaves once 8 are waiting. "Qk0"
        // gives B after two characters with 4 bits over, then M with 2 over. Old bits shifted out
        // of the unsigned word have already been written.
        word = (word << 6) | static_cast<std::uint32_t>(digits.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((word >> bits) & 0xFF);
        }
    }
    return out;
}

struct TPixel {
    int R, G, B;
    bool operator==(const TPixel &) const = default;
};

TEST(ReportPictures, TheCorrelationImageHasAPixelAPairOnItsScale)
{
    const std::string svg = CorrelationPicture(Faulty());
    const std::string prefix = "data:image/bmp;base64,";
    const std::size_t start = svg.find(prefix);
    ASSERT_NE(start, std::string::npos);
    // The image data runs from the end of the prefix to the quote that closes the attribute.
    const std::string bmp = Base64Decoded(svg.substr(start + prefix.size(), svg.find('"', start) - start - prefix.size()));
    // A BMP's 14-byte file header and 40-byte info header come before the pixels.
    ASSERT_GE(bmp.size(), 54u);
    ASSERT_EQ(bmp.substr(0, 2), "BM");
    // Reads the low 16 bits of a little-endian field, enough for the width at 18, the height at 22
    // and the bits per pixel at 28. The casts to unsigned char keep bytes from 0x80 up from
    // turning negative.
    const auto word = [&](std::size_t At) {
        return static_cast<int>(static_cast<unsigned char>(bmp[At]) | static_cast<unsigned char>(bmp[At + 1]) << 8);
    };
    ASSERT_EQ(word(18), ChannelCount);
    ASSERT_EQ(word(22), ChannelCount);
    ASSERT_EQ(word(28), 24);
    // Rows bottom up, 384 bytes each, blue-green-red.
    const auto pixel = [&](int Row, int Column) {
        // A BMP pads rows to a multiple of 4 bytes, and 384 needs no padding. Row 20, column 21 is
        // at 54 + 107 * 384 + 63 = 41205.
        const std::size_t at = 54 + static_cast<std::size_t>((ChannelCount - 1 - Row) * ChannelCount * 3 + Column * 3);
        return TPixel{static_cast<unsigned char>(bmp[at + 2]), static_cast<unsigned char>(bmp[at + 1]),
                      static_cast<unsigned char>(bmp[at])};
    };
    const TPixel orange{230, 97, 1}, purple{94, 60, 153}, grey{190, 190, 190};
    EXPECT_EQ(pixel(20, 21), orange);
    EXPECT_EQ(pixel(21, 20), orange);
    EXPECT_EQ(pixel(5, 5), orange) << "a channel with itself";
    EXPECT_EQ(pixel(6, 7), purple);
    EXPECT_EQ(pixel(9, 40), grey) << "no value";
    // Independent noise correlates near 0, which must look nearly white. The bound of 200 also
    // rules out the grey of a pair without a value.
    const TPixel quiet = pixel(0, 1);
    EXPECT_GT(quiet.R, 200);
    EXPECT_GT(quiet.G, 200);
    EXPECT_GT(quiet.B, 200);
    for (const char *label : {">0-31<", ">32-63<", ">64-95<", ">96-127<"})
        EXPECT_NE(svg.find(label), std::string::npos) << label;
}

TEST(ReportPictures, TheBridgedPairComesFirstAndTheAntiCorrelatedIsListed)
{
    const std::string list = PairList(Faulty());
    EXPECT_NE(list.find("1 bridged, 1 correlated."), std::string::npos) << list;
    // Equal channels differ by 0. Channels 6 and 7 differ by twice the noise, hence the 2 in their
    // row, and only the bridged pair is marked bad.
    const std::size_t bridged = list.find("<tr><td>20</td><td>21</td><td class=\"bad\">0</td><td>1</td></tr>");
    const std::size_t opposite = list.find("<tr><td>6</td><td>7</td><td>2</td><td>-1</td></tr>");
    ASSERT_NE(bridged, std::string::npos) << list;
    ASSERT_NE(opposite, std::string::npos) << list;
    // Channel order would put 6 and 7 first, so this shows that bridged pairs lead the list.
    EXPECT_LT(bridged, opposite);
    EXPECT_NE(PairList(TCheckStats()).find(": none."), std::string::npos);
}

TEST(ReportPictures, ASpectrumIsPlottedWhereTheChannelHasOne)
{
    const TCheckStats stats = Faulty();
    // The count in the caption follows from the block count: segment ends are 128 blocks apart, so
    // a fourth would need 640 blocks.
    const std::string hum = SpectrumPlot(stats, 30);
    // 600 blocks: segments end at blocks 256, 384 and 512.
    EXPECT_NE(hum.find("channel 30 \xC2\xB7 3 segments, 0 left out"), std::string::npos) << hum;
    EXPECT_NE(hum.find(">mains<"), std::string::npos);
    EXPECT_NE(hum.find("<polyline"), std::string::npos);
    EXPECT_EQ(SpectrumPlot(stats, 9), "") << "never there: no segment";
    EXPECT_EQ(SpectrumPlot(TCheckStats(), 30), "") << "no block: no rate";
}

} // namespace
