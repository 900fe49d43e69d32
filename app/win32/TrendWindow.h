// A small top-level window with the trend of one channel over the last 30
// seconds, owned by the main window (closed with it). While it is open the
// channel's deliveries are recorded. It deletes itself when its window is
// destroyed.
#pragma once

#include "ChannelTrace.h"
#include "PaintBox.h"
#include "TrendPlot.h"

#include <windows.h>

#include <functional>

class TTrendWindow {
public:
    // Opens the window for Channel beside Owner, as the Index-th trend
    // window open; Closed is called as it goes.
    static TTrendWindow *Open(HWND Owner, int Channel, int Index, HINSTANCE Instance,
                              std::function<void(TTrendWindow *)> Closed);

    int Channel() const { return channel_; }
    HWND Handle() const { return handle_; }
    // Redraws with the grid's refresh.
    void Refresh();

private:
    TTrendWindow(int Channel, std::function<void(TTrendWindow *)> Closed);
    ~TTrendWindow();
    static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);

    int channel_;
    std::function<void(TTrendWindow *)> closed_;
    HWND handle_ = nullptr;
    TChannelTrace trace_;
    TPaintBox plot_;
};

// "Channel 17 - Zav Testbed".
std::wstring TrendWindowTitle(int Channel);
