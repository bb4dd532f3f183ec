/*
 * Measures and draws text from a table of ABC widths that Prepare reads from the device context.
 * Measure and Draw both take their advances from GetAdvances, so they agree when text, extra and
 * direction are the same. The table must be filled first, because a character without an entry
 * counts as zero pixels wide.
 */
#include "media/text/SimpleTextRenderer.h"

#include "media/text/TextFont.h"

namespace {

constexpr size_t kSingleByteEntries = 256;
constexpr size_t kDoubleByteEntries = 65536;
// Both table sizes are multiples of this, so the last block ends exactly at the table's end.
constexpr UINT kBlock = 256;

} // namespace

int CSimpleTextRenderer::Prepare(HDC dc) {
    size_t size = m_Font->DoubleByte() ? kDoubleByteEntries : kSingleByteEntries;
    if (m_Widths.size() != size)
        m_Widths.assign(size, ABC{});
    for (UINT first = 0; first < size; first += kBlock)
        GetCharABCWidthsA(dc, first, first + kBlock - 1, &m_Widths[first]);
    return 1;
}

ABC CSimpleTextRenderer::Entry(unsigned code) const {
    return code < m_Widths.size() ? m_Widths[code] : ABC{};
}

// A lead byte at the end of the range or before a null counts as a single byte, so the pair never
// reaches past the text.
int CSimpleTextRenderer::CharBytes(const char* text, int i, int byteLength) const {
    if (i + 1 < byteLength && m_Font->IsLeadByte(text[i]) && text[i + 1] != '\0')
        return 2;
    return 1;
}

int CSimpleTextRenderer::GetAdvances(HDC, const char* text, int byteLength, int extra, bool rightToLeft,
                                     CTextAdvances& advances) {
    std::vector<int>& dx = advances.Dx;
    dx.assign(byteLength > 0 ? static_cast<size_t>(byteLength) : 0, 0);
    std::vector<size_t> blanks;
    size_t firstSlot = 0, lastSlot = 0;
    ABC first{}, last{};
    bool any = false;
    for (int i = 0; i < byteLength;) {
        int bytes = CharBytes(text, i, byteLength);
        unsigned code = static_cast<unsigned char>(text[i]);
        size_t slot = static_cast<size_t>(i);
        if (bytes == 2) {
            // Lead byte 0x82 with trail byte 0xA0 gives entry 0x82A0, or 33440.
            code = code * 256 + static_cast<unsigned char>(text[i + 1]);
            slot = static_cast<size_t>(i) + 1;
        }
        ABC abc = Entry(code);
        // abcB is unsigned; the cast keeps the sum signed when A or C is negative.
        dx[slot] = abc.abcA + static_cast<int>(abc.abcB) + abc.abcC;
        if (!any) {
            firstSlot = slot;
            first = abc;
            any = true;
        }
        lastSlot = slot;
        last = abc;
        if (bytes == 1 && text[i] == m_Font->BlankChar)
            blanks.push_back(slot);
        i += bytes;
    }
    if (any) {
        // Overhangs at the ends stay inside the measured box.
        if (!rightToLeft) {
            if (first.abcA > 0)
                dx[firstSlot] -= first.abcA;
            // Assigned, not added, so on a one-character text it replaces the trim above: A 2, B
            // 6, C -1 gives 8.
            if (last.abcC < 0)
                dx[lastSlot] = last.abcA + static_cast<int>(last.abcB);
        } else {
            // Right to left, the first character stands at the right end, so its C and the last
            // character's A are the outer edges.
            if (first.abcC < 0)
                dx[firstSlot] += -first.abcC;
            if (last.abcA > 0)
                dx[lastSlot] -= last.abcA;
        }
    }
    // Comes after the trimming, which would otherwise overwrite the share of a blank at the end.
    Justify(dx, blanks, extra);
    return 1;
}

int CSimpleTextRenderer::Measure(HDC dc, const char* text, int byteLength, SIZE* size, int extra,
                                 int startByte, int charCount) {
    // Succeeds before the arguments are checked and leaves the size untouched.
    if (charCount == 0)
        return 1;
    if (!size || (!text && byteLength > 0) || byteLength < 0 || startByte < 0 || startByte > byteLength)
        return 0;
    CTextAdvances advances;
    // Computed over the whole text even for a part of it, so the part keeps its share of the extra
    // and only the text's real ends are trimmed.
    GetAdvances(dc, text, byteLength, extra, m_Font->RightToLeft(), advances);
    int sum = 0;
    int count = 0;
    for (int i = startByte; i < byteLength && (charCount < 0 || count < charCount); ++count) {
        int bytes = CharBytes(text, i, byteLength);
        // The advance sits in the slot of the character's last byte. startByte must therefore be
        // the start of a character.
        sum += advances.Dx[static_cast<size_t>(i + bytes - 1)];
        i += bytes;
    }
    size->cx = sum;
    size->cy = m_Font->LineHeight();
    return 1;
}

int CSimpleTextRenderer::Draw(HDC dc, const char* text, int charCount, POINT position, bool rightToLeft,
                              int extra) {
    if (!text)
        return 1;
    const int bytes = LeadingBytes(text, charCount);
    CTextAdvances advances;
    GetAdvances(dc, text, bytes, extra, rightToLeft, advances);
    ExtTextOutA(dc, position.x, position.y, rightToLeft ? ETO_RTLREADING : 0, nullptr, text,
                static_cast<UINT>(bytes), advances.Dx.data());
    return 1;
}
