// Blocks as the acquisition library delivers them: little-endian IEEE-754
// doubles, element i for channel i. Built here for tests that feed the
// delivery routine, and read back for tests that watch the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TestBlocks {

using TBytes = std::vector<unsigned char>;

// One element per bit pattern, written as the library writes it.
TBytes BlockOfBits(const std::vector<std::uint64_t> &Bits);

// One element per value.
TBytes BlockOfValues(const std::vector<double> &Values);

// Count elements Base, Base + 1, Base + 2, ..., followed by Extra bytes 0xEE
// that make no whole element.
TBytes RampBlock(std::size_t Count, double Base, std::size_t Extra = 0);

// The bit pattern of Value for each of the 128 channels.
std::vector<std::uint64_t> AllChannels(double Value);

// Element Index of a block (read byte by byte: Bytes need not be aligned).
double ElementAt(const unsigned char *Bytes, std::size_t Index);
double ElementAt(const TBytes &Block, std::size_t Index);  // checked against the block's size

} // namespace TestBlocks
