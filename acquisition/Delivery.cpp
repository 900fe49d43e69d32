#include "Delivery.h"

#include "../state/ChannelTable.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <thread>

namespace {

std::atomic<TDataReadySink *> Sink{nullptr};
std::atomic<int> DeliveriesInProgress{0};
std::atomic<bool> RefreshPending{false};

// Counts a delivery in progress for the lifetime of the object and tells
// whether the gate is open.
class TDeliveryTicket {
public:
    TDeliveryTicket() noexcept
    {
        DeliveriesInProgress.fetch_add(1);
        sink_ = Sink.load();
    }
    ~TDeliveryTicket()
    {
        if (DeliveriesInProgress.fetch_sub(1) == 1)
            DeliveriesInProgress.notify_all();
    }
    TDeliveryTicket(const TDeliveryTicket &) = delete;
    TDeliveryTicket &operator=(const TDeliveryTicket &) = delete;

    TDataReadySink *sink() const noexcept { return sink_; }

private:
    TDataReadySink *sink_;
};

double LittleEndianDouble(const unsigned char *Bytes) noexcept
{
    // Assembled byte by byte so that it reads right on any host; compilers
    // turn this into one load on a little-endian machine.
    std::uint64_t bits = 0;
    for (int k = 7; k >= 0; --k)
        bits = (bits << 8) | Bytes[k];
    return std::bit_cast<double>(bits);
}

} // namespace

void ZAV_CALL DataCallback(const void *Data, uint32_t Size)
{
    TDeliveryTicket ticket;
    if (ticket.sink() == nullptr || Data == nullptr)
        return;

    // Only the first ChannelCount elements are ever used, so only they are
    // copied; whatever follows them in the block is ignored.
    const std::size_t count = std::min<std::size_t>(Size / sizeof(double), ChannelCount);
    if (count == 0)
        return;
    double copy[ChannelCount];
    const auto *bytes = static_cast<const unsigned char *>(Data);
    for (std::size_t i = 0; i < count; ++i)
        copy[i] = LittleEndianDouble(bytes + i * sizeof(double));

    for (std::size_t i = 0; i < count; ++i)
        UpdateChannel(Channels[i], copy[i]);

    if (!RefreshPending.exchange(true))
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
    for (int busy = DeliveriesInProgress.load(); busy != 0; busy = DeliveriesInProgress.load())
        DeliveriesInProgress.wait(busy);
}

void BeginRefresh()
{
    RefreshPending.store(false);
}
