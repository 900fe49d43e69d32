/*
 * Keeps running totals of heap bytes by routing the global new and delete operators through a few
 * helpers. Allocation ends in Count, which raises the total and possibly the peak; deletion ends
 * in Release, which lowers the total. The two atomics are the only shared state, so no lock is
 * taken, and the accessors at the end just read or reset them.
 */
#include "tests/simulator/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <malloc.h>

namespace {

// Constant-initialized, so an allocation made while other static objects are being constructed
// already finds valid counters.
std::atomic<std::size_t> InUseBytes{0};
std::atomic<std::size_t> PeakBytes{0};

void Count(void *Block) noexcept
{
    // The usable size may exceed the size asked for. Uncount asks the same question of the same
    // block, so both sides agree without a size being stored.
    const std::size_t size = malloc_usable_size(Block);
    const std::size_t now = InUseBytes.fetch_add(size) + size;
    std::size_t peak = PeakBytes.load();
    // A failed exchange reloads peak, so the loop ends once this thread has stored its value or
    // another has stored a higher one.
    while (now > peak && !PeakBytes.compare_exchange_weak(peak, now)) {
    }
}

void Uncount(void *Block) noexcept
{
    if (Block != nullptr)
        InUseBytes.fetch_sub(malloc_usable_size(Block));
}

void *Allocate(std::size_t Size, std::size_t Alignment) noexcept
{
    // malloc(0) may return null, which AllocateOrThrow would take for exhausted memory.
    if (Size == 0)
        Size = 1;
    void *block = nullptr;
    if (Alignment <= alignof(std::max_align_t))
        block = std::malloc(Size);
    else if (::posix_memalign(&block, Alignment, Size) != 0)
        block = nullptr;
    if (block != nullptr)
        Count(block);
    return block;
}

void *AllocateOrThrow(std::size_t Size, std::size_t Alignment)
{
    // Each handler call must free memory, throw or end the program; one that merely returns makes
    // this loop go round again.
    while (true) {
        if (void *block = Allocate(Size, Alignment))
            return block;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}

void Release(void *Block) noexcept
{
    // Must come before free, since the size of a freed block can't be asked for.
    Uncount(Block);
    std::free(Block);
}

} // namespace

namespace AllocationCounter {

std::size_t InUse() noexcept { return InUseBytes.load(); }
std::size_t Peak() noexcept { return PeakBytes.load(); }
void ResetPeak() noexcept { PeakBytes.store(InUseBytes.load()); }

} // namespace AllocationCounter

void *operator new(std::size_t Size) { return AllocateOrThrow(Size, alignof(std::max_align_t)); }
void *operator new[](std::size_t Size) { return AllocateOrThrow(Size, alignof(std::max_align_t)); }
void *operator new(std::size_t Size, std::align_val_t Alignment)
{
    return AllocateOrThrow(Size, static_cast<std::size_t>(Alignment));
}
void *operator new[](std::size_t Size, std::align_val_t Alignment)
{
    return AllocateOrThrow(Size, static_cast<std::size_t>(Alignment));
}
// The nothrow forms skip the new handler and report failure as null.
void *operator new(std::size_t Size, const std::nothrow_t &) noexcept
{
    return Allocate(Size, alignof(std::max_align_t));
}
void *operator new[](std::size_t Size, const std::nothrow_t &) noexcept
{
    return Allocate(Size, alignof(std::max_align_t));
}
void *operator new(std::size_t Size, std::align_val_t Alignment, const std::nothrow_t &) noexcept
{
    return Allocate(Size, static_cast<std::size_t>(Alignment));
}
void *operator new[](std::size_t Size, std::align_val_t Alignment, const std::nothrow_t &) noexcept
{
    return Allocate(Size, static_cast<std::size_t>(Alignment));
}

// Every form can ignore size and alignment, because free takes blocks from both malloc and
// posix_memalign.
void operator delete(void *Block) noexcept { Release(Block); }
void operator delete[](void *Block) noexcept { Release(Block); }
void operator delete(void *Block, std::size_t) noexcept { Release(Block); }
void operator delete[](void *Block, std::size_t) noexcept { Release(Block); }
void operator delete(void *Block, std::align_val_t) noexcept { Release(Block); }
void operator delete[](void *Block, std::align_val_t) noexcept { Release(Block); }
void operator delete(void *Block, std::size_t, std::align_val_t) noexcept { Release(Block); }
void operator delete[](void *Block, std::size_t, std::align_val_t) noexcept { Release(Block); }
void operator delete(void *Block, const std::nothrow_t &) noexcept { Release(Block); }
void operator delete[](void *Block, const std::nothrow_t &) noexcept { Release(Block); }
void operator delete(void *Block, std::align_val_t, const std::nothrow_t &) noexcept { Release(Block); }
void operator delete[](void *Block, std::align_val_t, const std::nothrow_t &) noexcept { Release(Block); }
