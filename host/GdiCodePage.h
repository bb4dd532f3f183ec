// Conversion of code-page bytes to Unicode for the text layer.
#pragma once

#include <string>

#include "host/Win32Types.h"

struct HostDecodedChar {
    char32_t code; // 0 when the code page has no character there
    int bytes;     // 1, or 2 for a double-byte character
};

// The character at `bytes` (at most `available` bytes, at least 1). A lead byte without a trail
// byte is one byte with no character.
HostDecodedChar HostDecodeChar(UINT codePage, const unsigned char* bytes, int available);
// A code as GetCharABCWidthsA numbers them: below 256 a single byte, else lead * 256 + trail.
char32_t HostDecodeCode(UINT codePage, UINT code);
bool HostIsDoubleByteCodePage(UINT codePage);

// Game texts are Windows-1252; SDL and the terminal want UTF-8.
std::string HostWindows1252ToUtf8(const std::string& text);
