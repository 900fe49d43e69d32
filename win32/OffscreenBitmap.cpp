/*
 * Keeps one memory DC with a bitmap selected into it and replaces the pair only when a larger size
 * is asked for; Release leaves every field null or zero.
 */
#include "win32/OffscreenBitmap.h"

#include <algorithm>

bool TOffscreenBitmap::Ensure(HDC Like, int MinWidth, int MinHeight)
{
    if (dc_ && width_ >= MinWidth && height_ >= MinHeight) return true;
    // Each side keeps its larger value: 200 x 50 asked for 100 x 80 becomes 200 x 80. Worked out
    // before Release, which zeroes both fields.
    const int width = std::max(MinWidth, width_);
    const int height = std::max(MinHeight, height_);
    Release();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    dc_ = CreateCompatibleDC(Like);
    bitmap_ = dc_ ? CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (!bitmap_) {
        Release();
        return false;
    }
    previous_ = SelectObject(dc_, bitmap_);
    bits_ = static_cast<std::uint32_t *>(bits);
    width_ = width;
    height_ = height;
    return true;
}

void TOffscreenBitmap::Release()
{
    // GDI does not delete a bitmap that is still selected into a DC.
    if (dc_ && previous_) SelectObject(dc_, previous_);
    if (bitmap_) DeleteObject(bitmap_);
    if (dc_) DeleteDC(dc_);
    dc_ = nullptr;
    bitmap_ = nullptr;
    previous_ = nullptr;
    bits_ = nullptr;
    width_ = height_ = 0;
}
