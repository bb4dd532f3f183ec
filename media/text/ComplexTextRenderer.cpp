/*
 * Places text with GetCharacterPlacementA, then either adds up the advances or draws the resulting
 * glyphs. Prepare comes first, since GetAdvances passes on the flags it stores. Measure and Draw
 * both size a CTextAdvances with SizeResults and fill it with GetAdvances; its Order array, which
 * maps a character to its glyph slot, ties the source text to the advances.
 */
#include "media/text/ComplexTextRenderer.h"

#include "media/text/TextFont.h"

namespace {

// Placement is asked without a width limit.
constexpr int kMaxExtent = 0x100000;

} // namespace

// The font must already be selected into dc, because GetFontLanguageInfo describes the current
// one.
int CComplexTextRenderer::Prepare(HDC dc) {
    DWORD info = GetFontLanguageInfo(dc);
    m_PlacementFlags = info & FLI_MASK;
    m_GlyphShaping = (info & GCP_GLYPHSHAPE) != 0;
    return 1;
}

void CComplexTextRenderer::SizeResults(CTextAdvances& results, int byteLength, bool boundRightToLeft,
                                       bool linkAfter) {
    // One entry per byte is enough, as a character takes at least one byte. A negative length
    // becomes 0 instead of a huge unsigned size.
    size_t n = byteLength > 0 ? static_cast<size_t>(byteLength) : 0;
    results.OutString.assign(n, '\0');
    results.Order.assign(n, 0);
    results.Dx.assign(n, 0);
    results.Classes.assign(n, '\0');
    results.Glyphs.assign(n, 0);
    if (n > 0) {
        if (boundRightToLeft)
            results.Classes[0] = static_cast<char>(GCPCLASS_POSTBOUNDRTL);
        if (linkAfter)
            results.Glyphs[0] = GCPGLYPH_LINKAFTER;
    }
    results.GlyphCount = static_cast<UINT>(n);
}

int CComplexTextRenderer::GetAdvances(HDC dc, const char* text, int byteLength, int extra, bool,
                                      CTextAdvances& results) {
    GCP_RESULTSA gcp{};
    gcp.lStructSize = sizeof gcp;
    gcp.lpOutString = results.OutString.empty() ? nullptr : results.OutString.data();
    gcp.lpOrder = results.Order.empty() ? nullptr : results.Order.data();
    gcp.lpDx = results.Dx.empty() ? nullptr : results.Dx.data();
    gcp.lpClass = results.Classes.empty() ? nullptr : results.Classes.data();
    gcp.lpGlyphs = results.Glyphs.empty() ? nullptr : results.Glyphs.data();
    gcp.nGlyphs = results.GlyphCount;
    // GCP_CLASSIN makes the class array an input, so the class preset by SizeResults is read.
    GetCharacterPlacementA(dc, text, byteLength, kMaxExtent, &gcp, m_PlacementFlags | GCP_CLASSIN);
    results.GlyphCount = gcp.nGlyphs;

    // Each blank's share goes to the advance of the glyph the blank became.
    std::vector<size_t> slots;
    // Order is indexed by character, not byte, so k counts characters while p steps over one or
    // two bytes. In right-to-left text a blank at k = 2 may be drawn first; its share then goes to
    // Dx[0].
    int k = 0;
    for (const char* p = text; p < text + byteLength; p = m_Font->Next(p), ++k)
        if (*p == m_Font->BlankChar && static_cast<size_t>(k) < results.Order.size())
            slots.push_back(results.Order[static_cast<size_t>(k)]);
    Justify(results.Dx, slots, extra);
    return 1;
}

int CComplexTextRenderer::Measure(HDC dc, const char* text, int byteLength, SIZE* size, int extra,
                                  int startByte, int charCount) {
    if (charCount == 0)
        return 1;
    if (!size || !text || byteLength < 0 || startByte < 0 || startByte > byteLength)
        return 0;
    const char after = text[byteLength];
    const bool linkAfter = m_GlyphShaping && after != m_Font->TerminatorChar && after != m_Font->BlankChar;
    CTextAdvances results;
    SizeResults(results, byteLength, true, linkAfter);
    // The whole text is placed even for a partial range, because order and shaping depend on the
    // neighbouring characters.
    GetAdvances(dc, text, byteLength, extra, m_Font->RightToLeft(), results);

    // Turns startByte into a character index for Order.
    int first = 0;
    const char* p = text;
    for (; p < text + startByte; p = m_Font->Next(p))
        ++first;
    int sum = 0;
    int k = first;
    for (int n = 0; p < text + byteLength && (charCount < 0 || n < charCount);
         ++n, ++k, p = m_Font->Next(p)) {
        if (static_cast<size_t>(k) >= results.Order.size())
            break;
        size_t slot = results.Order[static_cast<size_t>(k)];
        if (slot >= results.Dx.size())
            continue;
        // A glyph shared by several characters counts once.
        sum += results.Dx[slot];
        results.Dx[slot] = 0;
    }
    size->cx = sum;
    size->cy = m_Font->LineHeight();
    return 1;
}

int CComplexTextRenderer::Draw(HDC dc, const char* text, int charCount, POINT position, bool rightToLeft,
                               int extra) {
    if (!text)
        return 1;
    const int bytes = LeadingBytes(text, charCount);
    CTextAdvances results;
    SizeResults(results, bytes, m_Font->RightToLeft(), false);
    GetAdvances(dc, text, bytes, extra, rightToLeft, results);
    // With ETO_GLYPH_INDEX the string is read as 16-bit glyph indices, hence the cast and a count
    // of glyphs rather than bytes.
    ExtTextOutA(dc, position.x, position.y, ETO_GLYPH_INDEX, nullptr,
                reinterpret_cast<const char*>(results.Glyphs.data()), results.GlyphCount, results.Dx.data());
    return 1;
}
