/*
 * Converts between doubles or bit patterns and 8-byte little-endian elements by shifting single
 * bytes, so the result does not depend on the machine's byte order or alignment.
 */
#include "tests/support/BlockBytes.h"

#include <bit>
#include <stdexcept>

namespace TestBlocks {

namespace {

constexpr std::size_t ChannelCount = 128;

// The caller sizes Block to at least Index * 8 + 8 bytes; the lowest byte goes first, so 0x0102
// becomes 02 01 and six zeros.
void Put(TBytes &Block, std::size_t Index, std::uint64_t Bits)
{
    for (int k = 0; k < 8; ++k)
        Block[Index * 8 + static_cast<std::size_t>(k)] = static_cast<unsigned char>(Bits >> (8 * k));
}

} // namespace

TBytes BlockOfBits(const std::vector<std::uint64_t> &Bits)
{
    TBytes block(Bits.size() * 8);
    for (std::size_t i = 0; i < Bits.size(); ++i)
        Put(block, i, Bits[i]);
    return block;
}

TBytes BlockOfValues(const std::vector<double> &Values)
{
    TBytes block(Values.size() * 8);
    for (std::size_t i = 0; i < Values.size(); ++i)
        Put(block, i, std::bit_cast<std::uint64_t>(Values[i]));
    return block;
}

TBytes RampBlock(std::size_t Count, double Base, std::size_t Extra)
{
    // The elements overwrite the front, so only the tail keeps 0xEE: Count 2 and Extra 3 give 19
    // bytes.
    TBytes block(Count * 8 + Extra, 0xEE);
    for (std::size_t i = 0; i < Count; ++i)
        Put(block, i, std::bit_cast<std::uint64_t>(Base + static_cast<double>(i)));
    return block;
}

std::vector<std::uint64_t> AllChannels(double Value)
{
    return std::vector<std::uint64_t>(ChannelCount, std::bit_cast<std::uint64_t>(Value));
}

double ElementAt(const unsigned char *Bytes, std::size_t Index)
{
    std::uint64_t bits = 0;
    // Starts at the highest byte, undoing Put.
    for (int k = 7; k >= 0; --k)
        bits = (bits << 8) | Bytes[Index * 8 + static_cast<std::size_t>(k)];
    return std::bit_cast<double>(bits);
}

double ElementAt(const TBytes &Block, std::size_t Index)
{
    if (Index * 8 + 8 > Block.size())
        throw std::out_of_range("element beyond the block");
    return ElementAt(Block.data(), Index);
}

} // namespace TestBlocks
