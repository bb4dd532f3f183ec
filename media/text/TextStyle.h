// The fourteen arguments of CreateFontA, in their order, for one Text Library font.
#pragma once

#include <string>

#include "host/Gdi.h"

struct CTextStyle {
    int Height = 12;
    int Width = 9;
    int Escapement = 0;
    int Orientation = 0;
    int Weight = FW_NORMAL;
    DWORD Italic = 0;
    DWORD Underline = 0;
    DWORD StrikeOut = 0;
    DWORD CharSet = DEFAULT_CHARSET;
    DWORD OutPrecision = OUT_DEFAULT_PRECIS;
    DWORD ClipPrecision = CLIP_DEFAULT_PRECIS;
    DWORD Quality = ANTIALIASED_QUALITY;
    DWORD PitchAndFamily = VARIABLE_PITCH;
    std::string FaceName = "Arial";
};
