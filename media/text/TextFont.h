// A Text Library font: the CreateFontA arguments, the characters the layout treats specially, and
// the script, renderer and line breaker chosen when the font is selected into a device context.
#pragma once

#include <memory>

#include "host/Gdi.h"
#include "media/text/LineBreaker.h"
#include "media/text/TextRenderer.h"
#include "media/text/TextStyle.h"

class CTextFont {
public:
    // Which characters end a paragraph.
    static constexpr int kLineBreakCR = 0;
    static constexpr int kLineBreakLF = 1;
    static constexpr int kLineBreakCRLF = 2;

    // Scripts, from the character set.
    static constexpr BYTE kScriptOther = 0;
    static constexpr BYTE kScriptJapanese = 1;
    static constexpr BYTE kScriptSimplifiedChinese = 2;
    static constexpr BYTE kScriptTraditionalChinese = 3;
    static constexpr BYTE kScriptKorean = 4;
    static constexpr BYTE kScriptHebrew = 5;
    static constexpr BYTE kScriptArabic = 6;
    static constexpr BYTE kScriptThai = 7;
    static constexpr BYTE kScriptAnsi = 8;

    CTextFont();
    ~CTextFont();
    CTextFont(const CTextFont&) = delete;
    CTextFont& operator=(const CTextFont&) = delete;

    // A new font handle from the style; the caller owns it.
    HFONT CreateFont() const;
    // Selects the font into the device context and sets the font up for it; returns the object that
    // was selected before.
    HGDIOBJ Select(HDC dc, HFONT font);
    bool IsLineBreak(const char* position) const;

    // Takes a selected font's metrics: blank, average width, line height and script, then a new line
    // breaker, a renderer when none is kept, and the script's flags.
    void ApplyMetrics(const TEXTMETRICA& metrics);
    // Keeps this renderer until the font handle changes (tests use a renderer of fixed metrics).
    void SetRenderer(std::unique_ptr<CTextRenderer> renderer);
    // Forgets the selected font handle and its renderer, whose widths belong to that font: for when
    // the handle is deleted, since a new font may come back under the same handle.
    void ForgetFont();

    static BYTE ScriptOfCharset(BYTE charSet);

    // Character stepping: one byte, or two at a lead byte of the script's double-byte code page.
    bool IsLeadByte(char c) const;
    const char* Next(const char* position) const;
    // The character before `position`, scanning from `start`; `start` itself when there is none.
    const char* Prev(const char* start, const char* position) const;
    UINT CodePage() const;

    BYTE Script() const { return m_Script; }
    int LineHeight() const { return m_LineHeight; }
    int AverageCharWidth() const { return m_AverageCharWidth; }
    bool RightToLeft() const { return m_RightToLeft; }
    bool BlanksAreMarks() const { return m_BlanksAreMarks; }
    bool DoubleByte() const { return m_DoubleByte; }
    HFONT Handle() const { return m_Handle; }
    CTextRenderer* Renderer() const { return m_Renderer.get(); }
    CLineBreaker* LineBreaker() const { return m_LineBreaker.get(); }

    CTextStyle Style;
    char BlankChar = ' ';
    char TabChar = '\t';
    char TerminatorChar = '\0';
    int LineBreakKind = kLineBreakLF;

private:
    BYTE m_Script = kScriptOther;
    int m_LineHeight = 0;
    std::unique_ptr<CLineBreaker> m_LineBreaker;
    bool m_RightToLeft = false;
    bool m_BlanksAreMarks = false;
    bool m_DoubleByte = false;
    HFONT m_Handle = nullptr;
    int m_AverageCharWidth = 0;
    std::unique_ptr<CTextRenderer> m_Renderer;
};
