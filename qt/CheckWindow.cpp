/*
 * Builds the check window's widgets and carries traffic between them and the controller's check
 * rules. A control's signal runs a TCheckWindowControl method inside RunGuarded; the rules answer
 * through the TCheckView methods, reading the inputs as typed and pushing a whole
 * TCheckWindowState back through Show. Texts that may outgrow their place are kept whole in
 * members and shortened again at each new state and each new size. The end of the window is
 * reported once through TellClosed, whether it comes by a close event or by deletion.
 */
#include "qt/CheckWindow.h"

#include "display/CheckGrid.h"
#include "qt/ErrorBox.h"
#include "window/FormLayout.h"
#include "qt/MainUnit.h"
#include "qt/PaintBox.h"
#include "window/WindowText.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>

namespace {

// Right and Bottom lie just outside the rectangle, so Left 10 and Right 50 give a width of 40. The
// position is relative to the widget's parent.
void Place(QWidget *Widget, const TRect &Rect)
{
    Widget->setGeometry(Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top);
}

// QLabel would otherwise guess the format, and a file name or message that looks like HTML would
// lose its tags. Plain text shows it as it stands. Parent owns the label.
QLabel *NewLabel(const QString &Text, QWidget *Parent)
{
    auto *label = new QLabel(Text, Parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QColor ToQColor(const TColor &Colour)
{
    return QColor(Colour.Red, Colour.Green, Colour.Blue);
}

// The dialog's name goes back to the bytes the file system uses, the reverse of the decodeName
// calls in the Ask methods, so that a name survives the round trip.
std::filesystem::path PathOf(const QString &File)
{
    return std::filesystem::path(QFile::encodeName(File).toStdString());
}

} // namespace

// Owner becomes the Qt parent and deletes the window with itself; Qt::Window still makes it a
// window of its own. Controller is kept by reference and is called as late as the destructor, so
// it must outlive the window.
TCheckWindow::TCheckWindow(QWidget *Owner, const TCheckOpening &Opening, TMainController &Controller)
    : QWidget(Owner, Qt::Window), controller_(Controller)
{
    // Qt deletes the window after an accepted close. Close() does not take this way, it deletes at
    // once.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(Opening.Caption));
    setFont(MainFormFont());

    // Made in the order the keyboard visits them.
    LimitsLabel = NewLabel(QString::fromUtf8(CheckLimitsLabelText), this);
    LimitsName = NewLabel(QString(), this);
    ChooseLimits = new QPushButton(QString::fromUtf8(CheckChooseLimitsText), this);
    LimitsError = NewLabel(QString(), this);
    // A changed copy of the label's own palette: only the text colour differs.
    QPalette alarm = LimitsError->palette();
    alarm.setColor(QPalette::WindowText, ToQColor(AlarmColour));
    LimitsError->setPalette(alarm);

    MainsLabel = NewLabel(QString::fromUtf8(CheckMainsLabelText), this);
    Mains = new QComboBox(this);
    // The items go in the order of MainsChoices, because MainsChoice hands the rules a bare index
    // into it.
    for (const TMainsChoice &choice : MainsChoices) Mains->addItem(QString::fromUtf8(choice.Label));
    MainsLabel->setBuddy(Mains);
    BuiltinCheck = new QCheckBox(QString::fromUtf8(CheckBuiltinText), this);
    ReferenceCheck = new QCheckBox(QString::fromUtf8(CheckReferenceText), this);
    ReferenceName = NewLabel(QString(), this);

    DurationLabel = NewLabel(QString::fromUtf8(CheckDurationLabelText), this);
    DurationEdit = new QLineEdit(QString::fromUtf8(CheckDefaultDurationText), this);
    DurationLabel->setBuddy(DurationEdit);
    UntilStoppedCheck = new QCheckBox(QString::fromUtf8(CheckUntilStoppedText), this);
    Start = new QPushButton(QString::fromUtf8(CheckStartText), this);
    Stop = new QPushButton(QString::fromUtf8(CheckStopText), this);

    StatisticLabel = NewLabel(QString::fromUtf8(CheckShowLabelText), this);
    Statistic = new QComboBox(this);
    for (const TShownStatistic &shown : ShownStatistics) Statistic->addItem(QString::fromUtf8(shown.Label));
    StatisticLabel->setBuddy(Statistic);
    Elapsed = NewLabel(QString(), this);
    SaveReport = new QPushButton(QString::fromUtf8(CheckSaveReportText), this);

    // The device's row and the results' row, after the others.
    const auto labelledEdit = [this](const char *Label, QLabel *&LabelWidget, const QString &Text) {
        // LabelWidget is a reference to the member pointer, so the call fills in both the label
        // and, by its result, the edit. The label is the edit's buddy: a mnemonic in its text
        // moves the focus to the edit.
        LabelWidget = NewLabel(QString::fromUtf8(Label), this);
        auto *edit = new QLineEdit(Text, this);
        LabelWidget->setBuddy(edit);
        return edit;
    };
    SerialEdit = labelledEdit(CheckSerialLabelText, SerialLabel, QString());
    PartEdit = labelledEdit(CheckPartLabelText, PartLabel, QString());
    OperatorEdit = labelledEdit(CheckOperatorLabelText, OperatorLabel, QString());
    ResultsEdit = labelledEdit(CheckResultsLabelText, ResultsLabel, QString::fromStdString(Opening.Results));
    Station = NewLabel(QString(), this);
    Status = NewLabel(QString(), this);

    // The verdict is read from across the bench: bold, on its colour.
    Verdict = NewLabel(QString(), this);
    QFont bold = font();
    bold.setBold(true);
    Verdict->setFont(bold);
    // A child label normally lets its parent's background show through. Without this the pass and
    // fail colours that Show puts in the palette would not be seen.
    Verdict->setAutoFillBackground(true);
    Verdict->setIndent(4);

    Grid = new TPaintBox(this);
    Detail = NewLabel(QString(), this);
    Detail->setWordWrap(true);
    Detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The numbers are there to be copied into a log.
    Detail->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The window is still hidden, so Qt holds the resize event back until it is about to be shown.
    // LayOut then finds its widgets made.
    resize(Opening.Width, Opening.Height);

    UseGridDrawing(*Grid);
    // The size is read at each paint, since it follows the window. Drawn() belongs to the grid and
    // goes along by pointer, so it lasts from one paint to the next.
    Grid->OnPaint = [this](TCanvas &Canvas) {
        PaintCheckGrid(Canvas, Grid->width(), Grid->height(), MainGridStyle(palette()), Rules().Cells(),
                       &Grid->Drawn());
    };
    // A failed drawing leaves the grid as it was; the next refresh tries
    // again.
    Grid->OnPaintError = [](std::exception_ptr) {};
    Grid->OnMouseDown = [this](int X, int Y) {
        RunGuarded([&] { Rules().GridClicked(X, Y, Grid->width(), Grid->height()); });
    };
    Grid->OnDoubleClick = [this](int X, int Y) {
        RunGuarded([&] { Rules().GridDoubleClicked(X, Y, Grid->width(), Grid->height()); });
    };

    // Turns a method of the rules into a slot. Event is captured by value because the parameter is
    // gone by the time the signal comes, and Rules() is asked at each event rather than
    // remembered.
    const auto handle = [this](void (TCheckWindowControl::*Event)()) {
        return [this, Event] { RunGuarded([&] { (Rules().*Event)(); }); };
    };
    connect(ChooseLimits, &QPushButton::clicked, this, handle(&TCheckWindowControl::ChooseLimitsClick));
    connect(BuiltinCheck, &QCheckBox::clicked, this, handle(&TCheckWindowControl::BuiltinClick));
    // The boxes use clicked, which only the user's action raises. The setChecked in Show therefore
    // does not come back to the rules as a ReferenceClick.
    connect(ReferenceCheck, &QCheckBox::clicked, this, handle(&TCheckWindowControl::ReferenceClick));
    connect(UntilStoppedCheck, &QCheckBox::clicked, this, handle(&TCheckWindowControl::UntilStoppedClick));
    connect(Start, &QPushButton::clicked, this, handle(&TCheckWindowControl::StartClick));
    connect(Stop, &QPushButton::clicked, this, handle(&TCheckWindowControl::StopClick));
    connect(SaveReport, &QPushButton::clicked, this, handle(&TCheckWindowControl::SaveReportClick));
    // Connected after the list is filled: the first addItem moves the index from -1 to 0 and would
    // otherwise report a change nobody made.
    connect(Statistic, &QComboBox::currentIndexChanged, this, handle(&TCheckWindowControl::StatisticChanged));
    // A scanner types the number and Enter: that starts the check.
    connect(SerialEdit, &QLineEdit::returnPressed, this, handle(&TCheckWindowControl::SerialEnter));
    // One StartTimer gives one TimerFired; for a further one the rules must start the timer again.
    // The precise type avoids the few percent of slack Qt allows an ordinary timer.
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, handle(&TCheckWindowControl::TimerFired));
}

// Covers the ways that bring no close event: Close() and deletion by the owner. The child widgets
// still exist here, since QWidget's destructor removes them later, so the rules may still read
// them.
TCheckWindow::~TCheckWindow()
{
    TellClosed();
}

void TCheckWindow::TellClosed()
{
    // Once: a window closed by its user goes on the next turn of the event
    // loop, when a new one may be open already.
    if (told_) return;
    // Set before the call, so that a way back into this method from WindowClosed ends at the test
    // above.
    told_ = true;
    // Stopped first, so that no shot already started reaches the rules after they are told of the
    // end.
    timer_.stop();
    RunGuarded([this] { Rules().WindowClosed(); });
}

void TCheckWindow::closeEvent(QCloseEvent *Event)
{
    QWidget::closeEvent(Event);
    // A refused close leaves the window open and the rules hear nothing. After an accepted one the
    // destructor calls TellClosed again and finds told_ set.
    if (Event->isAccepted()) TellClosed();
}

// Applies the state whole, without comparing it with the one before, so State must be complete at
// each call. The whole texts are stored first because ShowLongLines shortens from them.
void TCheckWindow::Show(const TCheckWindowState &State)
{
    limitsName_ = QString::fromStdString(State.LimitsName);
    limitsError_ = QString::fromStdString(State.LimitsError);
    referenceName_ = QString::fromStdString(State.ReferenceName);
    station_ = QString::fromStdString(State.Station);
    status_ = QString::fromStdString(State.Status);
    // Begun from the window's palette each time, so the alarm colour disappears with the first
    // state that has StatusAlarm off.
    QPalette statusLook = palette();
    if (State.StatusAlarm) statusLook.setColor(QPalette::WindowText, ToQColor(AlarmColour));
    Status->setPalette(statusLook);
    ShowLongLines();

    // A button that goes grey under the focus hands it to the one that
    // takes over (Start to Stop, Stop to Start or Save).
    QWidget *const focused = focusWidget();
    // The focus had to be read before these calls, because Qt takes it away from a widget that is
    // disabled.
    ChooseLimits->setEnabled(State.ChooseLimitsEnabled);
    Mains->setEnabled(State.SettingsEnabled);
    BuiltinCheck->setEnabled(State.SettingsEnabled);
    ReferenceCheck->setEnabled(State.SettingsEnabled);
    ReferenceCheck->setChecked(State.ReferenceTicked);
    UntilStoppedCheck->setEnabled(State.SettingsEnabled);
    for (QLineEdit *edit : {SerialEdit, PartEdit, OperatorEdit, ResultsEdit}) edit->setEnabled(State.SettingsEnabled);
    DurationEdit->setEnabled(State.DurationEnabled);
    Start->setEnabled(State.StartEnabled);
    Stop->setEnabled(State.StopEnabled);
    SaveReport->setEnabled(State.SaveEnabled);
    if (focused && !focused->isEnabled()) {
        // The first enabled button in this order gets the focus. If Enter in the serial edit
        // starts a check and the edits go grey, Stop takes it; once Stop goes grey, SaveReport
        // comes before Start. With none of them enabled the focus stays where Qt left it.
        for (QWidget *next : {static_cast<QWidget *>(Stop), static_cast<QWidget *>(SaveReport),
                              static_cast<QWidget *>(Start)})
            if (next->isEnabled()) {
                next->setFocus(Qt::OtherFocusReason);
                break;
            }
    }

    Elapsed->setText(QString::fromStdString(State.Elapsed));
    Verdict->setText(QString::fromStdString(State.Verdict));
    QPalette look = palette();
    // A plain verdict keeps the window's colours, which also wipes out the look of an earlier pass
    // or fail. The other two share one text colour and differ in the background.
    if (State.VerdictLook != TVerdictLook::Plain) {
        look.setColor(QPalette::Window, ToQColor(State.VerdictLook == TVerdictLook::Pass ? PassColour : FailColour));
        look.setColor(QPalette::WindowText, ToQColor(MarkedText));
    }
    Verdict->setPalette(look);
    // A channel that broke many rules may say more than the lines hold.
    Detail->setText(QString::fromStdString(State.Detail));
    Detail->setToolTip(Detail->text());
}

// The text as typed, in UTF-8 and unchecked: it may be empty or no number, and the caller has to
// deal with that.
std::string TCheckWindow::DurationText()
{
    return DurationEdit->text().toStdString();
}

bool TCheckWindow::UntilStopped()
{
    return UntilStoppedCheck->isChecked();
}

// The position in ShownStatistics, whose order the list was filled in; -1 if the list has no
// entry.
int TCheckWindow::ShownStatistic()
{
    return Statistic->currentIndex();
}

// The position in MainsChoices, not the label or a frequency; -1 if the list has no entry.
int TCheckWindow::MainsChoice()
{
    return Mains->currentIndex();
}

bool TCheckWindow::BuiltinRules()
{
    return BuiltinCheck->isChecked();
}

std::string TCheckWindow::SerialText()
{
    return SerialEdit->text().toStdString();
}

std::string TCheckWindow::PartText()
{
    return PartEdit->text().toStdString();
}

std::string TCheckWindow::OperatorText()
{
    return OperatorEdit->text().toStdString();
}

std::string TCheckWindow::ResultsText()
{
    return ResultsEdit->text().toStdString();
}

// Clear empties the edit for the next number; without it the text stays for correction. Clearing
// does not raise returnPressed, so it cannot start a check.
void TCheckWindow::FocusSerial(bool Clear)
{
    if (Clear) SerialEdit->clear();
    // In a window that is not active this is the focus it gets back.
    SerialEdit->setFocus(Qt::OtherFocusReason);
}

void TCheckWindow::RedrawGrid()
{
    // Only the cells whose verdict or statistic changed. A failed drawing
    // leaves the grid as it was, as in a paint, and the next refresh tries
    // again.
    try {
        Grid->PaintNow();
    } catch (...) {
    }
}

// A relative Current is taken from the working directory: in /home/bench, "limits.csv" opens the
// dialog at /home/bench/limits.csv, while an absolute path stays as it is. A cancelled dialog
// gives nullopt. The dialog runs an event loop of its own, so a timer shot may reach the rules
// before this returns.
std::optional<std::filesystem::path> TCheckWindow::AskLimitsFile(const std::filesystem::path &Current)
{
    const QString start = QDir::current().absoluteFilePath(QFile::decodeName(Current.native().c_str()));
    const QString file = QFileDialog::getOpenFileName(this, QString(), start,
                                                      QStringLiteral("Limits (*.csv);;All files (*)"));
    if (file.isEmpty()) return std::nullopt;
    return PathOf(file);
}

// Works as AskLimitsFile does, but offers saved JSON reports. The file is neither opened nor
// checked here.
std::optional<std::filesystem::path> TCheckWindow::AskReferenceFile(const std::filesystem::path &Current)
{
    const QString start = QDir::current().absoluteFilePath(QFile::decodeName(Current.native().c_str()));
    const QString file = QFileDialog::getOpenFileName(this, QString(), start,
                                                      QStringLiteral("Check reports (*.json);;All files (*)"));
    if (file.isEmpty()) return std::nullopt;
    return PathOf(file);
}

// Suggested is a file name, placed in the working directory for the dialog to start with. Only the
// path is returned: nothing is written here, and no ".html" is added to a name typed without it.
std::optional<std::filesystem::path> TCheckWindow::AskReportFile(const std::string &Suggested)
{
    const QString file = QFileDialog::getSaveFileName(this, QString(),
                                                      QDir::current().filePath(QString::fromStdString(Suggested)),
                                                      QStringLiteral("HTML (*.html)"));
    if (file.isEmpty()) return std::nullopt;
    return PathOf(file);
}

// Starting a timer that still runs restarts it with the new delay, so at most one shot is pending.
void TCheckWindow::StartTimer(std::chrono::milliseconds Delay)
{
    timer_.start(Delay);
}

void TCheckWindow::CancelTimer()
{
    timer_.stop();
}

void TCheckWindow::Raise()
{
    // Raising and activating do not bring back a minimized window, so it is restored first.
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

// The destructor tells the rules on the way. The object is gone on return: neither the caller nor
// a method of this window still running may use it afterwards.
void TCheckWindow::Close()
{
    // At once rather than on the next turn of the event loop: the rules are
    // told before this returns.
    delete this;
}

void TCheckWindow::resizeEvent(QResizeEvent *Event)
{
    QWidget::resizeEvent(Event);
    LayOut();
}

// The widgets placed here are direct children of the window, so the layout's rectangles are used
// as window coordinates. A widget added to the constructor needs its line here too, or it stays at
// Qt's default place.
void TCheckWindow::LayOut()
{
    const TCheckLayout layout = LayOutCheckWindow(width(), height(), DesignDpi);
    Place(LimitsLabel, layout.LimitsLabel);
    Place(LimitsName, layout.LimitsName);
    Place(ChooseLimits, layout.ChooseLimits);
    Place(LimitsError, layout.LimitsError);
    Place(MainsLabel, layout.MainsLabel);
    Place(Mains, layout.Mains);
    Place(BuiltinCheck, layout.Builtin);
    Place(ReferenceCheck, layout.Reference);
    Place(ReferenceName, layout.ReferenceName);
    Place(DurationLabel, layout.DurationLabel);
    Place(DurationEdit, layout.DurationEdit);
    Place(UntilStoppedCheck, layout.UntilStopped);
    Place(Start, layout.Start);
    Place(Stop, layout.Stop);
    Place(StatisticLabel, layout.StatisticLabel);
    Place(Statistic, layout.Statistic);
    Place(Elapsed, layout.Elapsed);
    Place(SaveReport, layout.SaveReport);
    Place(SerialLabel, layout.SerialLabel);
    Place(SerialEdit, layout.Serial);
    Place(PartLabel, layout.PartLabel);
    Place(PartEdit, layout.Part);
    Place(OperatorLabel, layout.OperatorLabel);
    Place(OperatorEdit, layout.Operator);
    Place(ResultsLabel, layout.ResultsLabel);
    Place(ResultsEdit, layout.Results);
    Place(Station, layout.Station);
    Place(Status, layout.Status);
    Place(Verdict, layout.Verdict);
    Place(Grid, layout.Grid);
    Place(Detail, layout.Detail);
    // Last, because the shortening depends on the widths just set.
    ShowLongLines();
}

// Shortens from the stored whole text, never from what the label shows, so that a widened window
// brings the lost part back.
void TCheckWindow::ShowLongLines()
{
    // A long path loses its middle, so that the file's name stays in sight;
    // the whole is in the tip.
    LimitsName->setText(LimitsName->fontMetrics().elidedText(limitsName_, Qt::ElideMiddle, LimitsName->width()));
    LimitsName->setToolTip(limitsName_);
    // An error and the lines below that are cut at the right keep their beginning; names of files
    // are cut in the middle.
    LimitsError->setText(
        LimitsError->fontMetrics().elidedText(limitsError_, Qt::ElideRight, LimitsError->width()));
    LimitsError->setToolTip(limitsError_);
    ReferenceName->setText(
        ReferenceName->fontMetrics().elidedText(referenceName_, Qt::ElideMiddle, ReferenceName->width()));
    ReferenceName->setToolTip(referenceName_);
    Station->setText(Station->fontMetrics().elidedText(station_, Qt::ElideRight, Station->width()));
    Station->setToolTip(station_);
    Status->setText(Status->fontMetrics().elidedText(status_, Qt::ElideRight, Status->width()));
    Status->setToolTip(status_);
}
