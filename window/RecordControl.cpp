/*
 * Ties the Record box to the run: a ticked box leaves a chosen path in file_, and a recorder
 * exists only once that path and a run have come together, in whichever order. Begin creates the
 * recorder and hands it to the delivery's Record tap; End takes it off the tap, finishes the file
 * and destroys it. Failures from either are kept in failure_ until TakeFailure collects them,
 * since nothing here shows an error itself.
 */
#include "window/RecordControl.h"

#include "acquisition/Delivery.h"
#include "window/TimestampedName.h"
#include "zav/Zav.h"

#include <charconv>
#include <cstdio>
#include <utility>

TRecordControl::TRecordControl(TRecordView &View, TRecorderOptions Options)
    : view_(View), options_(std::move(Options)),
      library_(LibraryFileOf(reinterpret_cast<const void *>(&Zav_StartAcquisition)))
{
}

TRecordControl::~TRecordControl()
{
    End("window closed");
}

void TRecordControl::RecordClicked(bool Ticked, bool Running)
{
    if (!Ticked) {
        file_.reset();
        End("operator");
        return;
    }
    // A repeated tick keeps the file already chosen instead of asking again.
    if (file_ || recorder_) return;
    file_ = view_.AskRecordFile(DefaultRecordName(std::chrono::system_clock::now()));
    if (!file_) {
        view_.SetRecordTicked(false);
        return;
    }
    if (Running) Begin();
}

void TRecordControl::RunStarting(const TRunStart &Start)
{
    // Kept even when no file waits, because ticking Record in mid-run calls Begin later with these
    // values.
    run_ = Start;
    if (file_ && !recorder_) Begin();
}

void TRecordControl::RunStopped()
{
    End("run stopped");
    if (file_) Untick();
}

void TRecordControl::WindowClosing()
{
    End("window closed");
    file_.reset();
}

void TRecordControl::Poll()
{
    if (!recorder_ || !recorder_->Failure()) return;
    End("");
    Untick();
}

std::optional<TRecordHealth> TRecordControl::Health(const std::string &Separator) const
{
    if (!recorder_) return std::nullopt;
    return RecordHealth(Utf8(recorder_->File().filename()), recorder_->Counts(), Separator);
}

void TRecordControl::Begin()
{
    TRecordingInfo info;
    info.Library = library_;
    info.RateAsked = AcquisitionRate;
    info.ThresholdSent = run_.Threshold;
    info.ConfigText = run_.ConfigText;
    // The save dialog has asked before the file (and so its .json) was
    // overwritten, but not about the .partial a crash left: that one may
    // still be repaired, so it is never removed unasked.
    TRecorderOptions options = options_;
    options.Overwrite = true;
    try {
        std::filesystem::path partial = *file_;
        partial += ".partial";
        std::error_code error;
        // symlink_status does not follow links, so a dangling link counts as present; a status
        // that cannot be read gives a type other than not_found and also refuses the recording.
        if (std::filesystem::symlink_status(partial, error).type() != std::filesystem::file_type::not_found)
            throw ERecordFileExists(Utf8(partial) +
                                    " is left from a recording that did not end: repair it with zavrecord "
                                    "--repair, or remove it, before recording to this name");
        recorder_ = std::make_unique<TRecorder>(*file_, info, options);
    } catch (const std::exception &error) {
        Fail(error.what());
        Untick();
        return;
    }
    // Reached only with a fully constructed recorder; after a failure above, the tap is left
    // alone.
    SetBlockTap(TTapSlot::Record, recorder_.get());
}

void TRecordControl::End(const std::string &EndedBy)
{
    if (!recorder_) return;
    // The tap is cleared first, or it would be left with a pointer to a recorder that is finished
    // and then destroyed.
    SetBlockTap(TTapSlot::Record, nullptr);
    const auto failure = recorder_->Finish(EndedBy);
    const std::string name = Utf8(recorder_->File().filename());
    recorder_.reset();
    if (failure) Fail("The recording to " + name + " ended: " + *failure);
}

std::optional<std::string> TRecordControl::TakeFailure()
{
    return std::exchange(failure_, std::nullopt);
}

void TRecordControl::Fail(const std::string &Message)
{
    // The first one stands: what followed from it says less.
    if (!failure_) failure_ = Message;
}

void TRecordControl::Untick()
{
    file_.reset();
    view_.SetRecordTicked(false);
}

std::string DefaultRecordName(const std::tm &LocalTime)
{
    return TimestampedName("zav", ".csv", LocalTime);
}

std::string DefaultRecordName(std::chrono::system_clock::time_point Now)
{
    return TimestampedName("zav", ".csv", Now);
}

TRecordHealth RecordHealth(const std::string &FileName, const TRecordCounts &Counts, const std::string &Separator)
{
    char buffer[32];
    // to_chars writes a point whatever the locale, so the find below succeeds: 1234567 bytes give
    // "1.2", and with "," as Separator "1,2".
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(Counts.Bytes) / 1e6,
                                   std::chars_format::fixed, 1).ptr;
    std::string size(buffer, end);
    size.replace(size.find('.'), 1, Separator);
    return {FileName + " · " + size + " MB · " + std::to_string(Counts.Dropped) + " dropped", Counts.Dropped > 0};
}
