#include "files/WholeFile.h"

#include "files/RecordSink.h"

#include <system_error>

void WriteWholeFile(const std::filesystem::path &File, const std::string &Text)
{
    std::filesystem::path temporary = File;
    temporary += ".tmp";
    try {
        auto sink = OpenFileSink(temporary);
        sink->Append(Text.data(), Text.size());
        sink->Sync();
        sink->Close();
    } catch (const ERecordFileError &) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
    std::error_code error;
    std::filesystem::rename(temporary, File, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw ERecordFileError("Cannot write " + Utf8(File.filename()) + ": " + SystemReason(error));
    }
}

void CompleteWholeFile(const std::filesystem::path &File, const std::string &Text)
{
    try {
        WriteWholeFile(File, Text);
        return;
    } catch (const ERecordFileError &) {
        // No room for a second copy (a full disk, a quota): in place.
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(File, error);
    if (error || size < Text.size())
        throw ERecordFileError("Cannot complete " + Utf8(File.filename()) + ": no room left for it");
    try {
        auto sink = OpenFileSink(File, TSinkMode::Existing);
        // Spaces over the rest, in case the file cannot be shortened.
        const std::string padded = Text + std::string(static_cast<std::size_t>(size) - Text.size(), ' ');
        sink->WriteAt(0, padded.data(), padded.size());
        sink->Truncate(Text.size());
        sink->Sync();
        sink->Close();
    } catch (const ERecordFileError &failure) {
        throw ERecordFileError("Cannot complete " + Utf8(File.filename()) + " (" + failure.what() + ")");
    }
}
