/*
 * Shared helpers for the renderers: spreading justification pixels over blanks, and turning a
 * character count into a byte count.
 */
#include "media/text/TextRenderer.h"

#include "media/text/TextFont.h"

void CTextRenderer::Justify(std::vector<int>& advances, const std::vector<size_t>& slots, int extra) {
    if (slots.empty() || extra == 0)
        return;
    // Single precision, as the layout has always been: with 3 blanks and 10 pixels each gets 3.
    float share = static_cast<float>(extra) / static_cast<float>(slots.size());
    float sum = 0.0f;
    for (size_t slot : slots) {
        sum += share;
        int whole = static_cast<int>(sum);
        if (slot < advances.size())
            advances[slot] += whole;
        // Carries the fraction to the next blank: 5 pixels over 2 blanks give a share of 2.5, so
        // the first takes 2 and the second 3.
        sum -= static_cast<float>(whole);
    }
}

int CTextRenderer::LeadingBytes(const char* text, int charCount) const {
    int bytes = 0;
    for (int n = 0; (charCount < 0 || n < charCount) && text[bytes] != '\0'; ++n)
        bytes = static_cast<int>(m_Font->Next(text + bytes) - text);
    return bytes;
}
