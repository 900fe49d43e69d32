// The check window: the limits, the duration, Start and Stop, the verdict
// and the grid of the channels' verdicts, owned by the main window (closed
// with it). It shows what the controller's check rules tell it and passes
// its controls' events to them.
#pragma once

#include "window/MainController.h"

#include <QString>
#include <QTimer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TPaintBox;

class TCheckWindow : public QWidget, public TCheckView {
    Q_OBJECT
public:
    // A window of Owner's as Opening says; tells Controller's check rules
    // what happens in it, and when it goes.
    TCheckWindow(QWidget *Owner, const TCheckOpening &Opening, TMainController &Controller);
    ~TCheckWindow() override;

    QLabel *LimitsLabel, *LimitsName, *LimitsError;
    QPushButton *ChooseLimits;
    QLabel *MainsLabel;
    QComboBox *Mains;
    QCheckBox *BuiltinCheck, *ReferenceCheck;
    QLabel *ReferenceName;
    QLabel *DurationLabel;
    QLineEdit *DurationEdit;
    QCheckBox *UntilStoppedCheck;
    QPushButton *Start, *Stop;
    QLabel *StatisticLabel;
    QComboBox *Statistic;
    QLabel *Elapsed;
    QPushButton *SaveReport;
    QLabel *SerialLabel, *PartLabel, *OperatorLabel, *ResultsLabel;
    QLineEdit *SerialEdit, *PartEdit, *OperatorEdit, *ResultsEdit;
    QLabel *Station, *Status;
    QLabel *Verdict;
    TPaintBox *Grid;
    QLabel *Detail;

    // TCheckView
    void Show(const TCheckWindowState &State) override;
    std::string DurationText() override;
    bool UntilStopped() override;
    int ShownStatistic() override;
    int MainsChoice() override;
    bool BuiltinRules() override;
    std::string SerialText() override;
    std::string PartText() override;
    std::string OperatorText() override;
    std::string ResultsText() override;
    void FocusSerial(bool Clear) override;
    void RedrawGrid() override;
    std::optional<std::filesystem::path> AskLimitsFile(const std::filesystem::path &Current) override;
    std::optional<std::filesystem::path> AskReferenceFile(const std::filesystem::path &Current) override;
    std::optional<std::filesystem::path> AskReportFile(const std::string &Suggested) override;
    void StartTimer(std::chrono::milliseconds Delay) override;
    void CancelTimer() override;
    void Raise() override;
    void Close() override;

protected:
    void resizeEvent(QResizeEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;

private:
    TCheckWindowControl &Rules() { return controller_.CheckWindow(); }
    // Every control where the shared layout puts it for this size.
    void LayOut();
    // The lines that may be longer than their place, shortened to fit it.
    void ShowLongLines();
    // Tells the rules that the window goes, once.
    void TellClosed();

    TMainController &controller_;
    QTimer timer_;
    QString limitsName_, limitsError_, referenceName_, station_, status_;  // whole, as the rules gave them
    bool told_ = false;
};
