// GDI fonts and text output into a surface's device context (host/SurfaceDC.h), drawn with FreeType.
// Fonts are found by face name through fontconfig ("Times New Roman" and "Arial" resolve to their
// metric-compatible Liberation faces) and always drawn without antialiasing, so that colour-keyed
// surfaces get no fringes whatever quality is asked for. Texts are bytes of the font's code page
// (Windows-1252 for the ANSI character set), converted to Unicode here.
//
// Only MM_TEXT is drawn: other map modes are remembered and reported but draw as MM_TEXT.
// Escapement, orientation, underline and strike-out are accepted and not drawn. Text is never
// reordered by ExtTextOutA: ETO_RTLREADING is accepted and ignored (GetCharacterPlacementA gives the
// visual order of right-to-left text).
#pragma once

#include "host/Win32Types.h"

using INT = int;

// CreateFontA weights, character sets, precisions, qualities and pitches.
constexpr int FW_DONTCARE = 0;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;

constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SYMBOL_CHARSET = 2;
constexpr BYTE SHIFTJIS_CHARSET = 128;
constexpr BYTE HANGEUL_CHARSET = 129;
constexpr BYTE JOHAB_CHARSET = 130;
constexpr BYTE GB2312_CHARSET = 134;
constexpr BYTE CHINESEBIG5_CHARSET = 136;
constexpr BYTE GREEK_CHARSET = 161;
constexpr BYTE TURKISH_CHARSET = 162;
constexpr BYTE VIETNAMESE_CHARSET = 163;
constexpr BYTE HEBREW_CHARSET = 177;
constexpr BYTE ARABIC_CHARSET = 178;
constexpr BYTE BALTIC_CHARSET = 186;
constexpr BYTE RUSSIAN_CHARSET = 204;
constexpr BYTE THAI_CHARSET = 222;
constexpr BYTE EASTEUROPE_CHARSET = 238;
constexpr BYTE OEM_CHARSET = 255;

constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD CLIP_DEFAULT_PRECIS = 0;
constexpr DWORD DEFAULT_QUALITY = 0;
constexpr DWORD NONANTIALIASED_QUALITY = 3;
constexpr DWORD ANTIALIASED_QUALITY = 4;
constexpr DWORD DEFAULT_PITCH = 0;
constexpr DWORD FIXED_PITCH = 1;
constexpr DWORD VARIABLE_PITCH = 2;

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Text alignment.
constexpr UINT TA_NOUPDATECP = 0;
constexpr UINT TA_UPDATECP = 1;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;
constexpr UINT TA_RTLREADING = 256;
constexpr UINT GDI_ERROR = 0xFFFFFFFFu;

// Map modes.
constexpr int MM_TEXT = 1;
constexpr int MM_LOMETRIC = 2;
constexpr int MM_HIMETRIC = 3;
constexpr int MM_LOENGLISH = 4;
constexpr int MM_HIENGLISH = 5;
constexpr int MM_TWIPS = 6;
constexpr int MM_ISOTROPIC = 7;
constexpr int MM_ANISOTROPIC = 8;

constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) {
    return static_cast<BYTE>(c & 0xFF);
}
constexpr BYTE GetGValue(COLORREF c) {
    return static_cast<BYTE>((c >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF c) {
    return static_cast<BYTE>((c >> 16) & 0xFF);
}

// ExtTextOutA options.
constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;
constexpr UINT ETO_GLYPH_INDEX = 0x0010;
constexpr UINT ETO_RTLREADING = 0x0080;

// GetFontLanguageInfo and GetCharacterPlacementA flags.
constexpr DWORD GCP_DBCS = 0x0001;
constexpr DWORD GCP_REORDER = 0x0002;
constexpr DWORD GCP_USEKERNING = 0x0008;
constexpr DWORD GCP_GLYPHSHAPE = 0x0010;
constexpr DWORD GCP_LIGATE = 0x0020;
constexpr DWORD GCP_DIACRITIC = 0x0100;
constexpr DWORD GCP_KASHIDA = 0x0400;
constexpr DWORD GCP_ERROR = 0x8000;
constexpr DWORD FLI_MASK = 0x103B;
constexpr DWORD GCP_JUSTIFY = 0x00010000;
constexpr DWORD FLI_GLYPHS = 0x00040000;
constexpr DWORD GCP_CLASSIN = 0x00080000;
constexpr DWORD GCP_MAXEXTENT = 0x00100000;

constexpr BYTE GCPCLASS_LATIN = 1;
constexpr BYTE GCPCLASS_HEBREW = 2;
constexpr BYTE GCPCLASS_ARABIC = 2;
constexpr BYTE GCPCLASS_NEUTRAL = 3;
constexpr BYTE GCPCLASS_POSTBOUNDRTL = 0x10;
constexpr BYTE GCPCLASS_POSTBOUNDLTR = 0x20;
constexpr BYTE GCPCLASS_PREBOUNDRTL = 0x40;
constexpr BYTE GCPCLASS_PREBOUNDLTR = 0x80;
constexpr WORD GCPGLYPH_LINKAFTER = 0x4000;
constexpr WORD GCPGLYPH_LINKBEFORE = 0x8000;

struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

// tmPitchAndFamily bits.
constexpr BYTE TMPF_FIXED_PITCH = 0x01; // set for a variable-pitch font
constexpr BYTE TMPF_VECTOR = 0x02;
constexpr BYTE TMPF_TRUETYPE = 0x04;

struct ABC {
    int abcA;
    UINT abcB;
    int abcC;
};

// Glyph indices are 16-bit.
struct GCP_RESULTSA {
    DWORD lStructSize;
    LPSTR lpOutString;
    UINT* lpOrder;
    int* lpDx;
    int* lpCaretPos;
    LPSTR lpClass;
    WORD* lpGlyphs;
    UINT nGlyphs;
    int nMaxFit;
};

// Fonts and objects. A font selected into a live device context cannot be deleted (FALSE).
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR faceName);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);

// Metrics of the font selected into the device context.
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
// Codes above 255 are double-byte characters: lead byte * 256 + trail byte.
BOOL GetCharABCWidthsA(HDC dc, UINT first, UINT last, ABC* widths);
// Draws at (x, y) as the text alignment says; `dx`, when given, holds one advance per byte (the
// advance of a double-byte character is the sum of its two entries), or one per glyph with
// ETO_GLYPH_INDEX, where `text` is an array of 16-bit glyph indices.
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                 const INT* dx);

// Placement of a text of `count` bytes: one entry per character in each array of the results, one
// glyph per character, right-to-left runs in visual order when the font reorders. Returns the
// extent (width in the low word, height in the high word), 0 on failure.
DWORD GetCharacterPlacementA(HDC dc, LPCSTR text, int count, int maxExtent, GCP_RESULTSA* results,
                             DWORD flags);
// GCP_DBCS for a double-byte font, GCP_REORDER for a right-to-left one; GCP_ERROR without a font.
DWORD GetFontLanguageInfo(HDC dc);

// Device-context settings; each setter returns the previous value (CLR_INVALID, 0 or GDI_ERROR on
// failure).
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF colour);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
int SetMapMode(HDC dc, int mode);
int GetMapMode(HDC dc);

// Code pages: the one of a character set (1252 for ANSI and the default set), and lead bytes of the
// double-byte ones (932, 936, 949, 950, 1361).
UINT HostCodePageOfCharset(BYTE charSet);
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE byte);
