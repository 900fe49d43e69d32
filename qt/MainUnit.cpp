/*
 * Runs the main window and joins it to TMainController. Events from the controls, timers and grid
 * go to the controller inside RunGuarded, and the controller acts on the widgets through TView.
 * New data is announced by a posted event, which brings the news to the window's own event
 * handling. Keys take a separate way, through a filter on the window and its controls. The
 * constructor must finish the widgets and timers before FormCreate, and the destructor calls
 * FormDestroy while they still exist. The font, grid style and placement helpers also serve the
 * check window.
 */
#include "qt/MainUnit.h"

#include "ui_MainUnit.h"

#include "qt/CaptionLabel.h"
#include "qt/CheckWindow.h"
#include "state/ChannelTable.h"
#include "qt/ErrorBox.h"
#include "window/FormLayout.h"
#include "window/Keys.h"
#include "qt/PaintBox.h"
#include "qt/QtCanvas.h"
#include "display/ResultGrid.h"
#include "qt/TrendWindow.h"
#include "window/WindowPlacement.h"
#include "window/WindowText.h"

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
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

// Set by the form's constructor and null again after its destructor; code that uses it must expect
// null.
TMainForm *MainForm = nullptr;

// Each registerEventType call hands out a new number. The static keeps the first one, so that the
// event posted by PostDataReady is the one event() recognises.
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

// PlaceMainForm reckons with the outer frame, while resize takes the size inside it, so the
// difference is subtracted. With a frame of 810 x 640 around a form of 800 x 600 the margins are
// 10 and 40; a placed height of 600 leaves the form 560. move takes the frame's corner, so it
// needs no correction.
void PlaceOnScreen(QWidget &Form, const QRect &Available)
{
    const QRect frame = Form.frameGeometry();
    const int marginWidth = frame.width() - Form.width();
    const int marginHeight = frame.height() - Form.height();
    // Left plus width instead of right(): QRect::right() is one less, 1919 for a screen 1920 wide
    // from 0, while TRect's edge lies just outside.
    const TRect area{Available.left(), Available.top(), Available.left() + Available.width(),
                     Available.top() + Available.height()};
    const TRect placed = PlaceMainForm(frame.width(), frame.height(), area);
    const int width = placed.Right - placed.Left - marginWidth;
    const int height = placed.Bottom - placed.Top - marginHeight;
    if (width != Form.width() || height != Form.height()) Form.resize(width, height);
    Form.move(placed.Left, placed.Top);
}

// Index is handed on to PlaceTrendWindow, which picks the place. Without a screen the window keeps
// the size and position it has.
void PlaceBeside(QWidget &Window, const QWidget &Main, int Index)
{
    const QScreen *screen = Main.screen();
    if (!screen) return;
    const auto rect = [](const QRect &Rect) {
        return TRect{Rect.x(), Rect.y(), Rect.x() + Rect.width(), Rect.y() + Rect.height()};
    };
    // Until it is shown the window has no frame: the main window's stands in
    // for it.
    const QSize margins = Main.frameGeometry().size() - Main.size();
    // A window of 400 x 300 with margins of 10 and 40 is placed as 410 x 340; the same margins
    // come off the result below, so they cancel out unless the placing changed the size.
    const QSize frame = Window.size() + margins;
    const TRect placed = PlaceTrendWindow(rect(Main.frameGeometry()), Index, frame.width(), frame.height(),
                                          rect(screen->availableGeometry()));
    const QSize fitted(placed.Right - placed.Left - margins.width(), placed.Bottom - placed.Top - margins.height());
    if (fitted != Window.size()) Window.resize(fitted);
    Window.move(placed.Left, placed.Top);
}

TGridStyle MainGridStyle(const QPalette &Colours)
{
    return {MainFormFontDescription(), FromQColor(Colours.color(QPalette::Button)),
            FromQColor(Colours.color(QPalette::ButtonText))};
}

namespace {

// A key event in the window's terms.
TKeyPress KeyPressOf(const QKeyEvent &Event, bool FocusInText)
{
    // Qt gives a letter key the same code with or without Shift, so Key_C becomes 'c', 'a' plus 2,
    // either way. Keys other than A to Z give 0.
    const int key = Event.key();
    const char32_t character = key >= Qt::Key_A && key <= Qt::Key_Z ? U'a' + static_cast<char32_t>(key - Qt::Key_A) : 0;
    const Qt::KeyboardModifiers modifiers = Event.modifiers();
    // Alt is passed by itself, Control and Meta as one flag. Shift is not passed on.
    return {character, modifiers.testFlag(Qt::AltModifier),
            (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) != Qt::NoModifier, FocusInText};
}

void Place(QWidget *Widget, const TRect &Rect)
{
    Widget->setGeometry(Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top);
}

} // namespace

// The controller's view of the window: it shows, it decides nothing.
class TMainForm::TView final : public TMainView {
public:
    // Only the reference is stored. The form makes its view while its widget pointers are still
    // unset, so the other methods may be called only after setupUi has run and the pointers are
    // filled.
    explicit TView(TMainForm &Form) : form_(Form) {}

    bool RunTicked() override { return form_.TestCheck->isChecked(); }
    // setChecked does not raise clicked, so a tick set by the controller does not return to it as
    // a TestCheckClick.
    void SetRunTicked(bool Ticked) override { form_.TestCheck->setChecked(Ticked); }
    bool ControlEnabled(TFormControl Control) override { return form_.ControlOf(Control)->isEnabled(); }
    // With the shortcut reason a line edit also selects its text, so typing replaces the old
    // threshold.
    void FocusControl(TFormControl Control) override { form_.ControlOf(Control)->setFocus(Qt::ShortcutFocusReason); }
    std::string ThresholdText() override { return form_.BreakDetectEdit->text().toStdString(); }
    void SetThresholdText(const std::string &Text) override
    {
        form_.BreakDetectEdit->setText(QString::fromStdString(Text));
    }
    void LockThresholdEdit() override
    {
        QLineEdit *edit = form_.BreakDetectEdit;
        edit->setEnabled(false);
        // The box takes the panel's background and font and so looks like part of it. The colour
        // is set for the three groups because Qt picks the group by whether the widget is enabled
        // and its window active.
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
        // Without the alarm the colour comes from the application's default palette, not from the
        // label's own, which may still hold the alarm colour.
        look.setColor(QPalette::WindowText, Alarm ? QColor(AlarmColour.Red, AlarmColour.Green, AlarmColour.Blue)
                                                  : QPalette().color(QPalette::WindowText));
        form_.HealthLabel->setPalette(look);
        // Kept whole, since ShowHealthText has to shorten it anew whenever the label's width
        // changes.
        form_.healthText_ = QString::fromStdString(Text);
        form_.ShowHealthText();
    }
    bool RecordTicked() override { return form_.RecordCheck->isChecked(); }
    void SetRecordTicked(bool Ticked) override { form_.RecordCheck->setChecked(Ticked); }
    // nullopt if the user cancels. The filter chosen in the dialog is not passed on: the
    // controller gets only the path, with whatever ending it has.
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
    // In hertz; 0 if the form has no screen, so the caller must not divide by it untested.
    double ScreenRefreshRate() override
    {
        const QScreen *where = form_.screen();
        return where ? where->refreshRate() : 0;
    }
    // postEvent may be called from any thread and takes over the event. It returns at once;
    // event() sees it later in the form's thread.
    bool PostDataReady() override
    {
        QCoreApplication::postEvent(&form_, new QEvent(DataReadyEvent()));
        return true;
    }
    // The window is a child of the form and gets its place before it is shown, so it does not
    // jump. The reference is good only as long as the window exists.
    TTrendView &OpenTrendWindow(const TTrendOpening &Opening, const TChannelTrace &Trace) override
    {
        auto *window = new TTrendWindow(&form_, Opening, Trace, *form_.controller_);
        window->PlaceBeside(form_, Opening.Index);
        window->show();
        return *window;
    }
    // A closed check window deletes itself, so the reference must not be used once the rules have
    // been told of the closing.
    TCheckView &OpenCheckWindow(const TCheckOpening &Opening) override
    {
        auto *window = new TCheckWindow(&form_, Opening, *form_.controller_);
        PlaceBeside(*window, form_, 0);
        window->show();
        return *window;
    }

private:
    TMainForm &form_;
};

// The controller is built on *view_. Members are initialised in the order of their declaration,
// whatever this list says, so view_ has to be declared before controller_.
TMainForm::TMainForm(QWidget *Parent, const TProgramOptions &Options)
    : QWidget(Parent), ui_(std::make_unique<Ui::TMainForm>()), view_(std::make_unique<TView>(*this)),
      controller_(std::make_unique<TMainController>(*view_, &TRefreshPacer::TClock::now, TRecorderOptions{}, Options))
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
    UseGridDrawing(*ResultPaint);
    ResultPaint->OnPaint = [this](TCanvas &Canvas) { ResultPaintPaint(Canvas); };
    // The exception is held by value, which keeps it alive until the queued call runs. With the
    // form as context, Qt drops the call if the form is gone by then.
    ResultPaint->OnPaintError = [this](std::exception_ptr Failure) {
        // Shown once the paint is over: a modal box must not run inside it.
        QMetaObject::invokeMethod(this, [Failure] { HandleException(Failure); }, Qt::QueuedConnection);
    };
    connect(TestCheck, &QCheckBox::clicked, this, [this] { RunGuarded([this] { controller_->TestCheckClick(); }); });
    HealthLabel = new QLabel(Panel1);
    HealthLabel->setTextFormat(Qt::PlainText);
    // After the threshold box in the tab order, as they come after it on the
    // panel.
    CheckButton = new QPushButton(QString::fromUtf8(CheckButtonText), Panel1);
    RecordCheck = new QCheckBox(QStringLiteral("Re&cord"), Panel1);
    setTabOrder(BreakDetectEdit, CheckButton);
    setTabOrder(CheckButton, RecordCheck);
    // Its key, like the boxes' keys, comes through the event filter below,
    // not through the toolkit's mnemonic.
    connect(CheckButton, &QPushButton::clicked, this, [this] { RunGuarded([this] { controller_->CheckClick(); }); });
    connect(RecordCheck, &QCheckBox::clicked, this,
            [this] { RunGuarded([this] { controller_->RecordCheckClick(); }); });
    ResultPaint->OnMouseDown = [this](int X, int Y) {
        RunGuarded([&] { controller_->GridClicked(X, Y, ResultPaint->width(), ResultPaint->height()); });
    };
    // Every key of the window passes through here first (see eventFilter).
    installEventFilter(this);
    // findChildren goes through all levels, so the controls on Panel1 are included, but only those
    // that exist now: a control made later needs its own installEventFilter. The trend and check
    // windows are opened later and keep their keys.
    for (QWidget *control : findChildren<QWidget *>()) control->installEventFilter(this);
    // Comes after HealthLabel, CheckButton and RecordCheck are made, because LayOut places them
    // too.
    LayOut();
    TestCheck->setFocus();
    // Ready before FormCreate, which may already start them. A timer left out of this list would
    // repeat and reach nobody.
    for (const TViewTimer which : {TViewTimer::Frame, TViewTimer::Health}) {
        QTimer &timer = TimerOf(which);
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, this, [this, which] { RunGuarded([&] { controller_->TimerFired(which); }); });
    }

    // Last, because from here on the controller may use any part of the view.
    RunGuarded([this] { controller_->FormCreate(); });
}

// The widgets, the timers and the view still exist during this body, so FormDestroy may use them.
// MainForm is cleared only if no other form has taken its place.
TMainForm::~TMainForm()
{
    RunGuarded([this] { controller_->FormDestroy(); });
    if (MainForm == this) MainForm = nullptr;
}

// The leading :: picks the free function; the plain name would find this method again.
void TMainForm::ResultPaintPaint(TCanvas &Canvas)
{
    ::ResultPaintPaint(Canvas, ResultPaint->width(), ResultPaint->height(), MainGridStyle(palette()),
                       &ResultPaint->Drawn());
}

// Looks at direct children only and skips those of another class. The list is a snapshot: its
// pointers hold only as long as the windows do.
std::vector<TTrendWindow *> TMainForm::TrendWindows() const
{
    std::vector<TTrendWindow *> windows;
    for (QObject *child : children())
        if (auto *window = qobject_cast<TTrendWindow *>(child)) windows.push_back(window);
    return windows;
}

// Null if there is none. A window its user has just closed is still found until Qt deletes it.
TCheckWindow *TMainForm::CheckWindow() const
{
    return findChild<TCheckWindow *>(QString(), Qt::FindDirectChildrenOnly);
}

void TMainForm::closeEvent(QCloseEvent *Event)
{
    // The trend windows and the check window belong to this one and close
    // with it; a check in progress ends unfinished.
    controller_->CloseTrends();
    controller_->CheckWindow().MainWindowClosing();
    QWidget::closeEvent(Event);
}

// The posted event ends here; true tells Qt it was handled. Other events keep their usual course.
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
    // The window's keys go to the controller before the focused control or
    // the toolkit's shortcuts see them: the toolkit answers a mnemonic with
    // an animated click that waits 100 ms and swallows presses meanwhile.
    if (Event->type() == QEvent::ShortcutOverride || Event->type() == QEvent::KeyPress) {
        const TKeyPress press = KeyPressOf(*static_cast<QKeyEvent *>(Event), focusWidget() == BreakDetectEdit);
        // The press does the work, and the result decides who sees it next: true keeps it from the
        // focused control, false lets it through.
        if (Event->type() == QEvent::KeyPress) return controller_->KeyPressed(press);
        // Qt asks first with ShortcutOverride whether someone wants the key. Here it is only
        // looked up, not carried out, since accepting makes Qt send the same key again as a
        // KeyPress; acting on both would do it twice.
        if (KeyAction(press) == TKeyAction::None) return QWidget::eventFilter(Watched, Event);
        // Taken here, so that the key press comes as one.
        Event->accept();
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

void TMainForm::resizeEvent(QResizeEvent *Event)
{
    QWidget::resizeEvent(Event);
    LayOut();
}

// setGeometry counts from the widget's parent, so the rectangles for HealthLabel, CheckButton and
// RecordCheck have to be in Panel1's coordinates, not the form's.
void TMainForm::LayOut()
{
    const TFormLayout layout = LayOutMainForm(width(), height(), DesignDpi);
    Place(Panel1, layout.Panel1);
    Place(ResultPaint, layout.ResultPaint);
    Place(ErrLabel, layout.ErrLabel);
    Place(Label1, layout.Label1);
    Place(TestCheck, layout.TestCheck);
    Place(BreakDetectEdit, layout.BreakDetectEdit);
    Place(HealthLabel, layout.HealthLabel);
    Place(CheckButton, layout.CheckButton);
    Place(RecordCheck, layout.RecordCheck);
    // After the placing, since the text is cut to the label's new width.
    ShowHealthText();
}

void TMainForm::ShowHealthText()
{
    // Too long for its band, the line loses its middle: its end, the
    // recording's dropped count, stays in sight.
    HealthLabel->setText(HealthLabel->fontMetrics().elidedText(healthText_, Qt::ElideMiddle, HealthLabel->width()));
}

// The switch has no default, so that a compiler can warn when a new TFormControl value is missing.
// The last line serves only a value outside the enumeration.
QWidget *TMainForm::ControlOf(TFormControl Control) const
{
    switch (Control) {
    case TFormControl::Run: return TestCheck;
    case TFormControl::Threshold: return BreakDetectEdit;
    case TFormControl::Record: return RecordCheck;
    case TFormControl::Check: return CheckButton;
    }
    return TestCheck;
}

// Whatever is not Frame gets the health timer, so a third TViewTimer value would share it unless
// it is given its own branch.
QTimer &TMainForm::TimerOf(TViewTimer Which)
{
    return Which == TViewTimer::Frame ? frameTimer_ : healthTimer_;
}
