// A page the bench writes, rendered by a real browser: headless Chromium
// (Debian's chromium, or chromium-headless-shell) on the test's own profile,
// with none of its network services. Linux only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The browser's command on PATH, or nullopt when neither is installed.
std::optional<std::string> HeadlessChromium();
// Whether Program is on PATH.
bool OnPath(const std::string &Program);

// Runs the browser on the file Page with Options (e.g. "--window-size=800,1400
// --screenshot='x.png'"), its profile in Profile; true when it exited 0.
bool RunChromium(const std::string &Browser, const std::filesystem::path &Page, const std::string &Options,
                 const std::filesystem::path &Profile);
