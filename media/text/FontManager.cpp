/*
 * Keeps GDI fonts of one face in several sizes and uses them to lay out text for its size or its
 * pieces, without drawing it. A query checks its arguments with Accepts, calls Begin, sets the
 * formatter's box and calls Run, which reaches the device context through the surface. Results
 * come back through zone or line lists local to the query. The single formatter is shared by all
 * of them, so text, alignment and box must be set anew for each query.
 */
#include "media/text/FontManager.h"

#include <cstring>

namespace {

constexpr int kExtraLineSpacing = 1;
// Box height for MeasureText, large because the height is what it wants to find out.
constexpr int kMeasureTextHeight = 0xFFFFFF;

} // namespace

CFontManager::CFontManager() = default;

CFontManager::~CFontManager() {
    Clear();
}

void CFontManager::SetScreenSizeSource(std::function<SIZE()> source) {
    m_ScreenSizeSource = std::move(source);
}

void CFontManager::SetScreenSize(int width, int height) {
    m_ScreenWidth = width;
    m_ScreenHeight = height;
}

// Create and Begin call this, so with a source set, a size given by SetScreenSize lasts until the
// next of those calls. Without a source the last size stays.
void CFontManager::RefreshScreenSize() {
    if (!m_ScreenSizeSource)
        return;
    SIZE size = m_ScreenSizeSource();
    SetScreenSize(size.cx, size.cy);
}

bool CFontManager::Create(const char* face, std::uint8_t count, const int* sizes, BYTE charSet) {
    m_Formatter.CheckVersion(CTextFormatter::kVersion);
    RefreshScreenSize();
    m_Formatter.MarginLeft = 0;
    m_Formatter.MarginRight = 0;
    m_Formatter.MarginTop = 0;
    m_Formatter.MarginBottom = 0;
    m_Formatter.HorizontalAlign = CTextFormatter::kAlignNatural;
    m_Formatter.VerticalAlign = CTextFormatter::kAlignTop;
    m_Formatter.LineSpacing = 100;
    m_Formatter.ExtraLineSpacing = kExtraLineSpacing;
    m_Formatter.CutLongWords = true;
    m_Formatter.Font.LineBreakKind = CTextFont::kLineBreakLF;
    m_Formatter.Transparent = true;

    // The previous fonts go before the arguments are checked, so even a call that returns false
    // for a null face or missing sizes leaves the manager empty.
    Clear();
    if (!face || (count > 0 && !sizes))
        return false;
    m_Fonts.assign(count, nullptr);
    m_Count = count;
    // strnlen cuts an overlong name and reads no further than kMaxFaceName bytes.
    m_Face.assign(face, strnlen(face, kMaxFaceName));
    m_CharSet = charSet;
    for (int i = 0; i < count; ++i) {
        // The style belongs to the formatter's one font object, so it is filled in again before
        // each CreateFont; the size is what differs from one pass to the next.
        CTextStyle& style = m_Formatter.Font.Style;
        style.Height = sizes[i];
        style.Width = 0;
        style.Escapement = 0;
        style.Orientation = 0;
        style.Weight = FW_NORMAL;
        style.Italic = 0;
        style.Underline = 0;
        style.StrikeOut = 0;
        style.CharSet = charSet;
        style.OutPrecision = OUT_DEFAULT_PRECIS;
        style.ClipPrecision = CLIP_DEFAULT_PRECIS;
        style.Quality = NONANTIALIASED_QUALITY;
        style.PitchAndFamily = VARIABLE_PITCH;
        style.FaceName = m_Face;
        m_Fonts[i] = m_Formatter.Font.CreateFont();
        if (!m_Fonts[i])
            return false;
    }
    return true;
}

// Resets the count to 0 as well, so Accepts and GetFont reject every index until the next Create.
void CFontManager::Clear() {
    // The formatter's font may be one of those deleted here.
    m_Formatter.Font.ForgetFont();
    for (HFONT font : m_Fonts)
        if (font)
            DeleteObject(font);
    m_Fonts.clear();
    m_Face.clear();
    m_Count = 0;
}

// The manager still owns the handle: Clear and the destructor delete it, so the caller must not.
HFONT CFontManager::GetFont(int index) const {
    return index >= 0 && index < m_Count ? m_Fonts[static_cast<size_t>(index)] : nullptr;
}

// Run indexes m_Fonts without a check of its own and relies on this one.
bool CFontManager::Accepts(const char* text, int font) const {
    return text && font >= 0 && font < m_Count;
}

// Turns drawing off for the layout; Run turns it on again, so each Begin needs its Run. The screen
// size is refreshed here because MeasureBox uses it right afterwards.
void CFontManager::Begin(const char* text, int horizontal, int vertical) {
    m_Formatter.DrawEnabled = false;
    RefreshScreenSize();
    m_Formatter.HorizontalAlign = horizontal;
    m_Formatter.VerticalAlign = vertical;
    m_Formatter.Text = text;
    m_Formatter.TextLength = static_cast<int>(std::strlen(text));
}

// With locked set, the caller holds the surface lock: it is released before GetDC and taken again
// afterwards, also when GetDC gives nothing. Drawing is turned back on along every path, even for
// a null surface.
bool CFontManager::Run(CFontSurface* surface, int font, bool locked, CTextLineList* lines,
                       CTextZoneList* zones) {
    bool ok = false;
    if (surface) {
        if (locked)
            surface->Unlock();
        if (HDC dc = surface->GetDC()) {
            m_Formatter.Font.Select(dc, m_Fonts[static_cast<size_t>(font)]);
            m_Formatter.Font.LineBreakKind = CTextFont::kLineBreakLF;
            ok = m_Formatter.DrawText(dc, lines, zones);
            surface->ReleaseDC(dc);
        }
        if (locked)
            surface->Lock();
    }
    m_Formatter.DrawEnabled = true;
    return ok;
}

// The box is both input and output: it gives the area for the layout and receives the extent of
// the text.
bool CFontManager::MeasureBox(CFontBox* box, CFontSurface* surface, const char* text, int font,
                              int horizontal, int vertical, bool locked) {
    if (!box || !Accepts(text, font))
        return false;
    CTextZoneList zones;
    // A single zone over the whole text makes the zone rectangles those of the text itself.
    zones.AddZone(0, static_cast<int>(std::strlen(text)), 0);
    Begin(text, horizontal, vertical);
    RECT& area = m_Formatter.Box;
    area.left = box->x;
    area.top = box->y;
    // On a screen 640 wide, x 10 and width 100 give a right edge of 110, while width -1 or 700
    // gives 640.
    area.right = (box->width == -1 || box->width > m_ScreenWidth) ? m_ScreenWidth : box->x + box->width;
    area.bottom = (box->height == -1 || box->height > m_ScreenHeight) ? m_ScreenHeight : box->y + box->height;
    if (!Run(surface, font, locked, nullptr, &zones))
        return false;

    // The union of the rectangles; width and height stand for the right and bottom edges meanwhile.
    const CTextZoneRect* rect = zones.First();
    // With no rectangles the size becomes 0 by 0 and the position stays as it was.
    if (!rect) {
        box->width = 0;
        box->height = 0;
        return true;
    }
    for (; rect; rect = zones.Next()) {
        if (box->x == -1 || rect->Rect.left < box->x)
            box->x = rect->Rect.left;
        if (box->y == -1 || rect->Rect.top < box->y)
            box->y = rect->Rect.top;
        if (box->width == -1 || rect->Rect.right > box->width)
            box->width = rect->Rect.right;
        if (box->height == -1 || rect->Rect.bottom > box->height)
            box->height = rect->Rect.bottom;
    }
    // Both edges count as inside: x 10 and a right edge of 29 make a width of 20. This has to wait
    // until the loop has settled x.
    box->width = box->width - box->x + 1;
    box->height = box->height - box->y + 1;
    return true;
}

// Takes runs as spans of text and replaces them with the laid-out pieces, one per rectangle. A run
// that yields several rectangles comes back as several entries with the same Id.
bool CFontManager::LayoutRuns(const CFontBox* box, CFontSurface* surface, const char* text,
                              std::vector<CFontRun>* runs, int font, int horizontal, int vertical,
                              bool locked) {
    if (!box || !runs || !Accepts(text, font))
        return false;
    const size_t length = std::strlen(text);
    CTextZoneList zones;
    for (const CFontRun& run : *runs) {
        // Span must point into this very text, since it becomes an offset; null or outside
        // pointers are dropped, while the end of the text is allowed.
        if (!run.Span || run.Span < text || run.Span > text + length)
            continue;
        zones.AddZone(static_cast<int>(run.Span - text), run.Length, run.Id);
    }
    Begin(text, horizontal, vertical);
    m_Formatter.Box = RECT{box->x, box->y, box->x + box->width, box->y + box->height};
    if (!Run(surface, font, locked, nullptr, &zones))
        return false;

    // Cleared after the layout has succeeded, so a failed call leaves the caller's runs as they
    // were. The zones already hold the offsets, lengths and ids.
    ClearRuns(runs);
    const CTextFont& fontObject = m_Formatter.Font;
    for (const CTextZoneRect* rect = zones.First(); rect; rect = zones.Next()) {
        const char* first = text + rect->Position;
        const char* end = first;
        // Count is in characters but Length below is in bytes: two double-byte characters give a
        // Length of 4.
        for (int i = 0; i < rect->Count && *end != '\0'; ++i)
            end = fontObject.Next(end);
        CFontRun piece;
        piece.Id = rect->Zone->Id;
        piece.Span = first;
        piece.Text.assign(first, end);
        piece.Length = static_cast<int>(end - first);
        piece.Rect = rect->Rect;
        runs->push_back(std::move(piece));
    }
    return true;
}

void CFontManager::ClearRuns(std::vector<CFontRun>* runs) {
    if (runs)
        runs->clear();
}

// Returns the distance from the top of the first line to the bottom of the last. Rejected
// arguments, a failed layout and a text without lines all give 0.
int CFontManager::MeasureText(int width, CFontSurface* surface, const char* text, int font, int horizontal,
                              int vertical, bool locked) {
    if (!Accepts(text, font))
        return 0;
    CTextLineList lines;
    Begin(text, horizontal, vertical);
    m_Formatter.Box = RECT{0, 0, width, kMeasureTextHeight};
    if (!Run(surface, font, locked, &lines, nullptr))
        return 0;
    CTextLineEntry first{}, last{};
    if (!lines.GetLine(0, &first) || !lines.GetLine(lines.GetCount() - 1, &last))
        return 0;
    return last.Rect.bottom - first.Rect.top;
}
