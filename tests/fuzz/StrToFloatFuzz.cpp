// The threshold conversion against exact decimal arithmetic: for any text and
// each separator, the same verdict (number or not) and the same bits.
#include "tests/numbers/ExactDecimal.h"
#include "tests/fuzz/FuzzSupport.h"
#include "numbers/StrToFloat.h"

#include <bit>
#include <cmath>

using namespace FuzzSupport;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const auto copy = ExactCopy(Data, Size);
    const std::string_view text(reinterpret_cast<const char *>(copy.get()), Size);
    for (const std::string_view separator : Separators) {
        const std::optional<double> got = StrToFloat(text, separator);
        const std::optional<double> want = ExactDecimal::ReferenceStrToFloat(text, separator);
        const bool same = got.has_value() == want.has_value() &&
                          (!got || std::bit_cast<std::uint64_t>(*got) == std::bit_cast<std::uint64_t>(*want));
        if (!same)
            Fail("StrToFloat(" + Printable(text) + ", " + Printable(separator) + ") gave " + Describe(got) +
                 ", the exact reference " + Describe(want));
        if (got && !std::isfinite(*got))
            Fail("StrToFloat(" + Printable(text) + ") gave a value that is not finite");
    }
    return 0;
}
