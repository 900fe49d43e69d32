// What the window's "Re&cord" box does, written once for both shells: the
// file it asks for, when a recording begins and ends, the health line's
// part about it, and what a failed recording does. The window shows it
// (TRecordView is the part of the main window's view it needs).
#pragma once

#include "recording/Recorder.h"
#include "acquisition/RunControl.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class TRecordView {
public:
    // The system's save dialog in the working folder, Suggested as the name,
    // CSV and NumPy as the types; nullopt when cancelled.
    virtual std::optional<std::filesystem::path> AskRecordFile(const std::string &Suggested) = 0;
    virtual void SetRecordTicked(bool Ticked) = 0;

protected:
    ~TRecordView() = default;
};

// The recording's part of the health line, and whether it is to be shown in
// the error colour (blocks were dropped).
struct TRecordHealth {
    std::string Text;
    bool Alarm = false;
};

class TRecordControl {
public:
    explicit TRecordControl(TRecordView &View, TRecorderOptions Options = {});
    // Ends a recording in progress as the window's closing does.
    ~TRecordControl();
    TRecordControl(const TRecordControl &) = delete;
    TRecordControl &operator=(const TRecordControl &) = delete;

    // The box was ticked or cleared; Running tells whether Run is ticked.
    // Ticking asks for the file (cancelling clears the box again) and begins
    // at once while running, else with the next run; clearing ends it.
    void RecordClicked(bool Ticked, bool Running);
    // Called from the run control just before the library starts: a
    // recording waiting for the run begins with its first block.
    void RunStarting(const TRunStart &Start);
    // Run was cleared: the recording ends and the box is cleared, so that a
    // further run is recorded only when asked again.
    void RunStopped();
    void WindowClosing();
    // About once a second (with the health line): a recording whose file
    // failed ends and clears the box.
    void Poll();
    // The first failure met since the last call (a recording that could not
    // begin, or ended with its file incomplete), for the window's error box;
    // nullopt when there was none.
    std::optional<std::string> TakeFailure();

    bool Recording() const { return recorder_ != nullptr; }
    // The recording's file while the box is ticked (being recorded, or
    // waiting for Run).
    const std::optional<std::filesystem::path> &File() const { return file_; }
    std::optional<TRecordHealth> Health(const std::string &Separator) const;

private:
    void Begin();
    void End(const std::string &EndedBy);
    void Untick();
    void Fail(const std::string &Message);

    TRecordView &view_;
    TRecorderOptions options_;
    TLibraryFile library_;
    TRunStart run_;  // what the latest run was started with
    std::optional<std::filesystem::path> file_;  // asked for, while the box is ticked
    std::unique_ptr<TRecorder> recorder_;
    std::optional<std::string> failure_;
};

// "zav-20261215-101500.csv" for that local time.
std::string DefaultRecordName(const std::tm &LocalTime);
std::string DefaultRecordName(std::chrono::system_clock::time_point Now);

// "run.csv · 1.2 MB · 0 dropped", numbers with the user's decimal separator.
TRecordHealth RecordHealth(const std::string &FileName, const TRecordCounts &Counts, const std::string &Separator);
