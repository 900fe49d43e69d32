/*
 * Shows one channel's trend in a window that owns the trace it draws. The trace is registered with
 * SetTrace for the window's lifetime, from the end of the constructor to the destructor. Painting
 * copies the samples under DataMutex and draws from the copy, while Refresh merely requests a
 * repaint.
 */
#include "TrendWindow.h"

#include "Clock.h"
#include "DecimalSeparator.h"
#include "MainUnit.h"
#include "PaintBox.h"
#include "WindowPlacement.h"
#include "WindowText.h"

#include <QScreen>
#include <QVBoxLayout>

#include <mutex>

namespace {

TColor Ours(const QColor &Colour)
{
    return {static_cast<std::uint8_t>(Colour.red()), static_cast<std::uint8_t>(Colour.green()),
            static_cast<std::uint8_t>(Colour.blue())};
}

} // namespace

QString TrendWindowTitle(int Channel)
{
    return QStringLiteral("Channel %1 - %2").arg(Channel).arg(QString::fromUtf8(MainFormCaption));
}

TTrendWindow::TTrendWindow(QWidget *Owner, int Channel)
    : QWidget(Owner, Qt::Window), channel_(Channel), plot_(new TPaintBox(this))
{
    // Closing deletes the window, so it must be created with new, and pointers to it are invalid
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(TrendWindowTitle(Channel));
    setFont(MainFormFont());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot_);
    resize(440, 260);
    plot_->OnPaint = [this](TCanvas &Canvas) {
        std::vector<TTraceSample> samples;
        // One time serves both the snapshot and the drawing, so the two agree on where the trace
        // ends.
        const std::int64_t now = ClockNow();
        {
            // Held for the copy alone: drawing under the lock would keep deliveries waiting.
            std::lock_guard lock(DataMutex);
            samples = trace_.Snapshot(now);
        }
        DrawTrend(Canvas, plot_->width(), plot_->height(), samples, now, Style(), DecimalSeparator());
    };
    // A failed drawing leaves the window as it was; the next refresh tries
    // again.
    plot_->OnPaintError = [](std::exception_ptr) {};
    SetTrace(channel_, &trace_);
}

TTrendWindow::~TTrendWindow()
{
    // Under the lock: no delivery can be writing into the trace as it goes.
    SetTrace(channel_, nullptr);
}

void TTrendWindow::Refresh()
{
    // Qt merges update requests, so several refreshes before the next paint cost one drawing.
    plot_->update();
}

TTrendStyle TTrendWindow::Style() const
{
    const QPalette &colours = palette();
    return {MainFormFontDescription(),
            Ours(colours.color(QPalette::Base)),
            Ours(colours.color(QPalette::Mid)),
            Ours(colours.color(QPalette::Text)),
            Ours(colours.color(QPalette::Text)),
            {0x1F, 0x6F, 0xC8},
            {0xE0, 0x7A, 0x10}};
}

void TTrendWindow::PlaceBeside(const QWidget &Main, int Index)
{
    const QScreen *screen = Main.screen();
    if (!screen) return;
    const auto rect = [](const QRect &Rect) {
        // The ends are exclusive, unlike QRect::right(): x 0 and width 1920 give Right 1920, not
        // 1919.
        return TRect{Rect.x(), Rect.y(), Rect.x() + Rect.width(), Rect.y() + Rect.height()};
    };
    // Until it is shown this window has no frame: the main window's stands
    // in for it.
    const QSize frame = size() + (Main.frameGeometry().size() - Main.size());
    const TRect placed = PlaceTrendWindow(rect(Main.frameGeometry()), Index, frame.width(), frame.height(),
                                          rect(screen->availableGeometry()));
    move(placed.Left, placed.Top);
}
