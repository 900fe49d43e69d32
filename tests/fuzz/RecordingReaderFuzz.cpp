// Reading a recording back: any file is either read row by row or refused
// with one line naming it, and a .npy gives exactly the rows it counts.
#include "tests/fuzz/FuzzSupport.h"
#include "recording/RecordingReader.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

using namespace FuzzSupport;

namespace {

// A folder of this process's own in the system's temporary folder, removed
// when the process ends.
struct TScratch {
    TScratch() { std::filesystem::create_directories(Path); }
    ~TScratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    const std::filesystem::path Path =
        std::filesystem::temp_directory_path() / ("zav-fuzz-reader-" + std::to_string(::getpid()));
};

// The file each input is written to, named by the format the first byte
// picks.
std::filesystem::path FileFor(bool Npy)
{
    static const TScratch scratch;
    return scratch.Path / (Npy ? "run.npy" : "run.csv");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    if (Size == 0) return 0;
    const bool npy = (Data[0] & 1) != 0;
    const std::string bytes(reinterpret_cast<const char *>(Data + 1), Size - 1);
    const std::filesystem::path file = FileFor(npy);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

    try {
        TRecordingReader reader(file);
        TRecordedRow row;
        std::uint64_t rows = 0;
        while (reader.Next(row)) {
            ++rows;
            if (!std::isfinite(row.Seconds)) Fail("row with a time that is not finite from " + Printable(bytes));
        }
        if (npy && rows != reader.Rows()) Fail(".npy read other than the rows it counts: " + Printable(bytes));
        if (!npy && reader.Rows()) Fail(".csv with a row count: " + Printable(bytes));
    } catch (const ERecordFileError &error) {
        const std::string message = error.what();
        if (message.rfind(file.string() + ": ", 0) != 0 || message.find('\n') != std::string::npos)
            Fail("refusal not one line naming the file: " + Printable(message));
    }
    return 0;
}
