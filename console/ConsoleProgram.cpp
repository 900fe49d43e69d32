/*
 * Lets a console program finish its work whatever happens around it, with one set of functions for
 * Windows and one for POSIX systems. A signal or console event sets Stop, which the program polls
 * through StopRequested(). WorkDone() sets Done, which HandleConsoleEvent waits for when a Windows
 * console closes. Progress lines give up for good at their first failed write.
 */
#include "console/ConsoleProgram.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#  include <windows.h>
// After windows.h, which it needs.
#  include <shellapi.h>
#else
#  include <cerrno>
#  include <csignal>
#  include <fcntl.h>
#  include <unistd.h>
#endif

namespace {

// Written by a signal handler or by the thread Windows runs console handlers on, and read by the
// working thread, hence atomic. Nothing sets it back to false.
std::atomic<bool> Stop{false};

std::mutex DoneMutex;
std::condition_variable DoneChanged;
bool Done = false;

} // namespace

bool StopRequested() { return Stop.load(); }

void WorkDone()
{
    {
        std::lock_guard lock(DoneMutex);
        // Set under the mutex, so that a waiter cannot find it false and then sleep through the
        // notification.
        Done = true;
    }
    DoneChanged.notify_all();
}

std::filesystem::path PathOfUtf8(const std::string &Text)
{
    return std::filesystem::path(std::u8string(Text.begin(), Text.end()));
}

#if defined(_WIN32)

void OpenStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (_get_osfhandle(fd) != -1) continue;
        const int null = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (null < 0) std::_Exit(4);
        if (null != fd) {
            _dup2(null, fd);
            _close(null);
        }
    }
}

std::vector<std::string> ConsoleArguments(int Count, char **Values)
{
    int count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(Values, Values + Count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        // Passing -1 counts the terminating null: "abc" gives 4, and the resize below cuts the
        // text back to 3. A failed conversion gives 0 and leaves an empty argument, so later ones
        // keep their positions.
        const int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(length > 0 ? static_cast<std::size_t>(length) : 1, '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), length, nullptr, nullptr);
        text.resize(text.size() - 1);
        arguments.push_back(std::move(text));
    }
    LocalFree(wide);
    return arguments;
}

int HandleConsoleEvent(unsigned long Event, unsigned MaxWaitMilliseconds)
{
    switch (Event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        Stop.store(true);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
        // Windows ends the process once this returns: the files are
        // completed first, for as long as Windows allows.
        Stop.store(true);
        std::unique_lock lock(DoneMutex);
        // The predicate is tested before sleeping, so work already done returns at once. The
        // working thread runs on meanwhile, since Windows calls the handler on a thread of its
        // own.
        DoneChanged.wait_for(lock, std::chrono::milliseconds(MaxWaitMilliseconds), [] { return Done; });
        return TRUE;
    }
    default:
        return FALSE;
    }
}

namespace {
BOOL WINAPI OnConsoleControl(DWORD Event) { return HandleConsoleEvent(Event); }
} // namespace

void CatchStopRequests()
{
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    // Progress lines and names are UTF-8.
    SetConsoleOutputCP(CP_UTF8);
}

#else

void OpenStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor: fd itself, as those below it are open.
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // Without even the null device nothing can be written safely.
        if (null < 0) std::_Exit(4);
        // When open returned fd itself, closing it would undo the repair.
        if (null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

std::vector<std::string> ConsoleArguments(int Count, char **Values)
{
    return std::vector<std::string>(Values, Values + Count);
}

namespace {
extern "C" void OnStopSignal(int) { Stop.store(true); }
} // namespace

void CatchStopRequests()
{
    // The empty braces zero sa_flags: without SA_RESTART, a blocking call that a signal interrupts
    // can fail with EINTR instead of resuming.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    action.sa_handler = SIG_IGN;
    for (const int signal : {SIGPIPE, SIGXFSZ}) sigaction(signal, &action, nullptr);
}

#endif

TProgressLine::TProgressLine(std::FILE *Stream) : stream_(Stream)
{
#if defined(_WIN32)
    terminal_ = _isatty(_fileno(Stream)) != 0;
#else
    terminal_ = isatty(fileno(Stream)) != 0;
#endif
}

void TProgressLine::Show(const std::string &Line)
{
    if (lost_) return;
    int result;
    if (terminal_) {
        // Rewritten in place, padded over a longer previous line.
        const int padding = static_cast<int>(shown_ > Line.size() ? shown_ - Line.size() : 0);
        // Lengths are in bytes: after a line of 10, one of 7 gets 3 spaces.
        result = std::fprintf(stream_, "\r%s%*s", Line.c_str(), padding, "");
        shown_ = Line.size();
    } else {
        result = std::fprintf(stream_, "%s\n", Line.c_str());
    }
    // Buffered text may fail only when flushed, so both results count. The stream's error flag is
    // cleared because others may still use the stream.
    if (result < 0 || std::fflush(stream_) != 0) {
        lost_ = true;
        std::clearerr(stream_);
    }
}

void TProgressLine::End()
{
    // shown_ is 0 off a terminal and after an earlier End, so a second call adds no newline.
    if (terminal_ && shown_ && !lost_) std::fputc('\n', stream_);
    shown_ = 0;
}
