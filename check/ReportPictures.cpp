/*
 * Turns the pair and spectrum statistics of a check into strings of SVG and HTML. For the matrix,
 * each correlation becomes a colour, the colours become a bitmap in memory, and its bytes go into
 * the SVG as base64 text. The pair list is collected, sorted and cut to length before a row is
 * written. A spectrum needs the stream's rate first, as its frequencies and density depend on it.
 * The three public functions only read the statistics and keep nothing between calls, so their
 * order does not matter.
 */
#include "check/ReportPictures.h"

#include "check/PairStats.h"
#include "check/Spectra.h"
#include "numbers/ShortestText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

// Packs three bytes at a time into a 24-bit word and writes it as four 6-bit digits, the highest
// first. A last group of one or two bytes is filled with zero bits and marked with "=": the single
// byte 77 gives the digits 19 and 16, so "TQ==". Empty input gives an empty string.
std::string Base64(const std::string &Bytes)
{
    static constexpr char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((Bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < Bytes.size(); i += 3) {
        // The cast to unsigned char matters: where char is signed, a byte of 128 or more would be
        // sign-extended and set the bits of its neighbours.
        std::uint32_t word = static_cast<unsigned char>(Bytes[i]) << 16;
        if (i + 1 < Bytes.size()) word |= static_cast<unsigned char>(Bytes[i + 1]) << 8;
        if (i + 2 < Bytes.size()) word |= static_cast<unsigned char>(Bytes[i + 2]);
        out += Digits[(word >> 18) & 63];
        out += Digits[(word >> 12) & 63];
        out += i + 1 < Bytes.size() ? Digits[(word >> 6) & 63] : '=';
        out += i + 2 < Bytes.size() ? Digits[word & 63] : '=';
    }
    return out;
}

struct TRgb {
    unsigned char R, G, B;
};

// PuOr's ends and middle: told apart by every common colour blindness.
constexpr TRgb Purple{94, 60, 153}, White{247, 247, 247}, Orange{230, 97, 1}, NoValue{190, 190, 190};

// Moves each component linearly from one colour to the other and rounds to the nearest: White to
// Orange at 0.5 gives 239, 172, 124. The clamp on T keeps the result between the two ends, so the
// cast back to a byte cannot wrap.
TRgb Mix(TRgb From, TRgb To, double T)
{
    const auto at = [T](unsigned char A, unsigned char B) {
        return static_cast<unsigned char>(std::lround(A + (B - A) * std::clamp(T, 0.0, 1.0)));
    };
    return {at(From.R, To.R), at(From.G, To.G), at(From.B, To.B)};
}

// The sign picks the end colour and the magnitude how far to go from white, so 0 is plain white. A
// correlation that rounding took slightly past 1 gets the full end colour, by the clamp in Mix.
TRgb ColourOf(std::optional<double> R)
{
    if (!R) return NoValue;
    return *R >= 0 ? Mix(White, Orange, *R) : Mix(White, Purple, -*R);
}

// A bottom-up 24-bit BMP, which every browser shows: rows padded to 4 bytes.
std::string Bmp(int Width, int Height, const std::vector<TRgb> &TopDown)
{
    // Rounds the row's bytes up to a multiple of 4: 2 pixels take 6 bytes and are stored in 8, 128
    // pixels take 384 and need no padding.
    const int row = (Width * 3 + 3) / 4 * 4;
    const std::uint32_t size = 54 + static_cast<std::uint32_t>(row * Height);
    // Filled with zeros, so that the header fields not set below (reserved, no compression, no
    // palette) and the padding of the rows are already right.
    std::string out(size, '\0');
    // Writes the low byte first, as BMP requires, whatever the byte order of the machine.
    const auto put = [&out](std::size_t At, std::uint32_t Value, int Bytes) {
        for (int k = 0; k < Bytes; ++k) out[At + static_cast<std::size_t>(k)] = static_cast<char>(Value >> (8 * k));
    };
    out[0] = 'B';
    out[1] = 'M';
    put(2, size, 4);
    // The pixels begin at byte 54, after the file header of 14 bytes and the info header of 40.
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(Width), 4);
    // A positive height declares the rows bottom-up; the loop below must flip them to match.
    put(22, static_cast<std::uint32_t>(Height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, static_cast<std::uint32_t>(row * Height), 4);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const TRgb &c = TopDown[static_cast<std::size_t>(y * Width + x)];
            const std::size_t at = 54 + static_cast<std::size_t>((Height - 1 - y) * row + x * 3);
            // BMP stores blue first, so the members are written in reverse order.
            out[at] = static_cast<char>(c.B);
            out[at + 1] = static_cast<char>(c.G);
            out[at + 2] = static_cast<char>(c.R);
        }
    return out;
}

// std::to_chars ignores the locale, so the decimal mark is a point, as SVG coordinates need.
std::string Fixed(double Value, int Digits)
{
    char buffer[48];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed, Digits).ptr;
    return std::string(buffer, end);
}

// Four significant digits, with an exponent where that is shorter: 49.98765 gives "49.99", 1234567
// gives "1.235e+06". No value gives an empty table cell.
std::string Shown(std::optional<double> Value)
{
    if (!Value) return "";
    char buffer[48];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, *Value, std::chars_format::general, 4).ptr;
    return std::string(buffer, end);
}

} // namespace

std::string CorrelationPicture(const TCheckStats &Stats)
{
    const TPairStats &pairs = Stats.Pairs();
    std::vector<TRgb> pixels(static_cast<std::size_t>(ChannelCount * ChannelCount));
    // The diagonal is set to 1 without asking the pair statistics, so it is orange even for a
    // channel that has no value with any other.
    for (int a = 0; a < ChannelCount; ++a)
        for (int b = 0; b < ChannelCount; ++b)
            pixels[static_cast<std::size_t>(a * ChannelCount + b)] =
                a == b ? ColourOf(1.0) : ColourOf(pairs.Correlation(a, b));
    // 3 pixels a pair, with the labels of the blocks of 32 around it.
    constexpr int cell = 3, side = ChannelCount * cell, left = 44, top = 16;
    std::string svg = "<svg class=\"matrix\" width=\"" +
                      std::to_string(left + side + 90) + "\" height=\"" + std::to_string(top + side + 8) +
                      "\" font-size=\"9\" font-family=\"sans-serif\">\n";
    svg += "<image x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(top) + "\" width=\"" +
           std::to_string(side) + "\" height=\"" + std::to_string(side) +
           "\" style=\"image-rendering: pixelated\" href=\"data:image/bmp;base64," +
           Base64(Bmp(ChannelCount, ChannelCount, pixels)) + "\"/>\n";
    // Five lines each way bound four blocks, 96 pixels apart. The last pass draws only the closing
    // lines and leaves before the labels, as no block starts there.
    for (int block = 0; block <= 4; ++block) {
        const int at = block * 32 * cell;
        const std::string x = std::to_string(left + at), y = std::to_string(top + at);
        svg += "<line x1=\"" + x + "\" y1=\"" + std::to_string(top) + "\" x2=\"" + x + "\" y2=\"" +
               std::to_string(top + side) + "\" stroke=\"#444\" stroke-width=\"0.5\"/>";
        svg += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + y + "\" x2=\"" + std::to_string(left + side) +
               "\" y2=\"" + y + "\" stroke=\"#444\" stroke-width=\"0.5\"/>\n";
        if (block == 4) break;
        const std::string label = std::to_string(block * 32) + "-" + std::to_string(block * 32 + 31);
        svg += "<text x=\"" + std::to_string(left + at + 16 * cell) + "\" y=\"" + std::to_string(top - 4) +
               "\" text-anchor=\"middle\">" + label + "</text>";
        svg += "<text x=\"" + std::to_string(left - 3) + "\" y=\"" + std::to_string(top + at + 16 * cell + 3) +
               "\" text-anchor=\"end\">" + label + "</text>\n";
    }
    // The scale, -1 at the bottom to +1 at the top.
    const int scaleLeft = left + side + 16;
    // Each step takes the colour of its middle, from r = 0.95 down to -0.95. The bar of 384 pixels
    // does not divide by 20, so steps start 19 or 20 pixels apart; the extra pixel of height
    // closes the gaps, and the last ends at 364 + 20 = 384.
    for (int step = 0; step < 20; ++step) {
        const double r = 1 - (step + 0.5) / 10;
        const TRgb c = ColourOf(r);
        svg += "<rect x=\"" + std::to_string(scaleLeft) + "\" y=\"" + std::to_string(top + step * side / 20) +
               "\" width=\"14\" height=\"" + std::to_string(side / 20 + 1) + "\" fill=\"rgb(" + std::to_string(c.R) +
               "," + std::to_string(c.G) + "," + std::to_string(c.B) + ")\"/>";
    }
    const TRgb none = NoValue;
    svg += "\n<text x=\"" + std::to_string(scaleLeft + 18) + "\" y=\"" + std::to_string(top + 8) +
           "\">r = +1</text><text x=\"" + std::to_string(scaleLeft + 18) + "\" y=\"" + std::to_string(top + side / 2 + 3) +
           "\">0</text><text x=\"" + std::to_string(scaleLeft + 18) + "\" y=\"" + std::to_string(top + side) +
           "\">-1</text>";
    svg += "<text x=\"" + std::to_string(scaleLeft) + "\" y=\"" + std::to_string(top + side + 6) + "\" fill=\"rgb(" +
           std::to_string(none.R - 60) + "," + std::to_string(none.G - 60) + "," + std::to_string(none.B - 60) +
           ")\">grey: no value</text>\n";
    return svg + "</svg>\n";
}

std::string PairList(const TCheckStats &Stats)
{
    const TPairStats &pairs = Stats.Pairs();
    struct TPair {
        int A, B;
        std::optional<double> R, Bridge;
        bool Bridged;
    };
    std::vector<TPair> listed;
    // Starting b after a takes each pair once and never a channel with itself.
    for (int a = 0; a < ChannelCount; ++a)
        for (int b = a + 1; b < ChannelCount; ++b) {
            const auto r = pairs.Correlation(a, b);
            const auto bridge = pairs.Bridge(a, b);
            // A pair without a bridge value is never bridged, so Bridged implies that Bridge holds
            // a value; the sort below dereferences it on that ground.
            const bool bridged = bridge && *bridge <= BridgedLevel;
            if (bridged || (r && std::fabs(*r) >= CorrelatedLevel)) listed.push_back({a, b, r, bridge, bridged});
        }
    std::string out = "<p>Pairs with a bridge at most " + Fixed(BridgedLevel, 2) + " or |r| at least " +
                      Fixed(CorrelatedLevel, 2) + ": ";
    if (listed.empty()) return out + "none.</p>\n";
    // The bridged first, the least bridge first: channels that see one slow
    // signal correlate too, and may be many; a connection shares the noise.
    std::stable_sort(listed.begin(), listed.end(), [](const TPair &X, const TPair &Y) {
        // Equal pairs keep their channel order, as the sort is stable.
        if (X.Bridged != Y.Bridged) return X.Bridged;
        if (X.Bridged) return *X.Bridge < *Y.Bridge;
        return std::fabs(X.R.value_or(0)) > std::fabs(Y.R.value_or(0));
    });
    // Every bridged pair is a fault to see; of the correlated, the strongest.
    std::size_t bridged = 0, shown = 0;
    for (const TPair &pair : listed) bridged += pair.Bridged;
    out += std::to_string(bridged) + " bridged, " + std::to_string(listed.size() - bridged) + " correlated" +
           (listed.size() - bridged > MaxCorrelatedListed
                ? " (the " + std::to_string(MaxCorrelatedListed) + " most strongly shown)"
                : std::string()) +
           ".</p>\n<table><tr><th>channel</th><th>channel</th><th>bridge</th><th>r</th></tr>\n";
    for (const TPair &pair : listed) {
        // Only unbridged pairs advance the count. They all come after the bridged ones, so leaving
        // the loop here drops no bridged pair: of 20 correlated, the 17th ends the table.
        if (!pair.Bridged && shown++ == MaxCorrelatedListed) break;
        out += "<tr><td>" + std::to_string(pair.A) + "</td><td>" + std::to_string(pair.B) + "</td><td" +
               (pair.Bridged ? " class=\"bad\"" : "") + ">" + Shown(pair.Bridge) + "</td><td>" + Shown(pair.R) +
               "</td></tr>\n";
    }
    return out + "</table>\n";
}

std::string SpectrumPlot(const TCheckStats &Stats, int Channel)
{
    const auto rate = Stats.Stream().Rate();
    if (!rate) return "";
    const auto psd = Stats.Spectra().Psd(Channel, *rate);
    if (!psd || psd->Density.size() < 3) return "";
    // Log scale over what the spectrum holds (DC left out): whole decades.
    double low = INFINITY, high = 0;
    // Zero and infinite densities are skipped, as their logarithms would give the axis no finite
    // end.
    for (std::size_t k = 1; k < psd->Density.size(); ++k)
        if (psd->Density[k] > 0 && std::isfinite(psd->Density[k])) {
            low = std::min(low, psd->Density[k]);
            high = std::max(high, psd->Density[k]);
        }
    // Still 0 when no bin above DC had a positive finite density: there is nothing to scale the
    // axis by.
    if (!(high > 0)) return "";
    // At most eight decades: below them is rounding, not signal.
    const double top = std::ceil(std::log10(high));
    // Densities from 2e-12 to 3e-2 give top = -1 and a floor of -12, raised to -9. The upper limit
    // keeps at least one decade: a flat density of 1 gives top = 0 and bottom = -1, where y would
    // otherwise divide by zero.
    const double bottom = std::clamp(std::floor(std::log10(low)), top - 8, top - 1);
    constexpr int width = 240, height = 118, left = 34, plotTop = 22, plotHeight = 80;
    const double nyquist = psd->Hz.back();
    const auto x = [&](double Hz) { return left + (width - left - 6) * Hz / nyquist; };
    // SVG's y grows downwards, so the top decade lies at plotTop. Zero is drawn on the bottom edge
    // and values outside the axis on the nearer edge. With decades -9 to -1, a density of 1e-5
    // lies at 22 + 80 * 4 / 8 = 62.
    const auto y = [&](double Density) {
        const double decade = Density > 0 ? std::log10(Density) : bottom;
        return plotTop + plotHeight * (top - std::clamp(decade, bottom, top)) / (top - bottom);
    };
    std::string svg = "<svg width=\"" + std::to_string(width) + "\" height=\"" +
                      std::to_string(height) + "\" font-size=\"8\" font-family=\"sans-serif\">\n";
    // How many segments the spectrum is averaged over, and how many a
    // missing or infinite value left out.
    const TSpectra &spectra = Stats.Spectra();
    svg += "<text x=\"" + std::to_string(left) + "\" y=\"9\">channel " + std::to_string(Channel) + " \xC2\xB7 " +
           std::to_string(spectra.Segments(Channel)) + " segments, " + std::to_string(spectra.SegmentsLeftOut(Channel)) +
           " left out</text>";
    const double mains = Stats.Settings().MainsHz;
    if (mains <= nyquist) {
        // The band mains_rms is taken over: the nearest bin and two either side.
        const double bin = *rate / static_cast<double>(SpectrumSegment);
        const double centre = std::round(mains / bin) * bin;
        // Five whole bins reach 2.5 bin widths either side of the centre. At a rate of 1000 and
        // 256 points a segment, a bin is 3.906 Hz wide; mains of 50 falls nearest bin 13, at 50.78
        // Hz, and the band runs from 41.02 to 60.55 Hz.
        const double from = std::max(0.0, centre - 2.5 * bin), to = std::min(nyquist, centre + 2.5 * bin);
        svg += "<rect x=\"" + Fixed(x(from), 1) + "\" y=\"" + std::to_string(plotTop) + "\" width=\"" +
               Fixed(std::max(1.0, x(to) - x(from)), 1) + "\" height=\"" + std::to_string(plotHeight) +
               "\" fill=\"#f2a945\" fill-opacity=\"0.4\"/><text x=\"" + Fixed(x(centre), 1) + "\" y=\"" +
               std::to_string(plotTop - 2) + "\" text-anchor=\"middle\">mains</text>";
    }
    svg += "<rect x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(plotTop) + "\" width=\"" +
           std::to_string(width - left - 6) + "\" height=\"" + std::to_string(plotHeight) +
           "\" fill=\"none\" stroke=\"#888\" stroke-width=\"0.5\"/>\n<polyline fill=\"none\" stroke=\"#1f5f99\" "
           "stroke-width=\"1\" points=\"";
    // Starts at bin 1 as the scale did: DC had no part in choosing the decades.
    for (std::size_t k = 1; k < psd->Density.size(); ++k)
        svg += Fixed(x(psd->Hz[k]), 1) + "," + Fixed(y(psd->Density[k]), 1) + " ";
    svg += "\"/>\n";
    // Both ends are whole numbers, so steps of 1 meet top exactly: at most nine labels. The 3
    // pixels added to y centre the text on its decade, as SVG places text by its baseline.
    for (double decade = bottom; decade <= top; ++decade)
        svg += "<text x=\"" + std::to_string(left - 2) + "\" y=\"" + Fixed(y(std::pow(10.0, decade)) + 3, 1) +
               "\" text-anchor=\"end\">1e" + Fixed(decade, 0) + "</text>";
    svg += "<text x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(plotTop + plotHeight + 10) +
           "\">0</text><text x=\"" + std::to_string(width - 6) + "\" y=\"" + std::to_string(plotTop + plotHeight + 10) +
           "\" text-anchor=\"end\">" + Shown(nyquist) + " Hz</text><text x=\"" + std::to_string((width + left) / 2) +
           "\" y=\"" + std::to_string(plotTop + plotHeight + 10) + "\" text-anchor=\"middle\">units²/Hz</text>\n";
    return svg + "</svg>\n";
}
