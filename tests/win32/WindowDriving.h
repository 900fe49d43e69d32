// Driving the program's windows from a test as the operator would: the
// message loop's step for what is queued, a control's text and place, and
// the answer to the next file dialog.
#pragma once

#include "display/Canvas.h"
#include "win32/MainUnit.h"

#include <dlgs.h>
#include <windows.h>

#include <string>
#include <string_view>

inline std::wstring TextOf(HWND Window)
{
    wchar_t buffer[1024] = {};
    GetWindowTextW(Window, buffer, 1024);
    return buffer;
}

// Rectangle of Window in its parent's client coordinates.
inline TRect PlaceOf(HWND Window)
{
    RECT r{};
    GetWindowRect(Window, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(Window), reinterpret_cast<POINT *>(&r), 2);
    return {r.left, r.top, r.right, r.bottom};
}

// Handles what is queued for this thread, as the message loop would.
inline void Pump()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) HandleLoopMessage(message);
}

// What the next file dialog (save or open) of this thread showed: the name
// it suggested; File is then chosen, or the dialog cancelled when it is
// empty.
struct TSaveDialogAnswer {
    std::wstring File;
    bool Shown = false;
    std::wstring Name{};
};
inline TSaveDialogAnswer *PendingAnswer = nullptr;

inline BOOL CALLBACK FindDialog(HWND Window, LPARAM Found)
{
    wchar_t name[16] = {};
    GetClassNameW(Window, name, 16);
    if (std::wstring_view(name) != L"#32770" || !IsWindowVisible(Window)) return TRUE;
    *reinterpret_cast<HWND *>(Found) = Window;
    return FALSE;
}

// From inside the dialog's own loop: a thread timer is served by any loop.
inline void CALLBACK AnswerDialog(HWND, UINT, UINT_PTR Timer, DWORD)
{
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&dialog));
    if (!dialog || !PendingAnswer) return;
    KillTimer(nullptr, Timer);
    TSaveDialogAnswer &answer = *PendingAnswer;
    PendingAnswer = nullptr;
    answer.Shown = true;
    wchar_t name[MAX_PATH] = {};
    GetDlgItemTextW(dialog, cmb13, name, MAX_PATH);
    answer.Name = name;
    if (!answer.File.empty()) SetDlgItemTextW(dialog, cmb13, answer.File.c_str());
    PostMessageW(dialog, WM_COMMAND, answer.File.empty() ? IDCANCEL : IDOK, 0);
}

inline void AnswerSaveDialog(TSaveDialogAnswer &Answer)
{
    PendingAnswer = &Answer;
    SetTimer(nullptr, 0, 50, AnswerDialog);
}
