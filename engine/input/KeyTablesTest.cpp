/*
 * Tests the key tables in both layouts: single lookups each way, the round trip of every id,
 * layout selection, rebuilding and out-of-range input. The tables, the current layout and KeyState
 * are globals shared by all the tests, so the fixture rebuilds them after each one. Several tests
 * rely on starting from layout 0 with intact tables.
 */
#include <gtest/gtest.h>

#include <set>

#include "engine/input/InputState.h"
#include "engine/input/KeyTables.h"

namespace {

// Restores the start-up layout whatever a test selected.
class KeyTables : public ::testing::Test {
protected:
    // A rebuild also repairs table entries that a test has overwritten and clears KeyState, which
    // selecting layout 0 alone would not do.
    void TearDown() override { BuildKeyTables(); }
};

// Serves both directions: the first test looks up id and expects code, the second looks up code
// and expects id.
struct SLookup {
    int layout;
    int id;
    int code;
};

TEST_F(KeyTables, IdToCodeInBothLayouts) {
    const SLookup cases[] = {
        {0, Key::escape, 0x1B},
        {1, Key::escape, 0x01},
        {0, Key::zero, 0x30},
        {1, Key::zero, 0x0B},
        {0, Key::minus, 255},
        {1, Key::minus, 0x0C},
        {0, Key::leftControl, 0xA2},
        {1, Key::leftControl, 0x1D},
        {0, Key::numapdDecimal, 0x6E},
        {1, Key::numapdDecimal, 0x53},
        {0, Key::f11, 0x7A},
        {1, Key::f11, 0x57},
        {0, Key::kana, 255},
        {1, Key::kana, 0x70},
        {0, Key::numpadEnter, 0x6C},
        {1, Key::numpadEnter, 0x9C},
        {0, Key::numpadComma, 0x6E},
        {1, Key::numpadComma, 0xB3},
        {0, Key::erase, 0x2E},
        {1, Key::erase, 0xD3},
        {0, Key::appMenu, 0x5D},
        {1, Key::appMenu, 0xDD},
        {0, Key::control, 0x11},
        {1, Key::control, 0x1D},
        {0, Key::alt, 0x12},
        {1, Key::alt, 0x38},
        {0, Key::shift, 0x10},
        {1, Key::shift, 0x2A},
        {0, 0, 0},
        {1, 0, 0},
    };
    for (const SLookup& c : cases) {
        SelectKeyLayout(c.layout);
        EXPECT_EQ(KeyIdToCode(c.id), c.code) << "layout " << c.layout << " id " << c.id;
        // The raw table must agree with the checked lookup, which shows that both follow the
        // selected layout.
        EXPECT_EQ(GetKeyIdToCodeTable()[c.id], c.code) << "layout " << c.layout << " id " << c.id;
    }
}

TEST_F(KeyTables, CodeToIdLaterIdsWinSharedCodes) {
    // Rows with id 0 are codes that no key produces in that layout, such as 0x54 among the scan
    // codes.
    const SLookup cases[] = {
        {1, Key::numpadEnter, 0x9C},
        {1, Key::enter, 0x1C},
        {1, Key::control, 0x1D},
        {1, Key::shift, 0x2A},
        {1, Key::alt, 0x38},
        {1, Key::appMenu, 0xDD},
        {1, 0, 0x54},
        {1, 0, 0xFF},
        {1, Key::numapdDecimal, 0x53},
        {0, Key::numpadComma, 0x6E},
        {0, Key::sysrq, 255},
        {0, Key::shift, 0x10},
        {0, Key::control, 0x11},
        {0, Key::alt, 0x12},
        {0, Key::leftShift, 0xA0},
        {0, Key::enter, 0x0D},
        {0, Key::numpadEnter, 0x6C},
        {0, 0, 0x01},
    };
    for (const SLookup& c : cases) {
        SelectKeyLayout(c.layout);
        EXPECT_EQ(KeyCodeToId(c.code), c.id) << "layout " << c.layout << " code " << c.code;
        EXPECT_EQ(GetKeyCodeToIdTable()[c.code], c.id) << "layout " << c.layout << " code " << c.code;
    }
}

// Every id reads back through its own code, except exactly the ids whose code a later id takes.
// A mistyped code in the table shows up here as an unexpected collision.
TEST_F(KeyTables, OnlyTheDocumentedIdsAreShadowed) {
    // The generic modifiers 121 to 123 reuse these three scan codes and, being later, take them
    // over.
    std::set<int> shadowed1 = {Key::leftControl, Key::leftShift, Key::leftAlt};
    std::set<int> shadowed0 = {Key::numapdDecimal};
    // Keys without a virtual key all share code 255. The last of them, sysrq, keeps it and so is
    // left out of the set.
    for (int id = 1; id < KeyIdCount; ++id)
        if (VirtualKeyFromKeyId[id] == NoVirtualKey && id != Key::sysrq)
            shadowed0.insert(id);
    EXPECT_EQ(shadowed0.size(), 25u); // 24 keys without a virtual key besides sysrq, and 83

    const std::pair<int, const std::set<int>*> layouts[] = {{0, &shadowed0}, {1, &shadowed1}};
    for (auto [layout, shadowed] : layouts) {
        SelectKeyLayout(layout);
        for (int id = 1; id < KeyIdCount; ++id) {
            int back = KeyCodeToId(KeyIdToCode(id));
            // A shadowed id must come back as a larger one: in layout 0, minus is 12, gives 255
            // and returns as 106.
            if (shadowed->count(id))
                EXPECT_GT(back, id) << "layout " << layout << " id " << id;
            else
                EXPECT_EQ(back, id) << "layout " << layout << " id " << id;
        }
    }
}

TEST_F(KeyTables, ScanCodesOfTheFirst83IdsAreTheIds) {
    // Stops at 83 because the match ends there: id 84 has scan code 0x57, which is 87.
    for (int id = 1; id <= 83; ++id)
        EXPECT_EQ(ScanCodeFromKeyId[id], id);
}

TEST_F(KeyTables, SelectKeyLayoutIgnoresUnknownLayouts) {
    EXPECT_EQ(GetKeyLayout(), 0);
    // Starts from layout 1 so that a wrong fall back to layout 0 would be noticed.
    SelectKeyLayout(1);
    for (int layout : {2, -1, 255}) {
        SelectKeyLayout(layout);
        EXPECT_EQ(GetKeyLayout(), 1);
        EXPECT_EQ(GetKeyIdToCodeTable(), ScanCodeFromKeyId.data());
        EXPECT_EQ(GetKeyCodeToIdTable(), KeyIdFromScanCode.data());
    }
    SelectKeyLayout(0);
    EXPECT_EQ(GetKeyLayout(), 0);
    EXPECT_EQ(GetKeyIdToCodeTable(), VirtualKeyFromKeyId.data());
}

TEST_F(KeyTables, BuildKeyTablesRestoresTablesLayoutZeroAndReleasesEveryKey) {
    SelectKeyLayout(1);
    // Damages a code table of one layout and an id table of the other, so the checks below prove
    // that both are refilled.
    KeyIdFromScanCode[0x1C] = 99;
    VirtualKeyFromKeyId[Key::q] = 0;
    KeyState[0x38] = 1;
    // 0xFF is the last byte of KeyState, so this covers the far end of the clearing.
    KeyState[0xFF] = 1;
    BuildKeyTables();
    EXPECT_EQ(GetKeyLayout(), 0);
    EXPECT_EQ(KeyIdFromScanCode[0x1C], Key::enter);
    EXPECT_EQ(KeyIdToCode(Key::q), 0x51);
    EXPECT_EQ(KeyState[0x38], 0);
    EXPECT_EQ(KeyState[0xFF], 0);
}

TEST_F(KeyTables, LookupsOutsideTheTablesGiveNoKey) {
    for (int layout : {0, 1}) {
        SelectKeyLayout(layout);
        EXPECT_EQ(KeyIdToCode(-1), 0);
        // KeyIdCount is 124, the first index past the end, since the last id is 123.
        EXPECT_EQ(KeyIdToCode(KeyIdCount), 0);
        EXPECT_EQ(KeyCodeToId(-1), 0);
        EXPECT_EQ(KeyCodeToId(KeyCodeCount), 0);
    }
}

} // namespace
