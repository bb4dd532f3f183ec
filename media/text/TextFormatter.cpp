/*
 * Lays a text out in a box and draws it, in passes run by DrawText. The text is split into
 * paragraphs, each is wrapped into lines by measuring with the font's renderer, and the finished
 * lines are aligned, placed vertically and drawn. A line carries its offset, extra width and
 * spacing from one pass to the next, so the passes must keep this order. Positions are byte
 * offsets into Text, while TextLength and the run counts are in characters. A step that fails
 * records an error code and returns false up to DrawText, which still restores the device context
 * when SaveRestoreDC is on.
 */
#include "media/text/TextFormatter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "host/MessageBox.h"

namespace {

constexpr const char* kVersionWarningCaption = "WARNING...";
constexpr const char* kVersionWarningFormat =
    "TARNTD.H reports to be at version %d\nand LIBRARY indicates version %d.\nCheck out for updated "
    "library\nat technical direction offices.\n";

} // namespace

CTextFormatter::CTextFormatter() = default;

// The message gives the caller's number first and this library's second. A mismatch is no error:
// the banner is set either way.
bool CTextFormatter::CheckVersion(int version) {
    if (version != kVersion) {
        char text[256];
        std::snprintf(text, sizeof text, kVersionWarningFormat, version, kVersion);
        MessageBoxA(nullptr, text, kVersionWarningCaption, MB_OK);
    }
    m_Banner = kBanner;
    return true;
}

// Returns false so that a failing step can record its error and leave in one statement. DrawText
// resets both values on entry.
bool CTextFormatter::Fail(int code, int detail) {
    m_ErrorCode = code;
    m_ErrorDetail = detail;
    return false;
}

bool CTextFormatter::DrawText(HDC dc, CTextLineList* lines, CTextZoneList* zones) {
    m_ErrorCode = 0;
    m_ErrorDetail = 0;
    // Kept for the length of the call, since the measuring and drawing helpers read the device
    // context from here.
    m_Dc = dc;
    m_Paragraphs.clear();
    if (SaveRestoreDC) {
        m_SavedTextAlign = GetTextAlign(dc);
        m_SavedMapMode = GetMapMode(dc);
        m_SavedTextColor = GetTextColor(dc);
        m_SavedBackColor = GetBkColor(dc);
        m_SavedBackMode = GetBkMode(dc);
        // SelectObject returns the object it replaces, which is how the one to restore becomes
        // known.
        m_SavedObject = SelectObject(dc, Font.Handle());
    }
    // The layout counts in pixels from the top left corner. MM_TEXT makes a unit one pixel with y
    // growing downwards, and TA_LEFT puts the reference point on the left edge.
    SetMapMode(dc, MM_TEXT);
    SetTextAlign(dc, TA_LEFT);
    // With SaveRestoreDC off the font has not been selected yet, so this call cannot be folded
    // into the block above.
    SelectObject(dc, Font.Handle());

    bool ok = SplitParagraphs();
    if (ok) {
        if (zones)
            zones->ClearRects();
        // All paragraphs add to one list, because vertical placement needs the height of the whole
        // text before the first line can be drawn. A failure while wrapping therefore draws
        // nothing.
        std::vector<Line> laidOut;
        for (const Paragraph& paragraph : m_Paragraphs) {
            ok = Wrap(paragraph, laidOut);
            if (!ok)
                break;
        }
        if (ok) {
            AlignHorizontally(laidOut);
            PlaceVertically(laidOut);
            DrawLines(laidOut, lines, zones);
        }
    }
    m_Paragraphs.clear();

    // Restored on failure too: the caller's device context is left as it was given.
    if (SaveRestoreDC) {
        SetBkMode(dc, m_SavedBackMode);
        SetBkColor(dc, m_SavedBackColor);
        SetTextColor(dc, m_SavedTextColor);
        SetTextAlign(dc, m_SavedTextAlign);
        SetMapMode(dc, m_SavedMapMode);
        if (m_SavedObject)
            SelectObject(dc, m_SavedObject);
        m_SavedObject = nullptr;
    }
    m_Dc = nullptr;
    return ok;
}

// Cuts the text at its line breaks and stops at the terminator or after TextLength characters,
// whichever comes first. A break at the very end leaves an empty last paragraph: "abc\n" gives
// "abc" at 0 and "" at 4. pos counts bytes and chars counts characters, so they drift apart after
// a double-byte character.
bool CTextFormatter::SplitParagraphs() {
    if (!Text || TextLength <= 0)
        return Fail(kErrorNoText, 0);
    const char terminator = Font.TerminatorChar;
    auto add = [&](int start, int end) {
        std::string chars(Text + start, static_cast<size_t>(end - start));
        // The scans in Wrap take no end pointer and stop at this terminator, so every paragraph
        // must carry one.
        chars.push_back(terminator);
        m_Paragraphs.push_back({start, std::move(chars)});
    };
    int start = 0;
    int pos = 0;
    int chars = 0;
    for (;;) {
        if (chars >= TextLength || Text[pos] == terminator) {
            add(start, pos);
            return true;
        }
        if (Font.IsLineBreak(Text + pos)) {
            add(start, pos);
            pos += Font.LineBreakKind == CTextFont::kLineBreakCRLF ? 2 : 1;
            chars += Font.LineBreakKind == CTextFont::kLineBreakCRLF ? 2 : 1;
            start = pos;
            continue;
        }
        pos = static_cast<int>(Font.Next(Text + pos) - Text);
        ++chars;
    }
}

// Where blanks are marks they are left out of the drawn characters, so a run can be shorter than
// its stretch of text: with a space as the blank, "a b" becomes "ab".
std::string CTextFormatter::Visible(const char* begin, const char* end) const {
    if (!Font.BlanksAreMarks())
        return std::string(begin, static_cast<size_t>(end - begin));
    std::string out;
    for (const char* p = begin; p < end; ++p)
        if (*p != Font.BlankChar)
            out.push_back(*p);
    return out;
}

// Without double bytes or marks a character is one byte and the distance is the count. Otherwise
// the range is stepped through and marks are passed over, in line with what Visible keeps.
int CTextFormatter::CountChars(const char* begin, const char* end) const {
    if (!Font.DoubleByte() && !Font.BlanksAreMarks())
        return static_cast<int>(end - begin);
    int count = 0;
    for (const char* p = begin; p < end; p = Font.Next(p))
        if (!Font.BlanksAreMarks() || *p != Font.BlankChar)
            ++count;
    return count;
}

bool CTextFormatter::MeasureChars(const std::string& chars, SIZE& size) {
    size = SIZE{0, Font.LineHeight()};
    CTextRenderer* renderer = Font.Renderer();
    if (!renderer || !renderer->Measure(m_Dc, chars.data(), static_cast<int>(chars.size()), &size, 0, 0, -1))
        return Fail(kErrorMeasure, 0);
    return true;
}

// Measures the whole range again on each call. A range that ends exactly on the right edge fits:
// ten characters of 10 in a width of 100 do. The answer goes into fits, since a false return means
// an error.
bool CTextFormatter::Fits(const char* begin, const char* end, bool& fits) {
    if (end < begin)
        return Fail(kErrorRangeLength, static_cast<int>(end - begin));
    SIZE size;
    if (!MeasureChars(Visible(begin, end), size))
        return false;
    fits = ContentLeft() + size.cx <= ContentRight();
    return true;
}

// Turns a stretch of the paragraph into a line with a single run. The position is rebased from the
// paragraph's copy to the caller's text, so it still counts the marks that Visible drops.
bool CTextFormatter::MakeLine(const Paragraph& paragraph, const char* begin, const char* end, bool last,
                              int blanks, std::vector<Line>& lines) {
    if (end < begin)
        return Fail(kErrorRunLength, static_cast<int>(end - begin));
    Line line;
    Run& run = line.TheRun;
    run.Chars = Visible(begin, end);
    run.Position = paragraph.Position + static_cast<int>(begin - paragraph.Chars.data());
    run.CharCount = CountChars(begin, end);
    SIZE size;
    if (!MeasureChars(run.Chars, size))
        return false;
    run.X = ContentLeft();
    run.Width = size.cx;
    run.Height = size.cy;
    run.Colour = TextColor;
    run.Back = BackColor;
    run.Transparent = Transparent;
    line.Width = run.Width;
    line.Height = run.Height;
    line.Position = run.Position;
    line.LastOfParagraph = last;
    line.Blanks = blanks;
    lines.push_back(std::move(line));
    return true;
}

// Guesses a length from the average width, then grows or shrinks it until p stands just past the
// first character that does not fit, and asks the breaker for a break before p. With characters of
// 10, "aa bb cc" in a width of 50 starts at a guess of 5, which fits. The next blank does not, so
// p ends at 6, the line is "aa bb" and the next starts at "cc". Each round that goes on consumes
// at least one character, and an empty paragraph still makes one line because the loop tests at
// its end.
bool CTextFormatter::Wrap(const Paragraph& paragraph, std::vector<Line>& lines) {
    const char* base = paragraph.Chars.data();
    const char terminator = Font.TerminatorChar;
    const char blank = Font.BlankChar;
    const int width = ContentRight() - ContentLeft();
    // A font without an average width still gets a start for its search.
    const int average = Font.AverageCharWidth() > 0 ? Font.AverageCharWidth() : 1;
    const int estimate = width / average;
    auto countBlanks = [&](const char* from, const char* to) {
        int n = 0;
        for (const char* p = from; p < to; p = Font.Next(p))
            n += *p == blank;
        return n;
    };

    const char* d = base;
    do {
        const char* p = d;
        int blanks = 0;
        // In a very narrow box the guess is zero or negative, and the search starts from an empty
        // range.
        for (int i = 0; i < estimate && *p != terminator; ++i) {
            blanks += *p == blank;
            p = Font.Next(p);
        }
        bool fits = false;
        if (!Fits(d, p, fits))
            return false;
        bool restFits = false;
        if (fits) {
            // The guess was short or just right. Reaching the terminator while everything still
            // fits makes this the paragraph's last line.
            for (;;) {
                if (*p == terminator) {
                    restFits = true;
                    break;
                }
                blanks += *p == blank;
                p = Font.Next(p);
                if (!Fits(d, p, fits))
                    return false;
                if (!fits)
                    break;
            }
        } else {
            // The guess was too long. Stepping back to a range that fits and then one character
            // forward leaves p where the growing branch would have left it.
            while (p > d) {
                p = Font.Prev(d, p);
                blanks -= *p == blank;
                if (!Fits(d, p, fits))
                    return false;
                if (fits)
                    break;
            }
            if (*p == terminator) {
                // Nothing at all fits (a box narrower than nothing): the rest is the line.
                restFits = true;
            } else {
                blanks += *p == blank;
                p = Font.Next(p);
            }
        }
        if (restFits)
            return MakeLine(paragraph, d, p, true, blanks, lines);

        int blanksToUncount = 0;
        int charsToSkip = 0;
        CLineBreaker* breaker = Font.LineBreaker();
        // The breaker searches from the start of the paragraph, not of the line, so its answer may
        // lie at or before d, where it is no use to this line. Without a breaker, base leads to
        // the same branches.
        const char* b = breaker ? breaker->FindBreak(base, p, blanksToUncount, charsToSkip) : base;
        const char* end;
        const char* next;
        if (b > d) {
            end = b;
            next = b;
            for (int i = 0; i < charsToSkip && *next != terminator; ++i)
                next = Font.Next(next);
            // Blanks after the break are dropped so that the next line does not begin with them.
            // The terminator test ends the scan even when both characters are the same.
            while (*next == blank && *next != terminator)
                next = Font.Next(next);
            blanks -= blanksToUncount;
        } else if (CutLongWords) {
            // Everything that fits, the next line from the first character that does not; at least
            // one character, so that a box narrower than one character still moves on.
            end = Font.Prev(d, p);
            if (end == d)
                end = p;
            next = end;
            blanks = countBlanks(d, end);
        } else {
            // An uncut word wider than the box runs over it, up to the next blank or tab.
            end = p;
            while (*end != terminator && *end != blank && *end != Font.TabChar)
                end = Font.Next(end);
            next = end;
            while (*next == blank && *next != terminator)
                next = Font.Next(next);
            blanks = countBlanks(d, end);
        }
        // The paragraph ends with the line when nothing but skipped blanks follows it.
        if (!MakeLine(paragraph, d, end, *next == terminator, blanks, lines))
            return false;
        d = next;
    } while (*d != terminator);
    return true;
}

// Offset shifts a line as a whole, while Extra is the width the renderer is to add when
// justifying. Natural is resolved to a side first. Unless JustifyLastLine is set, a paragraph's
// last line goes to the side where its script starts reading. An unknown code leaves both values
// at zero, which amounts to left.
void CTextFormatter::AlignHorizontally(std::vector<Line>& lines) const {
    const int width = ContentRight() - ContentLeft();
    const bool rtl = Font.RightToLeft();
    int code = HorizontalAlign;
    if (code == kAlignNatural)
        code = rtl ? kAlignRight : kAlignLeft;
    // Visible has taken the blanks out of such runs, so they hold none that could be widened.
    if (Font.BlanksAreMarks() && code == kAlignJustify)
        code = kAlignLeft;
    for (Line& line : lines) {
        int c = code;
        if (c == kAlignJustify && line.LastOfParagraph && !JustifyLastLine)
            c = rtl ? kAlignRight : kAlignLeft;
        line.Offset = 0;
        line.Extra = 0;
        switch (c) {
        case kAlignRight:
            line.Offset = width - line.Width;
            break;
        case kAlignCentre:
            // The division rounds towards zero: a line of 30 in a width of 25 starts at -2.
            line.Offset = (width - line.Width) / 2;
            break;
        case kAlignJustify:
            line.Extra = width - line.Width;
            break;
        default:
            break;
        }
    }
}

// Finds the first line's offset and the pixels lost to rounding. Each pitch is rounded down
// separately but the total only once: three lines of 14 plus 1 at 110 percent have pitches of 16,
// together 48, against a total of 49. DrawLines adds the missing pixel after the first line,
// giving tops of 0, 17 and 33. The first line carries offset and residue for the whole text.
void CTextFormatter::PlaceVertically(std::vector<Line>& lines) const {
    if (lines.empty())
        return;
    const long long height = static_cast<long long>(Box.bottom) - MarginBottom - MarginTop - Box.top;
    long long pitches = 0;
    long long heights = 0;
    for (const Line& line : lines) {
        pitches += (static_cast<long long>(line.Height) + ExtraLineSpacing) * LineSpacing / 100;
        heights += static_cast<long long>(line.Height) + ExtraLineSpacing;
    }
    const long long total = LineSpacing * heights / 100;
    // Negative when the text is taller than the box; bottom and middle placement then start above
    // the top.
    const long long free = height - total;
    long long offset = 0;
    long long residue = total - pitches;
    long long spread = 0;
    switch (VerticalAlign) {
    case kAlignBottom:
        offset = free;
        break;
    case kAlignMiddle:
        offset = free / 2;
        break;
    case kAlignSpread:
        // One line has nothing to spread the free height between: it stays at the top.
        if (lines.size() > 1) {
            const long long gaps = static_cast<long long>(lines.size()) - 1;
            spread = free / gaps;
            residue += free % gaps;
        }
        break;
    default:
        break;
    }
    for (Line& line : lines)
        line.Spread = static_cast<int>(spread);
    lines.front().VerticalOffset = static_cast<int>(offset);
    lines.front().Residue = static_cast<int>(residue);
}

// Steps down by pitch plus spread, and one pixel more while the residue lasts. The pitch must be
// computed as in PlaceVertically, or the residue worked out there would no longer match.
void CTextFormatter::DrawLines(const std::vector<Line>& lines, CTextLineList* lineList,
                               CTextZoneList* zones) {
    if (lines.empty())
        return;
    const int left = ContentLeft();
    const int right = ContentRight();
    const int top = Box.top + MarginTop;
    const int bottom = Box.bottom - MarginBottom;
    const bool rtl = Font.RightToLeft();
    int y = top + lines.front().VerticalOffset;
    int residue = lines.front().Residue;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const Run& run = line.TheRun;
        const int x = run.X + line.Offset;
        bool skip = ClipPartialLines ? y + run.Height > bottom : y >= bottom;
        if (!skip && CheckFit)
            skip = !(x >= left && x + line.Width + line.Extra - 1 <= right && y >= top &&
                     y + line.Height - 1 <= bottom);
        if (!skip) {
            if (DrawEnabled) {
                SetTextColor(m_Dc, run.Colour);
                SetBkColor(m_Dc, run.Back);
                SetBkMode(m_Dc, run.Transparent ? TRANSPARENT : OPAQUE);
                if (CTextRenderer* renderer = Font.Renderer())
                    renderer->Draw(m_Dc, run.Chars.c_str(), run.CharCount, POINT{x, y}, rtl, line.Extra);
            }
            if (lineList)
                lineList->AddLine(x, y, line.Width + line.Extra, line.Height, line.Position);
            // Zones are measured from the side where reading begins, which for a right-to-left
            // font is the right edge of the widened line.
            if (zones)
                CollectZones(line, static_cast<int>(i), rtl ? x + line.Extra + run.Width : x, y, *zones);
        }
        const int pitch = (line.Height + ExtraLineSpacing) * LineSpacing / 100;
        // Applied to skipped lines too, so that the lines after them keep their places.
        y += pitch + line.Spread + (residue > 0 ? 1 : 0);
        --residue;
    }
}

// Adds a rectangle for each zone that has characters in this line's run. A zone that spans a line
// break is cut to each run in turn, so it gets one rectangle per line it touches.
void CTextFormatter::CollectZones(const Line& line, int index, int x, int y, CTextZoneList& zones) {
    const Run& run = line.TheRun;
    CTextRenderer* renderer = Font.Renderer();
    if (!renderer)
        return;
    const char* runStart = Text + run.Position;
    const int runBytes = static_cast<int>(run.Chars.size());
    for (const CTextZone& zone : zones.Zones()) {
        if (zone.Position < 0 || zone.Position > TextLength)
            continue;
        const char* zoneStart = Text + zone.Position;
        int n = zone.Position >= run.Position ? CountChars(runStart, zoneStart)
                                              : -CountChars(zoneStart, runStart);
        int count = zone.Length;
        // The zone starts before this run: the characters already passed come off its length, and
        // the rest begins at the run's first character. What reaches beyond the run is cut off
        // below.
        if (n < 0) {
            count += n;
            n = 0;
        }
        count = std::min(count, run.CharCount - n);
        if (count < 1)
            continue;
        // Byte offset of the zone's first character in the run, and its position in the text.
        int startByte = 0;
        for (int k = 0; k < n; ++k)
            startByte = static_cast<int>(Font.Next(run.Chars.c_str() + startByte) - run.Chars.c_str());
        const char* first = runStart;
        // The same character is found a second time in the caller's text, where the marks are
        // still present. They are stepped over without being counted, and any right before the
        // character are skipped afterwards.
        for (int k = 0; k < n;) {
            if (!Font.BlanksAreMarks() || *first != Font.BlankChar)
                ++k;
            first = Font.Next(first);
        }
        while (Font.BlanksAreMarks() && *first == Font.BlankChar)
            first = Font.Next(first);
        SIZE before{0, 0};
        SIZE span{0, 0};
        // The line's extra width goes into both measurements, so a rectangle follows the
        // characters where justifying moved them.
        renderer->Measure(m_Dc, run.Chars.c_str(), runBytes, &before, line.Extra, 0, n);
        renderer->Measure(m_Dc, run.Chars.c_str(), runBytes, &span, line.Extra, startByte, count);
        int left = Font.RightToLeft() ? x - before.cx - span.cx : x + before.cx;
        CTextZoneRect rect{};
        rect.Rect = RECT{left, y, left + static_cast<LONG>(span.cx), y + run.Height};
        rect.Line = index;
        rect.Position = static_cast<int>(first - Text);
        rect.Count = count;
        rect.Zone = &zone;
        zones.AddRect(rect);
    }
}
