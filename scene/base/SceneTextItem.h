// The text item that the user interface makes for the scene (its CTxtItem): one text laid out in the
// item's box with a font, a colour and two alignments. The scene reaches it through this interface
// only; ISceneInterface::CreateTextItem makes one.
#pragma once

#include <cstdint>

#include "scene/base/Item.h"

class CDirectDrawWindow;

class ISceneTextItem : public CItem {
public:
    using CItem::Create;

    // Text and window must be given (else false). Keeps a copy of the text, the font index (into
    // the font manager's sizes), the colour (0x00RRGGBB) and the formatter's alignment codes; a
    // negative width or height becomes the text's measured one. Then CItem::Create.
    virtual bool Create(const char* name, const char* text, int font, const std::uint32_t* colour,
                        CDirectDrawWindow* window, int x, int y, int horizontalAlign, int verticalAlign,
                        int width, int height) = 0;
    // Replaces the text; a null or empty text shows one blank. False only when memory runs out.
    virtual bool SetText(const char* text) = 0;
};
