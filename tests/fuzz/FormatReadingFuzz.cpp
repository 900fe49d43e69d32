// The grid's number text against the exact decimal expansion of the double:
// any 8 bytes as a double's bits, with each separator.
#include "tests/numbers/ExactDecimal.h"
#include "numbers/FormatReading.h"
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>
#include <bit>

using namespace FuzzSupport;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    // Up to 8 bytes, little-endian, missing high bytes zero (the runner caps
    // inputs at 8 bytes).
    std::uint64_t bits = 0;
    for (std::size_t k = std::min<std::size_t>(Size, 8); k-- > 0;) bits = (bits << 8) | Data[k];
    const double value = std::bit_cast<double>(bits);
    for (const std::string_view separator : Separators) {
        const std::string got = FormatReading(value, separator);
        const std::string want = ExactDecimal::ReferenceFormatReading(value, separator);
        if (got != want)
            Fail("FormatReading(" + Describe(value) + ", " + Printable(separator) + ") gave " + Printable(got) +
                 ", the exact reference " + Printable(want));
    }
    return 0;
}
