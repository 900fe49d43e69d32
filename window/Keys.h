// The window's keys, in one table for both shells: a shell translates its
// native key event into a TKeyPress and the controller acts on it.
#pragma once

// The controls a key or the controller acts on.
enum class TFormControl { Run, Threshold, Record, Check };

enum class TKeyAction {
    None,
    ToggleRun,       // the Run box focused and toggled at once
    FocusThreshold,  // the threshold box focused, its text selected
    ToggleRecord,    // the Record box focused and toggled at once
    OpenCheck,       // the check window opened, or raised when it is open
};

// A key as the window got it.
struct TKeyPress {
    char32_t Character = 0;   // the key's character; a letter in either case
    bool Alt = false;
    bool Control = false;     // Ctrl, or the system's other command key
    bool FocusInText = false; // the focus is in a box that takes typed text
};

// An accelerator letter works with Alt anywhere in the window, and alone,
// with or without Shift, while the focus is not in a text box, where it is
// typed text.
struct TKeyBinding {
    char Letter;  // lower case
    TKeyAction Action;
};

inline constexpr TKeyBinding KeyBindings[] = {
    {'r', TKeyAction::ToggleRun},      // "&Run"
    {'b', TKeyAction::FocusThreshold}, // "&Break Detect"
    {'c', TKeyAction::ToggleRecord},   // "Re&cord"
    {'k', TKeyAction::OpenCheck},      // "Chec&k..."
};

// What Press does in the window; None when it is no key of the window's.
TKeyAction KeyAction(const TKeyPress &Press);
