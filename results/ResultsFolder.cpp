/*
 * Writes a check's report files into a folder it creates when needed, and rethrows a failure to
 * write as EResultsError naming the folder.
 */
#include "results/Results.h"

#include "files/RecordSink.h"
#include "files/UtcTime.h"

#include <system_error>

void KeepCheckInFolder(const std::filesystem::path &Folder, const TCheckReport &Report)
{
    const TCheckIdentity &identity = Report.Run.Identity;
    std::error_code error;
    std::filesystem::create_directories(Folder, error);
    if (error || !std::filesystem::is_directory(Folder, error))
        throw EResultsError(Utf8(Folder) + ": not a folder the results can be kept in (" + error.message() + ")");
    const std::string serial = identity.Serial.empty() ? std::string("noserial") : FileNameSafe(identity.Serial);
    // A check without an id gets a new one here, so that two such checks with the same serial and
    // start still differ in the last part of the name.
    const std::string stem = "check-" + serial + "-" + CompactUtc(Report.Run.Started) + "-" +
                             (identity.Id.empty() ? NewCheckId() : identity.Id).substr(0, 8);
    try {
        WriteReport(Folder / std::filesystem::path(std::u8string(stem.begin(), stem.end())), Report);
    } catch (const std::exception &failure) {
        throw EResultsError(Utf8(Folder) + ": the check was not kept: " + failure.what());
    }
}
