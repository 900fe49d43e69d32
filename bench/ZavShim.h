// The bench's stand-in for the acquisition library: it exports the library's
// four entry points, forwards them to the simulated library (libZav.so beside
// the bench program, loaded privately) and numbers and timestamps every block
// on its way to the program's delivery routine.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace ZavShim {

// Nanoseconds on the steady clock.
std::int64_t NowNs() noexcept;

struct TDeliveryStamps {
    static constexpr std::uint64_t RingSize = std::uint64_t{1} << 20;  // a power of two

    // Delivery time of block n (counted from the first block of the process)
    // at Ring[n % RingSize]. Written before Started counts the block.
    std::vector<std::atomic<std::int64_t>> Ring = std::vector<std::atomic<std::int64_t>>(RingSize);
    // Blocks handed to the program's routine, and blocks it has finished
    // with (folded in and, where due, the refresh posted).
    std::atomic<std::uint64_t> Started{0};
    std::atomic<std::uint64_t> Finished{0};
};

TDeliveryStamps &DeliveryStamps();

// CPU time so far of the thread that delivered the latest block, in
// nanoseconds; -1 before the first block of a start of acquisition.
std::int64_t DeliveryThreadCpuNs() noexcept;

// Loads the simulated library now rather than at the first call; false, with
// a message on stderr, if it cannot be loaded.
bool LoadLibrary();

// Where the blocks of the next start of acquisition come from: the simulated
// library, or ready-made blocks (the simulated library's default signals)
// handed over back to back from a thread of the shim's own, none dropped: a
// library whose own work costs next to nothing, so that flat out the
// program alone sets the pace.
enum class TSource { Simulated, ReadyMade };
void UseSource(TSource Source);

} // namespace ZavShim
