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

// Loads the simulated library now rather than at the first call; false, with
// a message on stderr, if it cannot be loaded.
bool LoadLibrary();

} // namespace ZavShim
