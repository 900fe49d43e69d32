// Reading a finished recording back, one row at a time, from either format.
// The file is streamed: however long it is, a reader holds one line or one
// row of it. Every value comes back with the bits it was written with (a
// .npy keeps NaN payloads; a .csv's empty field is the missing marker).
#pragma once

#include "recording/RecordFormat.h"
#include "files/RecordSink.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

// One row of a recording: the block's index in the run, its time in seconds
// since the recording began, its 128 values (NaN where missing or not
// covered by a short block).
struct TRecordedRow {
    std::uint64_t Block = 0;
    double Seconds = 0;
    double Values[TRecordedBlock::MaxValues];
};

class TRecordingReader {
public:
    // Opens File and checks its header. Throws ERecordFileError with one
    // line naming the file and what is wrong: not a .csv or .npy, a
    // recording still being written or left unfinished (".partial"), a file
    // that cannot be read, a wrong header, a .npy cut short.
    explicit TRecordingReader(const std::filesystem::path &File);

    // The next row; false at the end. Throws ERecordFileError naming the
    // line (.csv) or row (.npy) when it is malformed; the reader is then at
    // its end.
    bool Next(TRecordedRow &Row);

    // Back to the first row.
    void Rewind();

    TRecordFormat Format() const { return format_; }
    // The rows a .npy's header counts; a .csv does not say.
    std::optional<std::uint64_t> Rows() const { return rows_; }
    const std::filesystem::path &File() const { return file_; }

private:
    [[noreturn]] void Fail(const std::string &What) const;
    bool NextCsv(TRecordedRow &Row);
    bool NextNpy(TRecordedRow &Row);
    void ReadNpyHeader();
    void ReadCsvHeader();

    std::filesystem::path file_;
    TRecordFormat format_;
    std::ifstream in_;
    std::streamoff dataStart_ = 0;
    std::optional<std::uint64_t> rows_;
    std::uint64_t read_ = 0;  // rows handed out since the start
    std::string line_;
    bool ended_ = false;
};
