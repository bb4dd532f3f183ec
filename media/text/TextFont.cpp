/*
 * Derives from a GDI font's metrics all that the text layout needs: script, line height, line
 * breaker and renderer. Select reads the metrics from the device context, ApplyMetrics turns them
 * into settings and objects, and the renderer then prepares its widths. Next, Prev and IsLeadByte
 * depend on the double-byte flag set on that path, so the metrics must be applied before
 * double-byte text is walked.
 */
#include "media/text/TextFont.h"

#include "media/text/ComplexTextRenderer.h"
#include "media/text/JapaneseLineBreaker.h"
#include "media/text/KoreanLineBreaker.h"
#include "media/text/LatinLineBreaker.h"
#include "media/text/SimpleTextRenderer.h"
#include "media/text/SimplifiedChineseLineBreaker.h"
#include "media/text/TraditionalChineseLineBreaker.h"

namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';

} // namespace

CTextFont::CTextFont() = default;
// Defined where the renderer and breaker classes are complete, which deleting them through
// unique_ptr requires.
CTextFont::~CTextFont() = default;

// Makes a new font object on each call; the caller must delete it. The handle is not remembered
// here, only Select does that.
HFONT CTextFont::CreateFont() const {
    return CreateFontA(Style.Height, Style.Width, Style.Escapement, Style.Orientation, Style.Weight,
                       Style.Italic, Style.Underline, Style.StrikeOut, Style.CharSet, Style.OutPrecision,
                       Style.ClipPrecision, Style.Quality, Style.PitchAndFamily, Style.FaceName.c_str());
}

BYTE CTextFont::ScriptOfCharset(BYTE charSet) {
    switch (charSet) {
    case ANSI_CHARSET:
        return kScriptAnsi;
    case SHIFTJIS_CHARSET:
        return kScriptJapanese;
    case HANGEUL_CHARSET:
        return kScriptKorean;
    case JOHAB_CHARSET:
        return 9;
    case GB2312_CHARSET:
        return kScriptSimplifiedChinese;
    case CHINESEBIG5_CHARSET:
        return kScriptTraditionalChinese;
    case GREEK_CHARSET:
        return 10;
    case TURKISH_CHARSET:
        return 11;
    case VIETNAMESE_CHARSET:
        return 12;
    case HEBREW_CHARSET:
        return kScriptHebrew;
    case ARABIC_CHARSET:
        return kScriptArabic;
    case BALTIC_CHARSET:
        return 15;
    case RUSSIAN_CHARSET:
        return 14;
    case THAI_CHARSET:
        return kScriptThai;
    case EASTEUROPE_CHARSET:
        return 13;
    default:
        return kScriptOther;
    }
}

// Leaves the font selected and returns the object it replaced, for the caller to put back.
HGDIOBJ CTextFont::Select(HDC dc, HFONT font) {
    HGDIOBJ previous = SelectObject(dc, font);
    m_DoubleByte = false;
    bool changed = false;
    // The same handle keeps its renderer and the widths already read. Handles can be reused after
    // deletion, so ForgetFont must be called when the font is deleted.
    if (font != m_Handle) {
        m_Renderer.reset();
        changed = true;
        m_Handle = font;
    }
    TEXTMETRICA metrics{};
    HGDIOBJ before = SelectObject(dc, font);
    GetTextMetricsA(dc, &metrics);
    if (before)
        SelectObject(dc, before);
    ApplyMetrics(metrics);
    // Only after ApplyMetrics, which creates the missing renderer and sets the double-byte flag
    // that decides the size of the width table.
    if (changed)
        m_Renderer->Prepare(dc);
    return previous;
}

void CTextFont::ApplyMetrics(const TEXTMETRICA& metrics) {
    BlankChar = static_cast<char>(metrics.tmBreakChar);
    m_AverageCharWidth = metrics.tmAveCharWidth;
    m_LineHeight = metrics.tmHeight;
    m_Script = ScriptOfCharset(metrics.tmCharSet);

    // Cleared first, because each script below sets only the flags it needs and nothing may remain
    // from the font before.
    m_DoubleByte = false;
    m_RightToLeft = false;
    m_BlanksAreMarks = false;
    // Rebuilt on every call, so a pointer to the breaker must not be kept across a Select.
    m_LineBreaker.reset();
    bool complex = true;
    switch (m_Script) {
    case kScriptJapanese:
        m_LineBreaker = std::make_unique<CJapaneseLineBreaker>(this);
        m_DoubleByte = true;
        break;
    case kScriptSimplifiedChinese:
        m_LineBreaker = std::make_unique<CSimplifiedChineseLineBreaker>(this);
        m_DoubleByte = true;
        break;
    case kScriptTraditionalChinese:
        m_LineBreaker = std::make_unique<CTraditionalChineseLineBreaker>(this);
        m_DoubleByte = true;
        break;
    case kScriptKorean:
        m_LineBreaker = std::make_unique<CKoreanLineBreaker>(this);
        m_DoubleByte = true;
        break;
    case kScriptHebrew:
    case kScriptArabic:
        m_LineBreaker = std::make_unique<CLatinLineBreaker>(this);
        m_RightToLeft = true;
        break;
    case kScriptThai:
        m_LineBreaker = std::make_unique<CLatinLineBreaker>(this);
        m_BlanksAreMarks = true;
        break;
    default:
        m_LineBreaker = std::make_unique<CLatinLineBreaker>(this);
        complex = false;
        break;
    }
    // An existing renderer stays, be it that of the unchanged font or one given through
    // SetRenderer.
    if (!m_Renderer) {
        if (complex)
            m_Renderer = std::make_unique<CComplexTextRenderer>(this);
        else
            m_Renderer = std::make_unique<CSimpleTextRenderer>(this);
    }
}

// Takes ownership and destroys the former renderer. The new one is not prepared here, so its
// widths must be filled by the caller.
void CTextFont::SetRenderer(std::unique_ptr<CTextRenderer> renderer) {
    m_Renderer = std::move(renderer);
}

// With no handle remembered, the next Select of a font counts as a change and builds and prepares
// a new renderer.
void CTextFont::ForgetFont() {
    m_Handle = nullptr;
    m_Renderer.reset();
}

bool CTextFont::IsLineBreak(const char* position) const {
    if (!position)
        return false;
    switch (LineBreakKind) {
    case kLineBreakCR:
        return *position == kCR;
    case kLineBreakLF:
        return *position == kLF;
    case kLineBreakCRLF:
        // The second character is read only after a CR, so a text ending here is not read past its
        // terminator.
        return position[0] == kCR && position[1] == kLF;
    default:
        return false;
    }
}

UINT CTextFont::CodePage() const {
    switch (m_Script) {
    case kScriptJapanese:
        return 932;
    case kScriptSimplifiedChinese:
        return 936;
    case kScriptTraditionalChinese:
        return 950;
    case kScriptKorean:
        return 949;
    default:
        return 1252;
    }
}

bool CTextFont::IsLeadByte(char c) const {
    return m_DoubleByte && IsDBCSLeadByteEx(CodePage(), static_cast<BYTE>(c));
}

const char* CTextFont::Next(const char* position) const {
    // A lead byte just before the terminator counts as one byte, so the step cannot jump over the
    // end.
    if (IsLeadByte(position[0]) && position[1] != '\0' && position[1] != TerminatorChar)
        return position + 2;
    return position + 1;
}

const char* CTextFont::Prev(const char* start, const char* position) const {
    if (position <= start)
        return start;
    if (!m_DoubleByte)
        return position - 1;
    // A trail byte can have the value of a lead byte, so stepping back one byte could land inside
    // a character. Walking forward from the start, which must be a character boundary, avoids that
    // at a cost that grows with the distance.
    const char* p = start;
    for (;;) {
        const char* next = Next(p);
        // With a single byte at 0 and a pair at 1 and 2, position 3 gives 1; position 2, inside
        // the pair, gives 1 as well.
        if (next >= position)
            return p;
        p = next;
    }
}
