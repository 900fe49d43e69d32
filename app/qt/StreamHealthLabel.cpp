/*
 * Shows the stream's health in a label, sampled at the start of a run and then by a repeating
 * timer until the run ends.
 */
#include "StreamHealthLabel.h"

#include "DecimalSeparator.h"

#include <QPalette>

namespace {

constexpr int UpdateMs = 1000;
// No palette role means "error"; the red of the toolkit's own warnings.
const QColor StalledColour(0xC0, 0x00, 0x00);

} // namespace

TStreamHealthLabel::TStreamHealthLabel(QWidget *Parent) : QLabel(Parent)
{
    setTextFormat(Qt::PlainText);
    timer_.setInterval(UpdateMs);
    connect(&timer_, &QTimer::timeout, this, &TStreamHealthLabel::UpdateNow);
}

void TStreamHealthLabel::SetRunning(bool Running)
{
    if (!Running) {
        // Stopped before the text is cleared, as a further timeout would fill the label again.
        timer_.stop();
        clear();
        return;
    }
    // Reset precedes the first sample, which is shown at once instead of a second later.
    meter_.Reset();
    UpdateNow();
    timer_.start();
}

void TStreamHealthLabel::UpdateNow()
{
    const TStreamHealth health = meter_.Sample();
    QPalette look = palette();
    // Set on every sample, so the red goes again with the first one that is not stalled.
    look.setColor(QPalette::WindowText,
                  health.Stalled ? StalledColour : QPalette().color(QPalette::WindowText));
    setPalette(look);
    setText(QString::fromStdString(StreamHealthText(health, DecimalSeparator())));
}
