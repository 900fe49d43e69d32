#include "acquisition/Delivery.h"

#include "state/ChannelTable.h"
#include "state/Clock.h"
#include "acquisition/StreamHealth.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace {

std::atomic<TDataReadySink *> Sink{nullptr};
std::atomic<int> DeliveriesInProgress{0};
std::atomic<bool> RefreshPending{false};
// The taps attached, if any, and the deliveries that are handing a block to
// them (so that detaching one can wait for them).
constexpr std::size_t SlotCount = 2;
std::atomic<TBlockTap *> Taps[SlotCount]{};
std::atomic<int> TapUsers{0};

// Counts a delivery in progress for the lifetime of the object and tells
// whether the gate is open.
class TDeliveryTicket {
public:
    TDeliveryTicket() noexcept
    {
        DeliveriesInProgress.fetch_add(1);
        sink_ = Sink.load();
    }
    ~TDeliveryTicket() { DeliveriesInProgress.fetch_sub(1); }
    TDeliveryTicket(const TDeliveryTicket &) = delete;
    TDeliveryTicket &operator=(const TDeliveryTicket &) = delete;

    TDataReadySink *sink() const noexcept { return sink_; }

private:
    TDataReadySink *sink_;
};

// The block as doubles. On a little-endian host that is one plain copy; the
// byte-by-byte assembly keeps it right anywhere else.
void CopyLittleEndianDoubles(const unsigned char *Bytes, std::size_t Count, double *Values) noexcept
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(Values, Bytes, Count * sizeof(double));
    } else {
        for (std::size_t i = 0; i < Count; ++i) {
            std::uint64_t bits = 0;
            for (int k = 7; k >= 0; --k)
                bits = (bits << 8) | Bytes[i * sizeof(double) + static_cast<std::size_t>(k)];
            Values[i] = std::bit_cast<double>(bits);
        }
    }
}

bool AnyTap() noexcept
{
    for (const auto &tap : Taps)
        if (tap.load(std::memory_order_relaxed)) return true;
    return false;
}

void OfferToTaps(std::uint64_t Index, const double *Values, std::size_t Count) noexcept
{
    TapUsers.fetch_add(1);
    const std::int64_t stamp = ClockNow();
    for (auto &slot : Taps)
        if (TBlockTap *tap = slot.load()) tap->Offer(Index, stamp, Values, Count);
    TapUsers.fetch_sub(1);
}

} // namespace

void ZAV_CALL DataCallback(const void *Data, uint32_t Size)
{
    TDeliveryTicket ticket;
    if (ticket.sink() == nullptr)
        return;

    // Only the first ChannelCount elements are ever used, so only they are
    // copied; whatever follows them in the block is ignored.
    const std::size_t count = Data ? std::min<std::size_t>(Size / sizeof(double), ChannelCount) : 0;
    const std::uint64_t index = CountDelivery(count < ChannelCount);
    double copy[ChannelCount];
    if (count > 0) CopyLittleEndianDoubles(static_cast<const unsigned char *>(Data), count, copy);
    // A block without one whole double is still a delivery, and is handed
    // on as such.
    if (AnyTap()) [[unlikely]]
        OfferToTaps(index, copy, count);
    if (count == 0)
        return;

    for (std::size_t i = 0; i < count; ++i)
        UpdateChannel(Channels[i], copy[i]);

    // While deliveries outpace the window a refresh is nearly always pending;
    // looking first spares the write to a flag the window thread also writes.
    if (!RefreshPending.load() && !RefreshPending.exchange(true))
        ticket.sink()->PostDataReady();
}

void OpenDelivery(TDataReadySink &NewSink)
{
    RefreshPending.store(false);
    Sink.store(&NewSink);
}

void CloseDelivery()
{
    Sink.store(nullptr);
    // A delivery that got the sink before it closed only posts and returns,
    // so a short poll is all the waiting closing needs. std::atomic::wait is
    // not used: libstdc++ 12 without futexes (MinGW-w64) can miss its wake-up
    // and sleep for ever, which here would hang the window's shutdown.
    while (DeliveriesInProgress.load() != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

void BeginRefresh()
{
    RefreshPending.store(false);
}

void SetBlockTap(TTapSlot Slot, TBlockTap *Tap)
{
    Taps[static_cast<std::size_t>(Slot)].store(Tap);
    if (Tap) return;
    while (TapUsers.load() != 0)
        std::this_thread::yield();
}
