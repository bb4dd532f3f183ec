// A scrollable block of text in which some words are links: "@<id>[<text>]" in the text becomes
// <text> drawn in the link colour, lit under the mouse and sending "Goto" with <id> when clicked. The
// whole text is laid out once into an off-screen surface keyed on opaque magenta.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/display/DirectDrawSurface.h"
#include "engine/image/PixelFormat.h"
#include "scene/base/Item.h"
#include "ui/items/TxtItem.h"

class CDirectDrawWindow;

// One link of a parsed text: its id and its characters in the display text.
struct CLinkRun {
    std::int32_t id = 0;
    std::size_t start = 0;
    std::size_t count = 0;

    bool operator==(const CLinkRun&) const = default;
};

// Takes the markup out of the text: the display text and the links in it. False for an id of 0 (or
// none), an id of 16 or more digits, or one above 2^31 - 1.
bool ParseLinkText(const char* text, std::string& display, std::vector<CLinkRun>& runs);

// One drawn piece of a link; a link wrapped over two lines gives two pieces with the same id, one
// after the other.
struct CLinkLine {
    static constexpr int kNormal = 1;
    static constexpr int kHover = 2;
    static constexpr int kSelected = 3;

    std::string text;
    std::int32_t id = 0;
    // In the item's surface, bounds included.
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t state = kNormal;
};

class CLinkItem : public CItem {
public:
    using CItem::Create;

    static constexpr std::uint32_t kKeyColour = 0xFFFF00FF;
    static constexpr std::uint32_t kTextColour = 0xffffffff;
    static constexpr std::uint32_t kLinkColour = 0xff00ff00;
    static constexpr std::uint32_t kHoverColour = 0xff63ccdf;

    CLinkItem() = default;
    ~CLinkItem() override;

    void Destroy() override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    void Update(int timeMs) override;
    virtual bool Create(const char* name, const char* text, int font, const CDirectDrawWindow* window, int x,
                        int y, int width, int height);

    bool SetText(const char* text);
    bool SetLinks(const char* text, const CDirectDrawWindow* window);
    void SetColors(const std::uint32_t* text, const std::uint32_t* link, const std::uint32_t* hover);
    void SetKeepSelection(bool on) { keepSelection = on; }
    // The scroll position in percent. A text taller than the item shows whole rows, a link of several
    // lines counting as one row: the first row shown starts at its top (0 shows the head, 100 the
    // last row), and a row cut by the item's bottom is left out. False, changing nothing, for a level
    // that is not a number.
    bool SetScrollLevel(float level);

    const std::vector<CLinkLine>& GetLines() const { return lines; }
    int GetTextHeight() const { return textHeight; }
    int GetScrollOffset() const { return scrollOffset; }
    // Where the rows of the text begin in the surface, and how much of the item shows rows (whole rows
    // only, when at least one fits).
    const std::vector<int>& GetRowTops() const { return rowTops; }
    int GetShownHeight() const;
    float GetScrollLevel() const { return scrollLevel; }
    CDirectDrawSurface& GetSurface() { return surface; }
    bool IsSurfaceCreated() const { return surfaceCreated; }

private:
    std::vector<CLinkLine> lines;
    CDirectDrawSurface surface;
    CPixelFormat format;
    std::uint32_t textColour = kTextColour;
    std::uint32_t linkColour = kLinkColour;
    std::uint32_t hoverColour = kHoverColour;
    std::uint8_t font = 0;
    std::int32_t textHeight = 0;
    float scrollLevel = 0.0f;
    std::int32_t scrollOffset = 0;
    // The tops of the rows, and where the last one ends; none when the text has no rows to measure.
    std::vector<int> rowTops;
    int rowsEnd = 0;
    CTxtItem txt;
    bool surfaceCreated = false;
    bool keepSelection = false;
    bool textPending = false;

    void ReleaseSurface();
};
