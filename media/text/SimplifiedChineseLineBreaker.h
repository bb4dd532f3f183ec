// Line breaks of simplified Chinese (code page 936).
#pragma once

#include "media/text/TableLineBreaker.h"

class CSimplifiedChineseLineBreaker : public CTableLineBreaker {
public:
    // The base keeps a pointer and references to these tables, so they must outlive the breaker.
    explicit CSimplifiedChineseLineBreaker(CTextFont* font)
        : CTableLineBreaker(font, &kSimplifiedChineseHanging, kSimplifiedChineseNoLineEnd,
                            kSimplifiedChineseNoLineStart) {}
};
