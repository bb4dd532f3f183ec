// The renderer of alphabetic scripts: advances from the font's ABC widths, output with ExtTextOutA.
#pragma once

#include <vector>

#include "media/text/TextRenderer.h"

class CSimpleTextRenderer : public CTextRenderer {
public:
    explicit CSimpleTextRenderer(CTextFont* font) : CTextRenderer(font) {}

    // Fills the width table: 65,536 entries for a double-byte font, else 256.
    int Prepare(HDC dc) override;
    int Measure(HDC dc, const char* text, int byteLength, SIZE* size, int extra, int startByte,
                int charCount) override;
    // One advance per byte; a double-byte character's advance is in its trail byte's slot.
    int GetAdvances(HDC dc, const char* text, int byteLength, int extra, bool rightToLeft,
                    CTextAdvances& advances) override;
    int Draw(HDC dc, const char* text, int charCount, POINT position, bool rightToLeft, int extra) override;

    // The width table as Prepare would fill it (tests give fixed metrics this way).
    void SetWidths(std::vector<ABC> widths) { m_Widths = std::move(widths); }
    size_t WidthCount() const { return m_Widths.size(); }

private:
    ABC Entry(unsigned code) const;
    // Bytes of the character at text[i] within byteLength.
    int CharBytes(const char* text, int i, int byteLength) const;

    std::vector<ABC> m_Widths;
};
