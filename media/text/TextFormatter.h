// The Text Library's formatter: lays a text out in a box (paragraphs, wrapping, horizontal and
// vertical placement) and draws it into a device context through its font's renderer. The caller
// sets the public fields directly, selects the font (CTextFont::Select), then calls DrawText.
#pragma once

#include <string>
#include <vector>

#include "host/Gdi.h"
#include "media/text/TextFont.h"
#include "media/text/TextLineList.h"
#include "media/text/TextZoneList.h"

class CTextFormatter {
public:
    static constexpr int kVersion = 25701;
    static constexpr const char* kBanner = "Tarn Text Library Version 2.57.01";

    static constexpr int kErrorNoText = -7425;
    static constexpr int kErrorRunLength = -7430;
    static constexpr int kErrorRangeLength = -7440;
    static constexpr int kErrorMeasure = -7450;

    static constexpr int kAlignLeft = 0;
    static constexpr int kAlignRight = 1;
    static constexpr int kAlignCentre = 2;
    static constexpr int kAlignJustify = 3;
    static constexpr int kAlignNatural = 4;
    static constexpr int kAlignTop = 0;
    static constexpr int kAlignBottom = 1;
    static constexpr int kAlignMiddle = 2;
    static constexpr int kAlignSpread = 3;

    CTextFormatter();
    CTextFormatter(const CTextFormatter&) = delete;
    CTextFormatter& operator=(const CTextFormatter&) = delete;

    // Warns in a message box when the caller was built for another version; always true.
    bool CheckVersion(int version);
    // Lays out and draws the text; the lists, when given, get every drawn line's rectangle and the
    // rectangles of the registered zones. With DrawEnabled off nothing is drawn but the lists fill.
    bool DrawText(HDC dc, CTextLineList* lines, CTextZoneList* zones);

    const std::string& Banner() const { return m_Banner; }
    int LastError() const { return m_ErrorCode; }
    int LastErrorDetail() const { return m_ErrorDetail; }

    CTextFont Font;
    RECT Box{0, 0, 0, 0};
    int MarginLeft = 0;
    int MarginRight = 0;
    int MarginTop = 0;
    int MarginBottom = 0;
    int TextLength = 0; // in characters
    const char* Text = "";
    COLORREF TextColor = 0xFFFFFF;
    COLORREF BackColor = 0;
    bool Transparent = true;
    int LineSpacing = 100;    // percent
    int ExtraLineSpacing = 0; // pixels
    int HorizontalAlign = kAlignLeft;
    int VerticalAlign = kAlignTop;
    bool JustifyLastLine = false;
    bool SaveRestoreDC = true;
    bool CutLongWords = false;
    bool ClipPartialLines = false;
    bool CheckFit = false;
    bool DrawEnabled = true;

private:
    struct Paragraph {
        int Position;
        std::string Chars; // followed by the font's terminator
    };
    struct Run {
        int X = 0;
        int Height = 0;
        int Width = 0;
        std::string Chars;
        int CharCount = 0;
        COLORREF Colour = 0;
        COLORREF Back = 0;
        bool Transparent = true;
        int Position = 0;
    };
    struct Line {
        int Width = 0;
        int Offset = 0;
        int VerticalOffset = 0;
        int Blanks = 0;
        int Extra = 0;
        int Spread = 0;
        int Residue = 0;
        int Height = 0;
        int Position = 0;
        bool LastOfParagraph = false;
        Run TheRun;
    };

    bool Fail(int code, int detail);
    bool SplitParagraphs();
    bool Wrap(const Paragraph& paragraph, std::vector<Line>& lines);
    bool MakeLine(const Paragraph& paragraph, const char* begin, const char* end, bool last, int blanks,
                  std::vector<Line>& lines);
    bool Fits(const char* begin, const char* end, bool& fits);
    bool MeasureChars(const std::string& chars, SIZE& size);
    std::string Visible(const char* begin, const char* end) const;
    int CountChars(const char* begin, const char* end) const;
    void AlignHorizontally(std::vector<Line>& lines) const;
    void PlaceVertically(std::vector<Line>& lines) const;
    void DrawLines(const std::vector<Line>& lines, CTextLineList* lineList, CTextZoneList* zones);
    void CollectZones(const Line& line, int index, int x, int y, CTextZoneList& zones);
    int ContentLeft() const { return Box.left + MarginLeft; }
    int ContentRight() const { return Box.right - MarginRight; }

    std::string m_Banner;
    int m_ErrorCode = 0;
    int m_ErrorDetail = 0;
    std::vector<Paragraph> m_Paragraphs;
    HDC m_Dc = nullptr;
    UINT m_SavedTextAlign = 0;
    int m_SavedMapMode = 0;
    COLORREF m_SavedTextColor = 0;
    COLORREF m_SavedBackColor = 0;
    int m_SavedBackMode = 0;
    HGDIOBJ m_SavedObject = nullptr;
};
