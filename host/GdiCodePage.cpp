/*
 * Converts bytes of Windows code pages to Unicode. HostDecodeChar reads the next character of a
 * text and tells how many bytes it took; HostDecodeCode does the same for a character packed into
 * one number. Windows-1252 is decoded from a constant array, while other code pages go through
 * tables built once with iconv and kept for the life of the process. A code point of 0 stands for
 * bytes that give no character.
 */
#include "host/GdiCodePage.h"

#include <iconv.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "host/Gdi.h"

namespace {

// Code points of Windows-1252's bytes 0x80 to 0x9F; the five unassigned ones keep their value.
constexpr std::uint16_t kHighControls[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                             0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                             0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                             0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr UINT kWestern = 1252;

// Windows-1252 between 0x80 and 0x9F; the five holes map to the C1 controls as Windows does.
constexpr char32_t kWindows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Entries that decode to nothing hold 0, among them the lead bytes in the single-byte array of a
// double-byte page.
struct CodePageTable {
    std::array<char32_t, 256> single{};
    // lead * 256 + trail; empty for single-byte code pages.
    std::vector<char32_t> pairs;
};

// Null makes BuildTable fall back to Windows-1252.
const char* IconvName(UINT codePage) {
    switch (codePage) {
    case 874:
        return "CP874";
    case 932:
        return "CP932";
    case 936:
        return "CP936";
    case 949:
        return "CP949";
    case 950:
        return "CP950";
    case 1250:
        return "CP1250";
    case 1251:
        return "CP1251";
    case 1253:
        return "CP1253";
    case 1254:
        return "CP1254";
    case 1255:
        return "CP1255";
    case 1256:
        return "CP1256";
    case 1257:
        return "CP1257";
    case 1258:
        return "CP1258";
    case 1361:
        return "JOHAB";
    default:
        return nullptr;
    }
}

// Converts one character of one or two bytes, which is all the input buffer holds. Gives 0 unless
// the bytes are used up and yield exactly one code point.
char32_t Convert(iconv_t cd, const unsigned char* bytes, size_t count) {
    // Returns the descriptor to its initial state, so that nothing left from an earlier, failed
    // conversion reaches this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in[2];
    std::memcpy(in, bytes, count);
    // Room for more than one code point lets a longer result be seen and refused by the size check
    // below.
    char32_t out[4] = {};
    char* inPtr = in;
    size_t inLeft = count;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof(out);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
        return 0;
    // Code pages with combining marks (1255, 1258) hold a base character back until flushed.
    if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1))
        return 0;
    // One byte sequence must give exactly one character.
    if (sizeof(out) - outLeft != sizeof(char32_t))
        return 0;
    return out[0];
}

std::unique_ptr<CodePageTable> BuildTable(UINT codePage) {
    auto table = std::make_unique<CodePageTable>();
    const char* name = IconvName(codePage);
    // Naming the byte order keeps iconv from writing a byte order mark, which would count as an
    // extra character.
    iconv_t cd = name ? iconv_open("UTF-32LE", name) : reinterpret_cast<iconv_t>(-1);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // Unknown code pages read as Windows-1252.
        for (int b = 0; b < 256; ++b)
            table->single[b] =
                (b >= 0x80 && b < 0xA0) ? kWindows1252High[b - 0x80] : static_cast<char32_t>(b);
        return table;
    }
    bool dbcs = HostIsDoubleByteCodePage(codePage);
    for (int b = 0; b < 256; ++b) {
        unsigned char byte = static_cast<unsigned char>(b);
        // A lead byte means nothing alone, so its entry stays 0.
        if (dbcs && IsDBCSLeadByteEx(codePage, byte))
            continue;
        table->single[b] = b == 0 ? 0 : Convert(cd, &byte, 1);
    }
    if (dbcs) {
        // Full size, so any two bytes index it without a bounds check: 0x81 0x40 is entry 33088.
        // Pairs that are not filled in below stay 0.
        table->pairs.assign(65536, 0);
        for (int lead = 0x80; lead < 256; ++lead) {
            if (!IsDBCSLeadByteEx(codePage, static_cast<BYTE>(lead)))
                continue;
            for (int trail = 0x30; trail < 256; ++trail) {
                unsigned char pair[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
                table->pairs[lead * 256 + trail] = Convert(cd, pair, 2);
            }
        }
    }
    iconv_close(cd);
    return table;
}

// Builds a code page's table on first use, under the lock, so other threads wait for a finished
// table. The reference stays valid after the lock is released, because tables are held by pointer,
// never removed and not changed once built.
const CodePageTable& Table(UINT codePage) {
    static std::mutex lock;
    static std::map<UINT, std::unique_ptr<CodePageTable>> tables;
    std::lock_guard<std::mutex> guard(lock);
    auto& slot = tables[codePage];
    if (!slot)
        slot = BuildTable(codePage);
    return *slot;
}

} // namespace

bool HostIsDoubleByteCodePage(UINT codePage) {
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 || codePage == 1361;
}

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE byte) {
    switch (codePage) {
    case 932:
        // Bytes between the two ranges, 0xA0 to 0xDF, are single characters (half-width katakana
        // among them), not lead bytes.
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950:
        return byte >= 0x81 && byte <= 0xFE;
    case 1361:
        return (byte >= 0x84 && byte <= 0xD3) || (byte >= 0xD8 && byte <= 0xDE) ||
               (byte >= 0xE0 && byte <= 0xF9);
    default:
        return FALSE;
    }
}

UINT HostCodePageOfCharset(BYTE charSet) {
    switch (charSet) {
    case SHIFTJIS_CHARSET:
        return 932;
    case HANGEUL_CHARSET:
        return 949;
    case JOHAB_CHARSET:
        return 1361;
    case GB2312_CHARSET:
        return 936;
    case CHINESEBIG5_CHARSET:
        return 950;
    case GREEK_CHARSET:
        return 1253;
    case TURKISH_CHARSET:
        return 1254;
    case VIETNAMESE_CHARSET:
        return 1258;
    case HEBREW_CHARSET:
        return 1255;
    case ARABIC_CHARSET:
        return 1256;
    case BALTIC_CHARSET:
        return 1257;
    case RUSSIAN_CHARSET:
        return 1251;
    case THAI_CHARSET:
        return 874;
    case EASTEUROPE_CHARSET:
        return 1250;
    // The ANSI, default, symbol and OEM sets all end up here.
    default:
        return kWestern;
    }
}

// The length returned is at least 1, even with no bytes available, so a loop that advances by it
// always moves on. Windows-1252 needs neither the table nor its lock.
HostDecodedChar HostDecodeChar(UINT codePage, const unsigned char* bytes, int available) {
    if (codePage == kWestern || available <= 0) {
        unsigned char b = available > 0 ? bytes[0] : 0;
        return {(b >= 0x80 && b < 0xA0) ? kWindows1252High[b - 0x80] : static_cast<char32_t>(b), 1};
    }
    const CodePageTable& table = Table(codePage);
    if (!table.pairs.empty() && IsDBCSLeadByteEx(codePage, bytes[0])) {
        // A lead byte at the end of the text or before a zero byte takes only itself, so the
        // caller does not step over the terminator.
        if (available < 2 || bytes[1] == 0)
            return {0, 1};
        return {table.pairs[bytes[0] * 256 + bytes[1]], 2};
    }
    return {table.single[bytes[0]], 1};
}

// Codes above 255 hold the lead byte in the high half: 0x8140 is split into 0x81 and 0x40.
char32_t HostDecodeCode(UINT codePage, UINT code) {
    if (code < 256) {
        unsigned char b = static_cast<unsigned char>(code);
        if (HostIsDoubleByteCodePage(codePage) && IsDBCSLeadByteEx(codePage, b))
            return 0;
        return HostDecodeChar(codePage, &b, 1).code;
    }
    if (code > 0xFFFF || !HostIsDoubleByteCodePage(codePage))
        return 0;
    unsigned char pair[2] = {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code & 0xFF)};
    // Without this check HostDecodeChar would decode the first byte alone and return that
    // character.
    if (!IsDBCSLeadByteEx(codePage, pair[0]))
        return 0;
    return HostDecodeChar(codePage, pair, 2).code;
}

std::string HostWindows1252ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Reading as unsigned char keeps bytes from 0x80 up positive for the range checks and the
    // array index.
    for (unsigned char c : text) {
        std::uint32_t cp = c;
        if (c >= 0x80 && c < 0xA0)
            cp = kHighControls[c - 0x80];
        // Code points here stay below 0x10000, so three bytes are enough. Byte 0xE9 becomes C3 A9;
        // byte 0x80 is first mapped to 0x20AC and becomes E2 82 AC.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}
