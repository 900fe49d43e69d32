// A grid that keeps its picture draws only the cells that changed and paints
// only those on the window. After every step of a run, what the window shows
// must be exactly a drawing of the whole grid as the painter draws it (every fill and glyph through QPainter, onto a box the
// toolkit erased), whatever changed: readings, marks, a wide reading, the
// size, the palette.
#include "display/CheckGrid.h"
#include "display/ResultGrid.h"
#include "qt/MainUnit.h"
#include "qt/PaintBox.h"
#include "state/ChannelTable.h"
#include "tests/support/LiveValues.h"
#include "tests/support/WatchedQtCanvas.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace {

using TDrawing = std::function<void(TCanvas &Canvas, int Width, int Height, TDrawnCells *Drawn)>;

// The whole grid drawn through the painter alone.
QImage WholeDrawing(const TDrawing &Draw, QSize Size, const QPalette &Palette)
{
    QImage image(Size, QImage::Format_RGB32);
    image.fill(Palette.color(QPalette::Window));
    TQtCanvas canvas(TCanvasOptions{.Direct = false});
    QPainter painter(&image);
    canvas.Begin(painter);
    Draw(canvas, Size.width(), Size.height(), nullptr);
    canvas.End();
    return image;
}

class KeptPictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetChannels();
        box = std::make_unique<TPaintBox>();
        auto watched = std::make_unique<TWatchedQtCanvas>();
        canvas = watched.get();
        box->SetCanvas(std::move(watched));
        box->KeepPicture();
        box->resize(560, 544);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    }
    void TearDown() override
    {
        box.reset();
        ResetChannels();
    }

    void Use(TDrawing Draw)
    {
        drawing = std::move(Draw);
        box->OnPaint = [this](TCanvas &Canvas) { drawing(Canvas, box->width(), box->height(), &box->Drawn()); };
    }

    // One refresh, as the window makes it; then the picture and the window
    // against a whole drawing. Gives the number of texts the refresh drew.
    std::size_t RefreshAndCompare(const std::string &Step)
    {
        SCOPED_TRACE(Step);
        canvas->Texts.clear();
        box->PaintNow();
        QApplication::processEvents();
        const QImage expected = WholeDrawing(drawing, box->size(), box->palette());
        const QImage shown =
            box->screen()->grabWindow(box->winId(), 0, 0, box->width(), box->height()).toImage().convertToFormat(
                QImage::Format_RGB32);
        EXPECT_TRUE(shown == expected) << "the window shows other pixels than a whole drawing";
        return canvas->Texts.size();
    }

    std::unique_ptr<TPaintBox> box;
    TWatchedQtCanvas *canvas = nullptr;
    TDrawing drawing;
};

TEST_F(KeptPictureTest, ResultGridRunStepByStepShowsExactlyAWholeDrawing)
{
    Use([](TCanvas &Canvas, int Width, int Height, TDrawnCells *Drawn) {
        ResultPaintPaint(Canvas, Width, Height, MainGridStyle(QApplication::palette()), Drawn);
    });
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

    // A paint of one corner asked by someone else while every reading
    // changed: the corner is drawn whole, and the rest follows.
    ShowFrame(frames.front());
    box->update(QRect(0, 0, 100, 100));
    QApplication::processEvents();
    RefreshAndCompare("after a paint of one corner");

    box->resize(700, 600);
    QApplication::processEvents();
    RefreshAndCompare("after a resize");
    box->resize(560, 544);
    QApplication::processEvents();
    RefreshAndCompare("back to the design size");

    QPalette dark = box->palette();
    dark.setColor(QPalette::Window, QColor(40, 40, 60));
    box->setPalette(dark);
    QApplication::processEvents();
    RefreshAndCompare("in another palette");
}

TEST_F(KeptPictureTest, CheckGridMarksComingAndGoingShowExactlyAWholeDrawing)
{
    TCheckCells cells{};
    Use([&cells](TCanvas &Canvas, int Width, int Height, TDrawnCells *Drawn) {
        PaintCheckGrid(Canvas, Width, Height, MainGridStyle(QApplication::palette()), cells, Drawn);
    });
    RefreshAndCompare("unchecked");
    for (int step = 0; step < 6; ++step) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // Neighbouring rows in different marks, so that the rows'
            // shared pixel row is drawn over by both colours in turn.
            const std::size_t turn = (i + static_cast<std::size_t>(step)) % 3;
            cells[i].Mark = turn == 0 ? TCellMark::Pass : turn == 1 ? TCellMark::Fail : TCellMark::Unchecked;
            if ((i + static_cast<std::size_t>(step)) % 4 == 0) cells[i].Text = std::to_string(step * 100 + static_cast<int>(i)) + ".5";
        }
        RefreshAndCompare("step " + std::to_string(step));
    }
    cells[40].Text = "a reading far too wide for its cell: 123456789.0";
    EXPECT_LE(RefreshAndCompare("one wide text"), 1u);
}

} // namespace
