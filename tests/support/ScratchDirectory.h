// An empty directory of its own, made the current directory for the object's
// lifetime (the program looks for "Config.txt" there) and removed with
// everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>

class TScratchDirectory {
public:
    // A fresh directory named Prefix and a unique ending, in the system's
    // temporary directory. Throws std::filesystem::filesystem_error when it
    // cannot be made or entered.
    explicit TScratchDirectory(const std::string &Prefix);
    ~TScratchDirectory();
    TScratchDirectory(const TScratchDirectory &) = delete;
    TScratchDirectory &operator=(const TScratchDirectory &) = delete;

    const std::filesystem::path &Path() const { return path_; }

private:
    std::filesystem::path previous_, path_;
};
