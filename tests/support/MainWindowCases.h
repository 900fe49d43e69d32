// What both main-window suites check the window against, whichever toolkit
// shows it: the form's rectangles at design size, where to click, and what
// each key does (also checked against the controller's fake view).
#pragma once

#include "display/Canvas.h"

#include <ostream>

// A control's rectangle in its parent's client area at 96 dots per inch
// (left, top, right, bottom): the form resource's left, top, width and
// height. The client area is 560 x 680.
struct TDesignPlace {
    const char *Name;
    TRect Rect;
};

inline constexpr TDesignPlace DesignPlaces[] = {
    {"Panel1", {0, 0, 560, 56}},
    {"ResultPaint", {0, 56, 560, 600}},
    {"ErrLabel", {0, 600, 560, 680}},
    {"Label1", {8, 8, 129, 24}},
    {"TestCheck", {136, 8, 560, 29}},
    {"BreakDetectEdit", {8, 24, 129, 45}},
    // Beyond the form: at the right end of the band under the Run box.
    {"RecordCheck", {488, 32, 552, 50}},
};

// In the grid at design size: channel 17's number cell is (0, 288, 29, 305),
// its latest value the cell to the right.
inline constexpr TPoint Channel17Number{10, 295};
inline constexpr TPoint Channel17Value{40, 295};

// A key pressed while the focus is on the Run box or in the threshold box,
// and what it does.
struct TKeyCase {
    const char *Name;
    char Key;  // lower case; Shift makes it upper case
    bool Alt, Shift;
    bool FocusInEdit, Running;
    bool Toggles;            // Run changes state at once
    bool FocusInEditAfter;   // else on the Run box, or the Record box
    bool AsksRecord = false; // the Record box takes the focus and asks for a file
    friend void PrintTo(const TKeyCase &Case, std::ostream *Out) { *Out << Case.Name; }
};

inline constexpr bool Alt = true, Shift = true, InEdit = true, Running = true, Toggles = true, ToEdit = true,
                      Asks = true;

inline constexpr TKeyCase KeyCases[] = {
    {"Alt+R on the box", 'r', Alt, false, false, false, Toggles, false},
    {"Alt+Shift+R", 'r', Alt, Shift, false, false, Toggles, false},
    {"Alt+R in the edit box", 'r', Alt, false, InEdit, false, Toggles, false},
    {"Alt+Shift+R in the edit box", 'r', Alt, Shift, InEdit, false, Toggles, false},
    {"R alone on the box", 'r', false, false, false, false, Toggles, false},
    {"Shift+R on the box", 'r', false, Shift, false, false, Toggles, false},
    {"R in the edit box is text", 'r', false, false, InEdit, false, false, ToEdit},
    {"Alt+R while running", 'r', Alt, false, false, Running, Toggles, false},
    {"Alt+B", 'b', Alt, false, false, false, false, ToEdit},
    {"Alt+Shift+B", 'b', Alt, Shift, false, false, false, ToEdit},
    {"B alone on the box", 'b', false, false, false, false, false, ToEdit},
    {"Shift+B on the box", 'b', false, Shift, false, false, false, ToEdit},
    {"Alt+B while running: the box is disabled", 'b', Alt, false, false, Running, false, false},
    {"Alt+C", 'c', Alt, false, false, false, false, false, Asks},
    {"Alt+Shift+C in the edit box", 'c', Alt, Shift, InEdit, false, false, false, Asks},
    {"C alone on the box", 'c', false, false, false, false, false, false, Asks},
    {"C in the edit box is text", 'c', false, false, InEdit, false, false, ToEdit},
    {"Alt+C while running", 'c', Alt, false, false, Running, false, false, Asks},
    {"another letter", 'x', Alt, false, false, false, false, false},
};
