#include "MainUnit.h"

#include "ui_MainUnit.h"

#include "CaptionLabel.h"
#include "ChannelTable.h"
#include "ErrorBox.h"
#include "FormLayout.h"
#include "PaintBox.h"
#include "QtCanvas.h"
#include "ResultGrid.h"
#include "TrendWindow.h"
#include "WindowPlacement.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPalette>
#include <QScreen>
#include <QShortcut>

TMainForm *MainForm = nullptr;

QEvent::Type DataReadyEvent()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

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

// The controller's view of the window: it shows, it decides nothing.
class TMainForm::TView final : public TMainView {
public:
    explicit TView(TMainForm &Form) : form_(Form) {}

    bool RunTicked() override { return form_.TestCheck->isChecked(); }
    std::string ThresholdText() override { return form_.BreakDetectEdit->text().toStdString(); }
    void SetThresholdText(const std::string &Text) override
    {
        form_.BreakDetectEdit->setText(QString::fromStdString(Text));
    }
    void LockThresholdEdit() override
    {
        QLineEdit *edit = form_.BreakDetectEdit;
        edit->setEnabled(false);
        QPalette look = edit->palette();
        const QPalette &panel = form_.Panel1->palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            look.setColor(group, QPalette::Base, panel.color(group, QPalette::Window));
        edit->setPalette(look);
        edit->setFont(form_.Panel1->font());
    }
    void UnlockThresholdEdit() override
    {
        // An empty palette and font set nothing of their own: the box shows
        // the system's window colour and text colour again.
        form_.BreakDetectEdit->setPalette(QPalette());
        form_.BreakDetectEdit->setFont(QFont());
        form_.BreakDetectEdit->setEnabled(true);
    }
    void SetErrorCaption(const std::string &Caption) override
    {
        form_.ErrLabel->SetCaption(QString::fromStdString(Caption));
    }
    void PaintGridNow() override { form_.ResultPaint->PaintNow(); }
    void SetHealthText(const std::string &Text, bool Alarm) override
    {
        QPalette look = form_.HealthLabel->palette();
        look.setColor(QPalette::WindowText, Alarm ? QColor(AlarmColour.Red, AlarmColour.Green, AlarmColour.Blue)
                                                  : QPalette().color(QPalette::WindowText));
        form_.HealthLabel->setPalette(look);
        form_.healthText_ = QString::fromStdString(Text);
        form_.ShowHealthText();
    }
    bool RecordTicked() override { return form_.RecordCheck->isChecked(); }
    void SetRecordTicked(bool Ticked) override { form_.RecordCheck->setChecked(Ticked); }
    std::optional<std::filesystem::path> AskRecordFile(const std::string &Suggested) override
    {
        const QString file = QFileDialog::getSaveFileName(&form_, QString(),
                                                          QDir::current().filePath(QString::fromStdString(Suggested)),
                                                          QStringLiteral("CSV (*.csv);;NumPy (*.npy)"));
        if (file.isEmpty()) return std::nullopt;
        return std::filesystem::path(QFile::encodeName(file).toStdString());
    }
    void StartTimer(TViewTimer Which, std::chrono::milliseconds Delay) override { form_.TimerOf(Which).start(Delay); }
    void CancelTimer(TViewTimer Which) override { form_.TimerOf(Which).stop(); }
    double ScreenRefreshRate() override
    {
        const QScreen *where = form_.screen();
        return where ? where->refreshRate() : 0;
    }
    bool PostDataReady() override
    {
        QCoreApplication::postEvent(&form_, new QEvent(DataReadyEvent()));
        return true;
    }
    TTrendView &OpenTrendWindow(int Channel, const TChannelTrace &Trace) override
    {
        auto *window = new TTrendWindow(&form_, Channel, Trace, *form_.controller_);
        // Beside the main window, each further one a little lower, inside
        // the screen's available area.
        window->PlaceBeside(form_, static_cast<int>(form_.controller_->OpenTrends().size()));
        window->show();
        return *window;
    }

private:
    TMainForm &form_;
};

TMainForm::TMainForm(QWidget *Parent)
    : QWidget(Parent), ui_(std::make_unique<Ui::TMainForm>()), view_(std::make_unique<TView>(*this)),
      controller_(std::make_unique<TMainController>(*view_))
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
    connect(TestCheck, &QCheckBox::clicked, this, [this] { RunGuarded([this] { controller_->TestCheckClick(); }); });
    HealthLabel = new QLabel(Panel1);
    HealthLabel->setTextFormat(Qt::PlainText);
    // After the threshold box in the tab order, as it comes after it on the
    // panel.
    RecordCheck = new QCheckBox(QStringLiteral("Re&cord"), Panel1);
    setTabOrder(BreakDetectEdit, RecordCheck);
    connect(RecordCheck, &QCheckBox::clicked, this,
            [this] { RunGuarded([this] { controller_->RecordCheckClick(); }); });
    ResultPaint->OnMouseDown = [this](int X, int Y) {
        RunGuarded([&] { controller_->GridClicked(X, Y, ResultPaint->width(), ResultPaint->height()); });
    };
    Panel1->installEventFilter(this);
    TestCheck->installEventFilter(this);
    RecordCheck->installEventFilter(this);
    // Accelerator letters match whatever the Shift state; Alt+Shift is not
    // what the toolkit derives from "&Run" and "&Break Detect".
    auto *shiftedRun = new QShortcut(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_R), this);
    connect(shiftedRun, &QShortcut::activated, this, [this] { ToggleRunByKey(); });
    auto *shiftedBreak = new QShortcut(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_B), this);
    connect(shiftedBreak, &QShortcut::activated, this, [this] { FocusThresholdByKey(); });
    auto *shiftedRecord = new QShortcut(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_C), this);
    connect(shiftedRecord, &QShortcut::activated, this, [this] { ToggleRecordByKey(); });
    TestCheck->setFocus();
    for (const TViewTimer which : {TViewTimer::Frame, TViewTimer::Health}) {
        QTimer &timer = TimerOf(which);
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, this, [this, which] { RunGuarded([&] { controller_->TimerFired(which); }); });
    }

    RunGuarded([this] { controller_->FormCreate(); });
}

TMainForm::~TMainForm()
{
    RunGuarded([this] { controller_->FormDestroy(); });
    if (MainForm == this) MainForm = nullptr;
}

void TMainForm::ResultPaintPaint(TCanvas &Canvas)
{
    const QPalette &colours = palette();
    const TGridStyle style{MainFormFontDescription(), FromQColor(colours.color(QPalette::Button)),
                           FromQColor(colours.color(QPalette::ButtonText))};
    ::ResultPaintPaint(Canvas, ResultPaint->width(), ResultPaint->height(), style);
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
    controller_->CloseTrends();
    QWidget::closeEvent(Event);
}

bool TMainForm::event(QEvent *Event)
{
    if (Event->type() == DataReadyEvent()) {
        RunGuarded([this] { controller_->DataReadyArrived(); });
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
    if (Watched == RecordCheck && Event->type() == QEvent::Shortcut) {
        ToggleRecordByKey();
        return true;
    }
    // The Run box is anchored to the panel's right edge, and so is the
    // Record box under it; the health line fills the band before it.
    if (Watched == Panel1 && Event->type() == QEvent::Resize) {
        const TFormLayout layout = LayOutMainForm(Panel1->width(), height(), DesignDpi);
        const auto place = [](QWidget *Widget, const TRect &Rect) {
            Widget->setGeometry(Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top);
        };
        place(TestCheck, layout.TestCheck);
        place(HealthLabel, layout.HealthLabel);
        place(RecordCheck, layout.RecordCheck);
        ShowHealthText();
    }
    return QWidget::eventFilter(Watched, Event);
}

void TMainForm::ToggleRunByKey()
{
    if (!TestCheck->isEnabled()) return;
    TestCheck->setFocus(Qt::ShortcutFocusReason);
    TestCheck->click();
}

void TMainForm::ShowHealthText()
{
    // Too long for its band, the line loses its middle: its end, the
    // recording's dropped count, stays in sight.
    HealthLabel->setText(HealthLabel->fontMetrics().elidedText(healthText_, Qt::ElideMiddle, HealthLabel->width()));
}

void TMainForm::ToggleRecordByKey()
{
    if (!RecordCheck->isEnabled()) return;
    RecordCheck->setFocus(Qt::ShortcutFocusReason);
    RecordCheck->click();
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
        if (Event->key() == Qt::Key_C) {
            ToggleRecordByKey();
            return;
        }
    }
    QWidget::keyPressEvent(Event);
}

QTimer &TMainForm::TimerOf(TViewTimer Which)
{
    return Which == TViewTimer::Frame ? frameTimer_ : healthTimer_;
}
