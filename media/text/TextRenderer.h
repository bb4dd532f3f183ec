// The Text Library's renderers: measuring, per-character advances with justification, and output.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/Gdi.h"

class CTextFont;

// What GetAdvances computes: one advance per byte for the simple renderer; the placement results
// (one entry per character) for the complex one.
struct CTextAdvances {
    std::vector<int> Dx;
    std::vector<UINT> Order;
    std::vector<WORD> Glyphs;
    std::string Classes;
    std::string OutString;
    UINT GlyphCount = 0;
};

class CTextRenderer {
public:
    explicit CTextRenderer(CTextFont* font) : m_Font(font) {}
    virtual ~CTextRenderer() = default;
    CTextRenderer(const CTextRenderer&) = delete;
    CTextRenderer& operator=(const CTextRenderer&) = delete;

    // Every operation returns 1; Measure returning 0 is a failure to its caller.
    virtual int Prepare(HDC dc) = 0;
    // The width of charCount characters from byte startByte (-1: every character to byteLength),
    // with `extra` pixels spread over the blanks of the whole text, and the line height. With
    // charCount 0 `size` is left as it is.
    virtual int Measure(HDC dc, const char* text, int byteLength, SIZE* size, int extra, int startByte,
                        int charCount) = 0;
    virtual int GetAdvances(HDC dc, const char* text, int byteLength, int extra, bool rightToLeft,
                            CTextAdvances& advances) = 0;
    virtual int Draw(HDC dc, const char* text, int charCount, POINT position, bool rightToLeft,
                     int extra) = 0;

    CTextFont* Font() const { return m_Font; }

protected:
    // Bytes of the first charCount characters of a terminated text (-1: all of it).
    int LeadingBytes(const char* text, int charCount) const;
    // Adds `extra` to the advances at `slots` (one per blank, in text order): the share extra / n in
    // single precision goes into a running sum whose integer part each blank takes.
    static void Justify(std::vector<int>& advances, const std::vector<size_t>& slots, int extra);

    CTextFont* m_Font;
};
