// Line breaks of traditional Chinese (code page 950).
#pragma once

#include "media/text/TableLineBreaker.h"

// Hands the font and three Traditional Chinese tables to the table-driven base class, adding no
// breaking logic of its own.
class CTraditionalChineseLineBreaker : public CTableLineBreaker {
public:
    explicit CTraditionalChineseLineBreaker(CTextFont* font)
        : CTableLineBreaker(font, &kTraditionalChineseHanging, kTraditionalChineseNoLineEnd,
                            kTraditionalChineseNoLineStart) {}
};
