// Reading a file whole, as the Run box reads "Config.txt".
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

class EFOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EFileTooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole content of an existing file, opened read-only without creating
// it and without keeping others from reading or writing it. Throws
// EFOpenError ("Cannot open file <FileName>") when it cannot be opened, and
// EFileTooLarge when it holds more than MaxSize bytes. A file that shrinks
// while it is read gives only the bytes actually read.
std::string ReadFileText(const std::string &FileName,
                         std::uint64_t MaxSize = std::numeric_limits<std::uint64_t>::max());
