// What the check window does, written once for both shells: the limits it
// judges by, the duration, starting and stopping a check on the delivered
// blocks, the grid of verdicts refreshed with the main grid, a channel's
// numbers on a click, the device's identity, keeping every ended check in
// the results and saving the report. The shell implements TCheckView and
// passes its controls' events here.
#pragma once

#include "check/LiveCheck.h"
#include "display/CheckGrid.h"
#include "check/Limits.h"
#include "check/Statistics.h"
#include "check/Reference.h"
#include "check/Report.h"
#include "acquisition/RunControl.h"
#include "recording/Sidecar.h"
#include "check/Verdict.h"
#include "window/ProgramOptions.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The statistics the grid can show, in the order the window offers them
// (their WindowPlace in the statistics' table).
struct TShownStatistic {
    TStatistic Statistic;
    const char *Label;
};
inline constexpr auto ShownStatistics = [] {
    constexpr std::size_t count = [] {
        std::size_t n = 0;
        for (const TStatisticRow &row : Statistics) n += row.WindowPlace > 0;
        return n;
    }();
    std::array<TShownStatistic, count> out{};
    for (const TStatisticRow &row : Statistics)
        if (row.WindowPlace > 0) out[static_cast<std::size_t>(row.WindowPlace - 1)] = {row.Statistic, row.WindowLabel};
    return out;
}();
static_assert(std::ranges::all_of(ShownStatistics, [](const TShownStatistic &s) { return s.Label != nullptr; }),
              "the window's places run from 1 without a gap");

// The mains frequencies the window offers, in its list's order.
struct TMainsChoice {
    double Hz;
    const char *Label;
};
inline constexpr TMainsChoice MainsChoices[] = {{50, "50 Hz"}, {60, "60 Hz"}};

// How the overall verdict is to be shown.
enum class TVerdictLook { Plain, Pass, Fail };

// Everything the check window shows besides the grid; the shell sets its
// controls from it.
struct TCheckWindowState {
    std::string LimitsName;   // the limits file in use
    std::string LimitsError;  // its error line; "" when it reads
    // Limits, duration, "until stopped", mains, built-in, reference, the
    // serial, part and operator, the results.
    bool SettingsEnabled = true;
    bool ChooseLimitsEnabled = true;  // not with the built-in rules
    bool ReferenceTicked = false;
    std::string ReferenceName;  // the reference's file, or "none"
    bool DurationEnabled = true;  // not while "until stopped" is ticked
    bool StartEnabled = false, StopEnabled = false, SaveEnabled = false;
    std::string Elapsed;      // "Elapsed: 3 s of 10 s"
    std::string Verdict;      // "PASS", "FAIL: 2 channels", "Checking..."
    TVerdictLook VerdictLook = TVerdictLook::Plain;
    std::string Detail;       // the clicked channel's numbers and broken rules
    std::string Station;      // "Station: bench-3", the computer's name
    // Where the last check was kept, or why it was not, or why a check did
    // not start: "Kept in results.sqlite", "Not kept: ..."; StatusAlarm
    // shows it in AlarmColour.
    std::string Status;
    bool StatusAlarm = false;
    friend bool operator==(const TCheckWindowState &, const TCheckWindowState &) = default;
};

class TCheckView {
public:
    virtual void Show(const TCheckWindowState &State) = 0;
    // The duration box's text (UTF-8) and the "until stopped" box.
    virtual std::string DurationText() = 0;
    virtual bool UntilStopped() = 0;
    // The index in ShownStatistics the operator picked.
    virtual int ShownStatistic() = 0;
    // The index in MainsChoices the operator picked.
    virtual int MainsChoice() = 0;
    // The "Built-in rules" box.
    virtual bool BuiltinRules() = 0;
    // The identity's boxes and the Results box (UTF-8), as typed.
    virtual std::string SerialText() = 0;
    virtual std::string PartText() = 0;
    virtual std::string OperatorText() = 0;
    virtual std::string ResultsText() = 0;
    // The keyboard focus to the Serial box (its text cleared when Clear),
    // ready for the next scan; in a window that is not active, the focus it
    // gets back when it is activated.
    virtual void FocusSerial(bool Clear) = 0;
    // Repaints the grid soon from TCheckWindowControl::Cells.
    virtual void RedrawGrid() = 0;
    // The system's open dialog for a limits file, starting at Current;
    // nullopt when cancelled.
    virtual std::optional<std::filesystem::path> AskLimitsFile(const std::filesystem::path &Current) = 0;
    // The same for a reference: a known-good device's check report (.json).
    virtual std::optional<std::filesystem::path> AskReferenceFile(const std::filesystem::path &Current) = 0;
    // The system's save dialog in the working folder, Suggested as the name,
    // HTML as the type; nullopt when cancelled.
    virtual std::optional<std::filesystem::path> AskReportFile(const std::string &Suggested) = 0;
    // Arms the window's one timer to go off once after Delay, replacing an
    // earlier arming; on expiry the shell calls TimerFired.
    virtual void StartTimer(std::chrono::milliseconds Delay) = 0;
    virtual void CancelTimer() = 0;
    // To the front, restored if minimised.
    virtual void Raise() = 0;
    // Closes the window at once; it has called WindowClosed before this
    // returns.
    virtual void Close() = 0;

protected:
    ~TCheckView() = default;
};

// The check window to open.
struct TCheckOpening {
    std::string Caption;
    int Width, Height;  // its client size at 96 pixels per inch
    std::string Results;  // the Results box's first text
};

class TCheckWindowControl {
public:
    using TClock = std::chrono::steady_clock;
    // A running check's grid follows the main grid's refresh, but no more
    // often than this: statistics that change faster cannot be read, and
    // each redraw of the check window costs the window some milliseconds
    // (measured under Xvfb: five a second added about 2% of a core, two a
    // second stay within 1%).
    static constexpr std::chrono::milliseconds RefreshInterval{500};
    // Now: the window's clock for the elapsed time; OpenTrend opens a
    // channel's trend window.
    TCheckWindowControl(std::function<TClock::time_point()> Now, std::function<void(int)> OpenTrend);
    // Ends a check in progress as the window's closing does.
    ~TCheckWindowControl();
    TCheckWindowControl(const TCheckWindowControl &) = delete;
    TCheckWindowControl &operator=(const TCheckWindowControl &) = delete;

    // The program's options: whether a check needs a serial, and where
    // checks are kept unless the Results box says otherwise.
    void SetOptions(const TProgramOptions &Options);
    // Ticks Run in the main window as its click does (throwing what the
    // error box is to show); Enter in the Serial box uses it.
    void SetTickRun(std::function<void()> TickRun) { tickRun_ = std::move(TickRun); }
    // The Results box's text for a window opening: the last used.
    const std::string &Results() const { return results_; }

    bool IsOpen() const { return view_ != nullptr; }
    // The window was opened as View; Running tells whether Run is ticked.
    void Opened(TCheckView &View, bool Running);
    void Raise();
    // The window is going: a check in progress ends, marked incomplete.
    void WindowClosed();
    // The main window is going: the check ends and the window closes.
    void MainWindowClosing();

    // From the main window's Run box.
    void RunStarting(const TRunStart &Start);
    void RunChanged(bool Running);

    // The check window's controls. Each throws what the error box is to
    // show (a report that could not be written).
    void ChooseLimitsClick();
    void BuiltinClick();
    // Ticking asks for the reference and reads it (throwing what the error
    // box is to show when it does not read, the box left clear); clearing
    // drops it.
    void ReferenceClick();
    void UntilStoppedClick();
    void StartClick();
    void StopClick();
    void SaveReportClick();
    // Enter in the Serial box (a barcode scanner ends the number with it):
    // Run ticked when it is not, and the check started.
    void SerialEnter();
    void StatisticChanged();
    // A click (or double click) at (X, Y) in a grid of Width x Height.
    void GridClicked(int X, int Y, int Width, int Height);
    void GridDoubleClicked(int X, int Y, int Width, int Height);
    void TimerFired();

    // With the main grid's refresh (at most once a frame), and at most once
    // per RefreshInterval: while a check runs, its statistics judged so far
    // go to the grid, which is redrawn when a cell changed.
    void Refresh();

    // What the grid shows now.
    const TCheckCells &Cells() const { return cells_; }
    bool Checking() const { return check_ != nullptr; }
    // The failure to keep a check that ended where nobody could be told
    // (the run stopped, the main window closing); once.
    std::optional<std::string> TakeFailure();

    // The limits file in use; the default is Limits.csv in the working
    // folder.
    const std::filesystem::path &LimitsFile() const { return limitsFile_; }
    // Where the Record box is recording, if it is: a report saved there
    // would replace the recording.
    void SetRecordingFile(std::function<std::optional<std::filesystem::path>()> RecordingFile)
    {
        recordingFile_ = std::move(RecordingFile);
    }

private:
    void ReadLimitsFile();
    // The identity and results of a check to start, from the boxes; false,
    // with the reason in the window, when it may not start.
    bool TakeIdentity();
    void Keep();
    // The keeping's failure thrown for the error box.
    void ThrowFailure();
    void Finish(const TCheckEnd &End);
    void Judge(const TCheckStats &Stats);
    void ShowElapsed();
    void ArmTimer();
    void Show();

    std::function<TClock::time_point()> now_;
    std::function<void(int)> openTrend_;
    std::function<std::optional<std::filesystem::path>()> recordingFile_;
    std::function<void()> tickRun_;
    TCheckView *view_ = nullptr;
    bool running_ = false;  // Run is ticked
    TLibraryFile library_;
    TRunStart run_;

    std::filesystem::path limitsFile_;
    std::optional<TLimits> limits_;  // as last read
    std::string limitsError_;
    std::filesystem::path referenceFile_;  // the last chosen
    std::shared_ptr<const TReference> reference_;  // none: no reference
    bool requireSerial_ = false;
    std::string results_;  // the last Results given
    std::string station_;

    // The check in progress.
    std::unique_ptr<TLiveCheck> check_;
    std::optional<double> duration_;  // seconds; none: until stopped
    TCheckIdentity identity_;
    std::string keptIn_;  // its results, as the box said at its start
    TClock::time_point started_, stoppedAt_;
    TClock::time_point judged_;  // when the grid last took the statistics

    // The last check's result.
    std::optional<TLimits> judgedBy_;
    std::optional<TCheckStats> stats_;
    std::optional<TVerdict> verdict_;
    TCheckRun checkRun_;
    std::optional<TCheckEnd> ended_;

    TCheckCells cells_;
    int detailChannel_ = -1;
    std::string status_;
    bool statusAlarm_ = false;
    std::optional<std::string> failure_;
    TCheckWindowState state_;
};

// "check-20261215-101500.html" for that local time; with a serial,
// "check-SN-20261215-101500-1a2b3c4d.html" (the check id's first part).
std::string DefaultReportName(const std::tm &LocalTime);
std::string DefaultReportName(std::chrono::system_clock::time_point Now);
std::string DefaultReportName(const std::string &Serial, std::chrono::system_clock::time_point Now,
                              const std::string &CheckId);

// The grid's text of a statistic: four significant digits with the user's
// decimal separator; counts as whole numbers; "—" without a value.
std::string CheckCellText(TStatistic Statistic, std::optional<double> Value, const std::string &Separator);
// A channel's line for a click: its numbers and every rule it broke.
std::string ChannelDetail(int Channel, const TCheckStats &Stats, const TVerdict *Verdict, const std::string &Separator);
// The duration box's text as seconds: a positive number with the user's
// decimal separator; nullopt when it is not one.
std::optional<double> ParseDuration(const std::string &Text, const std::string &Separator);
