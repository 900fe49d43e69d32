// A 32-bit top-down DIB section selected into a memory DC of its own: where
// a picture is drawn before it is copied to the screen in one go, and where
// pixels can be read and written directly.
#pragma once

#include <windows.h>

#include <cstdint>

class TOffscreenBitmap {
public:
    TOffscreenBitmap() = default;
    ~TOffscreenBitmap() { Release(); }
    TOffscreenBitmap(const TOffscreenBitmap &) = delete;
    TOffscreenBitmap &operator=(const TOffscreenBitmap &) = delete;

    // At least MinWidth x MinHeight, made compatible with Like; it only
    // grows. False when GDI is out of resources (nothing is kept then).
    bool Ensure(HDC Like, int MinWidth, int MinHeight);
    void Release();

    HDC Dc() const { return dc_; }
    // Pixels as 0x00RRGGBB, row after row of Width().
    std::uint32_t *Bits() const { return bits_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    std::uint32_t *bits_ = nullptr;
    int width_ = 0, height_ = 0;
};
