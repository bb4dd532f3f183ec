#include "ui/items/LinkItem.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/display/DirectDrawWindow.h"
#include "engine/display/Exception.h"
#include "engine/image/Convert.h"
#include "engine/image/Image.h"
#include "game/core/Game.h"
#include "media/text/FontManager.h"
#include "scene/base/SceneServices.h"
#include "ui/items/DirectDrawFontSurface.h"

namespace {

constexpr int kLeftButton = 6;
constexpr int kAlignJustify = 3;
constexpr int kAlignNatural = 4;
constexpr int kAlignTop = 0;
constexpr std::size_t kMaxIdDigits = 15;
constexpr int kSurfaceMargin = 5;
// Off-screen surfaces in system memory.
constexpr unsigned kSurfaceFlags = 2;

int RoundUpEven(int value) {
    return value + (value & 1);
}

} // namespace

bool ParseLinkText(const char* text, std::string& display, std::vector<CLinkRun>& runs) {
    enum class EState { Plain, Header, Link };
    display.clear();
    runs.clear();
    if (!text)
        return true;
    EState state = EState::Plain;
    std::string digits;
    CLinkRun run;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        switch (state) {
        case EState::Plain:
            if (c == '@') {
                state = EState::Header;
                digits.clear();
            } else if (c != '[' && c != ']') {
                display.push_back(c);
            }
            break;
        case EState::Header:
            if (c >= '0' && c <= '9') {
                digits.push_back(c);
                if (digits.size() > kMaxIdDigits)
                    return false;
            } else if (c == '[') {
                // Fifteen digits may pass 32 bits: such an id fails as id 0 does.
                const unsigned long long id = digits.empty() ? 0 : std::stoull(digits);
                if (id == 0 || id > static_cast<unsigned long long>(std::numeric_limits<std::int32_t>::max()))
                    return false;
                run = CLinkRun{static_cast<std::int32_t>(id), display.size(), 0};
                state = EState::Link;
            } else if (c != '@' && c != ']') {
                // Anything else ends the header without a link; the digits read are dropped.
                state = EState::Plain;
                display.push_back(c);
            }
            break;
        case EState::Link:
            if (c == ']') {
                runs.push_back(run);
                state = EState::Plain;
            } else if (c != '@' && c != '[') {
                display.push_back(c);
                ++run.count;
            }
            break;
        }
    }
    return true;
}

CLinkItem::~CLinkItem() {
    CLinkItem::Destroy();
}

void CLinkItem::ReleaseSurface() {
    if (surfaceCreated)
        surface.Release();
    surfaceCreated = false;
}

void CLinkItem::Destroy() {
    ReleaseSurface();
    lines.clear();
    rowTops.clear();
    rowsEnd = 0;
    textPending = false;
    CItem::Destroy();
}

bool CLinkItem::Create(const char* name, const char* text, int fontIndex, const CDirectDrawWindow* window,
                       int x, int y, int width, int height) {
    Destroy();
    if (!CItem::Create(name, x, y, width, height))
        return false;
    font = static_cast<std::uint8_t>(fontIndex);
    if (!SceneGame().GetBackBufferFormat(format))
        format.Clear();
    return SetLinks(text, window);
}

bool CLinkItem::SetText(const char* text) {
    return SetLinks(text, SceneGame().GetWindow());
}

void CLinkItem::SetColors(const std::uint32_t* text, const std::uint32_t* link, const std::uint32_t* hover) {
    if (text)
        textColour = *text;
    if (link)
        linkColour = *link;
    if (hover)
        hoverColour = *hover;
}

bool CLinkItem::SetLinks(const char* text, const CDirectDrawWindow* window) {
    int selected = -1;
    if (keepSelection) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].state == CLinkLine::kSelected) {
                selected = static_cast<int>(i);
                break;
            }
        }
    }

    std::string display;
    std::vector<CLinkRun> parsed;
    if (!ParseLinkText(text, display, parsed))
        return false;
    CGame* game = GetGame();
    CFontManager* fonts = game ? game->GetFontManager() : nullptr;
    if (!fonts)
        return false;

    CDirectDrawFontSurface screen(SceneGame().GetBackBuffer());
    int height = fonts->MeasureText(m_width, &screen, display.c_str(), font, kAlignJustify, kAlignTop, false);
    // The lines of the one font follow each other at one pitch: a line's height and the step to the
    // next one.
    const int lineHeight = fonts->MeasureText(m_width, &screen, "X", font, kAlignJustify, kAlignTop, false);
    const int linePitch =
        fonts->MeasureText(m_width, &screen, "X\nX", font, kAlignJustify, kAlignTop, false) - lineHeight;
    const int contentHeight = height;
    if (height < m_height)
        height = m_height;
    if (!txt.Create("Txt", display.c_str(), font, &textColour, const_cast<CDirectDrawWindow*>(window), 0, 0,
                    kAlignJustify, kAlignTop, m_width, height))
        return false;

    const int surfaceWidth = RoundUpEven(m_width + kSurfaceMargin);
    const int surfaceHeight = RoundUpEven(height + kSurfaceMargin);
    ReleaseSurface();
    lines.clear();
    rowTops.clear();
    rowsEnd = 0;
    if (surfaceWidth <= 0 || surfaceHeight <= 0)
        return false;
    try {
        surface.Initialize(static_cast<unsigned>(surfaceWidth), static_cast<unsigned>(surfaceHeight), format,
                           kSurfaceFlags);
    } catch (const Vendral::CDirectDrawException&) {
        return false;
    }
    if (!surface.GetSurface())
        return false;
    surfaceCreated = true;
    SetSize(surfaceWidth - kSurfaceMargin, m_height);
    textHeight = surfaceHeight - kSurfaceMargin;
    CDirectDrawSurface::Clear(surface, CColor(kKeyColour));
    textPending = true;

    // The display text outlives the runs' pointers into it until the pieces are copied below.
    std::vector<CFontRun> runs;
    for (const CLinkRun& run : parsed) {
        CFontRun fontRun;
        fontRun.Id = run.id;
        fontRun.Span = display.c_str() + run.start;
        fontRun.Length = static_cast<int>(run.count);
        runs.push_back(fontRun);
    }
    CDirectDrawFontSurface own(&surface);
    const CFontBox box{0, 0, m_width, textHeight};
    if (!runs.empty() &&
        !fonts->LayoutRuns(&box, &own, display.c_str(), &runs, font, kAlignJustify, kAlignTop, false))
        runs.clear();
    for (const CFontRun& piece : runs) {
        CLinkLine line;
        line.text = piece.Text;
        line.id = piece.Id;
        line.left = piece.Rect.left;
        line.top = piece.Rect.top;
        line.right = piece.Rect.right;
        line.bottom = piece.Rect.bottom;
        lines.push_back(std::move(line));
    }

    if (selected >= 0 && static_cast<std::size_t>(selected) < lines.size()) {
        // The line at the remembered index and the other pieces of its link.
        const auto index = static_cast<std::size_t>(selected);
        const std::int32_t id = lines[index].id;
        std::size_t first = index;
        while (first > 0 && lines[first - 1].id == id)
            --first;
        for (std::size_t k = first; k < lines.size() && lines[k].id == id; ++k)
            lines[k].state = CLinkLine::kSelected;
    }
    // The rows: each line, but a link of several lines is one row, never split.
    if (lineHeight > 0 && linePitch > 0 && contentHeight >= lineHeight) {
        int lineCount = (contentHeight - lineHeight + linePitch / 2) / linePitch + 1;
        // A line break at the end lays out an empty line after it, which is no row (the lists end
        // each entry with one).
        for (std::size_t end = display.size(); lineCount > 1 && end > 0 && display[end - 1] == '\n'; --end)
            --lineCount;
        rowsEnd = lineCount * linePitch;
        for (int k = 0; k < lineCount; ++k) {
            const int top = k * linePitch;
            bool insideLink = false;
            for (std::size_t i = 0; i + 1 < lines.size() && !insideLink; ++i)
                insideLink = lines[i].id == lines[i + 1].id && lines[i].top < top && top <= lines[i + 1].top;
            if (!insideLink)
                rowTops.push_back(top);
        }
    }
    // The first row shown follows the new text's height.
    SetScrollLevel(scrollLevel);
    return true;
}

bool CLinkItem::SetScrollLevel(float level) {
    if (std::isnan(level))
        return false;
    scrollLevel = level;
    if (!rowTops.empty()) {
        // The level picks the first row shown, from the head to the first row from which the rest
        // of the text fits in the item.
        std::size_t last = 0;
        while (last + 1 < rowTops.size() && rowsEnd - rowTops[last] > m_height)
            ++last;
        const double fraction = std::clamp(static_cast<double>(level) * 0.01, 0.0, 1.0);
        scrollOffset = rowTops[static_cast<std::size_t>(std::lround(fraction * static_cast<double>(last)))];
        return true;
    }
    const double range = std::max(0, textHeight - m_height);
    double offset = static_cast<double>(level) * (textHeight - m_height) * 0.01;
    if (std::isnan(offset))
        offset = 0.0;
    scrollOffset = static_cast<std::int32_t>(std::clamp(offset, 0.0, range));
    return true;
}

int CLinkItem::GetShownHeight() const {
    // Down to the last row's end that the item's bottom does not pass; the whole item when not even
    // the first row fits.
    int end = scrollOffset;
    for (const int top : rowTops)
        if (top > scrollOffset && top - scrollOffset <= m_height)
            end = top;
    if (rowsEnd > scrollOffset && rowsEnd - scrollOffset <= m_height)
        end = rowsEnd;
    return end > scrollOffset ? end - scrollOffset : m_height;
}

void CLinkItem::Update(int timeMs) {
    (void)timeMs;
    // A hidden or disabled list does not react.
    if (!m_visible || !m_enabled || !SceneGame().IsCursorVisible())
        return;
    bool now = false;
    bool before = false;
    int mouseX = 0;
    int mouseY = 0;
    if (!SceneGame().GetInputButton(kLeftButton, now, before) ||
        !SceneGame().GetMousePosition(mouseX, mouseY))
        return;
    // Only the rows on the screen take the pointer: none above or below the item, nor a row that its
    // bottom would cut.
    const bool inView = mouseY >= m_y && mouseY - m_y < GetShownHeight();
    const int px = mouseX - m_x;
    const int py = mouseY - m_y + scrollOffset;
    const bool press = now && !before;
    bool clicked = false;
    std::int32_t clickedId = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        CLinkLine& line = lines[i];
        const bool inside =
            inView && line.left <= px && px <= line.right && line.top <= py && py <= line.bottom;
        if (!inside) {
            if (!(keepSelection && line.state == CLinkLine::kSelected))
                line.state = CLinkLine::kNormal;
            continue;
        }
        if (press) {
            if (keepSelection && line.state != CLinkLine::kSelected)
                for (CLinkLine& other : lines)
                    other.state = CLinkLine::kNormal;
            line.state = CLinkLine::kSelected;
            clicked = true;
            clickedId = line.id;
        } else if (!(keepSelection && line.state == CLinkLine::kSelected)) {
            line.state = CLinkLine::kHover;
        }
        // Every piece of the link takes its state, however many lines it wraps over.
        std::size_t first = i;
        while (first > 0 && lines[first - 1].id == line.id)
            --first;
        std::size_t last = i;
        while (last + 1 < lines.size() && lines[last + 1].id == line.id)
            ++last;
        for (std::size_t k = first; k <= last; ++k)
            lines[k].state = line.state;
        i = last;
    }
    if (clicked)
        ActionNotify("Goto", 0, clickedId);
}

void CLinkItem::Draw(CDirectDrawSurface* target, bool locked) {
    (void)locked;
    if (!m_visible || !surfaceCreated || !target)
        return;
    if (textPending) {
        textPending = false;
        txt.Draw(&surface, false);
    }
    const CColor key(kKeyColour);
    for (const CLinkLine& line : lines) {
        CImageRect rect;
        rect.Set(line.left, line.top, line.right, line.bottom);
        CImage::FillRect(surface, rect, &key);
        std::uint32_t colour = 0;
        switch (line.state) {
        case CLinkLine::kNormal:
            colour = linkColour;
            break;
        case CLinkLine::kHover:
            colour = hoverColour;
            break;
        case CLinkLine::kSelected:
            colour = textColour;
            break;
        default:
            continue;
        }
        txt.SetText(line.text.c_str());
        txt.SetColour(colour);
        txt.SetAlign(kAlignNatural, kAlignTop);
        txt.SetPosition(line.left, line.top);
        txt.SetSize(line.right - line.left, line.bottom - line.top);
        txt.Draw(&surface, false);
    }
    CImageLock lock(*target, true);
    CImageRect destination;
    destination.Set(m_x, m_y, m_screenWidth, m_screenHeight);
    // The rows in view, none cut at the bottom; the last rows may end past the surface's own.
    const int bottom = std::min(scrollOffset + GetShownHeight(), textHeight + kSurfaceMargin);
    if (bottom <= scrollOffset)
        return;
    CImageRect source;
    source.Set(0, scrollOffset, m_width, bottom);
    BlitTransparent(*target, destination, surface, source, key);
}
