// Line breaks of Korean (code page 949), which has no hanging punctuation.
#pragma once

#include "media/text/TableLineBreaker.h"

class CKoreanLineBreaker : public CTableLineBreaker {
public:
    explicit CKoreanLineBreaker(CTextFont* font)
        : CTableLineBreaker(font, nullptr, kKoreanNoLineEnd, kKoreanNoLineStart) {}
};
