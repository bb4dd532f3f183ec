// Line breaks of the double-byte scripts by their tables: hanging punctuation stays at the end of
// the line, a character that may not end a line moves to the next one, and one that may not begin
// a line takes the character before it along.
#pragma once

#include "media/text/LineBreakTables.h"
#include "media/text/LineBreaker.h"

class CTableLineBreaker : public CLineBreaker {
public:
    // `hanging` may be null (the script has no hanging punctuation).
    CTableLineBreaker(CTextFont* font, const CLineBreakTable* hanging, const CLineBreakTable& noLineEnd,
                      const CLineBreakTable& noLineStart)
        : CLineBreaker(font), m_Hanging(hanging), m_NoLineEnd(noLineEnd), m_NoLineStart(noLineStart) {}
    const char* FindBreak(const char* start, const char* position, int& blanksToUncount,
                          int& charsToSkip) override;

private:
    const CLineBreakTable* m_Hanging;
    const CLineBreakTable& m_NoLineEnd;
    const CLineBreakTable& m_NoLineStart;
};
