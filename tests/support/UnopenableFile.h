// A file that exists but cannot be opened for reading, for the object's
// lifetime: on Windows held open elsewhere without sharing, on POSIX systems
// a socket (which nobody, root included, can open).
#pragma once

#include <cstdio>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <sys/socket.h>
#  include <sys/un.h>
#  include <unistd.h>
#endif

class TUnopenableFile {
public:
    explicit TUnopenableFile(const char *Name)
    {
#if defined(_WIN32)
        handle_ = CreateFileA(Name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
        Ready = handle_ != INVALID_HANDLE_VALUE;
#else
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0) return;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", Name);
        Ready = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
#endif
    }
    ~TUnopenableFile()
    {
#if defined(_WIN32)
        if (Ready) CloseHandle(handle_);
#endif
    }
    TUnopenableFile(const TUnopenableFile &) = delete;
    TUnopenableFile &operator=(const TUnopenableFile &) = delete;

    bool Ready = false;

private:
#if defined(_WIN32)
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#endif
};
