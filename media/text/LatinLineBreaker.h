// Line breaks of alphabetic scripts: at runs of blanks and tabs, never before the punctuation that
// French typography separates by a blank ('!', ':' and '?').
#pragma once

#include "media/text/LineBreaker.h"

class CLatinLineBreaker : public CLineBreaker {
public:
    explicit CLatinLineBreaker(CTextFont* font) : CLineBreaker(font) {}
    const char* FindBreak(const char* start, const char* position, int& blanksToUncount,
                          int& charsToSkip) override;
};
