// The canvas over a GDI device context: an opaque, clipped ExtTextOutW is the
// grid's TextRect, GetTextExtentPoint32W its TextExtent.
#pragma once

#include "display/Canvas.h"
#include "win32/OffscreenBitmap.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TGdiCanvas : public TCanvas {
public:
    TGdiCanvas() = default;
    ~TGdiCanvas() override;
    TGdiCanvas(const TGdiCanvas &) = delete;
    TGdiCanvas &operator=(const TGdiCanvas &) = delete;

    // The device context is set for each paint; the font and the buffers for
    // squeezed texts are kept between paints. GDI failures leave the picture
    // as it is and are not reported.
    void Begin(HDC Dc);
    void End();

    void AssignFont(const TFont &Font) override;
    void SetFontColor(TColor Color) override;
    void SetBrushColor(TColor Color) override;
    TSize TextExtent(std::string_view Text) override;
    void TextRect(const TRect &Rect, int X, int Y, std::string_view Text) override;
    void CondensedTextRect(const TRect &Rect, const TRect &Clip, int X, int Y, int Width,
                           std::string_view Text) override;
    void FillRect(const TRect &Rect) override;
    void SetPenColor(TColor Color) override;
    void Polyline(const TPoint *Points, std::size_t Count) override;

    // The font made from the last description, null before the first.
    HFONT Font() const { return font_; }

private:
    const std::wstring &Wide(std::string_view Text);
    void SelectFont();
    void Fill(const RECT &Rect);

    HDC dc_ = nullptr;
    HGDIOBJ previousFont_ = nullptr;
    std::optional<TFont> described_;
    int fontDpi_ = 0;
    HFONT font_ = nullptr;
    COLORREF brush_ = RGB(255, 255, 255);
    COLORREF text_ = RGB(0, 0, 0);
    COLORREF penColour_ = RGB(0, 0, 0);
    HPEN pen_ = nullptr;  // one pixel wide, in penColour_
    HGDIOBJ previousPen_ = nullptr;
    std::vector<POINT> points_;
    std::wstring wide_;
    TOffscreenBitmap source_, squeezed_;
};

// The face GDI is asked for: the first of Families the system has, else the
// first of them (GDI then picks its nearest match).
std::wstring ChooseFaceName(HDC Dc, const TFont &Font);

// The system colour Index (COLOR_...) as the canvas takes it, and a
// canvas colour as GDI takes it.
TColor SystemColour(int Index);
COLORREF ToColorRef(TColor Color);

// Height in logical units (negative: character height) of Font at Dpi.
int FontHeight(const TFont &Font, int Dpi);
