/*
 * Finds line breaks for double-byte scripts by comparing the characters around the overflow with
 * tables. A hanging character settles the break at once; otherwise the break only moves back, at
 * most to the line's start, which means no break.
 */
#include "media/text/TableLineBreaker.h"

#include <cstring>

#include "media/text/TextFont.h"

const char* LineBreakTableMatch(const CLineBreakTable& table, const char* text) {
    if (!text)
        return nullptr;
    for (int i = 0; i < table.Count; ++i) {
        const char* entry = table.Entries[i];
        // Compares only the entry's own length, so one-byte and two-byte entries can share a
        // table.
        if (std::strncmp(text, entry, std::strlen(entry)) == 0)
            return entry;
    }
    return nullptr;
}

const char* CTableLineBreaker::FindBreak(const char* start, const char* position, int& blanksToUncount,
                                         int& charsToSkip) {
    blanksToUncount = 0;
    charsToSkip = 0;
    if (!start || !position || position <= start)
        return start;
    const CTextFont& font = *m_Font;
    const char* r = font.Prev(start, position);
    if (m_Hanging && LineBreakTableMatch(*m_Hanging, r))
        return font.Next(r);
    while (r > start) {
        const char* before = font.Prev(start, r);
        if (!LineBreakTableMatch(m_NoLineEnd, before))
            break;
        r = before;
    }
    while (r > start && LineBreakTableMatch(m_NoLineStart, r)) {
        // The layout had already counted this blank on the line it now leaves.
        if (*r == font.BlankChar)
            ++blanksToUncount;
        r = font.Prev(start, r);
    }
    return r;
}
