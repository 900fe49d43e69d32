#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <unistd.h>

// Handles events until Done() holds or TimeoutMs pass; tells which.
inline bool ProcessEventsUntil(const std::function<bool()> &Done, int TimeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!Done()) {
        if (timer.elapsed() > TimeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// An empty directory of the test's own, made the current directory for the
// object's lifetime (the program looks for "Config.txt" there).
class TScratchDirectory {
public:
    explicit TScratchDirectory(const std::string &Prefix)
        : previous_(std::filesystem::current_path()),
          path_(std::filesystem::temp_directory_path() /
                (Prefix + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        std::filesystem::current_path(path_);
    }
    ~TScratchDirectory()
    {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TScratchDirectory(const TScratchDirectory &) = delete;
    TScratchDirectory &operator=(const TScratchDirectory &) = delete;

    const std::filesystem::path &Path() const { return path_; }

private:
    std::filesystem::path previous_, path_;
};
