// Who, what and where a check was about: the device's serial number and
// part, the operator and the station, a free note, and the check's own id.
// Every report and the results store carry them, so that a result can be
// traced to the device it judged.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

struct TCheckIdentity {
    std::string Id;        // unique to this check: a random UUID, e.g. "3f2b...-..."
    std::string Serial;    // the device's serial number; "" when none was given
    std::string Part;      // its part (model) name
    std::string Operator;
    std::string Station;   // the bench: the computer's name unless told otherwise
    std::string Note;
    friend bool operator==(const TCheckIdentity &, const TCheckIdentity &) = default;
};

// A version 4 (random) UUID in its usual lowercase text,
// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".
std::string NewCheckId();
// This computer's name (UTF-8), "" when the system does not say.
std::string ComputerName();

// An identity with a new id and the computer's name as station; the rest
// empty.
TCheckIdentity NewIdentity();

// The line that refuses a check without a serial number when one is
// required; nullopt when the check may start.
std::optional<std::string> MissingSerial(const TCheckIdentity &Identity, bool Required);

// What is wrong with a text of the identity, named Field ("serial"): it
// must be UTF-8 without control characters (a serial with a line break in
// it would split the results' lines), at most IdentityTextLimit bytes.
// nullopt when it is fine.
inline constexpr std::size_t IdentityTextLimit = 1000;
std::optional<std::string> IdentityTextFault(std::string_view Field, std::string_view Text);
// The first fault of Identity's texts, or nullopt.
std::optional<std::string> IdentityFault(const TCheckIdentity &Identity);

// The longest serial a report's file name can hold: with "check-", the
// time, the id's part and ".html" the name stays within the 255 bytes of a
// Linux name and the 255 UTF-16 units of a Windows one.
inline constexpr std::size_t SerialNameLimit = 200;

// The stem of a report's default name: "check" without a serial, else
// "check-SN-20261216-101500-1a2b3c4d" (the local time to the second and the
// first 8 characters of the check's id, so that serials that read the same
// as a file name, or one serial twice within a second, never share a name),
// the serial's characters that a file name cannot hold on Linux or Windows
// (and spaces) written as '_'.
std::string DefaultReportStem(std::string_view Serial, std::chrono::system_clock::time_point Now,
                              std::string_view CheckId);
std::string FileNameSafe(std::string_view Text);
