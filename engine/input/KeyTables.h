// Key tables: the engine's own key ids and their device codes in the two keyboard layouts.
#pragma once

#include <array>
#include <cstdint>

// Key ids 1 to 123; 0 means no key. The names are the keys' identifiers in this system.
namespace Key {
enum Id : int32_t {
    escape = 1,
    one = 2,
    two = 3,
    three = 4,
    four = 5,
    five = 6,
    six = 7,
    seven = 8,
    eight = 9,
    nine = 10,
    zero = 11,
    minus = 12,
    equals = 13,
    backspace = 14,
    tab = 15,
    q = 16,
    w = 17,
    e = 18,
    r = 19,
    t = 20,
    y = 21,
    u = 22,
    i = 23,
    o = 24,
    p = 25,
    leftBracket = 26,
    rightBracket = 27,
    enter = 28,
    leftControl = 29,
    a = 30,
    s = 31,
    d = 32,
    f = 33,
    g = 34,
    h = 35,
    j = 36,
    k = 37,
    l = 38,
    semicolon = 39,
    apostrophe = 40,
    grave = 41,
    leftShift = 42,
    backslash = 43,
    z = 44,
    x = 45,
    c = 46,
    v = 47,
    b = 48,
    n = 49,
    m = 50,
    comma = 51,
    period = 52,
    slash = 53,
    rightShift = 54,
    numpadMultiply = 55,
    leftAlt = 56,
    space = 57,
    capital = 58,
    f1 = 59,
    f2 = 60,
    f3 = 61,
    f4 = 62,
    f5 = 63,
    f6 = 64,
    f7 = 65,
    f8 = 66,
    f9 = 67,
    f10 = 68,
    numLock = 69,
    scrollLock = 70,
    numpadSeven = 71,
    numpadEight = 72,
    numpadNine = 73,
    numpadSubtract = 74,
    numpadFour = 75,
    numpadFive = 76,
    numpadSix = 77,
    numpadAdd = 78,
    numpadOne = 79,
    numpadTwo = 80,
    numpadThree = 81,
    numpadZero = 82,
    numapdDecimal = 83,
    f11 = 84,
    f12 = 85,
    f13 = 86,
    f14 = 87,
    f15 = 88,
    kana = 89,
    convert = 90,
    noConvert = 91,
    yen = 92,
    numpadEquals = 93,
    circumflex = 94,
    at = 95,
    colon = 96,
    underline = 97,
    kanji = 98,
    stop = 99,
    ax = 100,
    unlabeled = 101,
    numpadEnter = 102,
    rightControl = 103,
    numpadComma = 104,
    numpadDivide = 105,
    sysrq = 106,
    rightAlt = 107,
    home = 108,
    up = 109,
    pageUp = 110,
    left = 111,
    right = 112,
    end = 113,
    down = 114,
    pageDown = 115,
    insert = 116,
    erase = 117,
    leftWindows = 118,
    rightWindows = 119,
    appMenu = 120,
    control = 121,
    alt = 122,
    shift = 123,
};
} // namespace Key

inline constexpr int KeyIdCount = 124;   // ids 0..123
inline constexpr int KeyCodeCount = 256; // device codes 0..255
inline constexpr int32_t NoVirtualKey = 255;

// Layout 0 translates through Windows virtual-key codes, layout 1 through DirectInput scan codes.
inline constexpr int KeyLayoutVirtualKey = 0;
inline constexpr int KeyLayoutScanCode = 1;

// The four tables. A code -> id table maps every code that no id produces to 0.
using KeyIdTable = std::array<int32_t, KeyIdCount>;
using KeyCodeTable = std::array<int32_t, KeyCodeCount>;
extern KeyIdTable VirtualKeyFromKeyId;
extern KeyCodeTable KeyIdFromVirtualKey;
extern KeyIdTable ScanCodeFromKeyId;
extern KeyCodeTable KeyIdFromScanCode;

// Fills the four tables, clears KeyState (no key down) and makes layout 0 current. The tables
// already hold these values before any code runs, so nothing depends on when this is called.
void BuildKeyTables();
// 0 makes the virtual-key tables current, 1 the scan-code tables; any other value changes nothing.
void SelectKeyLayout(int layout);

int GetKeyLayout();
// The current layout's tables: KeyIdCount and KeyCodeCount entries.
const int32_t* GetKeyIdToCodeTable();
const int32_t* GetKeyCodeToIdTable();
// Lookups in the current layout; an id or code outside the tables gives 0.
int32_t KeyIdToCode(int id);
int32_t KeyCodeToId(int code);
