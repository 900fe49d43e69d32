#include "acquisition/StreamHealth.h"

#include "state/Clock.h"

#include <algorithm>
#include <atomic>
#include <charconv>

namespace {

constexpr std::int64_t Second = 1'000'000'000;

std::atomic<std::uint64_t> Blocks{0};
std::atomic<std::uint64_t> ShortBlocks{0};
std::atomic<std::int64_t> LastBlock{0};
std::atomic<std::int64_t> RunStart{0};
// Bumped by every reset, so that a meter can tell a new run from the old.
std::atomic<std::uint64_t> RunNumber{0};

// Value with Decimals digits after the separator; no grouping.
std::string Fixed(double Value, int Decimals, const std::string &Separator)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed, Decimals);
    std::string text(buffer, result.ptr);
    if (const auto dot = text.find('.'); dot != std::string::npos) text.replace(dot, 1, Separator);
    return text;
}

// Count in groups of three digits, the groups separated by "," (or by "."
// where "," is the decimal separator).
std::string Grouped(std::uint64_t Count, const std::string &Separator)
{
    const std::string digits = std::to_string(Count);
    const char *group = Separator == "," ? "." : ",";
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += group;
        text += digits[i];
    }
    return text;
}

} // namespace

void ResetStreamHealth() noexcept
{
    Blocks.store(0);
    ShortBlocks.store(0);
    const std::int64_t now = ClockNow();
    LastBlock.store(now);
    RunStart.store(now);
    RunNumber.fetch_add(1);
}

std::uint64_t CountDelivery(bool Short) noexcept
{
    LastBlock.store(ClockNow(), std::memory_order_relaxed);
    if (Short) ShortBlocks.fetch_add(1, std::memory_order_relaxed);
    // Last, so that a reader that sees the count sees the time with it.
    return Blocks.fetch_add(1, std::memory_order_release);
}

TStreamHealth TStreamHealthMeter::Sample()
{
    if (run_ != RunNumber.load()) {
        history_.clear();
        run_ = RunNumber.load();
    }
    const std::int64_t now = ClockNow();
    TStreamHealth health;
    health.Blocks = Blocks.load(std::memory_order_acquire);
    health.ShortBlocks = ShortBlocks.load(std::memory_order_relaxed);
    health.AnyBlock = health.Blocks > 0;
    const std::int64_t last = health.AnyBlock ? LastBlock.load(std::memory_order_relaxed) : RunStart.load();
    health.SecondsSinceLast = static_cast<double>(std::max<std::int64_t>(0, now - last)) / Second;
    health.Stalled = now - last > Second;

    if (history_.empty()) history_.push_back({RunStart.load(), 0});
    // The rate is measured against the newest sample at least a second old
    // (in the first second, against the start of the run).
    auto base = history_.begin();
    for (auto it = history_.begin(); it != history_.end(); ++it)
        if (now - it->Time >= Second) base = it;
    if (now > base->Time)
        health.Rate = static_cast<double>(health.Blocks - base->Blocks) * Second / static_cast<double>(now - base->Time);
    history_.erase(history_.begin(), base);
    history_.push_back({now, health.Blocks});
    return health;
}

void TStreamHealthMeter::Reset()
{
    history_.clear();
    run_ = RunNumber.load();
}

std::string StreamHealthText(const TStreamHealth &Health, const std::string &Separator)
{
    const char *dot = " \xC2\xB7 ";  // a middle dot between the figures
    std::string text = Fixed(Health.Rate, 1, Separator) + " blocks/s" + dot + Grouped(Health.Blocks, Separator) +
                       (Health.Blocks == 1 ? " block" : " blocks") + dot;
    if (Health.AnyBlock) {
        const int decimals = Health.SecondsSinceLast < 10 ? 2 : 1;
        text += "last " + Fixed(Health.SecondsSinceLast, decimals, Separator) + " s ago";
    } else {
        text += "no block yet";
    }
    if (Health.ShortBlocks > 0)
        text += dot + Grouped(Health.ShortBlocks, Separator) +
                (Health.ShortBlocks == 1 ? " short block" : " short blocks");
    return text;
}
