// What the controller needs of a window, whatever toolkit shows it: the
// shells implement TMainView and TTrendView, and show what they are told.
#pragma once

#include "display/Canvas.h"
#include "state/ChannelTrace.h"
#include "window/CheckWindow.h"
#include "window/Keys.h"
#include "window/RecordControl.h"
#include "acquisition/RunControl.h"

#include <chrono>
#include <string>

// The timers a view keeps for the controller; each goes off once per arming.
enum class TViewTimer {
    Frame,   // the refresh waits for the screen's next frame
    Health,  // the health line's next update
};

// A trend window as the controller sees it.
class TTrendView {
public:
    // To the front, restored if minimised.
    virtual void Raise() = 0;
    // Redraws from its trace soon (with the grid's refresh).
    virtual void Redraw() = 0;
    // Closes the window at once: it has told the controller with TrendClosed
    // before this returns, since its trace goes then.
    virtual void Close() = 0;

protected:
    ~TTrendView() = default;
};

// A trend window to open: what it shows and how it looks.
struct TTrendOpening {
    int Channel;
    std::string Caption;
    int Width, Height;  // its size at 96 pixels per inch
    int Index;          // how many trend windows are open already
};

// The main window. Window thread, except PostDataReady. The Run box, the
// threshold box and the error caption come from TRunControlView; the save
// dialog and the Record box's state from TRecordView.
class TMainView : public TRunControlView, public TRecordView {
public:
    virtual void SetRunTicked(bool Ticked) = 0;
    virtual bool RecordTicked() = 0;
    // Whether Control takes input now.
    virtual bool ControlEnabled(TFormControl Control) = 0;
    // The keyboard focus to Control as an accelerator gives it: a text
    // box's text selected.
    virtual void FocusControl(TFormControl Control) = 0;

    // Draws the grid onto the screen now; a failure is thrown.
    virtual void PaintGridNow() = 0;
    // The health line; Alarm shows it in AlarmColour.
    virtual void SetHealthText(const std::string &Text, bool Alarm) = 0;

    // Arms Which to go off once after Delay, replacing an earlier arming; on
    // expiry the shell calls TMainController::TimerFired(Which).
    virtual void StartTimer(TViewTimer Which, std::chrono::milliseconds Delay) = 0;
    virtual void CancelTimer(TViewTimer Which) = 0;
    // The refresh rate of the screen the window is on (0 when unknown).
    virtual double ScreenRefreshRate() = 0;

    // Posts the refresh message to the window (called on the library's
    // thread); false when the post failed.
    virtual bool PostDataReady() = 0;

    // A new window beside this one showing Trace as Opening says; the window
    // calls TMainController::TrendClosed(Channel) as it goes.
    virtual TTrendView &OpenTrendWindow(const TTrendOpening &Opening, const TChannelTrace &Trace) = 0;
    // The check window, placed as a trend window is (as if it were the first
    // one open); it calls TMainController::CheckWindow().WindowClosed() as it
    // goes and draws its grid from TMainController::CheckWindow().Cells().
    virtual TCheckView &OpenCheckWindow(const TCheckOpening &Opening) = 0;

protected:
    ~TMainView() = default;
};

// The health line's colour while the stream stalls: no system colour means
// "error", this is the red of the systems' own warnings.
inline constexpr TColor AlarmColour{0xC0, 0x00, 0x00};
