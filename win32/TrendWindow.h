// A small top-level window with the trend of one channel over the last 30
// seconds, owned by the main window (closed with it); the controller keeps
// its trace. It deletes itself when its window is destroyed.
#pragma once

#include "window/MainController.h"
#include "win32/PaintBox.h"
#include "win32/Window.h"

// Where a window of Width x Height pixels (its frame included) opens as the
// Index-th beside Owner: inside the work area of Owner's screen. The trend
// windows go there, and the check window as the first of them.
TRect PlaceBesideOwner(HWND Owner, int Index, int Width, int Height);

class TTrendWindow : public TWindow, public TTrendView {
public:
    // Opens the window as Opening says beside Owner, inside the work area of
    // Owner's screen, drawn from Trace; it tells Controller as it goes.
    static TTrendWindow &Open(HWND Owner, const TTrendOpening &Opening, const TChannelTrace &Trace,
                              TMainController &Controller, HINSTANCE Instance);

    int Channel() const { return channel_; }
    TPaintBox &Plot() { return plot_; }

    void Raise() override;
    void Redraw() override;
    void Close() override;

private:
    TTrendWindow(int Channel, const TChannelTrace &Trace, TMainController &Controller);
    LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam) override;
    void Destroyed() override;

    int channel_;
    const TChannelTrace &trace_;
    TMainController &controller_;
    TPaintBox plot_;
};
