#include "qt/TrendWindow.h"

#include "qt/MainUnit.h"
#include "qt/PaintBox.h"
#include "window/WindowPlacement.h"

#include <QVBoxLayout>

TTrendWindow::TTrendWindow(QWidget *Owner, const TTrendOpening &Opening, const TChannelTrace &Trace,
                           TMainController &Controller)
    : QWidget(Owner, Qt::Window), channel_(Opening.Channel), controller_(Controller), plot_(new TPaintBox(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(Opening.Caption));
    setFont(MainFormFont());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot_);
    resize(Opening.Width, Opening.Height);
    plot_->OnPaint = [this, &Trace](TCanvas &Canvas) {
        PaintTrend(Canvas, plot_->width(), plot_->height(), Trace, Style());
    };
    // A failed drawing leaves the window as it was; the next refresh tries
    // again.
    plot_->OnPaintError = [](std::exception_ptr) {};
}

TTrendWindow::~TTrendWindow()
{
    controller_.TrendClosed(channel_);
}

void TTrendWindow::Raise()
{
    raise();
    activateWindow();
}

void TTrendWindow::Redraw()
{
    plot_->update();
}

void TTrendWindow::Close()
{
    // At once rather than on the next turn of the event loop: the trace it
    // draws goes with it.
    delete this;
}

TTrendStyle TTrendWindow::Style() const
{
    const QPalette &colours = palette();
    return {MainFormFontDescription(),    FromQColor(colours.color(QPalette::Base)),
            FromQColor(colours.color(QPalette::Mid)), FromQColor(colours.color(QPalette::Text)),
            FromQColor(colours.color(QPalette::Text)), Avg16Colour, Avg256Colour};
}

void TTrendWindow::PlaceBeside(const QWidget &Main, int Index)
{
    ::PlaceBeside(*this, Main, Index);
}
