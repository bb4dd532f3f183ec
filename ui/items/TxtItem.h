// One text in a box, in one of the game's fonts, one colour and one horizontal and one vertical
// alignment: every caption, label, subtitle and tooltip of the interface.
#pragma once

#include <cstdint>
#include <string>

#include "scene/base/SceneTextItem.h"

class CFontManager;

class CTxtItem : public ISceneTextItem {
public:
    using CItem::Create;

    CTxtItem() = default;
    ~CTxtItem() override;

    void Destroy() override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    // Stores the text, font, colour (0xAARRGGBB), alignments and box, and lays the text out once in
    // the box; a negative width or height becomes the laid-out text's. False without a text or a
    // window, or when the layout fails.
    bool Create(const char* name, const char* text, int font, const std::uint32_t* colour,
                CDirectDrawWindow* window, int x, int y, int alignX, int alignY, int width,
                int height) override;
    // Keeps the item's size: Layout or Measure take the new text's.
    bool SetText(const char* text) override;
    // The text laid out from the item's position with an open size; the item takes that size.
    void Layout(bool locked);
    // The item's height becomes the text's height at the item's width.
    void Measure(bool locked);

    const std::string& GetText() const { return text; }
    bool HasText() const { return hasText; }
    int GetFont() const { return font; }
    std::uint32_t GetColour() const { return colour; }
    void SetColour(std::uint32_t value) { colour = value; }
    int GetAlignX() const { return alignX; }
    int GetAlignY() const { return alignY; }
    void SetAlign(int x, int y) {
        alignX = x;
        alignY = y;
    }

private:
    CFontManager* fontManager = nullptr;
    std::string text;
    bool hasText = false;
    std::uint8_t font = 0;
    std::uint32_t colour = 0;
    std::int32_t alignX = 0;
    std::int32_t alignY = 0;
};

// 0xAARRGGBB to GDI's 0x00BBGGRR.
std::uint32_t ArgbToColorRef(std::uint32_t argb);
