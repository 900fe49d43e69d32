/*
 * Draws text, filled rectangles and lines on a GDI device context lent for one paint. Begin takes
 * the context, End puts back the font and pen it came with, and drawing calls outside that pair do
 * nothing. Colours may be set at any time and Begin applies them, while AssignFont needs a context
 * and keeps its font for later paints. Texts pass through one shared wide buffer, squeezed ones
 * also through two offscreen bitmaps.
 */
#include "win32/GdiCanvas.h"

#include "win32/Dpi.h"
#include "win32/WideText.h"

#include <algorithm>
#include <climits>

COLORREF ToColorRef(TColor Color)
{
    return RGB(Color.Red, Color.Green, Color.Blue);
}

namespace {

RECT ToRECT(const TRect &Rect)
{
    return RECT{Rect.Left, Rect.Top, Rect.Right, Rect.Bottom};
}

int CALLBACK NoteFaceFound(const LOGFONTW *, const TEXTMETRICW *, DWORD, LPARAM Found)
{
    *reinterpret_cast<bool *>(Found) = true;
    // Zero stops the enumeration: one match is enough.
    return 0;
}

bool FaceExists(HDC Dc, const std::wstring &Face)
{
    // LF_FACESIZE counts the closing null, so a longer name could not be stored whole. An empty
    // name would match every face.
    if (Face.empty() || Face.size() >= LF_FACESIZE) return false;
    LOGFONTW query{};
    query.lfCharSet = DEFAULT_CHARSET;
    Face.copy(query.lfFaceName, Face.size());
    bool found = false;
    EnumFontFamiliesExW(Dc, &query, NoteFaceFound, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

// DIB pixels are 0x00RRGGBB, COLORREFs 0x00BBGGRR.
std::uint32_t Blend(COLORREF Back, COLORREF Fore, unsigned Coverage /* 0..255 */)
{
    // Adding 127 rounds to the nearest value: from 255 towards 0 at coverage 128 gives (255 * 127
    // + 127) / 255 = 127. Coverage 0 gives exactly the back colour, 255 exactly the fore colour.
    const auto mix = [Coverage](unsigned b, unsigned f) {
        return (b * (255 - Coverage) + f * Coverage + 127) / 255;
    };
    const unsigned r = mix(GetRValue(Back), GetRValue(Fore));
    const unsigned g = mix(GetGValue(Back), GetGValue(Fore));
    const unsigned b = mix(GetBValue(Back), GetBValue(Fore));
    return (r << 16) | (g << 8) | b;
}

} // namespace

TColor SystemColour(int Index)
{
    const COLORREF colour = GetSysColor(Index);
    return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
}

int FontHeight(const TFont &Font, int Dpi)
{
    // A point is 1/72 inch and MulDiv rounds: 8 points at 96 dpi are 10.67, so -11; at 144 dpi
    // they are -16.
    return -MulDiv(Font.PointSize, Dpi, 72);
}

std::wstring ChooseFaceName(HDC Dc, const TFont &Font)
{
    for (const auto &family : Font.Families) {
        const std::wstring face = Widen(family);
        if (FaceExists(Dc, face)) return face;
    }
    return Font.Families.empty() ? std::wstring() : Widen(Font.Families.front());
}

TGdiCanvas::~TGdiCanvas()
{
    // Font and pen must leave the context first: GDI does not delete an object properly while it
    // is selected.
    End();
        if (font_) DeleteObject(font_);
    if (pen_) DeleteObject(pen_);
}

void TGdiCanvas::Begin(HDC Dc)
{
    // Restores a context still held from an earlier Begin before taking the new one.
    End();
    dc_ = Dc;
    if (!dc_) return;
    SetBkMode(dc_, OPAQUE);
    SetTextAlign(dc_, TA_LEFT | TA_TOP | TA_NOUPDATECP);
    SetTextColor(dc_, text_);
    SetBkColor(dc_, brush_);
    SelectFont();
}

void TGdiCanvas::End()
{
    // The objects go back, but the context itself is not released: it belongs to the caller.
    if (dc_ && previousFont_) SelectObject(dc_, previousFont_);
    if (dc_ && previousPen_) SelectObject(dc_, previousPen_);
    previousFont_ = nullptr;
    previousPen_ = nullptr;
    dc_ = nullptr;
}

void TGdiCanvas::SelectFont()
{
    if (!dc_ || !font_) return;
    const HGDIOBJ previous = SelectObject(dc_, font_);
    // Only the first selection meets the context's own font; later ones would return font_ itself,
    // which must not be taken for the one to restore.
    if (!previousFont_) previousFont_ = previous;
}

void TGdiCanvas::AssignFont(const TFont &Font)
{
    if (!dc_) return;
    // The grid describes the same font at every paint: the GDI font is made
    // again only when the description or the resolution changes.
    const int dpi = DcDpi(dc_);
    // Both the description and the resolution count, so a window moved to another monitor gets a
    // new font though the description is the same.
    if (!font_ || !described_ || *described_ != Font || dpi != fontDpi_) {
        const std::wstring face = ChooseFaceName(dc_, Font);
        LOGFONTW logFont{};
        logFont.lfHeight = FontHeight(Font, dpi);
        logFont.lfWeight = FW_NORMAL;
        logFont.lfCharSet = DEFAULT_CHARSET;
        logFont.lfOutPrecision = OUT_DEFAULT_PRECIS;
        logFont.lfClipPrecision = CLIP_DEFAULT_PRECIS;
        logFont.lfQuality = DEFAULT_QUALITY;
        logFont.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
        // At most 31 characters are copied; the zeroed structure supplies the closing null.
        face.copy(logFont.lfFaceName, std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
        const HFONT font = CreateFontIndirectW(&logFont);
        // On failure the old font, its description and its resolution stay together, so the next
        // call tries again.
        if (!font) return;
        // Takes the old font out of the context so that it can be deleted. With previousFont_
        // cleared, SelectFont below saves the context's own font anew.
        if (previousFont_) SelectObject(dc_, previousFont_);
        previousFont_ = nullptr;
        if (font_) DeleteObject(font_);
        font_ = font;
        described_ = Font;
        fontDpi_ = dpi;
    }
    SelectFont();
}

void TGdiCanvas::SetFontColor(TColor Color)
{
    text_ = ToColorRef(Color);
    if (dc_) SetTextColor(dc_, text_);
}

void TGdiCanvas::SetBrushColor(TColor Color)
{
    brush_ = ToColorRef(Color);
    if (dc_) SetBkColor(dc_, brush_);
}

// The result refers to wide_ and holds only until the next call, which TextExtent makes too.
const std::wstring &TGdiCanvas::Wide(std::string_view Text)
{
    // Readings and channel numbers are ASCII: they are widened in place,
    // without a conversion call or an allocation per text.
    if (std::all_of(Text.begin(), Text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        wide_.assign(Text.begin(), Text.end());
        return wide_;
    }
    wide_ = Widen(Text);
    return wide_;
}

TSize TGdiCanvas::TextExtent(std::string_view Text)
{
    if (!dc_) return {};
    const std::wstring &wide = Wide(Text);
    SIZE size{};
    // A text too long for GDI's int count measures as zero, like a failed call.
    if (wide.size() > INT_MAX || !GetTextExtentPoint32W(dc_, wide.c_str(), static_cast<int>(wide.size()), &size))
        return {};
    return {size.cx, size.cy};
}

void TGdiCanvas::Fill(const RECT &Rect)
{
    SetBkColor(dc_, brush_);
    // With ETO_OPAQUE and no text, GDI just fills the rectangle with the background colour, so no
    // brush object is needed.
    ExtTextOutW(dc_, 0, 0, ETO_OPAQUE, &Rect, nullptr, 0, nullptr);
}

void TGdiCanvas::FillRect(const TRect &Rect)
{
    if (!dc_ || Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) return;
    Fill(ToRECT(Rect));
}

void TGdiCanvas::TextRect(const TRect &Rect, int X, int Y, std::string_view Text)
{
    if (!dc_ || Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) return;
    const std::wstring &wide = Wide(Text);
    const RECT rect = ToRECT(Rect);
    SetBkColor(dc_, brush_);
    // The same call fills all of Rect and draws the text, cut off at its edges, so the cell is not
    // erased in a separate step.
    ExtTextOutW(dc_, X, Y, ETO_OPAQUE | ETO_CLIPPED, &rect, wide.c_str(),
                static_cast<UINT>(std::min<std::size_t>(wide.size(), INT_MAX)), nullptr);
}

void TGdiCanvas::CondensedTextRect(const TRect &Rect, const TRect &Clip, int X, int Y, int Width,
                                   std::string_view Text)
{
    if (!dc_ || Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) return;
    // The background comes first, so each early return below still leaves a cleanly filled cell.
    Fill(ToRECT(Rect));
    if (Width <= 0) return;
    const TSize natural = TextExtent(Text);
    const int fullWidth = natural.cx, height = natural.cy;
    if (fullWidth <= 0 || height <= 0) return;

    // Where the squeezed text may show: inside Clip, inside Rect.
    const int left = std::max({X, Clip.Left, Rect.Left});
    const int right = std::min({X + Width, Clip.Right, Rect.Right});
    const int top = std::max({Y, Clip.Top, Rect.Top});
    const int bottom = std::min({Y + height, Clip.Bottom, Rect.Bottom});
    if (left >= right || top >= bottom) return;

    // A bitmap font such as MS Sans Serif cannot be drawn narrower by GDI
    // itself, so the text is drawn at its natural width (black on white) and
    // narrowed column by column. A target column takes the ink of the source
    // columns it covers, summed and capped at full: a one-pixel stroke that
    // falls wholly into one target column keeps its full strength, so no
    // character fades away however narrow the cell.
    if (!source_.Ensure(dc_, fullWidth, height) || !squeezed_.Ensure(dc_, Width, height)) return;
    const std::wstring &wide = Wide(Text);
    const HGDIOBJ previous = SelectObject(source_.Dc(), font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(SYSTEM_FONT));
    SetTextColor(source_.Dc(), RGB(0, 0, 0));
    SetBkColor(source_.Dc(), RGB(255, 255, 255));
    SetTextAlign(source_.Dc(), TA_LEFT | TA_TOP | TA_NOUPDATECP);
    const RECT sourceRect{0, 0, fullWidth, height};
    ExtTextOutW(source_.Dc(), 0, 0, ETO_OPAQUE | ETO_CLIPPED, &sourceRect, wide.c_str(),
                static_cast<UINT>(std::min<std::size_t>(wide.size(), INT_MAX)), nullptr);
    // source_ outlives this paint; a font left selected in it could not be deleted when AssignFont
    // replaces it.
    SelectObject(source_.Dc(), previous);
    // GDI may batch its drawing; the text must be in the bitmap before its pixels are read
    // directly.
    GdiFlush();

    // Positions in units of 1/Width of a source pixel: target column j covers
    // [j * fullWidth, (j + 1) * fullWidth), source column k covers
    // [k * Width, (k + 1) * Width).
    const long long unit = Width;
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by the bitmap's own width, which need not be the text's.
        const std::uint32_t *sourceRow = source_.Bits() + static_cast<std::size_t>(y) * source_.Width();
        std::uint32_t *targetRow = squeezed_.Bits() + static_cast<std::size_t>(y) * squeezed_.Width();
        for (int j = 0; j < Width; ++j) {
            const long long from = j * static_cast<long long>(fullWidth);
            const long long to = from + fullWidth;
            long long ink = 0;  // sum of ink (0..255) times covered units
            // Example: fullWidth 10 and Width 4 make target column 1 cover [10, 20). It takes 2
            // units of source column 2, which covers [8, 12), and 4 each of columns 3 and 4;
            // column 5 starts at 20 and ends the loop.
            for (long long k = from / unit; k < fullWidth && k * unit < to; ++k) {
                const long long covered = std::min(to, (k + 1) * unit) - std::max(from, k * unit);
                const std::uint32_t pixel = sourceRow[k];
                // The three channels are averaged, so coloured edges from font smoothing count as
                // grey.
                const unsigned lightness = ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF);
                ink += static_cast<long long>(255 - lightness / 3) * covered;
            }
            // Dividing by unit, not by the column's full span, is what sums the ink instead of
            // averaging it. With unit 4, a black source column covered whole gives 1020 / 4 = 255,
            // one covered by half 510 / 4, rounded up to 128. Rounding up keeps the faintest ink
            // above zero.
            const long long coverage = std::min<long long>(255, (ink + unit - 1) / unit);
            targetRow[j] = Blend(brush_, text_, static_cast<unsigned>(coverage));
        }
    }
    GdiFlush();
    // Column 0 of the bitmap belongs at X, row 0 at Y: with X 10 and left 14 the copy starts at
    // column 4.
    BitBlt(dc_, left, top, right - left, bottom - top, squeezed_.Dc(), left - X, top - Y, SRCCOPY);
}

// Only drops the old pen, after taking it out of the context; the next Polyline makes one in the
// new colour.
void TGdiCanvas::SetPenColor(TColor Color)
{
    penColour_ = ToColorRef(Color);
    if (pen_) {
        if (dc_ && previousPen_) SelectObject(dc_, previousPen_);
        previousPen_ = nullptr;
        DeleteObject(pen_);
        pen_ = nullptr;
    }
}

void TGdiCanvas::Polyline(const TPoint *Points, std::size_t Count)
{
    // GDI takes the number of points as an int, hence the upper limit.
    if (!dc_ || !Points || Count == 0 || Count > INT_MAX) return;
    if (!pen_) pen_ = CreatePen(PS_SOLID, 1, penColour_);
    if (!pen_) return;
    const HGDIOBJ previous = SelectObject(dc_, pen_);
    // As with the font, only the first pen replaced is kept for End. The canvas's pen stays
    // selected between calls.
    if (!previousPen_) previousPen_ = previous;
    points_.resize(Count);
    for (std::size_t i = 0; i < Count; ++i) points_[i] = POINT{Points[i].X, Points[i].Y};
    if (Count == 1) {
        // A single point is a dot one pixel wide.
        SetPixelV(dc_, points_[0].x, points_[0].y, penColour_);
        return;
    }
    ::Polyline(dc_, points_.data(), static_cast<int>(Count));
}
