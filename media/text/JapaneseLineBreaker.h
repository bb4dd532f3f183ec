// Line breaks of Japanese (code page 932).
#pragma once

#include "media/text/TableLineBreaker.h"

class CJapaneseLineBreaker : public CTableLineBreaker {
public:
    explicit CJapaneseLineBreaker(CTextFont* font)
        : CTableLineBreaker(font, &kJapaneseHanging, kJapaneseNoLineEnd, kJapaneseNoLineStart) {}
};
