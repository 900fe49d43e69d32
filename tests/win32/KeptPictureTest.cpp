// A Win32 grid that keeps its picture draws only the cells that changed and
// copies only those to the window. After every step of a run, what the
// window shows and the kept bitmap must both be exactly a drawing of the
// whole grid through the GDI canvas onto a fresh bitmap in the window's
// background colour, whatever changed: readings, marks, a wide reading, the
// size, the system's colours, a paint request for part of the box. Needs a
// display (run by with_xvfb.sh).
#include "display/CheckGrid.h"
#include "display/ResultGrid.h"
#include "state/ChannelTable.h"
#include "tests/support/LiveValues.h"
#include "tests/support/ScopedDecimalSeparator.h"
#include "tests/win32/Win32TestSupport.h"
#include "tests/win32/WindowDriving.h"
#include "win32/GdiCanvas.h"
#include "win32/MainUnit.h"
#include "win32/PaintBox.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using TDrawing = std::function<void(TCanvas &Canvas, int Width, int Height, TDrawnCells *Drawn)>;

TGridStyle SystemStyle()
{
    return {MainFormFontDescription(), SystemColour(COLOR_BTNFACE), SystemColour(COLOR_BTNTEXT)};
}

// The box's canvas, counting the texts drawn through it.
class TCountingCanvas : public TCanvas {
public:
    TCountingCanvas(TCanvas &Real, std::size_t &Texts) : real_(Real), texts_(Texts) {}
    void AssignFont(const TFont &Font) override { real_.AssignFont(Font); }
    void SetFontColor(TColor Color) override { real_.SetFontColor(Color); }
    void SetBrushColor(TColor Color) override { real_.SetBrushColor(Color); }
    TSize TextExtent(std::string_view Text) override { return real_.TextExtent(Text); }
    void TextRect(const TRect &Rect, int X, int Y, std::string_view Text) override
    {
        ++texts_;
        real_.TextRect(Rect, X, Y, Text);
    }
    void CondensedTextRect(const TRect &Rect, const TRect &Clip, int X, int Y, int Width,
                           std::string_view Text) override
    {
        ++texts_;
        real_.CondensedTextRect(Rect, Clip, X, Y, Width, Text);
    }
    void FillRect(const TRect &Rect) override { real_.FillRect(Rect); }
    void SetPenColor(TColor Color) override { real_.SetPenColor(Color); }
    void Polyline(const TPoint *Points, std::size_t Count) override { real_.Polyline(Points, Count); }

private:
    TCanvas &real_;
    std::size_t &texts_;
};

// Pixels as 0x00RRGGBB, row after row.
using TPixels = std::vector<std::uint32_t>;

TPixels PixelsOf(const TDibSurface &Surface)
{
    TPixels pixels;
    pixels.reserve(static_cast<std::size_t>(Surface.Width()) * Surface.Height());
    for (int y = 0; y < Surface.Height(); ++y)
        for (int x = 0; x < Surface.Width(); ++x) pixels.push_back(Surface.At(x, y));
    return pixels;
}

// The whole grid, drawn on a fresh bitmap as a box that keeps nothing would.
TPixels WholeDrawing(const TDrawing &Draw, int Width, int Height)
{
    TDibSurface surface(Width, Height);
    surface.Fill(GetSysColor(COLOR_BTNFACE));
    TGdiCanvas canvas;
    canvas.Begin(surface.Dc());
    Draw(canvas, Width, Height, nullptr);
    canvas.End();
    return PixelsOf(surface);
}

// The first differing pixel, for the message.
std::string FirstDifference(const TPixels &Got, const TPixels &Expected, int Width)
{
    for (std::size_t i = 0; i < Got.size() && i < Expected.size(); ++i)
        if (Got[i] != Expected[i])
            return "at (" + std::to_string(i % Width) + ", " + std::to_string(i / Width) + ")";
    return "in size";
}

class KeptPictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        separator.emplace('.');
        ASSERT_TRUE(separator->Changed());
        ResetChannels();
        // A frameless window at the screen's corner: the box is all of it,
        // wholly on the screen.
        parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 560, 544, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(parent, nullptr);
        box = std::make_unique<TPaintBox>();
        box->Create(parent, 1, GetModuleHandleW(nullptr));
        box->KeepPicture();
        box->OnPaint = [this](TCanvas &Canvas, int Width, int Height) {
            if (!drawing) return;
            TCountingCanvas counting(Canvas, texts);
            drawing(counting, Width, Height, &box->Drawn());
        };
        Resize(560, 544);
    }
    void TearDown() override
    {
        box.reset();
        if (parent) DestroyWindow(parent);
        Pump();
        ResetChannels();
        separator.reset();
    }

    void Resize(int Width, int Height)
    {
        SetWindowPos(parent, HWND_TOP, 0, 0, Width, Height, SWP_SHOWWINDOW);
        SetWindowPos(box->Handle(), nullptr, 0, 0, Width, Height, SWP_NOZORDER);
    }

    // What the window shows, copied off it in one go.
    TPixels Shown() const
    {
        TDibSurface shown(box->Width(), box->Height());
        const HDC dc = GetDC(box->Handle());
        BitBlt(shown.Dc(), 0, 0, shown.Width(), shown.Height(), dc, 0, 0, SRCCOPY);
        ReleaseDC(box->Handle(), dc);
        return PixelsOf(shown);
    }

    // The kept picture's top-left part, the size of the box.
    TPixels Kept() const
    {
        GdiFlush();
        const TOffscreenBitmap &picture = box->Picture();
        TPixels pixels;
        if (!picture.Bits() || picture.Width() < box->Width() || picture.Height() < box->Height()) return pixels;
        for (int y = 0; y < box->Height(); ++y)
            for (int x = 0; x < box->Width(); ++x)
                pixels.push_back(picture.Bits()[static_cast<std::size_t>(y) * picture.Width() + x] & 0xFFFFFF);
        return pixels;
    }

    void ExpectWhole(const char *When)
    {
        const TPixels expected = WholeDrawing(drawing, box->Width(), box->Height());
        const TPixels kept = Kept(), shown = Shown();
        EXPECT_TRUE(kept == expected) << When << ": the kept picture differs from a whole drawing "
                                      << FirstDifference(kept, expected, box->Width());
        EXPECT_TRUE(shown == expected) << When << ": the window shows other pixels than a whole drawing "
                                       << FirstDifference(shown, expected, box->Width());
    }

    // One refresh, as the window makes it, against a whole drawing; then
    // again once the paint requests queued meanwhile are served. Gives the
    // number of texts the refresh drew.
    std::size_t RefreshAndCompare(const std::string &Step)
    {
        SCOPED_TRACE(Step);
        texts = 0;
        box->PaintNow();
        const std::size_t drawn = texts;
        ExpectWhole("after the refresh");
        Pump();
        ExpectWhole("after the paint requests");
        return drawn;
    }

    std::optional<TScopedDecimalSeparator> separator;
    HWND parent = nullptr;
    std::unique_ptr<TPaintBox> box;
    TDrawing drawing;
    std::size_t texts = 0;
};

TEST_F(KeptPictureTest, ResultGridRunStepByStepShowsExactlyAWholeDrawing)
{
    drawing = [](TCanvas &Canvas, int Width, int Height, TDrawnCells *Drawn) {
        ResultPaintPaint(Canvas, Width, Height, SystemStyle(), Drawn);
    };
    Pump();
    box->Drawn().Forget();
    EXPECT_EQ(RefreshAndCompare("empty table"), 128u) << "only the channel numbers";

    const std::vector<TChannelFrame> frames = LiveFrames(30, 20.0);
    std::size_t changedTexts = 0;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        ShowFrame(frames[k]);
        const std::size_t drawn = RefreshAndCompare("block " + std::to_string(k));
        if (k > 0) changedTexts += drawn;
    }
    EXPECT_LT(changedTexts, 29u * 384u) << "a block redraws only the readings whose text changed";
    EXPECT_EQ(RefreshAndCompare("nothing changed"), 0u);

    // Readings that go missing, infinite, or too wide for their cell.
    {
        std::lock_guard lock(DataMutex);
        Channels[5].Latest = std::numeric_limits<double>::quiet_NaN();
        Channels[6].Avg16 = std::numeric_limits<double>::infinity();
        Channels[7].Avg256 = -123456789012.5;
        Channels[8].Latest = -Channels[8].Latest;
    }
    EXPECT_LE(RefreshAndCompare("odd readings"), 3u) << "channel 5's cell is only filled";

    // A paint request for a corner of the box while readings changed all
    // over it: the corner is painted at once, the rest follows.
    ShowFrame(frames[0]);
    RECT corner{0, 0, 120, 90};
    InvalidateRect(box->Handle(), &corner, FALSE);
    UpdateWindow(box->Handle());
    Pump();
    ExpectWhole("after a paint request for a corner");
    EXPECT_EQ(RefreshAndCompare("after the paint request"), 0u) << "the paint drew every change";

    // Resized by the system: the refresh comes before its paint request,
    // then the other way round.
    Resize(700, 600);
    RefreshAndCompare("after a resize");
    Resize(560, 544);
    Pump();
    RefreshAndCompare("back to the design size");
}

TEST_F(KeptPictureTest, ResultGridFollowsANewBackgroundColour)
{
    drawing = [](TCanvas &Canvas, int Width, int Height, TDrawnCells *Drawn) {
        ResultPaintPaint(Canvas, Width, Height, SystemStyle(), Drawn);
    };
    ShowFrame(LiveFrames(1, 20.0).front());
    RefreshAndCompare("in the system's colours");

    // The system's colours for this session only (nothing is written to the
    // prefix), put back however the test ends.
    const int element = COLOR_BTNFACE;
    const COLORREF before = GetSysColor(element);
    struct TRestore {
        int Element;
        COLORREF Colour;
        ~TRestore() { SetSysColors(1, &Element, &Colour); }
    } restore{element, before};
    const COLORREF dark = RGB(40, 40, 60);
    ASSERT_TRUE(SetSysColors(1, &element, &dark));
    ASSERT_EQ(GetSysColor(COLOR_BTNFACE), dark);
    Pump();
    RefreshAndCompare("in another background colour");
}

TEST_F(KeptPictureTest, CheckGridMarksComingAndGoingShowExactlyAWholeDrawing)
{
    TCheckCells cells{};
    drawing = [&cells](TCanvas &Canvas, int Width, int Height, TDrawnCells *Drawn) {
        PaintCheckGrid(Canvas, Width, Height, SystemStyle(), cells, Drawn);
    };
    RefreshAndCompare("unchecked");
    for (int step = 0; step < 6; ++step) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // Neighbouring rows in different marks, so that the rows'
            // shared pixel row is drawn over by both colours in turn.
            const std::size_t turn = (i + static_cast<std::size_t>(step)) % 3;
            cells[i].Mark = turn == 0 ? TCellMark::Pass : turn == 1 ? TCellMark::Fail : TCellMark::Unchecked;
            if ((i + static_cast<std::size_t>(step)) % 4 == 0)
                cells[i].Text = std::to_string(step * 100 + static_cast<int>(i)) + ".5";
        }
        RefreshAndCompare("step " + std::to_string(step));
    }
    EXPECT_EQ(RefreshAndCompare("nothing changed"), 0u);
    cells[40].Text = "a reading far too wide for its cell: 123456789.0";
    EXPECT_LE(RefreshAndCompare("one wide text"), 1u);
}

} // namespace
