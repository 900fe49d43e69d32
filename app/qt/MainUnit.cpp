#include "MainUnit.h"

#include "ui_MainUnit.h"

#include "CaptionLabel.h"
#include "ChannelTable.h"
#include "ErrorHandling.h"
#include "PaintBox.h"
#include "QtCanvas.h"
#include "ResultGrid.h"
#include "StreamHealthLabel.h"
#include "TrendWindow.h"
#include "WindowPlacement.h"
#include "Zav.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPalette>
#include <QScreen>
#include <QShortcut>

#include <chrono>
#include <mutex>
#include <thread>

TMainForm *MainForm = nullptr;

TFont MainFormFontDescription()
{
    // "MS Sans Serif" is not there on Linux; these narrow faces keep "1234.6"
    // inside a 29-pixel cell as it is on Windows.
    return {{"Liberation Sans Narrow", "Nimbus Sans Narrow", "DejaVu Sans Condensed"}, 8};
}

QFont MainFormFont()
{
    return ToQFont(MainFormFontDescription());
}

void PlaceOnScreen(QWidget &Form, const QRect &Available)
{
    const QRect frame = Form.frameGeometry();
    const int marginWidth = frame.width() - Form.width();
    const int marginHeight = frame.height() - Form.height();
    const TRect area{Available.left(), Available.top(), Available.left() + Available.width(),
                     Available.top() + Available.height()};
    const TRect placed = PlaceMainForm(frame.width(), frame.height(), area);
    const int width = placed.Right - placed.Left - marginWidth;
    const int height = placed.Bottom - placed.Top - marginHeight;
    if (width != Form.width() || height != Form.height()) Form.resize(width, height);
    Form.move(placed.Left, placed.Top);
}

TMainForm::TMainForm(QWidget *Parent) : QWidget(Parent), ui_(std::make_unique<Ui::TMainForm>())
{
    ui_->setupUi(this);
    ErrLabel = ui_->ErrLabel;
    Panel1 = ui_->Panel1;
    TestCheck = ui_->TestCheck;
    ResultPaint = ui_->ResultPaint;
    Label1 = ui_->Label1;
    BreakDetectEdit = ui_->BreakDetectEdit;
    MainForm = this;

    setFont(MainFormFont());
    ResultPaint->OnPaint = [this](TCanvas &Canvas) { ResultPaintPaint(Canvas); };
    ResultPaint->OnPaintError = [this](std::exception_ptr Failure) {
        // Shown once the paint is over: a modal box must not run inside it.
        QMetaObject::invokeMethod(this, [Failure] { HandleException(Failure); }, Qt::QueuedConnection);
    };
    connect(TestCheck, &QCheckBox::clicked, this, [this] { RunGuarded([this] { TestCheckClick(); }); });
    HealthLabel = new TStreamHealthLabel(Panel1);
    ResultPaint->OnMouseDown = [this](int X, int Y) {
        RunGuarded([&] {
            const int channel = ChannelAtPoint(X, Y, ResultPaint->width(), ResultPaint->height());
            if (channel >= 0) ShowTrend(channel);
        });
    };
    Panel1->installEventFilter(this);
    TestCheck->installEventFilter(this);
    // Accelerator letters match whatever the Shift state; Alt+Shift is not
    // what the toolkit derives from "&Run" and "&Break Detect".
    auto *shiftedRun = new QShortcut(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_R), this);
    connect(shiftedRun, &QShortcut::activated, this, [this] { ToggleRunByKey(); });
    auto *shiftedBreak = new QShortcut(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_B), this);
    connect(shiftedBreak, &QShortcut::activated, this, [this] { FocusThresholdByKey(); });
    TestCheck->setFocus();
    frameTimer_.setSingleShot(true);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer_, &QTimer::timeout, this, [this] {
        // The toolkit's timer keeps whole milliseconds and was set to the
        // whole ones; the rest, under a millisecond, is waited off here, so
        // that the redraw comes on its frame boundary and not up to a
        // millisecond after it.
        std::this_thread::sleep_until(frameDue_);
        pacer_.TimerFired();
    });

    RunGuarded([this] { FormCreate(); });
}

TMainForm::~TMainForm()
{
    RunGuarded([this] { FormDestroy(); });
    if (MainForm == this) MainForm = nullptr;
}

void TMainForm::FormCreate()
{
    // The heap is already safe for the library's thread and the lock exists
    // for the whole run; what creation has to do is let deliveries reach this
    // window and blank the grid.
    OpenDelivery(*this);
    ResetChannels();
}

void TMainForm::FormDestroy()
{
    // Once the stop has returned no delivery should follow; closing the gate
    // then waits for one still in progress and turns away any straggler, so
    // nothing reaches the window after this.
    Zav_StopAcquisition();
    CloseDelivery();
}

void TMainForm::TestCheckClick()
{
    // The health line follows the box, also when the click ends early.
    try {
        ::TestCheckClick(*this);
    } catch (...) {
        HealthLabel->SetRunning(TestCheck->isChecked());
        throw;
    }
    HealthLabel->SetRunning(TestCheck->isChecked());
}

TTrendWindow *TMainForm::ShowTrend(int Channel)
{
    for (TTrendWindow *window : TrendWindows()) {
        if (window->Channel() == Channel) {
            window->raise();
            window->activateWindow();
            return window;
        }
    }
    auto *window = new TTrendWindow(this, Channel);
    // Beside the main window, each further one a little lower.
    const int open = static_cast<int>(TrendWindows().size()) - 1;
    window->PlaceBeside(*this, open);
    window->show();
    return window;
}

std::vector<TTrendWindow *> TMainForm::TrendWindows() const
{
    std::vector<TTrendWindow *> windows;
    for (QObject *child : children())
        if (auto *window = qobject_cast<TTrendWindow *>(child)) windows.push_back(window);
    return windows;
}

void TMainForm::closeEvent(QCloseEvent *Event)
{
    // The trend windows belong to this one and close with it.
    for (TTrendWindow *window : TrendWindows()) window->close();
    QWidget::closeEvent(Event);
}

void TMainForm::ResultPaintPaint(TCanvas &Canvas)
{
    const QPalette &colours = palette();
    const auto colour = [](const QColor &Colour) {
        return TColor{static_cast<std::uint8_t>(Colour.red()), static_cast<std::uint8_t>(Colour.green()),
                      static_cast<std::uint8_t>(Colour.blue())};
    };
    const TGridStyle style{MainFormFontDescription(), colour(colours.color(QPalette::Button)),
                           colour(colours.color(QPalette::ButtonText))};
    ::ResultPaintPaint(Canvas, ResultPaint->width(), ResultPaint->height(), style);
}

void TMainForm::WMDataReady()
{
    std::lock_guard lock(DataMutex);
    try {
        ResultPaint->PaintNow();
        ErrLabel->SetCaption(QString::fromStdString(ErrorCaptionText(Errors)));
        for (TTrendWindow *window : TrendWindows()) window->Refresh();
    } catch (...) {
        // A failed refresh is dropped; the next one draws everything again.
    }
}

bool TMainForm::event(QEvent *Event)
{
    if (Event->type() == DataReadyEvent) {
        // Read each time, so that the pacing follows the window to another
        // screen.
        if (const QScreen *where = screen()) pacer_.SetRefreshRate(where->refreshRate());
        pacer_.Notified();
        return true;
    }
    return QWidget::event(Event);
}

bool TMainForm::eventFilter(QObject *Watched, QEvent *Event)
{
    // The toolkit answers the box's accelerator with an animated click that
    // waits 100 ms and swallows presses meanwhile; every press must toggle
    // at once instead, as a mouse click does.
    if (Watched == TestCheck && Event->type() == QEvent::Shortcut) {
        ToggleRunByKey();
        return true;
    }
    // The Run box is anchored to the panel's right edge.
    if (Watched == Panel1 && Event->type() == QEvent::Resize) {
        const int right = 560 - (136 + 424);
        TestCheck->setGeometry(136, 8, std::max(0, Panel1->width() - 136 - right), 21);
        // In the free band under the Run box, right of the threshold box.
        HealthLabel->setGeometry(136, 32, std::max(0, Panel1->width() - 136 - 8), 18);
    }
    return QWidget::eventFilter(Watched, Event);
}

void TMainForm::ToggleRunByKey()
{
    if (!TestCheck->isEnabled()) return;
    TestCheck->setFocus(Qt::ShortcutFocusReason);
    TestCheck->click();
}

void TMainForm::FocusThresholdByKey()
{
    if (BreakDetectEdit->isEnabled()) BreakDetectEdit->setFocus(Qt::ShortcutFocusReason);
}

void TMainForm::keyPressEvent(QKeyEvent *Event)
{
    // Keys that reach the window come from controls that take no typed text,
    // where an accelerator letter works without Alt, with or without Shift.
    const Qt::KeyboardModifiers modifiers = Event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (modifiers == Qt::NoModifier) {
        if (Event->key() == Qt::Key_B) {
            FocusThresholdByKey();
            return;
        }
        if (Event->key() == Qt::Key_R) {
            ToggleRunByKey();
            return;
        }
    }
    QWidget::keyPressEvent(Event);
}

void TMainForm::PostDataReady()
{
    QCoreApplication::postEvent(this, new QEvent(DataReadyEvent));
}

void TMainForm::ServeDataReady()
{
    BeginRefresh();
    WMDataReady();
}

void TMainForm::StartTimer(std::chrono::nanoseconds Delay)
{
    frameDue_ = TRefreshPacer::TClock::now() + Delay;
    frameTimer_.start(std::chrono::floor<std::chrono::milliseconds>(Delay));
}

bool TMainForm::RunTicked()
{
    return TestCheck->isChecked();
}

std::string TMainForm::ThresholdText()
{
    return BreakDetectEdit->text().toStdString();
}

void TMainForm::SetThresholdText(const std::string &Text)
{
    BreakDetectEdit->setText(QString::fromStdString(Text));
}

void TMainForm::LockThresholdEdit()
{
    BreakDetectEdit->setEnabled(false);
    QPalette look = BreakDetectEdit->palette();
    const QPalette &panel = Panel1->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        look.setColor(group, QPalette::Base, panel.color(group, QPalette::Window));
    BreakDetectEdit->setPalette(look);
    BreakDetectEdit->setFont(Panel1->font());
}

void TMainForm::UnlockThresholdEdit()
{
    // An empty palette and font set nothing of their own: the box shows the
    // system's window colour and text colour again.
    BreakDetectEdit->setPalette(QPalette());
    BreakDetectEdit->setFont(QFont());
    BreakDetectEdit->setEnabled(true);
}

void TMainForm::SetErrorCaption(const std::string &Caption)
{
    ErrLabel->SetCaption(QString::fromStdString(Caption));
}

void TMainForm::RefreshNow()
{
    // The run control's refresh shows at once, whatever the pacing.
    pacer_.RedrawingNow();
    WMDataReady();
}
