/*
 * Looks for an installed Chromium and runs it on a local page through the shell, with the
 * commands' output discarded, so that callers learn only whether the exit status was 0.
 */
#include "tests/support/HeadlessChromium.h"

#include <cstdlib>

#include <unistd.h>

namespace {

std::string Quoted(const std::string &Text)
{
    // A quote in the text closes the string, adds an escaped quote and opens it again: it's
    // becomes 'it'\''s'.
    std::string out = "'";
    for (const char c : Text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

bool OnPath(const std::string &Program)
{
    return std::system(("command -v " + Quoted(Program) + " >/dev/null 2>&1").c_str()) == 0;
}

std::optional<std::string> HeadlessChromium()
{
    for (const char *browser : {"chromium-headless-shell", "chromium"})
        if (OnPath(browser)) return browser;
    return std::nullopt;
}

// Options goes into the command unquoted for the shell to split into words, so values with spaces
// must arrive quoted.
bool RunChromium(const std::string &Browser, const std::filesystem::path &Page, const std::string &Options,
                 const std::filesystem::path &Profile)
{
    // Chromium will not start as root with its sandbox; anyone else keeps it.
    const std::string command = Browser + (geteuid() == 0 ? " --no-sandbox" : "") +
                                " --headless --disable-gpu --disable-quic --no-first-run"
                                " --disable-background-networking --disable-component-update --disable-sync"
                                " --hide-scrollbars --user-data-dir=" + Quoted(Profile.string()) + " " + Options + " " +
                                Quoted("file://" + Page.string()) + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}
