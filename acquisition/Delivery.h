// Handling of the blocks the acquisition library delivers.
#pragma once

#include "acquisition/BlockTap.h"
#include "zav/Zav.h"

// Receiver of the refresh notification: posts the refresh message to the main
// window.
// Called on the library's thread; must not wait for the window thread.
class TDataReadySink {
public:
    virtual void PostDataReady() = 0;

protected:
    ~TDataReadySink() = default;
};

// The library's delivery routine: folds the block into the channel table and
// asks the window for a refresh.
//
// A block shorter than 128 doubles (a null Data with Size 0 included) is read
// only as far as it goes: the channels it covers are updated, the others keep
// what they hold, and a block without one whole double changes nothing and
// asks for no refresh.
//
// At most one refresh is pending at a time: a delivery that finds a refresh
// queued and not yet started posts nothing, since that refresh will draw its
// values. Deliveries faster than the window can draw therefore cannot grow
// the window's event queue.
void ZAV_CALL DataCallback(const void *Data, uint32_t Size);

// The delivery gate. Deliveries are taken only while a sink is open; closing
// waits until a delivery in progress has finished and makes every later one
// return at once without touching the table or the window. This is what lets
// the window be destroyed safely even if the library delivered once more after
// its stop returned.
void OpenDelivery(TDataReadySink &Sink);
void CloseDelivery();

// Called by the window when it starts serving a posted WM_DATAREADY (at
// once, or at the frame boundary its redraw was paced to): from then on a
// new delivery posts a new notification.
void BeginRefresh();

// Hands every delivered block from now on to Tap, with its index in the run;
// nullptr ends that, waiting until a delivery that still holds the slot's old
// tap has let go of it.
void SetBlockTap(TTapSlot Slot, TBlockTap *Tap);
