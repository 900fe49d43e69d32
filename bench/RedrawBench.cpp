// One full redraw of the grid through the program's drawing code at the
// design size, onto an offscreen image of the format the window's backing
// store uses, against its floor: the same 512 texts, already formatted,
// measured, placed and shaped, drawn over their cell fills with nothing else.
#include "bench/BenchPairs.h"
#include "state/ChannelTable.h"
#include "simulator/ConfigText.h"
#include "tests/support/LiveValues.h"
#include "qt/MainUnit.h"
#include "qt/QtCanvas.h"
#include "display/DrawnCells.h"
#include "display/ResultGrid.h"
#include "simulator/SignalGenerator.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QStaticText>

#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int DesignWidth = 560;
constexpr int DesignHeight = 544;
// How many different frames the live floor cycles through.
constexpr int FloorFrames = 32;

// Colours and font come from the running application, so this is called inside each benchmark and
// not while statics are set up. Floor and grid both get their style here; a difference between
// them would show up as different pixels.
TGridStyle Style()
{
    const QPalette colours = QApplication::palette();
    const auto colour = [](const QColor &Colour) {
        return TColor{static_cast<std::uint8_t>(Colour.red()), static_cast<std::uint8_t>(Colour.green()),
                      static_cast<std::uint8_t>(Colour.blue())};
    };
    return {MainFormFontDescription(), colour(colours.color(QPalette::Button)),
            colour(colours.color(QPalette::ButtonText))};
}

// A new QImage has undefined contents. The fill gives pixels that no drawing touches a known
// value, without which the comparison in RunFloor could fail on them.
QImage Surface()
{
    QImage image(DesignWidth, DesignHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Makes a painter for each frame, as DrawFloor does, so both sides of a pair pay for it. The
// painter has to be alive from Begin to End. Without Drawn the whole grid is drawn; with it, the
// cells that changed.
template <class TSomeCanvas>
void DrawGrid(QImage &Image, TSomeCanvas &Canvas, const TGridStyle &Style, TDrawnCells *Drawn = nullptr)
{
    QPainter painter(&Image);
    Canvas.Begin(painter);
    ResultPaintPaint(Canvas, DesignWidth, DesignHeight, Style, Drawn);
    Canvas.End();
}

// The simulated library's default signals at 20 blocks a second, one block
// per redraw, folded into the table as deliveries do.
class TLiveSource {
public:
    // 200 blocks are 10 s of signal at 20 a second, so the table holds a history before anything
    // is drawn. Building a source resets the shared table and leaves its own contents there, so it
    // has to happen before a benchmark sets the table up.
    explicit TLiveSource(int Warmup = 200)
    {
        ResetChannels();
        for (int i = 0; i < Warmup; ++i) Next();
        Keep();
    }
    // The table as this source left it, and back.
    void Keep()
    {
        std::lock_guard lock(DataMutex);
        table_ = Channels;
    }
    void Restore()
    {
        std::lock_guard lock(DataMutex);
        Channels = table_;
    }
    // Block 30 is computed for time 1.5 s. The index lives in the source and Restore does not
    // touch it, so the signal goes on where it stopped when another benchmark has used the table
    // in between.
    void Next()
    {
        ZavSim::ComputeBlock(config_, false, index_, static_cast<double>(index_) / 20.0, block_);
        ++index_;
        for (int i = 0; i < ChannelCount; ++i)
            UpdateChannel(Channels[static_cast<std::size_t>(i)], block_[static_cast<std::size_t>(i)]);
    }

private:
    ZavSim::TSimConfig config_ = ZavSim::DefaultConfig();
    std::uint64_t index_ = 0;
    ZavSim::TBlockValues block_{};
    // The shared table as it stood at the last Keep.
    TChannelFrame table_{};
};

// What one redraw draws, recorded through the real canvas's measurements.
struct TFloorOp {
    QRect Rect;
    QPoint Position;
    // False for a plain fill, where Position and Text are unused.
    bool HasText = false;
    // Set when the text reaches past Rect, so that DrawFloor sets a clip only where one changes
    // the picture.
    bool Clipped = false;
    QStaticText Text;
};
using TFloorFrame = std::vector<TFloorOp>;

// Takes the place of the canvas while the grid is laid out. Measurements, font and colours go to
// the real canvas, so the grid arrives at the positions it would use on screen, while fills and
// texts are only noted in Ops, in drawing order.
class TLayoutRecorder : public TCanvas {
public:
    TLayoutRecorder(TQtCanvas &Real, const QFont &Font) : real_(Real), font_(Font) {}

    void AssignFont(const TFont &Font) override { real_.AssignFont(Font); }
    void SetFontColor(TColor Color) override { real_.SetFontColor(Color); }
    void SetBrushColor(TColor Color) override { real_.SetBrushColor(Color); }
    TSize TextExtent(std::string_view Text) override
    {
        // Kept for TextRect, which has no size of its own to go by. The overflow test there
        // therefore relies on the grid measuring each text just before drawing it.
        lastExtent_ = real_.TextExtent(Text);
        return lastExtent_;
    }
    void TextRect(const TRect &Rect, int X, int Y, std::string_view Text) override
    {
        TFloorOp op;
        op.Rect = QRect(Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top);
        op.Position = QPoint(X, Y);
        op.HasText = true;
        // Right and Bottom are exclusive, so a text that ends exactly on them still fits. In a
        // cell from 0 to 70, a text 68 wide at X 2 ends at 70 and fits; one 69 wide is clipped.
        op.Clipped = !(X >= Rect.Left && Y >= Rect.Top && X + lastExtent_.cx <= Rect.Right &&
                       Y + lastExtent_.cy <= Rect.Bottom);
        op.Text.setText(QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())));
        // Saves QStaticText from checking whether the text is rich text.
        op.Text.setTextFormat(Qt::PlainText);
        op.Text.setPerformanceHint(QStaticText::AggressiveCaching);
        // Lays the text out now, for the font and the untransformed painter DrawFloor uses. With
        // another font or transform Qt would lay it out again inside the timed loop, and the floor
        // would no longer be drawing alone.
        op.Text.prepare(QTransform(), font_);
        Ops.push_back(std::move(op));
    }
    // Pen and lines are not recorded. If the grid drew lines for the checked frame, RunFloor would
    // find differing pixels and refuse the floor.
    void SetPenColor(TColor) override {}
    void Polyline(const TPoint *, std::size_t) override {}
    void CondensedTextRect(const TRect &Rect, const TRect &, int, int, int, std::string_view) override
    {
        // Not reached by the bench's values, which all fit their cells.
        FillRect(Rect);
    }
    void FillRect(const TRect &Rect) override
    {
        TFloorOp op;
        op.Rect = QRect(Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top);
        Ops.push_back(std::move(op));
    }
    TFloorFrame Ops;

private:
    // A reference, so the real canvas must outlive the recorder and be between Begin and End while
    // it measures.
    TQtCanvas &real_;
    QFont font_;
    TSize lastExtent_;
};

// Records whatever the shared table holds, so ShowFrame comes first. The scratch image is there
// only to give the real canvas a painter to measure with; nothing on it is used.
TFloorFrame RecordFloor(const TGridStyle &Style)
{
    QImage scratch = Surface();
    QPainter painter(&scratch);
    TQtCanvas real;
    real.Begin(painter);
    TLayoutRecorder recorder(real, ToQFont(Style.Font));
    ResultPaintPaint(recorder, DesignWidth, DesignHeight, Style);
    real.End();
    // Ops is a member, which a return does not move by itself; without the move the whole list
    // would be copied.
    return std::move(recorder.Ops);
}

void DrawFloor(QImage &Image, const TFloorFrame &Frame, const TGridStyle &Style)
{
    QPainter painter(&Image);
    painter.setFont(ToQFont(Style.Font));
    painter.setPen(QColor(Style.Text.Red, Style.Text.Green, Style.Text.Blue));
    for (const TFloorOp &op : Frame) {
        // One face colour serves all fills, as the recorder does not keep brush colours. A grid
        // with cells of several colours would need the colour stored in each op.
        painter.fillRect(op.Rect, QColor(Style.Face.Red, Style.Face.Green, Style.Face.Blue));
        if (!op.HasText) continue;
        // Saving state and clipping cost time, so only texts that overflow pay for them.
        if (op.Clipped) {
            painter.save();
            painter.setClipRect(op.Rect);
            painter.drawStaticText(op.Position, op.Text);
            painter.restore();
        } else {
            painter.drawStaticText(op.Position, op.Text);
        }
    }
}

// With Clipped false it counts all texts, with true only the overflowing ones; plain fills count
// in neither case.
int CountTexts(const TFloorFrame &Frame, bool Clipped)
{
    int n = 0;
    for (const TFloorOp &op : Frame) n += op.HasText && (!Clipped || op.Clipped);
    return n;
}

// The window keeps one canvas for its whole life, and with it the texts it
// has shaped; so do these benchmarks, across all their runs. Each variant
// has its own canvases and its own live source, so that interleaved runs do
// not share what one of them has warmed up.
template <class TSomeCanvas, int Variant>
struct TCanvases {
    // A static inside a template belongs to one instantiation, so the Variant number alone gives
    // each set its own canvas even though the canvas type is the same. It is built on first use,
    // inside a benchmark.
    static TSomeCanvas &Steady()
    {
        static TSomeCanvas canvas = Make();
        return canvas;
    }
    static TSomeCanvas &Live()
    {
        static TSomeCanvas canvas = Make();
        return canvas;
    }
    static TSomeCanvas &Kept()
    {
        static TSomeCanvas canvas = Make();
        return canvas;
    }
    // Goes with the Kept canvas: it remembers between frames what that picture shows.
    static TDrawnCells &Drawn()
    {
        static TDrawnCells drawn;
        return drawn;
    }
    // Shared by the live and the kept benchmark of one variant, which therefore continue the same
    // signal. The first call also runs the warm-up, so it must stay outside the timed loop.
    static TLiveSource &Source()
    {
        static TLiveSource source;
        return source;
    }
    // Variant 0 takes the canvas's default options. 1 keeps no shaped texts, 2 turns the number
    // glyphs off and 3 turns off nothing but Direct, which 1 and 2 turn off too. 3 is thus the one
    // to compare 1 and 2 with.
    static TSomeCanvas Make()
    {
        if constexpr (Variant == 0)
            return TSomeCanvas();
        else if constexpr (Variant == 1)
            return TSomeCanvas(TCanvasOptions{.ShapedTextLimit = 0, .Direct = false});
        else if constexpr (Variant == 2)
            return TSomeCanvas(TCanvasOptions{.NumberGlyphs = false, .Direct = false});
        else
            return TSomeCanvas(TCanvasOptions{.Direct = false});
    }
};
using TLeanCanvases = TCanvases<TQtCanvas, 0>;
using TUnkeptCanvases = TCanvases<TQtCanvas, 1>;
using TShapedOnlyCanvases = TCanvases<TQtCanvas, 2>;
// The drawing before glyphs were blended from the atlas and cells filled
// straight into the image: every fill and glyph through the painter.
using TPainterCanvases = TCanvases<TQtCanvas, 3>;

// Draws the same table every time, so after the first frame the canvas meets only texts it has
// seen. The table is reset at the end because the other benchmarks share it.
template <class TSet>
void RedrawSteady(benchmark::State &State)
{
    const TGridStyle style = Style();
    const TChannelFrame frame = LiveFrames(1, 20.0).front();
    ShowFrame(frame);
    QImage image = Surface();
    auto &canvas = TSet::Steady();
    for (auto _ : State) DrawGrid(image, canvas, style);
    ResetChannels();
}

// The live source folds its next block into the table before each redraw;
// the table is the only one, so it is set to this variant's state first.
template <class TSet>
void RedrawLive(benchmark::State &State)
{
    const TGridStyle style = Style();
    QImage image = Surface();
    auto &canvas = TSet::Live();
    TLiveSource &source = TSet::Source();
    // Source() has to be called before this, as the first call builds the source and overwrites
    // the table.
    source.Restore();
    for (auto _ : State) {
        // Computing the block is the simulator's work, not the redraw's, so it is kept out of the
        // time.
        State.PauseTiming();
        source.Next();
        State.ResumeTiming();
        DrawGrid(image, canvas, style);
    }
    // Without this the next run would restore an older table while the block index had moved on,
    // leaving a gap in the signal.
    source.Keep();
}

// A frame of a run as the window draws it: the grid's kept picture brought
// up to date after one more block, only the cells whose text changed drawn.
template <class TSet>
void RedrawKeptLive(benchmark::State &State)
{
    const TGridStyle style = Style();
    QImage image = Surface();
    auto &canvas = TSet::Kept();
    TDrawnCells &drawn = TSet::Drawn();
    TLiveSource &source = TSet::Source();
    source.Restore();
    // An untimed draw that brings the record of drawn cells up to the restored table. Otherwise
    // the first timed frame would also carry the changes since the last run.
    DrawGrid(image, canvas, style, &drawn);
    std::size_t cells = 0;
    for (auto _ : State) {
        State.PauseTiming();
        source.Next();
        // Empties the list of changed cells, so that its size after the draw counts this frame
        // alone.
        drawn.ClearChanged();
        State.ResumeTiming();
        DrawGrid(image, canvas, style, &drawn);
        cells += drawn.Changed().size();
    }
    source.Keep();
    // Divided by the iterations when reported: 12,800 cells over 100 frames show as 128.
    State.counters["cells drawn"] =
        benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kAvgIterations);
}

void BM_Redraw_SteadyValues(benchmark::State &State) { RedrawSteady<TLeanCanvases>(State); }
void BM_Redraw_LiveValues(benchmark::State &State) { RedrawLive<TLeanCanvases>(State); }
void BM_RedrawNothingKept_SteadyValues(benchmark::State &State) { RedrawSteady<TUnkeptCanvases>(State); }
void BM_RedrawNothingKept_LiveValues(benchmark::State &State) { RedrawLive<TUnkeptCanvases>(State); }
void BM_RedrawKept_LiveValues(benchmark::State &State) { RedrawKeptLive<TLeanCanvases>(State); }
void BM_RedrawKeptThroughPainter_LiveValues(benchmark::State &State) { RedrawKeptLive<TPainterCanvases>(State); }
void BM_RedrawThroughPainter_SteadyValues(benchmark::State &State) { RedrawSteady<TPainterCanvases>(State); }
void BM_RedrawThroughPainter_LiveValues(benchmark::State &State) { RedrawLive<TPainterCanvases>(State); }
void BM_RedrawShapedOnly_SteadyValues(benchmark::State &State) { RedrawSteady<TShapedOnlyCanvases>(State); }
void BM_RedrawShapedOnly_LiveValues(benchmark::State &State) { RedrawLive<TShapedOnlyCanvases>(State); }

// Also checks that the floor is a faithful one: it must put exactly the same
// pixels on the image as the program's drawing does.
void RunFloor(benchmark::State &State, const std::vector<TChannelFrame> &Frames)
{
    const TGridStyle style = Style();
    std::vector<TFloorFrame> floors;
    for (const TChannelFrame &frame : Frames) {
        ShowFrame(frame);
        // All floors are recorded before the timing starts, so layout and shaping stay out of the
        // loop.
        floors.push_back(RecordFloor(style));
    }
    {
        // The check covers the first frame only. It uses a canvas of its own, so the canvases the
        // other benchmarks keep warm are not touched.
        ShowFrame(Frames.front());
        QImage expected = Surface();
        TQtCanvas canvas;
        DrawGrid(expected, canvas, style);
        QImage actual = Surface();
        DrawFloor(actual, floors.front(), style);
        ResetChannels();
        if (actual != expected) {
            // The benchmark has to return after this without entering its loop.
            State.SkipWithError("the floor draws other pixels than the grid");
            return;
        }
    }
    QImage image = Surface();
    std::size_t k = 0;
    // With 32 floors the 33rd iteration draws the first again; with a single one the index is
    // always 0.
    for (auto _ : State) DrawFloor(image, floors[k++ % floors.size()], style);
    State.counters["texts"] = CountTexts(floors.front(), false);
    State.counters["clipped"] = CountTexts(floors.front(), true);
}

void BM_RedrawFloor_SteadyValues(benchmark::State &State)
{
    // The same call as in RedrawSteady, so floor and redraw show the same values.
    RunFloor(State, LiveFrames(1, 20.0));
}

void BM_RedrawFloor_LiveValues(benchmark::State &State)
{
    // Several frames, so that the floor too draws changing texts; they are shaped beforehand all
    // the same.
    RunFloor(State, LiveFrames(FloorFrames, 20.0, 400));
}

} // namespace

BENCHMARK(BM_Redraw_SteadyValues)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedrawFloor_SteadyValues)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Redraw_LiveValues)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedrawFloor_LiveValues)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedrawKept_LiveValues)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedrawKeptThroughPainter_LiveValues)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedrawThroughPainter_SteadyValues)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedrawThroughPainter_LiveValues)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedrawNothingKept_SteadyValues)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedrawNothingKept_LiveValues)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedrawShapedOnly_SteadyValues)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedrawShapedOnly_LiveValues)->Unit(benchmark::kMicrosecond);

// The names are plain strings and must match the registered functions letter for letter, so
// renaming a benchmark means changing its pairs as well.
ZAV_BENCH_PAIR("Full redraw 560 x 544, steady values", "BM_Redraw_SteadyValues", "BM_RedrawFloor_SteadyValues", 2.0);
ZAV_BENCH_PAIR("Full redraw 560 x 544, values changing as in a run", "BM_Redraw_LiveValues",
               "BM_RedrawFloor_LiveValues", 2.0);
// Here the comparison is with the painter variant instead of the floor. The limit is written 1.0 /
// 3 because 1 / 3 would be integer division and give 0.
ZAV_BENCH_PAIR("Full redraw, steady values, against every fill and glyph through the painter",
               "BM_Redraw_SteadyValues", "BM_RedrawThroughPainter_SteadyValues", 1.0 / 3);
ZAV_BENCH_PAIR("Full redraw, values changing, against every fill and glyph through the painter",
               "BM_Redraw_LiveValues", "BM_RedrawThroughPainter_LiveValues", 1.0 / 3);
ZAV_BENCH_PAIR("A frame at 20 blocks/s (kept picture, changed cells only), against a full redraw through the painter",
               "BM_RedrawKept_LiveValues", "BM_RedrawThroughPainter_LiveValues", 0.2);
// This pair and those after it pass no number of their own.
ZAV_BENCH_PAIR("A frame at 20 blocks/s, changed cells only but through the painter, against a full redraw through it",
               "BM_RedrawKeptThroughPainter_LiveValues", "BM_RedrawThroughPainter_LiveValues");
ZAV_BENCH_PAIR("Full redraw, steady values, no shaped text kept", "BM_RedrawNothingKept_SteadyValues",
               "BM_RedrawFloor_SteadyValues");
ZAV_BENCH_PAIR("Full redraw, values changing, no shaped text kept", "BM_RedrawNothingKept_LiveValues",
               "BM_RedrawFloor_LiveValues");
ZAV_BENCH_PAIR("Full redraw, steady values, every text shaped (no per-glyph numbers)",
               "BM_RedrawShapedOnly_SteadyValues", "BM_RedrawFloor_SteadyValues");
ZAV_BENCH_PAIR("Full redraw, values changing, every text shaped (no per-glyph numbers)",
               "BM_RedrawShapedOnly_LiveValues", "BM_RedrawFloor_LiveValues");
