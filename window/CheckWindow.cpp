/*
 * Runs one check at a time for a window it reaches only through TCheckView. StartClick fixes the
 * identity, limits and duration and builds the TLiveCheck; the timer and Refresh judge its
 * snapshots; Finish ends it, judges the final statistics and keeps them. check_ tells whether a
 * check is running, and afterwards stats_, verdict_ and judgedBy_ hold its result until the next
 * start or the window's closing. Judge fills the grid's cells, and Show works out the rest of the
 * window's state from the members.
 */
#include "window/CheckWindow.h"

#include "state/Clock.h"
#include "numbers/DecimalSeparator.h"
#include "files/RecordSink.h"
#include "files/SameFile.h"
#include "numbers/StrToFloat.h"
#include "results/Results.h"
#include "window/TimestampedName.h"
#include "window/WindowText.h"
#include "zav/Zav.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Four significant digits, '.' as the separator, no exponent for the
// ordinary range of a reading.
std::string Significant(double Value, int Digits)
{
    char buffer[64];
    // With 4 digits 12.3456 gives "12.35", while 12345.6 has more whole digits than that and gives
    // "1.235e+04". At the 4 and 6 digits used here the text stays well inside the buffer.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::general, Digits).ptr;
    return std::string(buffer, end);
}

// Significant writes at most one point and does not group digits, so replacing the first point is
// enough; "12" goes through unchanged.
std::string WithSeparator(std::string Text, const std::string &Separator)
{
    const auto point = Text.find('.');
    if (point != std::string::npos) Text.replace(point, 1, Separator);
    return Text;
}

std::string WholeSeconds(double Seconds)
{
    return std::to_string(static_cast<long long>(std::floor(Seconds))) + " s";
}

std::string Plural(std::size_t Count, const char *One, const char *Many)
{
    return std::to_string(Count) + " " + (Count == 1 ? One : Many);
}

// A scanner or a paste brings spaces at the ends that are no part of the
// number.
std::string Trimmed(const std::string &Text)
{
    // Text of nothing but blanks returns here, so the search from the end below is sure to find a
    // character: " SN 12 " has first 1 and last 5, which gives the five characters "SN 12".
    const auto first = Text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return Text.substr(first, Text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

TCheckWindowControl::TCheckWindowControl(std::function<TClock::time_point()> Now, std::function<void(int)> OpenTrend)
    : now_(std::move(Now)), openTrend_(std::move(OpenTrend)),
      library_(LibraryFileOf(reinterpret_cast<const void *>(&Zav_StartAcquisition))), limitsFile_(LimitsFileName),
      results_(DefaultResults()), station_(ComputerName())
{
}

void TCheckWindowControl::SetOptions(const TProgramOptions &Options)
{
    requireSerial_ = Options.RequireSerial;
    results_ = Options.Results.empty() ? DefaultResults() : Options.Results;
}

std::optional<std::string> TCheckWindowControl::TakeFailure()
{
    return std::exchange(failure_, std::nullopt);
}

void TCheckWindowControl::ThrowFailure()
{
    if (auto failure = TakeFailure()) throw std::runtime_error(*failure);
}

TCheckWindowControl::~TCheckWindowControl() = default;

void TCheckWindowControl::Opened(TCheckView &View, bool Running)
{
    // Set before the limits are read: ReadLimitsFile asks the view whether the built-in rules are
    // ticked, and without a view would go to the file.
    view_ = &View;
    running_ = Running;
    // Read now, so that a file that does not read says so before Start.
    ReadLimitsFile();
    view_->RedrawGrid();
    Show();
    // A scanner's number goes straight into the box.
    view_->FocusSerial(false);
}

void TCheckWindowControl::Raise()
{
    if (view_) view_->Raise();
}

void TCheckWindowControl::WindowClosed()
{
    if (!view_) return;
    // Nobody is left to see the check: it ends (kept as any other), and its
    // result goes with the window.
    view_->CancelTimer();
    // Cleared after the timer is cancelled and before Finish, which then still keeps the check but
    // leaves out the redraw, Show and the focus, so nothing more is sent to a window that is
    // going.
    view_ = nullptr;
    const bool ended = check_ != nullptr;
    if (ended) Finish(CheckEnd::WindowClosed);
    stats_.reset();
    verdict_.reset();
    judgedBy_.reset();
    cells_ = {};
    detailChannel_ = -1;
    status_.clear();
    statusAlarm_ = false;
    // Only a failure met here: one met before is the main window's to show.
    if (ended) ThrowFailure();
}

void TCheckWindowControl::MainWindowClosing()
{
    // Ended while the view is still there; the WindowClosed that Close brings then finds no check
    // and throws nothing. A failure to keep stays in failure_ for TakeFailure.
    if (check_) Finish(CheckEnd::WindowClosed);
    if (view_) view_->Close();
}

void TCheckWindowControl::RunStarting(const TRunStart &Start)
{
    run_ = Start;
}

void TCheckWindowControl::RunChanged(bool Running)
{
    // Set before Finish, whose Show works out from it whether Start may be enabled.
    running_ = Running;
    // The check sees the blocks of the run it was started in, and no other.
    if (!Running && check_) Finish(CheckEnd::RunStopped);
    if (view_) Show();
}

void TCheckWindowControl::ChooseLimitsClick()
{
    if (!view_ || check_) return;
    const auto chosen = view_->AskLimitsFile(limitsFile_);
    if (!chosen) return;
    limitsFile_ = *chosen;
    ReadLimitsFile();
    Show();
}

void TCheckWindowControl::BuiltinClick()
{
    if (!view_) return;
    ReadLimitsFile();
    Show();
}

void TCheckWindowControl::ReferenceClick()
{
    if (!view_ || check_) return;
    if (reference_) {
        reference_.reset();
        Show();
        return;
    }
    const auto chosen = view_->AskReferenceFile(referenceFile_.empty() ? std::filesystem::path("check.json")
                                                                       : referenceFile_);
    if (!chosen) {
        Show();
        return;
    }
    referenceFile_ = *chosen;
    try {
        // Read into a local object and moved over only when complete, so a file that fails leaves
        // no reference in use. Source is filled in before the move because reference_ points to a
        // const object.
        auto reference = std::make_shared<TReference>(ReadReference(referenceFile_));
        reference->Source = Utf8(referenceFile_);
        reference_ = std::move(reference);
    } catch (const std::exception &error) {
        Show();
        throw std::runtime_error(std::string("The reference was not taken: ") + error.what());
    }
    Show();
}

void TCheckWindowControl::UntilStoppedClick()
{
    if (view_) Show();
}

// Builds the identity in a local and stores it only when nothing refuses the start, asked in this
// order: a missing serial, an empty Results box, a text ResultsRefused turns down. A refusal goes
// to the status line, not the error box, and leaves identity_, keptIn_ and results_ as they were.
// Needs view_.
bool TCheckWindowControl::TakeIdentity()
{
    TCheckIdentity identity = NewIdentity();
    identity.Serial = Trimmed(view_->SerialText());
    identity.Part = Trimmed(view_->PartText());
    identity.Operator = Trimmed(view_->OperatorText());
    if (identity.Station.empty()) identity.Station = station_;
    const std::string results = Trimmed(view_->ResultsText());
    std::optional<std::string> refused = MissingSerial(identity, requireSerial_);
    if (!refused && results.empty())
        refused = std::string("no results are named: type where checks are kept, or ") + NoResults +
                  " to keep nothing";
    if (!refused) refused = ResultsRefused(results);
    if (refused) {
        status_ = "Not started: " + *refused;
        statusAlarm_ = true;
        Show();
        return false;
    }
    identity_ = std::move(identity);
    // keptIn_ belongs to this check until it ends, whatever is typed into the box meanwhile;
    // results_ is the text the next window opens with.
    keptIn_ = results_ = results;
    return true;
}

void TCheckWindowControl::SerialEnter()
{
    if (!view_ || check_) return;
    // Refused before Run is ticked: without a serial nothing starts.
    if (!TakeIdentity()) return;
    // StartClick goes on only if RunChanged has set running_ by then; a run that did not start
    // leaves no check. It also takes the identity again, so the one taken above serves only as a
    // test.
    if (!running_ && tickRun_) tickRun_();
    StartClick();
}

// Whatever can refuse the start comes before the old result is cleared, so a bad duration or
// limits that do not read leave the last verdict there to be saved.
void TCheckWindowControl::StartClick()
{
    if (!view_ || check_ || !running_) return;
    if (!TakeIdentity()) return;
    // Read again: the file may have been mended since the window opened.
    ReadLimitsFile();
    std::optional<double> duration;
    if (!view_->UntilStopped()) {
        duration = ParseDuration(view_->DurationText(), DecimalSeparator());
        if (!duration) {
            Show();
            throw std::runtime_error("The duration \"" + view_->DurationText() +
                                     "\" is not a number of seconds greater than 0");
        }
    }
    // No throw here: limitsError_ already holds the reason, and Show passes it on.
    if (!limits_) {
        Show();
        return;
    }
    duration_ = duration;
    // A copy, so reading the limits again during the check changes neither its verdict nor its
    // report.
    judgedBy_ = limits_;
    stats_.reset();
    verdict_.reset();
    // Must be empty while the check runs: Judge goes by it to choose between judging a check so
    // far and judging a finished one.
    ended_.reset();
    // The last check's line goes: it is not this one's.
    status_.clear();
    statusAlarm_ = false;

    TRecordingInfo info;
    info.Library = library_;
    info.RateAsked = AcquisitionRate;
    info.ThresholdSent = run_.Threshold;
    info.ConfigText = run_.ConfigText;
    SummarizeConfig(info);
    started_ = now_();
    TCheckSettings settings;
    const int mains = view_->MainsChoice();
    // An index outside the list, such as -1, falls back to the first entry, 50 Hz.
    settings.MainsHz = MainsChoices[mains >= 0 && mains < static_cast<int>(std::size(MainsChoices)) ? mains : 0].Hz;
    settings.Reference = reference_;
    check_ = std::make_unique<TLiveCheck>(info, ClockNow(), settings);
    Judge(check_->Snapshot());
    ArmTimer();
    Show();
}

void TCheckWindowControl::StopClick()
{
    if (!check_) return;
    // With "until stopped" the operator's Stop is the end asked for; before
    // the duration is up it cuts the check short.
    Finish(duration_ ? CheckEnd::Interrupted : CheckEnd::StoppedByOperator);
    ThrowFailure();
}

void TCheckWindowControl::SaveReportClick()
{
    if (!view_ || check_ || !verdict_ || !stats_ || !judgedBy_) return;
    auto file = view_->AskReportFile(
        DefaultReportName(checkRun_.Identity.Serial, std::chrono::system_clock::now(), checkRun_.Identity.Id));
    if (!file) return;
    // The three files share the stem of the name asked for.
    std::filesystem::path stem = *file;
    // Only a report's own extension is cut off. To the path a name such as "SN-1.5" has an
    // extension too, ".5", and it has to stay.
    const std::string extension = Utf8(stem.extension());
    if (extension == ".html" || extension == ".htm" || extension == ".csv" || extension == ".json")
        stem.replace_extension();
    // Gathered and compared before anything is written: a report of several files can hit an input
    // under a name the operator did not type, as "Limits" would hit "Limits.csv".
    std::vector<TNamedFile> inUse{{limitsFile_, "the limits file in use"}};
    if (reference_) inUse.push_back({referenceFile_, "the reference in use"});
    for (const std::filesystem::path &store : StoreFiles(results_)) inUse.push_back({store, "the results store"});
    if (const auto recording = recordingFile_ ? recordingFile_() : std::nullopt) {
        for (const char *suffix : {"", ".partial", ".json"}) {
            std::filesystem::path file = *recording;
            // Appended to the whole name, not put in place of its extension: "run.dat" gives
            // "run.dat.partial" and "run.dat.json".
            file += suffix;
            inUse.push_back({file, "the recording being made"});
        }
    }
    if (const auto overwrite = FirstOverwrite(ReportFiles(stem), inUse))
        throw std::runtime_error("The report " + Utf8(stem.filename()) + " was not saved: " +
                                 Utf8(overwrite->Output.filename()) + " would replace " + overwrite->Input.What +
                                 ", " + Utf8(overwrite->Input.File) + ". Choose another name.");
    try {
        WriteReport(stem, {checkRun_, *stats_, *judgedBy_, *verdict_});
    } catch (const std::exception &error) {
        throw std::runtime_error("The report " + Utf8(stem.filename()) + " was not saved: " + error.what());
    }
}

void TCheckWindowControl::StatisticChanged()
{
    if (!view_) return;
    if (stats_) Judge(*stats_);
}

void TCheckWindowControl::GridClicked(int X, int Y, int Width, int Height)
{
    const int channel = CheckChannelAtPoint(X, Y, Width, Height);
    if (channel < 0) return;
    detailChannel_ = channel;
    Show();
}

void TCheckWindowControl::GridDoubleClicked(int X, int Y, int Width, int Height)
{
    const int channel = CheckChannelAtPoint(X, Y, Width, Height);
    if (channel >= 0 && openTrend_) openTrend_(channel);
}

void TCheckWindowControl::TimerFired()
{
    if (!check_) return;
    const double elapsed = std::chrono::duration<double>(now_() - started_).count();
    // The clock decides the end, not the timer having gone off: at 9.998 s of 10 the check goes on
    // and the timer is armed again for the rest.
    if (duration_ && elapsed >= *duration_) {
        Finish(CheckEnd::SecondsElapsed);
        ThrowFailure();
        return;
    }
    // Also when no block comes: the grid shows what the check has at least
    // once a second.
    Judge(check_->Snapshot());
    ArmTimer();
    Show();
}

void TCheckWindowControl::Refresh()
{
    // judged_ is also set by the timer and by a change of statistic, so the interval runs from the
    // last judgement of whatever kind: judged at 10.0 s, a call at 10.3 s does nothing and one at
    // 10.5 s goes through.
    if (!check_ || !view_ || now_() - judged_ < RefreshInterval) return;
    Judge(check_->Snapshot());
    Show();
}

// Leaves either limits_ with an empty limitsError_, or no limits_ and the reader's message. It
// does not throw what the reader throws, so callers look at limits_ instead.
void TCheckWindowControl::ReadLimitsFile()
{
    if (view_ && view_->BuiltinRules()) {
        limits_ = BuiltinLimits();
        limitsError_.clear();
        return;
    }
    try {
        limits_ = ReadLimits(limitsFile_);
        limits_->Source = Utf8(limitsFile_);
        limitsError_.clear();
    } catch (const std::exception &error) {
        limits_.reset();
        limitsError_ = error.what();
    }
}

// Needs check_. The statistics and the run are copied out before check_ goes. check_ is gone and
// ended_ set before Judge, so that it judges a finished check and silent channels no longer count
// as waiting. Judge comes before Keep, which writes the verdict. A failure to keep is left in
// failure_, because not every caller can show it.
void TCheckWindowControl::Finish(const TCheckEnd &End)
{
    check_->End(End);
    const TCheckStats stats = check_->Stats();
    checkRun_ = check_->Run();
    checkRun_.Identity = identity_;
    check_.reset();
    stoppedAt_ = now_();
    ended_ = End;
    if (view_) view_->CancelTimer();
    Judge(stats);
    Keep();
    if (!view_) return;
    Show();
    // Enabled again by Show: the next device's serial may come.
    view_->FocusSerial(true);
}

void TCheckWindowControl::Keep()
{
    // Without the operator doing anything: a device is done when its check
    // is kept, and the window says whether it was.
    statusAlarm_ = false;
    if (keptIn_ == NoResults) {
        status_ = std::string("Not kept: the results are ") + NoResults;
        return;
    }
    try {
        KeepCheck(keptIn_, {checkRun_, *stats_, *judgedBy_, *verdict_});
        status_ = "Kept in " + keptIn_;
    } catch (const std::exception &error) {
        status_ = std::string("Not kept: ") + error.what();
        statusAlarm_ = true;
        failure_ = status_;
    }
}

// Makes the verdict and the grid's cells from Stats, which is stats_ itself when StatisticChanged
// calls. judgedBy_ must be set. Without a view the verdict is still made, because Keep needs it,
// and the cells stay as they are.
void TCheckWindowControl::Judge(const TCheckStats &Stats)
{
    stats_ = Stats;
    verdict_ = ended_ ? JudgeCheck(Stats, *judgedBy_, *ended_) : ::Judge(Stats, *judgedBy_);
    judged_ = now_();
    if (!view_) return;
    const int shown = view_->ShownStatistic();
    const TStatistic statistic =
        ShownStatistics[shown >= 0 && shown < static_cast<int>(std::size(ShownStatistics)) ? shown : 0].Statistic;
    const std::string separator = DecimalSeparator();
    bool changed = false;
    for (int channel = 0; channel < ChannelCount; ++channel) {
        TCheckCell &cell = cells_[static_cast<std::size_t>(channel)];
        const TCheckCell before = cell;
        // While the check runs, a channel no block has reached yet is not
        // judged on the grid: it would show every channel failing until the
        // first block.
        const bool waiting = check_ && Stats.Channel(channel).Blocks() == 0;
        switch (waiting ? TChannelVerdict::Unchecked : verdict_->Channels[static_cast<std::size_t>(channel)]) {
        case TChannelVerdict::Pass:
            cell.Mark = TCellMark::Pass;
            break;
        case TChannelVerdict::Fail:
            cell.Mark = TCellMark::Fail;
            break;
        case TChannelVerdict::Unchecked:
            cell.Mark = TCellMark::Unchecked;
            break;
        }
        // An empty cell means that no block has reached the channel; one with blocks but no value
        // for this statistic gets CheckCellText's dash.
        cell.Text = Stats.Channel(channel).Blocks() == 0
                        ? std::string()
                        : CheckCellText(statistic, Stats.Value(statistic, channel), separator);
        changed = changed || cell.Mark != before.Mark || cell.Text != before.Text;
    }
    // Settled numbers cost nothing to show.
    if (changed) view_->RedrawGrid();
}

void TCheckWindowControl::ArmTimer()
{
    // Each whole second for the elapsed time, and the end on time.
    const double elapsed = std::chrono::duration<double>(now_() - started_).count();
    // At 3.2 s the next whole second is 4, about 800 ms away; a duration of 3.5 s brings that down
    // to about 300 ms.
    double next = std::floor(elapsed) + 1;
    if (duration_ && *duration_ < next) next = *duration_;
    // Rounded up so that the timer is not set for just short of its moment. The clock can pass the
    // end between TimerFired's reading and this one, which makes the wait zero or negative; the
    // minimum of 1 ms below covers that.
    const auto delay = std::chrono::ceil<std::chrono::milliseconds>(std::chrono::duration<double>(next - elapsed));
    view_->StartTimer(std::max(delay, std::chrono::milliseconds(1)));
}

void TCheckWindowControl::Show()
{
    if (!view_) return;
    TCheckWindowState state;
    const bool builtin = view_->BuiltinRules();
    state.LimitsName = builtin ? BuiltinLimitsSource : Utf8(limitsFile_);
    state.LimitsError = limitsError_;
    state.SettingsEnabled = !check_;
    state.ChooseLimitsEnabled = !check_ && !builtin;
    state.ReferenceTicked = reference_ != nullptr;
    state.ReferenceName = reference_ ? reference_->Source : CheckNoReferenceText;
    state.DurationEnabled = !check_ && !view_->UntilStopped();
    state.StartEnabled = !check_ && running_;
    state.StopEnabled = check_ != nullptr;
    // While a check runs verdict_ already holds the judgement so far, so check_ has to be asked as
    // well.
    state.SaveEnabled = !check_ && verdict_.has_value();
    state.Station = "Station: " + (station_.empty() ? std::string("unknown") : station_);
    state.Status = status_;
    state.StatusAlarm = statusAlarm_;

    const std::string separator = DecimalSeparator();
    if (check_) {
        const double elapsed = std::chrono::duration<double>(now_() - started_).count();
        state.Elapsed = "Elapsed: " + WholeSeconds(elapsed) +
                        (duration_ ? " of " + WithSeparator(Significant(*duration_, 6), separator) + " s"
                                   : " (until stopped)");
    } else if (verdict_) {
        // The window's clock, as the duration is: the wall clock may step.
        const double seconds = std::chrono::duration<double>(stoppedAt_ - started_).count();
        state.Elapsed = "Checked for " + WholeSeconds(std::max(0.0, seconds));
    }

    if (verdict_) {
        std::size_t failing = 0;
        for (const TChannelVerdict channel : verdict_->Channels) failing += channel == TChannelVerdict::Fail;
        std::string failures = Plural(failing, "channel", "channels") + " failing";
        if (verdict_->Stream == TChannelVerdict::Fail) failures += ", the stream failing";
        if (verdict_->Uncounted) failures += ", " + Plural(verdict_->Uncounted, "block", "blocks") + " uncounted";
        if (!verdict_->Missing.empty()) failures = verdict_->Missing + "; " + failures;
        // The order of the branches counts: a running check is not yet called PASS or FAIL, and an
        // incomplete one says so even when no channel fails. ended_ can be read once check_ is
        // ruled out, because a verdict without a running check comes from Finish, which sets
        // ended_ first.
        if (check_ && stats_ && stats_->Stream().Blocks() == 0) {
            state.Verdict = "Checking: no block yet";
            state.VerdictLook = TVerdictLook::Plain;
        } else if (check_) {
            state.Verdict = "Checking: " + failures;
            state.VerdictLook = TVerdictLook::Plain;
        } else if (!ended_->Complete) {
            state.Verdict = "INCOMPLETE (" + checkRun_.EndedBy + "): " + failures;
            state.VerdictLook = TVerdictLook::Fail;
        } else if (verdict_->Passed) {
            state.Verdict = "PASS";
            state.VerdictLook = TVerdictLook::Pass;
        } else {
            state.Verdict = "FAIL: " + failures;
            state.VerdictLook = TVerdictLook::Fail;
        }
    } else if (!running_) {
        state.Verdict = "Tick Run in the main window to start a check.";
    }

    // detailChannel_ is not cleared by a start, so the line follows the same channel into the next
    // check.
    if (detailChannel_ >= 0 && stats_)
        state.Detail = ChannelDetail(detailChannel_, *stats_, verdict_ ? &*verdict_ : nullptr, separator);
    else if (detailChannel_ >= 0)
        state.Detail = "Channel " + std::to_string(detailChannel_) + ": not checked yet";

    if (state == state_) return;
    state_ = state;
    view_->Show(state_);
}

std::string DefaultReportName(const std::tm &LocalTime)
{
    return TimestampedName("check", ".html", LocalTime);
}

std::string DefaultReportName(std::chrono::system_clock::time_point Now)
{
    return TimestampedName("check", ".html", Now);
}

std::string DefaultReportName(const std::string &Serial, std::chrono::system_clock::time_point Now,
                              const std::string &CheckId)
{
    if (Serial.empty()) return DefaultReportName(Now);
    return DefaultReportStem(Serial, Now, CheckId) + ".html";
}

std::string CheckCellText(TStatistic Statistic, std::optional<double> Value, const std::string &Separator)
{
    if (!Value) return "\xE2\x80\x94";  // an em dash: no value
    if (IsCount(Statistic)) return std::to_string(static_cast<unsigned long long>(*Value));
    return WithSeparator(Significant(*Value, 4), Separator);
}

std::string ChannelDetail(int Channel, const TCheckStats &Stats, const TVerdict *Verdict, const std::string &Separator)
{
    const TChannelStats &channel = Stats.Channel(Channel);
    const auto number = [&](std::optional<double> Value) {
        return Value ? WithSeparator(Significant(*Value, 6), Separator) : std::string("none");
    };
    std::string text = "Channel " + std::to_string(Channel);
    if (Verdict) text += std::string(": ") + VerdictName(Verdict->Channels[static_cast<std::size_t>(Channel)]);
    text += " · blocks " + std::to_string(channel.Blocks()) + " · missing " + std::to_string(channel.Missing()) +
            " · infinite " + std::to_string(channel.Infinite()) + " · mean " + number(channel.Mean()) + " · std " +
            number(channel.Std()) + " · min " + number(channel.Min()) + " · max " + number(channel.Max()) +
            " · pp " + number(channel.Pp()) + " · stuck " + number(channel.StuckSeconds()) + " s";
    // Against the other channels, in frequency and against a reference.
    std::string extended;
    for (const TStatistic statistic : StatisticsIn<TColumns::Extended>) {
        // The first of these starts a new line and the others follow on it. Counts go through
        // StatisticText, since six significant digits would turn 1234567 into "1.23457e+06".
        const auto value = Stats.Value(statistic, Channel);
        extended += std::string(extended.empty() ? "\n" : " · ") + std::string(StatisticName(statistic)) + " " +
                    (value && IsCount(statistic) ? StatisticText(statistic, value) : number(value));
    }
    text += extended;
    if (!Verdict) return text;
    const auto &broken = Verdict->Broken[static_cast<std::size_t>(Channel)];
    // Asked before the list of broken rules: a channel to which no rule applies has broken none
    // either, and would otherwise read as if it had been judged.
    if (Verdict->Channels[static_cast<std::size_t>(Channel)] == TChannelVerdict::Unchecked) {
        text += "\nNo rule of the limits applies to this channel.";
    } else if (broken.empty()) {
        text += "\nBroke no rule.";
    } else {
        text += "\nBroke:";
        for (const TBrokenRule &rule : broken) {
            const std::string measured = rule.Measured && IsCount(rule.Rule.Statistic)
                                             ? StatisticText(rule.Rule.Statistic, rule.Measured)
                                             : number(rule.Measured);
            text += " " + BrokenText(rule) + " (line " + std::to_string(rule.Rule.Line) + ", measured " + measured +
                    ")";
            // Compared by address, so the last rule is recognised even if an earlier one has the
            // same contents, and no semicolon follows it.
            if (&rule != &broken.back()) text += ";";
        }
    }
    return text;
}

std::optional<double> ParseDuration(const std::string &Text, const std::string &Separator)
{
    const auto seconds = StrToFloat(Text, Separator);
    // Written as !(x > 0) so that NaN, for which the comparison is false, is refused along with 0
    // and negative numbers. The upper limit itself is accepted: 1e9 passes, 2e9 does not.
    if (!seconds || !(*seconds > 0) || !std::isfinite(*seconds) || *seconds > 1e9) return std::nullopt;
    return seconds;
}
