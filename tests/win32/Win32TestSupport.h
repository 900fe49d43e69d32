// A 32-bit DIB section with a memory DC of its own, to draw on and read back
// pixel by pixel.
#pragma once

#include "tests/support/RectText.h"

#include <windows.h>

#include <cstdint>
#include <ostream>
#include <stdexcept>

// Lets GDI code draw through a DC while a test reads and writes the same pixels in memory. The
// constructor selects the bitmap into the DC and keeps the pointer to its bits, which Fill and At
// use directly. The object owns both handles, hence no copying.
class TDibSurface {
public:
    TDibSurface(int Width, int Height) : width_(Width), height_(Height)
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = Width;
        // A negative height makes the rows run top-down, so At finds row Y at Y * width_.
        info.bmiHeader.biHeight = -Height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(nullptr);
        void *bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!dc_ || !bitmap_) throw std::runtime_error("no DIB section");
        previous_ = SelectObject(dc_, bitmap_);
        bits_ = static_cast<std::uint32_t *>(bits);
    }
    ~TDibSurface()
    {
        // A bitmap cannot be deleted properly while selected into a DC, so the previous one goes
        // back first.
        SelectObject(dc_, previous_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    TDibSurface(const TDibSurface &) = delete;
    TDibSurface &operator=(const TDibSurface &) = delete;

    HDC Dc() const { return dc_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    void Fill(COLORREF Colour)
    {
        // GDI may batch drawing calls; flushing keeps a late one from landing over the fill.
        GdiFlush();
        for (int i = 0; i < width_ * height_; ++i) bits_[i] = Pixel(Colour);
    }
    // The pixel as 0x00RRGGBB.
    std::uint32_t At(int X, int Y) const
    {
        GdiFlush();
        return bits_[static_cast<std::size_t>(Y) * width_ + X] & 0xFFFFFF;
    }
    static std::uint32_t Pixel(COLORREF Colour)
    {
        // COLORREF keeps red in the low byte, the DIB blue: RGB(1, 2, 3) is 0x030201 and becomes
        // 0x010203.
        return (static_cast<std::uint32_t>(GetRValue(Colour)) << 16) |
               (static_cast<std::uint32_t>(GetGValue(Colour)) << 8) | GetBValue(Colour);
    }

private:
    int width_, height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    std::uint32_t *bits_ = nullptr;
};
