// The renderer of the double-byte, right-to-left and Thai scripts: placement and glyphs from
// GetCharacterPlacementA, output of glyph indices with ExtTextOutA.
#pragma once

#include "media/text/TextRenderer.h"

class CComplexTextRenderer : public CTextRenderer {
public:
    explicit CComplexTextRenderer(CTextFont* font) : CTextRenderer(font) {}

    // Takes the placement flags of the selected font.
    int Prepare(HDC dc) override;
    // The measured text must be followed by a readable byte (texts are terminated): it tells whether
    // the last glyph links to what follows.
    int Measure(HDC dc, const char* text, int byteLength, SIZE* size, int extra, int startByte,
                int charCount) override;
    // Fills the placement results, whose arrays the caller sized, then justifies the blanks.
    int GetAdvances(HDC dc, const char* text, int byteLength, int extra, bool rightToLeft,
                    CTextAdvances& results) override;
    int Draw(HDC dc, const char* text, int charCount, POINT position, bool rightToLeft, int extra) override;

    DWORD PlacementFlags() const { return m_PlacementFlags; }
    bool GlyphShaping() const { return m_GlyphShaping; }

private:
    // Arrays of byteLength entries, cleared, with the first class and glyph entries as the caller says.
    static void SizeResults(CTextAdvances& results, int byteLength, bool boundRightToLeft, bool linkAfter);

    DWORD m_PlacementFlags = 0;
    bool m_GlyphShaping = false;
};
