// Classification of doubles, and the one test the program uses for a missing
// (NaN) value.
#pragma once

enum class TFloatClass : unsigned char {
    fcZero,      // positive or negative zero
    fcNormal,    // finite and not zero (a double's subnormals included)
    fcDenormal,  // extended-format denormal; never returned for a double
    fcInfinite,  // either infinity
    fcNaN,       // any NaN, quiet or signalling, either sign
    fcInvalid,   // unsupported extended encoding; never returned for a double
    fcEmpty,     // empty x87 register; never returned for a double
};

// The ordinals are those of the x87 examine table the classes come from.
static_assert(static_cast<int>(TFloatClass::fcZero) == 0 && static_cast<int>(TFloatClass::fcNormal) == 1 &&
              static_cast<int>(TFloatClass::fcDenormal) == 2 && static_cast<int>(TFloatClass::fcInfinite) == 3 &&
              static_cast<int>(TFloatClass::fcNaN) == 4 && static_cast<int>(TFloatClass::fcInvalid) == 5 &&
              static_cast<int>(TFloatClass::fcEmpty) == 6);

// The classification is read off the bit pattern: it touches no floating-point
// unit state and never raises a floating-point exception, even for a
// signalling NaN.
TFloatClass FloatClassOf(double Value) noexcept;
bool IsNaN(double Value) noexcept;
