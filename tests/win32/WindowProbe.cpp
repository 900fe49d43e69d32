// Looks at the running program's window from outside, as the system shows it
// to any other program, for the script that drives it under Wine and Xvfb.
//
//   probe wait-window SECONDS   until the main window exists
//   probe state                 key=value lines: run, edit, errors, focus,
//                               and screen rectangles of the controls
//   probe check                 key=value lines of the check window: open,
//                               limits error, buttons enabled, duration,
//                               verdict, serial, part, results, the kept
//                               line, the focus and its screen rectangle
//   probe box                   the error box's title and text, if one is up
//   probe press-ok              presses OK in the error box
//   probe hold FILE SECONDS     keeps FILE open with no sharing, so that no
//                               one else can open it meanwhile
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

constexpr const wchar_t *FormClass = L"ZavTestbedForm";
constexpr const wchar_t *FormCaption = L"Zav Testbed";
constexpr const wchar_t *BoxTitle = L"ZavTestbed";
constexpr int TestCheckId = 101, BreakDetectEditId = 103, ResultPaintId = 104, ErrLabelId = 105;
constexpr const wchar_t *CheckClass = L"ZavTestbedCheck";
constexpr const wchar_t *CheckCaption = L"Check - Zav Testbed";
constexpr int CheckLimitsErrorId = 203, CheckDurationEditId = 205, CheckStartId = 207, CheckStopId = 208,
              CheckSaveReportId = 212, CheckVerdictId = 213, CheckSerialId = 222, CheckPartId = 224,
              CheckResultsId = 228, CheckStatusId = 230;

std::string Utf8(const std::wstring &Text)
{
    if (Text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Control characters written as \r, \n, so that each value stays one line.
std::string Escaped(const std::wstring &Text)
{
    std::string out;
    for (const char c : Utf8(Text)) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

std::wstring TextOf(HWND Window)
{
    wchar_t buffer[4096] = {};
    // WM_GETTEXT reaches into the other process, unlike GetWindowText for a
    // control there.
    SendMessageTimeoutW(Window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000,
                        nullptr);
    return buffer;
}

HWND FindForm()
{
    return FindWindowW(FormClass, FormCaption);
}

struct TControlSearch {
    int Id;
    HWND Found;
};

// A named function, not a lambda: on 32-bit Windows the callback must be
// standard-call, which a lambda's conversion to a function pointer is not.
BOOL CALLBACK MatchControlId(HWND Child, LPARAM Data)
{
    auto *search = reinterpret_cast<TControlSearch *>(Data);
    if (GetDlgCtrlID(Child) != search->Id) return TRUE;
    search->Found = Child;
    return FALSE;
}

HWND Control(HWND Form, int Id)
{
    TControlSearch search{Id, nullptr};
    EnumChildWindows(Form, MatchControlId, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

void PrintRect(const char *Name, HWND Window)
{
    RECT r{};
    GetWindowRect(Window, &r);
    std::printf("%s=%ld %ld %ld %ld\n", Name, r.left, r.top, r.right, r.bottom);
}

HWND FindBox()
{
    // The message box: a dialog of the system's dialog class with our title.
    return FindWindowW(L"#32770", BoxTitle);
}

int WaitWindow(int Seconds)
{
    for (int i = 0; i < Seconds * 10; ++i) {
        if (const HWND form = FindForm(); form && IsWindowVisible(form)) {
            std::puts("ready");
            return 0;
        }
        Sleep(100);
    }
    std::puts("no window");
    return 1;
}

int State()
{
    const HWND form = FindForm();
    if (!form) {
        std::puts("no window");
        return 1;
    }
    const HWND check = Control(form, TestCheckId);
    const HWND edit = Control(form, BreakDetectEditId);
    const HWND errors = Control(form, ErrLabelId);
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &thread);
    const int focus = thread.hwndFocus ? GetDlgCtrlID(thread.hwndFocus) : 0;
    std::printf("run=%d\n", SendMessageW(check, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
    std::printf("edit_enabled=%d\n", IsWindowEnabled(edit) ? 1 : 0);
    std::printf("edit=%s\n", Escaped(TextOf(edit)).c_str());
    std::printf("errors=%s\n", Escaped(TextOf(errors)).c_str());
    std::printf("focus=%s\n", focus == TestCheckId ? "run" : focus == BreakDetectEditId ? "edit" : "other");
    std::printf("caption=%s\n", Escaped(TextOf(form)).c_str());
    PrintRect("form", form);
    PrintRect("check", check);
    PrintRect("edit_rect", edit);
    PrintRect("grid", Control(form, ResultPaintId));
    return 0;
}

int Check()
{
    const HWND window = FindWindowW(CheckClass, CheckCaption);
    std::printf("open=%d\n", window && IsWindowVisible(window) ? 1 : 0);
    if (!window) return 0;
    std::printf("limits_error=%s\n", Escaped(TextOf(Control(window, CheckLimitsErrorId))).c_str());
    std::printf("duration=%s\n", Escaped(TextOf(Control(window, CheckDurationEditId))).c_str());
    std::printf("start_enabled=%d\n", IsWindowEnabled(Control(window, CheckStartId)) ? 1 : 0);
    std::printf("stop_enabled=%d\n", IsWindowEnabled(Control(window, CheckStopId)) ? 1 : 0);
    std::printf("save_enabled=%d\n", IsWindowEnabled(Control(window, CheckSaveReportId)) ? 1 : 0);
    std::printf("verdict=%s\n", Escaped(TextOf(Control(window, CheckVerdictId))).c_str());
    std::printf("serial=%s\n", Escaped(TextOf(Control(window, CheckSerialId))).c_str());
    std::printf("part=%s\n", Escaped(TextOf(Control(window, CheckPartId))).c_str());
    std::printf("results=%s\n", Escaped(TextOf(Control(window, CheckResultsId))).c_str());
    std::printf("status=%s\n", Escaped(TextOf(Control(window, CheckStatusId))).c_str());
    // The focus of the window's thread, as another program sees it.
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    const bool known = GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread);
    const int focus = known && thread.hwndFocus && GetAncestor(thread.hwndFocus, GA_ROOT) == window
                          ? GetDlgCtrlID(thread.hwndFocus)
                          : 0;
    std::printf("focus=%s\n", focus == CheckSerialId ? "serial" : focus ? "other" : "none");
    PrintRect("window", window);
    return 0;
}

int Box()
{
    const HWND box = FindBox();
    if (!box) {
        std::puts("no box");
        return 1;
    }
    std::printf("title=%s\n", Escaped(TextOf(box)).c_str());
    // The message text is the static control with the id 0xFFFF.
    if (const HWND text = GetDlgItem(box, 0xFFFF)) std::printf("text=%s\n", Escaped(TextOf(text)).c_str());
    std::printf("ok=%d\n", GetDlgItem(box, IDOK) ? 1 : 0);
    std::printf("cancel=%d\n", GetDlgItem(box, IDCANCEL) ? 1 : 0);
    return 0;
}

int PressOk()
{
    const HWND box = FindBox();
    if (!box) return 1;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return 0;
}

int Hold(const wchar_t *File, int Seconds)
{
    const HANDLE handle = CreateFileW(File, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        std::puts("cannot open");
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(Seconds) * 1000);
    CloseHandle(handle);
    return 0;
}

} // namespace

int wmain(int Argc, wchar_t **Argv)
{
    // Rectangles in the screen's own pixels, as the program, aware of the
    // resolution, lays its window out; unaware, the system would scale them.
    SetProcessDPIAware();
    const std::wstring command = Argc > 1 ? Argv[1] : L"";
    if (command == L"wait-window" && Argc == 3) return WaitWindow(_wtoi(Argv[2]));
    if (command == L"state") return State();
    if (command == L"check") return Check();
    if (command == L"box") return Box();
    if (command == L"press-ok") return PressOk();
    if (command == L"hold" && Argc == 4) return Hold(Argv[2], _wtoi(Argv[3]));
    std::fputs("usage: probe wait-window SECONDS | state | check | box | press-ok | hold FILE SECONDS\n", stderr);
    return 2;
}
