/*
 * Translates between key ids and device codes in two layouts, with one row per key as the single
 * source. MakeIdToCode picks one column of the rows into a table indexed by id, and MakeCodeToId
 * inverts that table. The four results are built at compile time and can be rebuilt by
 * BuildKeyTables. Lookups go through two pointers to the current layout's pair of tables, which
 * SelectKeyLayout switches together with the layout number.
 */
#include "engine/input/KeyTables.h"

#include <array>
#include <cstring>

#include "engine/input/InputState.h"

namespace {

// One key with its code in either layout. Tables are filled by id, so the order of the rows does
// not matter as long as no id appears twice.
struct SKeyRow {
    Key::Id id;
    int32_t virtualKey;
    int32_t scanCode;
};

// Ids 1 to 83 use their own scan code; 84 to 120 are the extended and national keys; the generic
// modifiers 121 to 123 share the scan codes of the left-hand keys.
constexpr SKeyRow KeyRows[] = {
    {Key::escape, 0x1B, 0x01},
    {Key::one, 0x31, 0x02},
    {Key::two, 0x32, 0x03},
    {Key::three, 0x33, 0x04},
    {Key::four, 0x34, 0x05},
    {Key::five, 0x35, 0x06},
    {Key::six, 0x36, 0x07},
    {Key::seven, 0x37, 0x08},
    {Key::eight, 0x38, 0x09},
    {Key::nine, 0x39, 0x0A},
    {Key::zero, 0x30, 0x0B},
    {Key::minus, NoVirtualKey, 0x0C},
    {Key::equals, NoVirtualKey, 0x0D},
    {Key::backspace, 0x08, 0x0E},
    {Key::tab, 0x09, 0x0F},
    {Key::q, 0x51, 0x10},
    {Key::w, 0x57, 0x11},
    {Key::e, 0x45, 0x12},
    {Key::r, 0x52, 0x13},
    {Key::t, 0x54, 0x14},
    {Key::y, 0x59, 0x15},
    {Key::u, 0x55, 0x16},
    {Key::i, 0x49, 0x17},
    {Key::o, 0x4F, 0x18},
    {Key::p, 0x50, 0x19},
    {Key::leftBracket, NoVirtualKey, 0x1A},
    {Key::rightBracket, NoVirtualKey, 0x1B},
    {Key::enter, 0x0D, 0x1C},
    {Key::leftControl, 0xA2, 0x1D},
    {Key::a, 0x41, 0x1E},
    {Key::s, 0x53, 0x1F},
    {Key::d, 0x44, 0x20},
    {Key::f, 0x46, 0x21},
    {Key::g, 0x47, 0x22},
    {Key::h, 0x48, 0x23},
    {Key::j, 0x4A, 0x24},
    {Key::k, 0x4B, 0x25},
    {Key::l, 0x4C, 0x26},
    {Key::semicolon, NoVirtualKey, 0x27},
    {Key::apostrophe, NoVirtualKey, 0x28},
    {Key::grave, NoVirtualKey, 0x29},
    {Key::leftShift, 0xA0, 0x2A},
    {Key::backslash, NoVirtualKey, 0x2B},
    {Key::z, 0x5A, 0x2C},
    {Key::x, 0x58, 0x2D},
    {Key::c, 0x43, 0x2E},
    {Key::v, 0x56, 0x2F},
    {Key::b, 0x42, 0x30},
    {Key::n, 0x4E, 0x31},
    {Key::m, 0x4D, 0x32},
    {Key::comma, NoVirtualKey, 0x33},
    {Key::period, NoVirtualKey, 0x34},
    {Key::slash, NoVirtualKey, 0x35},
    {Key::rightShift, 0xA1, 0x36},
    {Key::numpadMultiply, 0x6A, 0x37},
    {Key::leftAlt, 0xA4, 0x38},
    {Key::space, 0x20, 0x39},
    {Key::capital, 0x14, 0x3A},
    {Key::f1, 0x70, 0x3B},
    {Key::f2, 0x71, 0x3C},
    {Key::f3, 0x72, 0x3D},
    {Key::f4, 0x73, 0x3E},
    {Key::f5, 0x74, 0x3F},
    {Key::f6, 0x75, 0x40},
    {Key::f7, 0x76, 0x41},
    {Key::f8, 0x77, 0x42},
    {Key::f9, 0x78, 0x43},
    {Key::f10, 0x79, 0x44},
    {Key::numLock, 0x90, 0x45},
    {Key::scrollLock, 0x91, 0x46},
    {Key::numpadSeven, 0x67, 0x47},
    {Key::numpadEight, 0x68, 0x48},
    {Key::numpadNine, 0x69, 0x49},
    {Key::numpadSubtract, 0x6D, 0x4A},
    {Key::numpadFour, 0x64, 0x4B},
    {Key::numpadFive, 0x65, 0x4C},
    {Key::numpadSix, 0x66, 0x4D},
    {Key::numpadAdd, 0x6B, 0x4E},
    {Key::numpadOne, 0x61, 0x4F},
    {Key::numpadTwo, 0x62, 0x50},
    {Key::numpadThree, 0x63, 0x51},
    {Key::numpadZero, 0x60, 0x52},
    {Key::numapdDecimal, 0x6E, 0x53},
    {Key::f11, 0x7A, 0x57},
    {Key::f12, 0x7B, 0x58},
    {Key::f13, 0x7C, 0x64},
    {Key::f14, 0x7D, 0x65},
    {Key::f15, 0x7E, 0x66},
    {Key::kana, NoVirtualKey, 0x70},
    {Key::convert, NoVirtualKey, 0x79},
    {Key::noConvert, NoVirtualKey, 0x7B},
    {Key::yen, NoVirtualKey, 0x7D},
    {Key::numpadEquals, NoVirtualKey, 0x8D},
    {Key::circumflex, NoVirtualKey, 0x90},
    {Key::at, NoVirtualKey, 0x91},
    {Key::colon, NoVirtualKey, 0x92},
    {Key::underline, NoVirtualKey, 0x93},
    {Key::kanji, NoVirtualKey, 0x94},
    {Key::stop, NoVirtualKey, 0x95},
    {Key::ax, NoVirtualKey, 0x96},
    {Key::unlabeled, NoVirtualKey, 0x97},
    {Key::numpadEnter, 0x6C, 0x9C},
    {Key::rightControl, 0xA3, 0x9D},
    {Key::numpadComma, 0x6E, 0xB3},
    {Key::numpadDivide, 0x6F, 0xB5},
    {Key::sysrq, NoVirtualKey, 0xB7},
    {Key::rightAlt, 0xA5, 0xB8},
    {Key::home, 0x24, 0xC7},
    {Key::up, 0x26, 0xC8},
    {Key::pageUp, 0x21, 0xC9},
    {Key::left, 0x25, 0xCB},
    {Key::right, 0x27, 0xCD},
    {Key::end, 0x23, 0xCF},
    {Key::down, 0x28, 0xD0},
    {Key::pageDown, 0x22, 0xD1},
    {Key::insert, 0x2D, 0xD2},
    {Key::erase, 0x2E, 0xD3},
    {Key::leftWindows, 0x5B, 0xDB},
    {Key::rightWindows, 0x5C, 0xDC},
    {Key::appMenu, 0x5D, 0xDD},
    {Key::control, 0x11, 0x1D},
    {Key::alt, 0x12, 0x38},
    {Key::shift, 0x10, 0x2A},
};
// Id 0 means no key and has no row, hence 124 - 1 = 123 rows. A new id needs both a larger
// KeyIdCount and its own row, or the build stops here.
static_assert(std::size(KeyRows) == KeyIdCount - 1);

constexpr KeyIdTable MakeIdToCode(int layout) {
    // Starts zeroed, so id 0, which no row fills, translates to code 0.
    KeyIdTable table{};
    for (const SKeyRow& row : KeyRows)
        table[row.id] = layout == KeyLayoutVirtualKey ? row.virtualKey : row.scanCode;
    return table;
}

// Ids in increasing order, so a later id wins a code that several ids share.
constexpr KeyCodeTable MakeCodeToId(const KeyIdTable& idToCode) {
    // Starts zeroed, so a code without a key reads as id 0. Codes are used as indexes and must
    // stay within 0 to 255.
    KeyCodeTable table{};
    // Scan code 0x1D is written by id 29 and then by 121, so it reads back as 121. In the
    // virtual-key layout the keys without a code all write entry 255, which ends up as 106, the
    // last of them.
    for (int32_t id = 0; id < KeyIdCount; ++id)
        table[idToCode[id]] = id;
    return table;
}

} // namespace

// Constant-initialised: valid before any static initialiser runs, whatever the order of files.
constinit KeyIdTable VirtualKeyFromKeyId = MakeIdToCode(KeyLayoutVirtualKey);
// Inverts a freshly made table because VirtualKeyFromKeyId is not const, and a constant
// initialiser may not read it.
constinit KeyCodeTable KeyIdFromVirtualKey = MakeCodeToId(MakeIdToCode(KeyLayoutVirtualKey));
constinit KeyIdTable ScanCodeFromKeyId = MakeIdToCode(KeyLayoutScanCode);
constinit KeyCodeTable KeyIdFromScanCode = MakeCodeToId(MakeIdToCode(KeyLayoutScanCode));

namespace {

// These three describe one choice and must change together; SelectKeyLayout is where that happens.
constinit int CurrentLayout = KeyLayoutVirtualKey;
constinit const int32_t* CurrentIdToCode = VirtualKeyFromKeyId.data();
constinit const int32_t* CurrentCodeToId = KeyIdFromVirtualKey.data();

} // namespace

// Writes into the existing arrays, so pointers handed out earlier stay valid. Each id table must
// be filled before the code table that is derived from it.
void BuildKeyTables() {
    VirtualKeyFromKeyId = MakeIdToCode(KeyLayoutVirtualKey);
    KeyIdFromVirtualKey = MakeCodeToId(VirtualKeyFromKeyId);
    ScanCodeFromKeyId = MakeIdToCode(KeyLayoutScanCode);
    KeyIdFromScanCode = MakeCodeToId(ScanCodeFromKeyId);
    std::memset(KeyState, 0, sizeof(KeyState));
    SelectKeyLayout(KeyLayoutVirtualKey);
}

void SelectKeyLayout(int layout) {
    if (layout == KeyLayoutVirtualKey) {
        CurrentIdToCode = VirtualKeyFromKeyId.data();
        CurrentCodeToId = KeyIdFromVirtualKey.data();
    } else if (layout == KeyLayoutScanCode) {
        CurrentIdToCode = ScanCodeFromKeyId.data();
        CurrentCodeToId = KeyIdFromScanCode.data();
    } else {
        // Leaves before anything is assigned, so an unknown layout cannot separate the number from
        // the two pointers.
        return;
    }
    CurrentLayout = layout;
}

int GetKeyLayout() {
    return CurrentLayout;
}
// The pointer belongs to the layout current at the time of the call: after a switch, a kept
// pointer still reads the old layout. Indexing it directly skips the range check of KeyIdToCode.
const int32_t* GetKeyIdToCodeTable() {
    return CurrentIdToCode;
}
const int32_t* GetKeyCodeToIdTable() {
    return CurrentCodeToId;
}

// The range is tested before the read. A key without a virtual key gives 255, not 0, so 0 is not
// the test for that.
int32_t KeyIdToCode(int id) {
    return id >= 0 && id < KeyIdCount ? CurrentIdToCode[id] : 0;
}
// Not a strict inverse of KeyIdToCode: with scan codes, id 42 gives 0x2A, which comes back as 123.
int32_t KeyCodeToId(int code) {
    return code >= 0 && code < KeyCodeCount ? CurrentCodeToId[code] : 0;
}
