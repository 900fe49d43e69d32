#include "tests/support/ScratchDirectory.h"

#include <atomic>
#include <string>
#include <system_error>

#if defined(_WIN32)
#  include <process.h>
#else
#  include <unistd.h>
#endif

namespace {

long ProcessId()
{
#if defined(_WIN32)
    return static_cast<long>(::_getpid());
#else
    return static_cast<long>(::getpid());
#endif
}

} // namespace

TScratchDirectory::TScratchDirectory(const std::string &Prefix) : previous_(std::filesystem::current_path())
{
    // The process id keeps test programs running side by side apart, the
    // count the directories of one program; a directory left behind by a
    // crashed run is passed over, never reused.
    static std::atomic<unsigned> made{0};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0;; ++attempt) {
        path_ = base / (Prefix + std::to_string(ProcessId()) + "-" + std::to_string(made++));
        std::error_code error;
        if (std::filesystem::create_directory(path_, error))
            break;
        if (error || attempt >= 1000)
            throw std::filesystem::filesystem_error("cannot make a scratch directory", path_,
                                                    error ? error : std::make_error_code(std::errc::file_exists));
    }
    std::filesystem::current_path(path_);
}

TScratchDirectory::~TScratchDirectory()
{
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}
