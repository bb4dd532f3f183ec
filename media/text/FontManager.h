// The game's fonts: one face in a list of sizes addressed by index, and the one Text Library formatter
// of the game, which measures texts for the user interface's text items and draws them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/Gdi.h"
#include "media/text/FontSurface.h"
#include "media/text/TextFormatter.h"

// A box: -1 as width or height asks MeasureBox to reach the screen's edge and measure that size.
struct CFontBox {
    int x;
    int y;
    int width;
    int height;
};

// A span of a text given to LayoutRuns, and on return one laid-out piece of a span.
struct CFontRun {
    int Id = 0;
    // In: the span's first character in the text. Out: the piece's first character there.
    const char* Span = nullptr;
    // Out: a copy of the piece's characters.
    std::string Text;
    // In: the span's length in characters. Out: the piece's length in bytes.
    int Length = 0;
    // Out: where the piece was laid out.
    RECT Rect{0, 0, 0, 0};
};

class CFontManager {
public:
    static constexpr int kDefaultScreenWidth = 640;
    static constexpr int kDefaultScreenHeight = 480;
    static constexpr size_t kMaxFaceName = 255;

    CFontManager();
    virtual ~CFontManager();
    CFontManager(const CFontManager&) = delete;
    CFontManager& operator=(const CFontManager&) = delete;

    // The game installs where its screen size comes from; without it the size set last holds.
    void SetScreenSizeSource(std::function<SIZE()> source);
    void SetScreenSize(int width, int height);

    // Creates one font of the face per size (index order); false at the first font that cannot be
    // made, keeping those made so far.
    bool Create(const char* face, std::uint8_t count, const int* sizes, BYTE charSet);
    void Clear();

    // The box the text takes when laid out from (x, y); the box is updated.
    bool MeasureBox(CFontBox* box, CFontSurface* surface, const char* text, int font, int horizontal,
                    int vertical, bool locked);
    // Lays the text out in the box and replaces the spans by their laid-out pieces, line by line; a
    // span that overlaps an earlier one gets none.
    bool LayoutRuns(const CFontBox* box, CFontSurface* surface, const char* text, std::vector<CFontRun>* runs,
                    int font, int horizontal, int vertical, bool locked);
    void ClearRuns(std::vector<CFontRun>* runs);
    // The height in pixels the text needs at that width; 0 when it cannot be measured.
    int MeasureText(int width, CFontSurface* surface, const char* text, int font, int horizontal,
                    int vertical, bool locked);

    // The formatter the text items draw with, left set up for drawing.
    CTextFormatter& GetFormatter() { return m_Formatter; }
    HFONT GetFont(int index) const;
    int GetFontCount() const { return m_Count; }
    const std::string& GetFace() const { return m_Face; }
    int GetScreenWidth() const { return m_ScreenWidth; }
    int GetScreenHeight() const { return m_ScreenHeight; }

private:
    bool Accepts(const char* text, int font) const;
    void Begin(const char* text, int horizontal, int vertical);
    bool Run(CFontSurface* surface, int font, bool locked, CTextLineList* lines, CTextZoneList* zones);
    void RefreshScreenSize();

    std::string m_Face;
    std::uint8_t m_Count = 0;
    std::vector<HFONT> m_Fonts;
    CTextFormatter m_Formatter;
    BYTE m_CharSet = ANSI_CHARSET;
    int m_ScreenWidth = kDefaultScreenWidth;
    int m_ScreenHeight = kDefaultScreenHeight;
    std::function<SIZE()> m_ScreenSizeSource;
};
