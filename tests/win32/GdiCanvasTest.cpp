// The GDI canvas on a memory DC: the grid's cells where the layout puts them,
// squeezed readings inside their cells, texts that fit as plain ExtTextOutW.
#include "state/ChannelTable.h"
#include "window/FormLayout.h"
#include "win32/GdiCanvas.h"
#include "win32/MainUnit.h"
#include "display/ResultGrid.h"
#include "tests/support/ScopedDecimalSeparator.h"
#include "tests/win32/Win32TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr COLORREF Sentinel = RGB(255, 0, 255);  // never drawn by the grid
constexpr COLORREF Face = RGB(212, 208, 200);
constexpr COLORREF Ink = RGB(0, 0, 0);

// The two colours repeat Face and Ink, which the pixel checks compare against, so they must change
// together.
const TGridStyle Style{MainFormFontDescription(), {212, 208, 200}, {0, 0, 0}};

// The real GDI canvas, noting every rectangle it is asked to paint.
class TSpyCanvas : public TCanvas {
public:
    explicit TSpyCanvas(TGdiCanvas &Real) : real_(Real) {}
    void AssignFont(const TFont &Font) override { real_.AssignFont(Font); }
    void SetFontColor(TColor Color) override { real_.SetFontColor(Color); }
    void SetBrushColor(TColor Color) override { real_.SetBrushColor(Color); }
    TSize TextExtent(std::string_view Text) override { return real_.TextExtent(Text); }
    void TextRect(const TRect &Rect, int X, int Y, std::string_view Text) override
    {
        // Each painting call adds one rectangle. The size check below, 4 x 128 = 512, therefore
        // holds only while the grid paints a cell with a single TextRect, CondensedTextRect or
        // FillRect.
        Rects.push_back(Rect);
        real_.TextRect(Rect, X, Y, Text);
    }
    void CondensedTextRect(const TRect &Rect, const TRect &Clip, int X, int Y, int Width,
                           std::string_view Text) override
    {
        // Rect is noted rather than Clip, because the test compares this list with the layout's
        // cells.
        Rects.push_back(Rect);
        real_.CondensedTextRect(Rect, Clip, X, Y, Width, Text);
    }
    void FillRect(const TRect &Rect) override
    {
        Rects.push_back(Rect);
        real_.FillRect(Rect);
    }
    void SetPenColor(TColor Color) override { real_.SetPenColor(Color); }
    void Polyline(const TPoint *Points, std::size_t Count) override { real_.Polyline(Points, Count); }
    std::vector<TRect> Rects;

private:
    // Held by reference, so the real canvas must outlive the spy and be between Begin and End
    // whenever the grid is drawn.
    TGdiCanvas &real_;
};

class GdiCanvasTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Number texts depend on the decimal separator, so it is set before anything is drawn. The
        // assertion ends the test if the change did not take.
        separator.emplace('.');
        ASSERT_TRUE(separator->Changed());
    }
    std::optional<TScopedDecimalSeparator> separator;
};

struct TCellCase {
    int Channel, Column;
    TRect Cell;
};

TEST_F(GdiCanvasTest, GridAtDesignSizePaintsExactlyTheReferenceCells)
{
    {
        std::lock_guard lock(DataMutex);
        ResetChannels();
        // Every third channel, 0 to 126, gets readings of very different widths; the rest keep
        // what ResetChannels left. Channel 0's latest is -50000 and channel 126's is 105554.56,
        // while 1.5e20 is there to be too wide.
        for (int i = 0; i < ChannelCount; i += 3) Channels[i] = {1234.56 * i - 50000, -0.05, 1.5e20};
    }
    TDibSurface surface(560, 544);
    // The surface starts in a colour the grid does not use, so a pixel that still has it
    // afterwards was not painted.
    surface.Fill(Sentinel);
    TGdiCanvas canvas;
    canvas.Begin(surface.Dc());
    TSpyCanvas spy(canvas);
    ResultPaintPaint(spy, 560, 544, Style);
    canvas.End();

    // Four cells per channel, in channel order: number, latest, 1/16, 1/256.
    ASSERT_EQ(spy.Rects.size(), 4u * ChannelCount);
    // Cells are 29 x 17 with rows 16 apart, so neighbours share a pixel row. A group of 8 takes 7
    // * 16 + 17 = 129 rows plus a 7-pixel strip, which puts channel 8 at 136. A block is four
    // columns and a spacer, 5 * 29 = 145 wide. Channel 127 is row 31 of block 3: left 3 * 145 + 3
    // * 29 = 522, top 3 * 136 + 7 * 16 = 520.
    const TCellCase references[] = {
        {0, 0, {0, 0, 29, 17}},     {0, 1, {29, 0, 58, 17}},   {1, 0, {0, 16, 29, 33}},
        {8, 0, {0, 136, 29, 153}},  {32, 0, {145, 0, 174, 17}}, {127, 3, {522, 520, 551, 537}},
    };
    for (const auto &r : references) {
        // Channel 127, column 3 gives index 4 * 127 + 3 = 511, the last rectangle.
        const TRect &cell = spy.Rects[static_cast<std::size_t>(4 * r.Channel + r.Column)];
        EXPECT_EQ(cell, r.Cell) << "channel " << r.Channel << " column " << r.Column;
    }

    // Every pixel of every cell is painted, and nothing outside the cells:
    // the 7-pixel strips between groups of 8, the spacer columns and the
    // remainders keep what was there.
    std::vector<bool> inCell(560 * 544, false);
    // Overlapping cells simply mark a pixel twice. The limits keep the index inside the 560 x 544
    // map even if a cell reached past the surface.
    for (const TRect &cell : spy.Rects)
        for (int y = std::max(cell.Top, 0); y < std::min(cell.Bottom, 544); ++y)
            for (int x = std::max(cell.Left, 0); x < std::min(cell.Right, 560); ++x) inCell[y * 560 + x] = true;
    int wrong = 0;
    for (int y = 0; y < 544; ++y)
        for (int x = 0; x < 560; ++x) {
            const bool painted = surface.At(x, y) != TDibSurface::Pixel(Sentinel);
            // The counter goes up only on a mismatch, and only the first five are reported, so a
            // shifted grid does not print thousands of lines; the total is still checked below.
            if (painted != inCell[y * 560 + x] && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") " << (painted ? "painted outside" : "unpainted inside")
                              << " the cells";
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(surface.At(5, 131), TDibSurface::Pixel(Sentinel)) << "strip between channels 7 and 8";
    EXPECT_EQ(surface.At(130, 5), TDibSurface::Pixel(Sentinel)) << "spacer column of block 0";
    // The last cell ends at 551 across and 537 down, so this pixel lies beyond both edges.
    EXPECT_EQ(surface.At(555, 540), TDibSurface::Pixel(Sentinel)) << "remainders";
}

TEST_F(GdiCanvasTest, TooSmallPaintBoxDrawsNothingVisible)
{
    // The grid has 19 columns with its spacers and 32 rows, so 18 pixels across or 31 down cannot
    // give each of them even one pixel.
    for (const auto &[width, height] : {std::pair{18, 544}, std::pair{560, 31}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        // The surface keeps the full design size, so drawing outside the small box would be
        // noticed as well.
        TDibSurface surface(560, 544);
        surface.Fill(Sentinel);
        TGdiCanvas canvas;
        canvas.Begin(surface.Dc());
        ResultPaintPaint(canvas, width, height, Style);
        canvas.End();
        int painted = 0;
        for (int y = 0; y < 544; ++y)
            for (int x = 0; x < 560; ++x) painted += surface.At(x, y) != TDibSurface::Pixel(Sentinel);
        EXPECT_EQ(painted, 0);
    }
}

// A cell of the design size, away from the surface's edges.
constexpr TRect Cell{40, 20, 69, 37};

class CondensedTextTest : public ::testing::TestWithParam<const char *> {};

// Checks the squeeze in two halves: first where the cell was painted, then, against the same text
// at full width, that no inked column was lost.
TEST_P(CondensedTextTest, KeepsEveryCharacterInkedAndAllInkInsideTheCell)
{
    const std::string text = GetParam();
    TDibSurface surface(120, 60);
    surface.Fill(Sentinel);
    TGdiCanvas canvas;
    canvas.Begin(surface.Dc());
    canvas.AssignFont(Style.Font);
    canvas.SetBrushColor(Style.Face);
    canvas.SetFontColor(Style.Text);
    // Measured only after AssignFont, since the extent depends on the font. The assertion keeps a
    // case from passing without any squeezing.
    const TSize natural = canvas.TextExtent(text);
    ASSERT_GT(natural.cx, Cell.Right - Cell.Left) << "the text fits: nothing to squeeze";
    TGridCells cells(canvas, ".");
    // The cell has to be set before DrawCellText, which takes only the text.
    cells.Cell = Cell;
    cells.DrawCellText(text);
    canvas.End();

    const std::uint32_t face = TDibSurface::Pixel(Face);
    int outside = 0;
    for (int y = 0; y < surface.Height(); ++y)
        for (int x = 0; x < surface.Width(); ++x) {
            // Right and Bottom are exclusive: the cell covers columns 40 to 68 and rows 20 to 36.
            const bool inside = x >= Cell.Left && x < Cell.Right && y >= Cell.Top && y < Cell.Bottom;
            if (inside)
                EXPECT_NE(surface.At(x, y), TDibSurface::Pixel(Sentinel)) << "unpainted (" << x << ", " << y << ")";
            else
                outside += surface.At(x, y) != TDibSurface::Pixel(Sentinel);
        }
    EXPECT_EQ(outside, 0) << "pixels painted outside the cell";
    // The first and last columns must stay in the face colour over the full height, so texts in
    // neighbouring cells do not run together.
    for (int y = Cell.Top; y < Cell.Bottom; ++y) {
        EXPECT_EQ(surface.At(Cell.Left, y), face) << "left column, row " << y;
        EXPECT_EQ(surface.At(Cell.Right - 1, y), face) << "right column, row " << y;
    }

    // The same text at full width, black on white: every column with ink
    // there must leave ink in the column it is squeezed into.
    TDibSurface full(natural.cx, natural.cy);
    // The canvas's own font is used, so both drawings start from the same glyphs. The DC's former
    // font is put back before the surface goes away.
    const HGDIOBJ previous = SelectObject(full.Dc(), canvas.Font());
    SetTextColor(full.Dc(), RGB(0, 0, 0));
    SetBkColor(full.Dc(), RGB(255, 255, 255));
    const std::wstring wide(text.begin(), text.end());
    const RECT all{0, 0, natural.cx, natural.cy};
    // ETO_OPAQUE fills the whole rectangle with white first, so anything other than 0xFFFFFF below
    // is ink.
    ExtTextOutW(full.Dc(), 0, 0, ETO_OPAQUE, &all, wide.c_str(), static_cast<UINT>(wide.size()), nullptr);
    SelectObject(full.Dc(), previous);
    // One blank column on each side leaves 29 - 2 = 27 columns for the text.
    const int width = Cell.Right - Cell.Left - 2;
    const int top = (Cell.Top + Cell.Bottom - natural.cy) / 2;
    int inkedColumns = 0;
    for (int k = 0; k < natural.cx; ++k) {
        bool inked = false;
        for (int y = 0; y < natural.cy; ++y) inked = inked || full.At(k, y) != 0xFFFFFF;
        if (!inked) continue;
        ++inkedColumns;
        // For a text 54 pixels wide, column 53 maps to 40 + 1 + 53 * 27 / 54 = 67, the last column
        // before the blank one at 68. Several source columns can share a target.
        const int x = Cell.Left + 1 + k * width / natural.cx;
        bool shown = false;
        // The rows are limited to the cell because a text taller than it is cut off. One pixel
        // that differs from the face is enough, whatever its shade.
        for (int y = std::max(top, Cell.Top); y < std::min(top + natural.cy, Cell.Bottom); ++y)
            shown = shown || surface.At(x, y) != face;
        EXPECT_TRUE(shown) << "column " << k << " of the text left no ink in column " << x;
    }
    // Without this, a text drawn with no ink at all would skip every column and pass.
    EXPECT_GT(inkedColumns, 0);
}

// The longest exponent form puts 21 characters into 27 columns, little more than one pixel each.
INSTANTIATE_TEST_SUITE_P(WideReadings, CondensedTextTest,
                         ::testing::Values("-12345.6", "123456.7", "1234.6", "-2.5E18", "-1.79769313486232E308",
                                           "-999999999999999872.0"));

// Draws each text twice, through the grid and by direct GDI calls, on surfaces that start out
// alike, then compares them pixel by pixel.
TEST_F(GdiCanvasTest, TextsThatFitDrawAsPlainOpaqueClippedExtTextOut)
{
    for (const char *text : {"0", "127", "-0.1", "337.5", "INF", "-INF"}) {
        SCOPED_TRACE(text);
        TDibSurface drawn(120, 60), expected(120, 60);
        drawn.Fill(Sentinel);
        expected.Fill(Sentinel);
        TGdiCanvas canvas;
        canvas.Begin(drawn.Dc());
        canvas.AssignFont(Style.Font);
        canvas.SetBrushColor(Style.Face);
        canvas.SetFontColor(Style.Text);
        TGridCells cells(canvas, ".");
        cells.Cell = Cell;
        cells.DrawCellText(text);

        const std::wstring wide(text, text + std::char_traits<char>::length(text));
        const HGDIOBJ previous = SelectObject(expected.Dc(), canvas.Font());
        SIZE size{};
        // The extent is taken once the font is selected; with the DC's default font the centring
        // would be off.
        GetTextExtentPoint32W(expected.Dc(), wide.c_str(), static_cast<int>(wide.size()), &size);
        // A text wider than the cell would take the squeezed route, and the comparison would mean
        // nothing.
        ASSERT_LE(size.cx, Cell.Right - Cell.Left);
        SetTextColor(expected.Dc(), Ink);
        SetBkColor(expected.Dc(), Face);
        const RECT cell{Cell.Left, Cell.Top, Cell.Right, Cell.Bottom};
        // Centred both ways with integer division: a text 15 wide starts at (40 + 69 - 15) / 2 =
        // 47. An odd remainder has to round the same way as in the grid.
        ExtTextOutW(expected.Dc(), (Cell.Left + Cell.Right - size.cx) / 2, (Cell.Top + Cell.Bottom - size.cy) / 2,
                    ETO_OPAQUE | ETO_CLIPPED, &cell, wide.c_str(), static_cast<UINT>(wide.size()), nullptr);
        SelectObject(expected.Dc(), previous);
        canvas.End();

        int differing = 0;
        // The whole surface is compared, so paint outside the cell counts as a difference too.
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 120; ++x) differing += drawn.At(x, y) != expected.At(x, y);
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(GdiCanvasTest, MissingValueLeavesTheCellBlank)
{
    TDibSurface surface(120, 60);
    surface.Fill(Sentinel);
    TGdiCanvas canvas;
    canvas.Begin(surface.Dc());
    canvas.AssignFont(Style.Font);
    canvas.SetBrushColor(Style.Face);
    canvas.SetFontColor(Style.Text);
    TGridCells cells(canvas, ".");
    cells.Cell = Cell;
    cells.DrawCellValue(MissingValue());
    canvas.End();
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) {
            const bool inside = x >= Cell.Left && x < Cell.Right && y >= Cell.Top && y < Cell.Bottom;
            // The cell must still be filled with the face colour, or an older reading would stay
            // visible. The assertion stops at the first wrong pixel.
            ASSERT_EQ(surface.At(x, y), TDibSurface::Pixel(inside ? Face : Sentinel)) << x << ", " << y;
        }
}

TEST(GdiCanvasLines, OnePixelWideInThePenColour)
{
    TDibSurface surface(20, 20);
    surface.Fill(Sentinel);
    TGdiCanvas canvas;
    canvas.Begin(surface.Dc());
    canvas.SetPenColor({255, 0, 0});
    const TPoint corner[] = {{2, 5}, {10, 5}, {10, 12}};
    canvas.Polyline(corner, 3);
    canvas.SetPenColor({0, 0, 255});
    // A single point is a case of its own, as GDI's Polyline needs at least two; one pixel is
    // expected here.
    const TPoint dot[] = {{15, 15}};
    canvas.Polyline(dot, 1);
    canvas.End();

    // Surface pixels are 0x00RRGGBB while a COLORREF holds red in its low byte, hence the
    // TDibSurface::Pixel conversion for Sentinel.
    const std::uint32_t red = 0xFF0000, blue = 0x0000FF, untouched = TDibSurface::Pixel(Sentinel);
    int painted = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            // GDI draws each segment without its last point.
            const bool onLine = (y == 5 && x >= 2 && x <= 10) || (x == 10 && y >= 5 && y < 12);
            const bool onDot = x == 15 && y == 15;
            EXPECT_EQ(surface.At(x, y), onLine ? red : onDot ? blue : untouched) << x << ", " << y;
            painted += surface.At(x, y) != untouched;
        }
    // Nine pixels from x 2 to 10, six more from y 6 to 11, and the dot.
    EXPECT_EQ(painted, 9 + 6 + 1);  // the corner counted once
}

TEST(GdiCanvasFont, WindowFontIsMsSansSerifAtEightPoints)
{
    TDibSurface surface(10, 10);
    // The pixel height expected below holds only at 96 dpi, so other resolutions skip the test.
    if (GetDeviceCaps(surface.Dc(), LOGPIXELSY) != 96)
        GTEST_SKIP() << "the system is at " << GetDeviceCaps(surface.Dc(), LOGPIXELSY) << " dpi, not 96";
    TGdiCanvas canvas;
    canvas.Begin(surface.Dc());
    canvas.AssignFont(MainFormFontDescription());
    ASSERT_NE(canvas.Font(), nullptr);
    // What GDI really draws with once the font is selected, not what was
    // asked for: a look-alike face or another size would show here.
    const HGDIOBJ previous = SelectObject(surface.Dc(), canvas.Font());
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(surface.Dc(), LF_FACESIZE, face);
    TEXTMETRICW metrics{};
    GetTextMetricsW(surface.Dc(), &metrics);
    SelectObject(surface.Dc(), previous);
    canvas.End();
    EXPECT_STREQ(face, L"MS Sans Serif");
    // Height without internal leading is the em height: 8 * 96 / 72 = 10.67, rounded to 11.
    EXPECT_EQ(metrics.tmHeight - metrics.tmInternalLeading, 11) << "8 points at 96 dpi";
}

} // namespace
