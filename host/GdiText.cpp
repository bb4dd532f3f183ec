// Device-context settings, metrics and text output.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "host/Gdi.h"
#include "host/GdiCodePage.h"
#include "host/GdiDeviceContext.h"
#include "host/GdiFont.h"

namespace {

// TA_CENTER has both horizontal bits set (2 and 4), so it serves as the mask of the whole field.
// Comparing the masked value keeps centre (6) from being taken for right (2), as a plain bit test
// would do.
constexpr UINT kHorizontalAlignMask = TA_CENTER; // left 0, right 2, centre 6
constexpr UINT kVerticalAlignMask = TA_BASELINE; // top 0, bottom 8, baseline 24

// A context with nothing selected falls back to the stock font. A null context gives null, which
// the callers turn into their own failure value.
HostFont* CurrentFont(HDC dc) {
    if (!dc)
        return nullptr;
    return dc->font ? HostFontOf(dc->font) : HostStockFont();
}

// Drops the low bits of the channels to fit a 16-bit pixel. Pure red, RGB(255, 0, 0), gives 31 <<
// 11 = 0xF800 in 565 and 31 << 10 = 0x7C00 in 555.
std::uint16_t PackColour(COLORREF colour, bool rgb565) {
    unsigned r = GetRValue(colour) >> 3;
    unsigned b = GetBValue(colour) >> 3;
    if (rgb565)
        return static_cast<std::uint16_t>((r << 11) | ((GetGValue(colour) >> 2) << 5) | b);
    return static_cast<std::uint16_t>((r << 10) | ((GetGValue(colour) >> 3) << 5) | b);
}

struct Clip {
    int left, top, right, bottom; // exclusive right and bottom
    bool Empty() const { return left >= right || top >= bottom; }
    Clip Intersect(const Clip& o) const {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                std::min(bottom, o.bottom)};
    }
};

// The pitch counts bytes, so the step is taken on a byte pointer before the cast to pixels. y is
// not checked here and must lie on the surface.
std::uint16_t* Row(const HostSurfacePixels& s, int y) {
    return reinterpret_cast<std::uint16_t*>(static_cast<unsigned char*>(s.pixels) +
                                            static_cast<std::ptrdiff_t>(y) * s.pitchBytes);
}

void Fill(const HostSurfacePixels& s, const Clip& area, std::uint16_t pixel) {
    // Disjoint areas intersect to crossed edges, and std::fill must not get a range that ends
    // before it starts. The area must already be cut to the surface, as ExtTextOutA does for both
    // its fills.
    if (area.Empty())
        return;
    for (int y = area.top; y < area.bottom; ++y)
        std::fill(Row(s, y) + area.left, Row(s, y) + area.right, pixel);
}

// Writes the 1 bits of a monochrome glyph and leaves the other pixels as they are, so any
// background must be painted earlier. Clipping is tested per row and per pixel, so a glyph may
// hang partly or wholly outside.
void DrawGlyph(const HostSurfacePixels& s, const Clip& clip, const HostGlyph& glyph, int penX, int baseline,
               std::uint16_t pixel) {
    int x0 = penX + glyph.left;
    // glyph.top counts rows upwards from the baseline: baseline 32 and top 10 start the bitmap at
    // row 22.
    int y0 = baseline - glyph.top;
    for (int row = 0; row < glyph.rows; ++row) {
        int y = y0 + row;
        if (y < clip.top || y >= clip.bottom)
            continue;
        const unsigned char* bits = &glyph.bits[static_cast<size_t>(row) * glyph.pitch];
        std::uint16_t* dst = Row(s, y);
        for (int col = 0; col < glyph.width; ++col) {
            int x = x0 + col;
            if (x < clip.left || x >= clip.right)
                continue;
            // The leftmost pixel is the highest bit of a byte: column 10 reads byte 1 with the
            // mask 0x80 >> 2 = 0x20.
            if (bits[col >> 3] & (0x80 >> (col & 7)))
                dst[x] = pixel;
        }
    }
}

} // namespace

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    // The new selection is added before the old one is removed, so a refused object leaves the
    // context unchanged.
    if (!dc || !HostFontOf(object) || !HostSelectionAdd(object))
        return nullptr;
    HGDIOBJ previous = dc->font ? dc->font : HostStockFont();
    HostSelectionRemove(dc->font);
    dc->font = object;
    return previous;
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
    HostFont* font = CurrentFont(dc);
    if (!font || !metrics)
        return FALSE;
    *metrics = font->Metrics();
    return TRUE;
}

BOOL GetCharABCWidthsA(HDC dc, UINT first, UINT last, ABC* widths) {
    HostFont* font = CurrentFont(dc);
    if (!font || !widths || first > last)
        return FALSE;
    // widths needs room for last - first + 1 entries. The break is needed when last is the
    // greatest UINT: ++code would wrap to 0 and the loop condition would hold forever.
    for (UINT code = first; code <= last; ++code) {
        char32_t unicode = HostDecodeCode(font->CodePage(), code);
        widths[code - first] = font->Glyph(font->GlyphIndex(unicode)).abc;
        if (code == last)
            break;
    }
    return TRUE;
}

// Measures first and paints afterwards, because centred and right-aligned text needs its total
// width before the first glyph can be placed. A null text is accepted with a zero count, which
// allows a call that paints just the rectangle.
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                 const INT* dx) {
    HostFont* font = CurrentFont(dc);
    if (!font || (!text && count > 0))
        return FALSE;
    struct Item {
        unsigned glyph;
        int advance;
    };
    std::vector<Item> items;
    items.reserve(count);
    if (options & ETO_GLYPH_INDEX) {
        // count is a number of 16-bit indices here, so text holds 2 * count bytes. memcpy is used
        // because a char pointer need not be aligned for a WORD.
        for (UINT i = 0; i < count; ++i) {
            WORD index;
            std::memcpy(&index, text + 2 * static_cast<size_t>(i), sizeof index);
            items.push_back({index, dx ? dx[i] : font->Glyph(index).advance});
        }
    } else {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text);
        for (UINT i = 0; i < count;) {
            HostDecodedChar c = HostDecodeChar(font->CodePage(), bytes + i, static_cast<int>(count - i));
            unsigned glyph = font->GlyphIndex(c.code);
            int advance = 0;
            if (dx) {
                // dx has one entry per byte, not per character: a two-byte character with entries
                // 6 and 6 advances by 12.
                for (int k = 0; k < c.bytes; ++k)
                    advance += dx[i + k];
            } else {
                advance = font->Glyph(glyph).advance;
            }
            items.push_back({glyph, advance});
            i += static_cast<UINT>(c.bytes);
        }
    }
    int total = 0;
    for (const Item& item : items)
        total += item.advance;

    const TEXTMETRICA& tm = font->Metrics();
    UINT horizontal = dc->textAlign & kHorizontalAlignMask;
    // With a total of 50 and x = 100, centred text starts at 75 and right-aligned text at 50.
    if (horizontal == TA_CENTER)
        x -= total / 2;
    else if (horizontal == TA_RIGHT)
        x -= total;
    // Top alignment is the starting assumption. For y = 20, ascent 12 and descent 4 the baseline
    // is 32 for top, 20 for baseline and 16 for bottom alignment.
    int baseline = y + tm.tmAscent;
    UINT vertical = dc->textAlign & kVerticalAlignMask;
    if (vertical == TA_BASELINE)
        baseline = y;
    else if (vertical == TA_BOTTOM)
        baseline = y - tm.tmDescent;

    const HostSurfacePixels& s = dc->target;
    if (!s.pixels || s.width <= 0 || s.height <= 0)
        return TRUE;
    Clip clip{0, 0, s.width, s.height};
    Clip rectClip = clip;
    if (rect)
        rectClip = clip.Intersect({rect->left, rect->top, rect->right, rect->bottom});
    // The rectangle is filled whatever the background mode is, and before the text so that the
    // glyphs land on top.
    if ((options & ETO_OPAQUE) && rect)
        Fill(s, rectClip, PackColour(dc->backColor, s.rgb565));
    if ((options & ETO_CLIPPED) && rect)
        clip = rectClip;
    // The box behind the whole text is painted before the first glyph; going cell by cell would
    // wipe out parts of a glyph that reach into the next cell. Negative advances can end the text
    // left of its start, hence min and max.
    if (dc->backMode == OPAQUE) {
        Clip cellBox{std::min(x, x + total), baseline - tm.tmAscent, std::max(x, x + total),
                     baseline + tm.tmDescent};
        Fill(s, clip.Intersect(cellBox), PackColour(dc->backColor, s.rgb565));
    }
    std::uint16_t pixel = PackColour(dc->textColor, s.rgb565);
    int pen = x;
    for (const Item& item : items) {
        DrawGlyph(s, clip, font->Glyph(item.glyph), pen, baseline, pixel);
        pen += item.advance;
    }
    return TRUE;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
    if (!dc)
        return CLR_INVALID;
    return std::exchange(dc->textColor, colour);
}

COLORREF GetTextColor(HDC dc) {
    return dc ? dc->textColor : CLR_INVALID;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
    if (!dc)
        return CLR_INVALID;
    return std::exchange(dc->backColor, colour);
}

COLORREF GetBkColor(HDC dc) {
    return dc ? dc->backColor : CLR_INVALID;
}

int SetBkMode(HDC dc, int mode) {
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    return std::exchange(dc->backMode, mode);
}

int GetBkMode(HDC dc) {
    return dc ? dc->backMode : 0;
}

UINT SetTextAlign(HDC dc, UINT align) {
    if (!dc)
        return GDI_ERROR;
    return std::exchange(dc->textAlign, align);
}

UINT GetTextAlign(HDC dc) {
    return dc ? dc->textAlign : GDI_ERROR;
}

int SetMapMode(HDC dc, int mode) {
    // The valid modes run from 1 to 8, which leaves 0 free to report failure.
    if (!dc || mode < MM_TEXT || mode > MM_ANISOTROPIC)
        return 0;
    return std::exchange(dc->mapMode, mode);
}

int GetMapMode(HDC dc) {
    return dc ? dc->mapMode : 0;
}

namespace {

enum class Direction { Left, Right, Neutral };

// Sorts characters by Unicode ranges: Hebrew, Arabic and their presentation forms are Right. What
// matches no range, such as a space or ASCII punctuation, is Neutral and gets its side from its
// neighbours in VisualOrder.
Direction DirectionOf(char32_t c) {
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
        return Direction::Right;
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return Direction::Left;
    // 0x00D7 and 0x00F7 are the multiplication and division signs, which sit among the accented
    // letters.
    if ((c >= 0x00C0 && c <= 0x058F && c != 0x00D7 && c != 0x00F7) || (c >= 0x0E00 && c <= 0x0E7F) ||
        (c >= 0x1100 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF21 && c <= 0xFFDC))
        return Direction::Left;
    return Direction::Neutral;
}

// Visual order of a right-to-left line: left-to-right runs (letters, digits and the neutrals
// between them) keep their order, everything else reads from the right.
std::vector<size_t> VisualOrder(const std::vector<char32_t>& codes, bool rightToLeft) {
    const size_t n = codes.size();
    std::vector<size_t> visual(n);
    for (size_t i = 0; i < n; ++i)
        visual[i] = i;
    if (!rightToLeft)
        return visual;
    std::vector<Direction> dirs(n);
    for (size_t i = 0; i < n; ++i)
        dirs[i] = DirectionOf(codes[i]);
    std::vector<bool> ltr(n, false);
    for (size_t i = 0; i < n; ++i) {
        if (dirs[i] != Direction::Neutral) {
            ltr[i] = dirs[i] == Direction::Left;
            continue;
        }
        // A neutral joins a left-to-right run when the nearest non-neutrals on both sides are
        // Left, as the hyphen in "a-b" does. Neutrals at either end of the line read from the
        // right.
        size_t before = i, after = i;
        while (before > 0 && dirs[before - 1] == Direction::Neutral)
            --before;
        while (after < n && dirs[after] == Direction::Neutral)
            ++after;
        ltr[i] =
            before > 0 && after < n && dirs[before - 1] == Direction::Left && dirs[after] == Direction::Left;
    }
    // Reversing the whole line also turns the left-to-right runs backwards, so those are reversed
    // a second time. Two Hebrew letters, a space and "ab" go from 0 1 2 3 4 to 4 3 2 1 0 and then
    // to 3 4 2 1 0.
    std::reverse(visual.begin(), visual.end());
    for (size_t v = 0; v < n;) {
        if (!ltr[visual[v]]) {
            ++v;
            continue;
        }
        size_t end = v;
        while (end < n && ltr[visual[end]])
            ++end;
        std::reverse(visual.begin() + static_cast<std::ptrdiff_t>(v),
                     visual.begin() + static_cast<std::ptrdiff_t>(end));
        v = end;
    }
    return visual;
}

constexpr DWORD MakeExtent(int width, int height) {
    // Clamping keeps a wide line from spilling into the height's half: 300 by 16 gives 0x0010012C.
    auto clamp = [](int v) { return static_cast<DWORD>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); };
    return clamp(width) | (clamp(height) << 16);
}

} // namespace

DWORD GetFontLanguageInfo(HDC dc) {
    HostFont* font = CurrentFont(dc);
    if (!font)
        return GCP_ERROR;
    DWORD info = 0;
    if (HostIsDoubleByteCodePage(font->CodePage()))
        info |= GCP_DBCS;
    if (font->RightToLeft())
        info |= GCP_REORDER;
    return info;
}

// On entry nGlyphs is the capacity of the caller's arrays, on return the number of characters
// placed, so it has to be set again before another call. lpDx, lpGlyphs and lpOutString are filled
// in drawing order, lpOrder, lpCaretPos and lpClass in reading order; null arrays are skipped.
DWORD GetCharacterPlacementA(HDC dc, LPCSTR text, int count, int maxExtent, GCP_RESULTSA* results,
                             DWORD flags) {
    HostFont* font = CurrentFont(dc);
    if (!font || !results || count < 0 || (!text && count > 0))
        return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::vector<char32_t> codes;
    std::vector<int> offsets;
    std::vector<int> lengths;
    for (int i = 0; i < count && codes.size() < results->nGlyphs;) {
        HostDecodedChar c = HostDecodeChar(font->CodePage(), bytes + i, count - i);
        codes.push_back(c.code);
        offsets.push_back(i);
        lengths.push_back(c.bytes);
        i += c.bytes;
    }
    const size_t n = codes.size();
    std::vector<size_t> visual = VisualOrder(codes, font->RightToLeft() && (flags & GCP_REORDER));
    std::vector<unsigned> glyphs(n);
    std::vector<int> advances(n);
    for (size_t v = 0; v < n; ++v) {
        glyphs[v] = font->GlyphIndex(codes[visual[v]]);
        advances[v] = font->Glyph(glyphs[v]).advance;
    }
    // Where each character (in reading order) is drawn, and the left edge of its cell.
    std::vector<size_t> placed(n);
    std::vector<int> caret(n);
    int width = 0;
    size_t outBytes = 0;
    // placed is the inverse of visual: for the order 3 4 2 1 0 it becomes 4 3 2 0 1. With advances
    // of 10, character 3 gets caret 0 and character 0, drawn last, gets 40.
    for (size_t v = 0; v < n; ++v) {
        size_t i = visual[v];
        placed[i] = v;
        if (results->lpDx)
            results->lpDx[v] = advances[v];
        if (results->lpGlyphs)
            results->lpGlyphs[v] = static_cast<WORD>(glyphs[v]);
        if (results->lpOutString) {
            // The bytes of a character are copied together, so reordering cannot split a two-byte
            // one. No terminator is written.
            std::memcpy(results->lpOutString + outBytes, text + offsets[i], static_cast<size_t>(lengths[i]));
            outBytes += static_cast<size_t>(lengths[i]);
        }
        caret[i] = width;
        width += advances[v];
    }
    for (size_t i = 0; i < n; ++i) {
        if (results->lpOrder)
            results->lpOrder[i] = static_cast<UINT>(placed[i]);
        if (results->lpCaretPos)
            results->lpCaretPos[i] = caret[i];
        // With GCP_CLASSIN the classes are the caller's input and must not be overwritten.
        if (results->lpClass && !(flags & GCP_CLASSIN)) {
            Direction d = DirectionOf(codes[i]);
            results->lpClass[i] = static_cast<char>(d == Direction::Left    ? GCPCLASS_LATIN
                                                    : d == Direction::Right ? GCPCLASS_HEBREW
                                                                            : GCPCLASS_NEUTRAL);
        }
    }
    results->nGlyphs = static_cast<UINT>(n);
    results->nMaxFit = static_cast<int>(n);
    // With cells of 10 and an extent of 25 the sums are 10, 20 and 30, so two characters fit. The
    // arrays and the returned width still cover all n characters.
    if (flags & GCP_MAXEXTENT) {
        // Characters in reading order while their cells stay within the extent.
        int fit = 0;
        for (int used = 0; static_cast<size_t>(fit) < n; ++fit) {
            used += advances[placed[static_cast<size_t>(fit)]];
            if (used > maxExtent)
                break;
        }
        results->nMaxFit = fit;
    }
    return MakeExtent(width, font->Metrics().tmHeight);
}
