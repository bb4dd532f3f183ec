// A font for layout tests: a renderer of fixed metrics (every character the same width, no
// overhangs) that records what it draws instead of drawing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/text/SimpleTextRenderer.h"
#include "media/text/TextFont.h"

struct CDrawnRun {
    std::string Text;
    int X;
    int Y;
    int Extra;
};

class CFixedWidthRenderer : public CSimpleTextRenderer {
public:
    CFixedWidthRenderer(CTextFont* font, int charWidth) : CSimpleTextRenderer(font) {
        // Every code, double-byte ones included.
        SetWidths(std::vector<ABC>(65536, ABC{0, static_cast<UINT>(charWidth), 0}));
    }
    int Prepare(HDC) override { return 1; }
    int Draw(HDC, const char* text, int charCount, POINT position, bool, int extra) override {
        std::string s;
        const char* p = text;
        for (int n = 0; *p && (charCount < 0 || n < charCount); ++n) {
            const char* next = Font()->Next(p);
            s.append(p, next);
            p = next;
        }
        Drawn.push_back({s, position.x, position.y, extra});
        return 1;
    }
    std::vector<CDrawnRun> Drawn;
};

// Gives the font fixed metrics: characters `charWidth` wide, lines `lineHeight` high. Returns the
// renderer, which the font owns.
inline CFixedWidthRenderer* UseFixedMetrics(CTextFont& font, int charWidth, int lineHeight,
                                            int averageWidth = -1, BYTE charSet = ANSI_CHARSET) {
    auto renderer = std::make_unique<CFixedWidthRenderer>(&font, charWidth);
    CFixedWidthRenderer* raw = renderer.get();
    font.SetRenderer(std::move(renderer));
    TEXTMETRICA tm{};
    tm.tmHeight = lineHeight;
    tm.tmAveCharWidth = averageWidth < 0 ? charWidth : averageWidth;
    tm.tmBreakChar = ' ';
    tm.tmCharSet = charSet;
    font.ApplyMetrics(tm);
    return raw;
}
