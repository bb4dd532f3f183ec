// The font objects behind HFONT: a FreeType face found through fontconfig, sized as CreateFontA asks,
// with its metrics and a cache of its monochrome glyphs.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/Gdi.h"

struct HostGdiObject {
    virtual ~HostGdiObject() = default;
    // Device contexts that have the object selected; it cannot be deleted meanwhile.
    int selections = 0;
    bool stock = false;
};

struct HostGlyph {
    int advance = 0;
    ABC abc{};
    // The monochrome bitmap: `rows` rows of `pitch` bytes, most significant bit leftmost;
    // `left` and `top` place it from the pen position on the baseline (top upwards).
    int left = 0;
    int top = 0;
    int width = 0;
    int rows = 0;
    int pitch = 0;
    std::vector<unsigned char> bits;
};

struct HostFontRequest {
    int height = 0;
    int width = 0;
    int weight = FW_NORMAL;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    BYTE charSet = ANSI_CHARSET;
    std::string face;
};

class HostFont : public HostGdiObject {
public:
    ~HostFont() override;
    // Null when no face can be found or opened.
    static std::unique_ptr<HostFont> Create(const HostFontRequest& request);

    const TEXTMETRICA& Metrics() const { return m_metrics; }
    UINT CodePage() const { return m_codePage; }
    const std::string& Family() const { return m_family; }
    // Glyph index of a Unicode character; 0 (the missing glyph) when the face has none.
    unsigned GlyphIndex(char32_t code) const;
    const HostGlyph& Glyph(unsigned index);
    bool RightToLeft() const;

private:
    HostFont() = default;

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    TEXTMETRICA m_metrics{};
    UINT m_codePage = 1252;
    std::string m_family;
    std::unordered_map<unsigned, HostGlyph> m_glyphs;
};

// The live font behind a handle, or null for a handle that is no live font.
HostFont* HostFontOf(HGDIOBJ object);
// The default font of a device context with nothing selected.
HostFont* HostStockFont();
// Counts one more device context that selects a live object; false for a handle that is not live.
bool HostSelectionAdd(HGDIOBJ object);
void HostSelectionRemove(HGDIOBJ object);
// The family fontconfig chose for a font (empty for an invalid handle).
std::string HostFontFamilyName(HFONT font);
