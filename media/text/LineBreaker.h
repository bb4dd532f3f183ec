// Where a line of a paragraph may end.
#pragma once

class CTextFont;

class CLineBreaker {
public:
    explicit CLineBreaker(CTextFont* font) : m_Font(font) {}
    virtual ~CLineBreaker() = default;
    CLineBreaker(const CLineBreaker&) = delete;
    CLineBreaker& operator=(const CLineBreaker&) = delete;

    // `position` is just after the first character that no longer fits. Returns where the next line
    // begins (the line keeps what precedes it); a result not after the line's start means no break.
    // blanksToUncount: blanks from there on that the layout had counted on the line; charsToSkip:
    // characters the next line skips at its start.
    virtual const char* FindBreak(const char* start, const char* position, int& blanksToUncount,
                                  int& charsToSkip) = 0;

protected:
    CTextFont* m_Font;
};
