// The user's decimal separator, as the number text and the threshold parse
// use it.
#pragma once

#include <string>

// The first character (UTF-8 encoded) of the decimal separator of the user's
// numeric locale (LC_ALL, else LC_NUMERIC, else LANG; on Windows the user's
// regional settings), "." when it cannot be read. Read afresh on each call,
// so a changed setting counts from the next call on; the answer for an
// unchanged locale name is remembered.
std::string DecimalSeparator();
