#include "media/text/LatinLineBreaker.h"

#include "media/text/TextFont.h"

namespace {

bool IsSeparatedPunctuation(char c) {
    return c == '!' || c == ':' || c == '?';
}

} // namespace

const char* CLatinLineBreaker::FindBreak(const char* start, const char* position, int& blanksToUncount,
                                         int& charsToSkip) {
    blanksToUncount = 0;
    charsToSkip = 0;
    if (!start || !position || position <= start)
        return start;
    const CTextFont& font = *m_Font;
    const char blank = font.BlankChar;
    const char tab = font.TabChar;
    const char* r = font.Prev(start, position);

    // A blank before such punctuation is no break: the punctuation would begin the next line.
    const char* q = r;
    while (*q == blank && *q != font.TerminatorChar)
        q = font.Next(q);
    bool passOver = IsSeparatedPunctuation(*q);

    const char* cur = r;
    while (cur > start) {
        if (*cur != blank && *cur != tab) {
            cur = font.Prev(start, cur);
            continue;
        }
        // The run of blanks and tabs that ends here; a run ending at a tab counts no blanks.
        bool countsBlanks = *cur == blank;
        const char* runStart = cur;
        int length = 1;
        while (runStart > start) {
            const char* before = font.Prev(start, runStart);
            if (*before != blank && *before != tab)
                break;
            runStart = before;
            ++length;
        }
        if (countsBlanks)
            blanksToUncount += length;
        if (passOver) {
            passOver = false;
            if (runStart <= start)
                return start;
            cur = font.Prev(start, runStart);
            continue;
        }
        charsToSkip += length;
        return runStart;
    }
    return start;
}
