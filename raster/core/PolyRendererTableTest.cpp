/*
 * Checks PolyRendererTable against a second description of it, and FindRow against a list of
 * lookups. ExpectedKeys regenerates the (Target, Mode) pairs in table order, and NameByGrammar
 * derives a row's name from the same two words, with kNameExceptions holding the names that
 * deviate. The tests walk the real table and compare order, names, routine pointers, shared spans
 * and mode bits with these expectations. The expected keys are written as plain numbers, so they
 * do not follow along when a flag constant in the header changes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/Processor.h"
#include "raster/core/PolyRenderer.h"
#include "raster/core/PolyRendererTable.h"
#include "raster/k63d/K63DSpans.h"
#include "raster/mmx/Shadow.h"
#include "raster/mmx/Span16.h"
#include "raster/mmx/Span24_32.h"
#include "raster/portable/PortableSpans.h"

namespace {

using Key = std::pair<std::uint32_t, std::uint32_t>;

// The pixel operations of the textured rows.
const std::map<std::string, std::uint32_t> kOps = {
    {"plain", 0},
    {"Opacity", 0x400000},
    {"Gouraudmono", 0x100000},
    {"OpacityGouraudmono", 0x500000},
    {"AddTransparency", 0x2000000},
    {"AddTransparencyGouraudmono", 0x2100000},
    {"SrcSubDestTransparency", 0x4000000},
    {"DestSubSrcTransparency", 0x8000000},
    {"AddVarTransparency", 0x12000000},
    {"SrcSubDestVarTransparency", 0x14000000},
    {"DestSubSrcVarTransparency", 0x18000000},
    {"VarTransparencyGouraudmono", 0x10100000},
    {"VarTransparencyOpacityGouraudmono", 0x10500000},
};

// The table's keys in the order the blocks, runs and operations stand.
std::vector<Key> ExpectedKeys() {
    // Twelve of the thirteen operations in kOps: the portable rows have no
    // AddTransparencyGouraudmono. The order matters in these lists, because the keys are compared
    // with the table position by position.
    const std::vector<std::string> portableOps = {"plain",
                                                  "Opacity",
                                                  "Gouraudmono",
                                                  "OpacityGouraudmono",
                                                  "AddTransparency",
                                                  "SrcSubDestTransparency",
                                                  "DestSubSrcTransparency",
                                                  "AddVarTransparency",
                                                  "SrcSubDestVarTransparency",
                                                  "DestSubSrcVarTransparency",
                                                  "VarTransparencyGouraudmono",
                                                  "VarTransparencyOpacityGouraudmono"};
    // All thirteen operations, in the order used by the processor-specific rows with a Z buffer.
    const std::vector<std::string> zOps = {"Gouraudmono",
                                           "OpacityGouraudmono",
                                           "AddTransparency",
                                           "VarTransparencyGouraudmono",
                                           "VarTransparencyOpacityGouraudmono",
                                           "plain",
                                           "Opacity",
                                           "AddTransparencyGouraudmono",
                                           "SrcSubDestTransparency",
                                           "DestSubSrcTransparency",
                                           "AddVarTransparency",
                                           "SrcSubDestVarTransparency",
                                           "DestSubSrcVarTransparency"};
    // The same thirteen operations for the rows without a Z buffer. The last three of zOps stand
    // first here and the rest keep their order.
    const std::vector<std::string> otherOps = {"AddVarTransparency",
                                               "SrcSubDestVarTransparency",
                                               "DestSubSrcVarTransparency",
                                               "Gouraudmono",
                                               "OpacityGouraudmono",
                                               "AddTransparency",
                                               "VarTransparencyGouraudmono",
                                               "VarTransparencyOpacityGouraudmono",
                                               "plain",
                                               "Opacity",
                                               "AddTransparencyGouraudmono",
                                               "SrcSubDestTransparency",
                                               "DestSubSrcTransparency"};
    // The rows with 32-bit texels come without any of the transparency operations.
    const std::vector<std::string> ops32 = {"plain", "Opacity", "Gouraudmono", "OpacityGouraudmono"};

    std::vector<Key> keys;
    // Appends 2 x 2 x 4 = 16 keys, with the operation changing fastest, then perspective, then Z.
    // 0x4008 is a texture with 32-bit texels. Both 0x106 and 0x200002 contain the RenderModeInvZ
    // bit, which is harmless under OR: Z, perspective and Opacity together give 0x60410E.
    auto runsOf4 = [&](std::uint32_t target) {
        for (bool z : {false, true})
            for (bool fp : {false, true})
                for (const auto& op : ops32)
                    keys.push_back({target, 0x4008 | (z ? 0x106 : 0) | (fp ? 0x200002 : 0) | kOps.at(op)});
    };
    // Appends 4 x 13 x 2 = 104 keys. Unlike in runsOf4, perspective changes fastest, so each
    // linear row is followed at once by its perspective twin, and the Z rows come before those
    // without Z. 0x40200002 adds RenderModeBlockPerspective to the perspective pair. The first two
    // modes are therefore 0x10810E and 0x4030810E.
    auto textured104 = [&](std::uint32_t target) {
        for (auto [texel, z] : {std::pair{0x8008u, true}, {0x8008u, false}, {0x8u, true}, {0x8u, false}})
            for (const auto& op : z ? zOps : otherOps)
                for (bool fp : {false, true})
                    keys.push_back({target, texel | (z ? 0x106 : 0) | (fp ? 0x40200002 : 0) | kOps.at(op)});
    };

    // The portable block: 6 single rows, 2 x 2 x 2 x 12 = 96 textured rows and two runs of 16,
    // which makes 134.
    keys.insert(keys.end(), {{0x0601, 0x40000},
                             {0x0601, 0x806},
                             {0x0601, 0x106},
                             {0x0601, 0x107},
                             {0x0601, 0x1},
                             {0x2001, 0x10117}});
    // Here the operation changes fastest and the rows without Z come first, the reverse of
    // textured104 on both counts. The portable perspective rows use 0x200002, without the block
    // marker.
    for (std::uint32_t texel : {0x8008u, 0x8u})
        for (bool z : {false, true})
            for (bool fp : {false, true})
                for (const auto& op : portableOps)
                    keys.push_back({0x0601, texel | (z ? 0x106 : 0) | (fp ? 0x200002 : 0) | kOps.at(op)});
    runsOf4(0x1001);
    runsOf4(0x0801);

    // The K6-3D block: 3 + 104 + 16 + 16 = 139 rows.
    keys.insert(keys.end(), {{0x0610, 0x806}, {0x0610, 0x106}, {0x2010, 0x10117}});
    textured104(0x0610);
    runsOf4(0x1010);
    runsOf4(0x0810);

    // The Pentium block: 4 + 104 + 16 + 16 = 140 rows. Class byte 0x28 joins the Pentium II and
    // III bits, so these rows serve both; only the two shadow rows are separate, with the Pentium
    // III one first.
    keys.insert(keys.end(), {{0x2020, 0x10117}, {0x0628, 0x806}, {0x0628, 0x106}, {0x2008, 0x10117}});
    textured104(0x0628);
    runsOf4(0x1028);
    runsOf4(0x0828);

    // The MMX block: 1 + 104 = 105 rows, all of them for 15/16-bit targets. It has no row of mode
    // 0x106, which a later test relies on.
    keys.push_back({0x0604, 0x806});
    textured104(0x0604);
    return keys;
}

// A row's name by the naming rules.
std::string NameByGrammar(std::uint32_t target, std::uint32_t mode) {
    // A target splits into the class in the low byte and the format in the second: 0x0628 gives
    // class 0x28 and depth 0x06.
    const std::uint32_t cls = target & 0xFF;
    const std::uint32_t depth = target >> 8;
    const bool portable = cls == 0x01;
    if (mode == 0x40000)
        return "wireframe";
    // Shadow rows have to be named before the untextured ones below: their mode 0x10117 lacks the
    // texture bit and is not in that map. A class other than the three listed gets the Pentium III
    // ending.
    if (depth == 0x20)
        return std::string("ShadowFlat") + (cls == 0x01   ? "C"
                                            : cls == 0x08 ? "PII"
                                            : cls == 0x10 ? "K63D"
                                                          : "P!!!");
    if (!(mode & 0x8)) {
        const std::map<std::uint32_t, std::string> base = {
            {0x806, "Zi32b15"}, {0x106, "Zi32b32"}, {0x107, "Zi32Flat"}, {0x1, "Flat"}};
        // at() throws for an untextured mode outside the map, so an unknown mode cannot pass under
        // a made-up name. The processor-specific rows share one ending here, whatever their class.
        return base.at(mode) + (portable ? "C" : "AsmMMX3");
    }
    // The name is put together from left to right. Target 0x0810 with mode 0x70410E yields Zi32,
    // Texture32, FastPerspective, Opacity, Gouraudmono, 24 and AsmK63D, in that order.
    std::string name;
    if (mode & 0x100)
        name += "Zi32";
    name += (mode & 0x8000)   ? "Texture8"
            : (mode & 0x4000) ? "Texture32"
            : portable        ? "Texture1516"
                              : "Texture16";
    name += (mode & 0x200000) ? "FastPerspective" : "Linear";
    const char* blend = (mode & 0x2000000)   ? "Add"
                        : (mode & 0x4000000) ? "SrcSubDest"
                        : (mode & 0x8000000) ? "DestSubSrc"
                                             : nullptr;
    // With a blend bit, 0x10000000 only inserts Var: 0x12000000 gives AddVarTransparency. Alone it
    // is an operation of its own, VarTransparency.
    if (blend != nullptr)
        name += std::string(blend) + ((mode & 0x10000000) ? "Var" : "") + "Transparency";
    else if (mode & 0x10000000)
        name += "VarTransparency";
    if (mode & 0x400000)
        name += "Opacity";
    if (mode & 0x100000)
        name += "Gouraudmono";
    name += depth == 0x06 ? "1516" : depth == 0x08 ? "24" : "32";
    // The ending depends on the depth as well as the class. Class 0x28 ends in II for 15/16-bit
    // targets but in AsmPII for 24- and 32-bit ones.
    if (cls == 0x01)
        name += "C";
    else if (depth == 0x06)
        name += cls == 0x04 ? "MX" : cls == 0x10 ? "K63D" : "II";
    else
        name += cls == 0x10 ? "AsmK63D" : "AsmPII";
    return name;
}

// The 49 rows whose names do not follow the rules.
const std::map<Key, std::string> kNameExceptions = {
    {{0x0601, 0x1030810e}, "Zi32Texture8FastPerspectiveVarTransparency1516C"},
    {{0x0601, 0x1070810e}, "Zi32Texture8FastPerspectiveVarTransparencyOpacity1516C"},
    {{0x0601, 0x12000008}, "Texture1516LinearAddVarTransparencyGouraudmono1516C"},
    {{0x0601, 0x14000008}, "Texture1516LinearSrcSubDestVarTransparencyGouraudmono1516C"},
    {{0x0601, 0x18000008}, "Texture1516LinearDestSubSrcVarTransparencyGouraudmono1516C"},
    {{0x0601, 0x1220000a}, "Texture1516FastPerspectiveAddVarTransparencyGouraudmono1516C"},
    {{0x0601, 0x1420000a}, "Texture1516FastPerspectiveSrcSubDestVarTransparencyGouraudmono1516C"},
    {{0x0601, 0x1820000a}, "Texture1516FastPerspectiveDestSubSrcVarTransparencyGouraudmono1516C"},
    {{0x0601, 0x1200010e}, "Zi32Texture1516LinearAddVarTransparencyGouraudmono1516C"},
    {{0x0601, 0x1400010e}, "Zi32Texture1516LinearSrcSubDestVarTransparencyGouraudmono1516C"},
    {{0x0601, 0x1800010e}, "Zi32Texture1516LinearDestSubSrcVarTransparencyGouraudmono1516C"},
    {{0x0601, 0x1220010e}, "Zi32Texture1516FastPerspectiveAddVarTransparencyGouraudmono1516C"},
    {{0x0601, 0x1420010e}, "Zi32Texture1516FastPerspectiveSrcSubDestVarTransparencyGouraudmono1516C"},
    {{0x0601, 0x1820010e}, "Zi32Texture1516FastPerspectiveDestSubSrcVarTransparencyGouraudmono1516C"},
    {{0x0610, 0x5030810e}, "Zi32Texture8FastPerspectiveVarTransparencyGoudmono1516K63D"},
    {{0x0610, 0x5070810e}, "Zi32Texture8FastPerspectiveVarTransparencyOpacityGoudm156K6"},
    {{0x0610, 0x4230810e}, "Zi32Texture8FastPerspectiveAddTransparencyGoudmono1516K63D"},
    {{0x0610, 0x5420810e}, "Zi32Texture8FastPerspectiveSrcSubDestVarTransparency1516II"},
    {{0x0610, 0x5820810e}, "Zi32Texture8FastPerspectiveDestSubSrcVarTransparency1516II"},
    {{0x0610, 0x00508008}, "Texture8LinearGouraudmonoOpacity1516K63D"},
    {{0x0610, 0x5070800a}, "Texture8FastPerspectiveVarTransparencyOpacityGourdmon5K63D"},
    {{0x0610, 0x5030010e}, "Zi32Texture16FastPerspectiveVarTransparencyGoudmono1516K63D"},
    {{0x0610, 0x1050010e}, "Zi32Texture16LinearVarTransparencyOpacityGouraudmono1516II"},
    {{0x0610, 0x5070010e}, "Zi32Texture16FastPerspectiveVarTransparencyOpacitGoudm156K6"},
    {{0x0610, 0x4230010e}, "Zi32Texture16FastPerspectiveAddTransparencyGoudmono1516II"},
    {{0x0610, 0x5420010e}, "Zi32Texture16FastPerspectiveSrcSubDestVarTransparency1516K6"},
    {{0x0610, 0x5820010e}, "Zi32Texture16FastPerspectiveDestSubSrcVarTransparency1516K6"},
    {{0x0610, 0x00500008}, "Texture16LinearGouraudmonoOpacity1516K63D"},
    {{0x0610, 0x5070000a}, "Texture16FastPerspectiveVarTransparencyOpacityGourdmon5K63D"},
    {{0x0628, 0x5030810e}, "Zi32Texture8FastPerspectiveVarTransparencyGoudmono1516II"},
    {{0x0628, 0x5070810e}, "Zi32Texture8FastPerspectiveVarTransparencyOpacityGoudm156II"},
    {{0x0628, 0x4230810e}, "Zi32Texture8FastPerspectiveAddTransparencyGoudmono1516II"},
    {{0x0628, 0x00508008}, "Texture8LinearGouraudmonoOpacity1516II"},
    {{0x0628, 0x5070800a}, "Texture8FastPerspectiveVarTransparencyOpacityGourdmon5II"},
    {{0x0628, 0x5030010e}, "Zi32Texture16FastPerspectiveVarTransparencyGoudmono1516II"},
    {{0x0628, 0x5070010e}, "Zi32Texture16FastPerspectiveVarTransparencyOpacitGoudm156II"},
    {{0x0628, 0x4230010e}, "Zi32Texture16FastPerspectiveAddTransparencyGoudmono1516II"},
    {{0x0628, 0x00500008}, "Texture16LinearGouraudmonoOpacity1516II"},
    {{0x0628, 0x5070000a}, "Texture16FastPerspectiveVarTransparencyOpacityGourdmon5II"},
    {{0x0604, 0x5030810e}, "Zi32Texture8FastPerspectiveVarTransparencyGoudmono1516MX"},
    {{0x0604, 0x5070810e}, "Zi32Texture8FastPerspectiveVarTransparencyOpacityGoudm156MX"},
    {{0x0604, 0x4230810e}, "Zi32Texture8FastPerspectiveAddTransparencyGoudmono1516MX"},
    {{0x0604, 0x00508008}, "Texture8LinearGouraudmonoOpacity1516MX"},
    {{0x0604, 0x5070800a}, "Texture8FastPerspectiveVarTransparencyOpacityGourdmon5MX"},
    {{0x0604, 0x5030010e}, "Zi32Texture16FastPerspectiveVarTransparencyGoudmono1516MX"},
    {{0x0604, 0x5070010e}, "Zi32Texture16FastPerspectiveVarTransparencyOpacitGoudm156MX"},
    {{0x0604, 0x4230010e}, "Zi32Texture16FastPerspectiveAddTransparencyGoudmono1516MX"},
    {{0x0604, 0x00500008}, "Texture16LinearGouraudmonoOpacity1516MX"},
    {{0x0604, 0x5070000a}, "Texture16FastPerspectiveVarTransparencyOpacityGourdmon5MX"},
};

// The format bits are masked off first, so the portable shadow row 0x2001 counts as portable just
// like 0x0601.
bool IsProcessorSpecific(const PolyRendererRecord& row) {
    return (row.Target & RendererClassMask) != RendererClassPortable;
}

TEST(PolyRendererTableTest, RowsStandInTheBlocksRunsAndOrderOfTheCatalogue) {
    const std::vector<Key> expected = ExpectedKeys();
    // Fatal on a mismatch, because the loop below indexes both sequences with the same i and would
    // run past the end of a shorter expectation.
    ASSERT_EQ(expected.size(), kPolyRendererTableSize);
    for (std::size_t i = 0; i < kPolyRendererTableSize; ++i) {
        EXPECT_EQ(PolyRendererTable[i].Target, expected[i].first) << "row " << i;
        EXPECT_EQ(PolyRendererTable[i].Mode, expected[i].second)
            << "row " << i << " " << PolyRendererTable[i].Name;
    }

    // Block boundaries: 134 portable, 139 K6-3D, 140 Pentium II and III, 105 MMX rows.
    auto classesIn = [](std::size_t from, std::size_t to) {
        // Collects the distinct class bytes of rows from .. to - 1. Comparing sets finds both a
        // foreign row inside a block and a class that is absent from it.
        std::set<std::uint32_t> classes;
        for (std::size_t i = from; i < to; ++i)
            classes.insert(PolyRendererTable[i].Target & RendererClassMask);
        return classes;
    };
    // The bounds are running sums of the block sizes: 134, then 273, 413 and 518. Class 0x20 alone
    // occurs only on the Pentium III shadow row.
    EXPECT_EQ(classesIn(0, 134), (std::set<std::uint32_t>{0x01}));
    EXPECT_EQ(classesIn(134, 273), (std::set<std::uint32_t>{0x10}));
    EXPECT_EQ(classesIn(273, 413), (std::set<std::uint32_t>{0x08, 0x20, 0x28}));
    EXPECT_EQ(classesIn(413, 518), (std::set<std::uint32_t>{0x04}));

    std::set<Key> keys;
    std::set<std::uint32_t> targets;
    for (const PolyRendererRecord& row : PolyRendererTable) {
        // insert reports false for a pair already present. The comparison with the expected keys
        // would not notice a duplicate that the generator produced too.
        EXPECT_TRUE(keys.insert({row.Target, row.Mode}).second) << row.Name;
        targets.insert(row.Target);
    }
    EXPECT_EQ(targets, (std::set<std::uint32_t>{0x0601, 0x2001, 0x1001, 0x0801, 0x0610, 0x2010, 0x1010,
                                                0x0810, 0x2020, 0x0628, 0x2008, 0x1028, 0x0828, 0x0604}));
}

TEST(PolyRendererTableTest, NamesFollowTheRulesOrTheExceptions) {
    std::size_t exceptionsSeen = 0;
    std::size_t longest = 0;
    for (const PolyRendererRecord& row : PolyRendererTable) {
        // Fatal, because the std::string on the next line must not be built from a null pointer.
        ASSERT_NE(row.Name, nullptr);
        const std::string name = row.Name;
        const auto exception = kNameExceptions.find({row.Target, row.Mode});
        if (exception != kNameExceptions.end()) {
            ++exceptionsSeen;
            EXPECT_EQ(name, exception->second);
            // An entry that the rules could produce themselves does not belong in the exception
            // list, so each one has to differ from the generated name.
            EXPECT_NE(name, NameByGrammar(row.Target, row.Mode));
        } else {
            EXPECT_EQ(name, NameByGrammar(row.Target, row.Mode)) << std::hex << row.Target << " " << row.Mode;
        }
        EXPECT_EQ(name.find(' '), std::string::npos) << "names are stored trimmed: " << name;
        const std::uint32_t target = row.Target;
        // Names in the three processor-specific 15/16-bit groups must fit 59 characters.
        // Zi32Texture16FastPerspectiveDestSubSrcVarTransparency1516K6 has exactly 59; with the
        // regular ending K63D it would have 61 and fail.
        if (target == 0x0604 || target == 0x0610 || target == 0x0628) {
            EXPECT_LE(name.size(), 59u) << name;
        }
        longest = std::max(longest, name.size());
    }
    // Keys are unique in the table, so equal counts mean that each exception belongs to an
    // existing row and none is left over.
    EXPECT_EQ(exceptionsSeen, kNameExceptions.size());
    // The longest name is a portable one:
    // Zi32Texture1516FastPerspectiveDestSubSrcVarTransparencyGouraudmono1516C, 71 characters.
    EXPECT_EQ(longest, 71u);
}

TEST(PolyRendererTableTest, RoutinesBelongToTheirFamily) {
    for (const PolyRendererRecord& row : PolyRendererTable) {
        SCOPED_TRACE(row.Name);
        // The wireframe setup draws its lines itself and has no later stages, so this row must
        // leave the loop before the null checks below.
        if (row.Mode == RenderModeWireframe) {
            EXPECT_EQ(row.Setup, &CPolyRenderer::WireframeC);
            EXPECT_EQ(row.EdgeWalker, nullptr);
            EXPECT_EQ(row.Span, nullptr);
            continue;
        }
        ASSERT_NE(row.Setup, nullptr);
        ASSERT_NE(row.EdgeWalker, nullptr);
        ASSERT_NE(row.Span, nullptr);
        if (IsProcessorSpecific(row)) {
            // Every family's front end and spans are bound (raster/mmx and raster/k63d test which
            // pair each row has); no row points at the stub.
            const std::uint32_t target = row.Target;
            // The listed targets are the 15/16-bit rows of MMX and of the Pentium II and III, and
            // the latter's 24- and 32-bit rows. Their setup and walker are only checked against
            // the stub here, while the shadow rows must name one particular walker.
            const bool frontEnd =
                target == 0x0604 || target == 0x0628 || target == 0x0828 || target == 0x1028;
            const bool shadow = target == 0x2008 || target == 0x2020;
            // Bit 0x10 of the class byte covers all four K6-3D targets: 0x0610, 0x0810, 0x1010 and
            // 0x2010. It does not collide with the 32-bit format, whose bit is 0x1000.
            const bool k63d = (target & RendererClassK63D) != 0;
            if (frontEnd || k63d) {
                EXPECT_NE(row.Setup, &CPolyRenderer::UnbuiltRoutine);
                EXPECT_NE(row.EdgeWalker, &CPolyRenderer::UnbuiltRoutine);
            } else if (shadow) {
                EXPECT_NE(row.Setup, &CPolyRenderer::UnbuiltRoutine);
                EXPECT_EQ(row.EdgeWalker, &EdgePIIShadow);
            } else {
                ADD_FAILURE() << "a processor-specific row of no family";
            }
            EXPECT_NE(row.Span, &CPolyRenderer::UnbuiltRoutine);
            // The spans of the row's own family.
            RasterRoutine built = &CPolyRenderer::UnbuiltRoutine;
            // built starts as the stub, so a row that no branch claims fails the comparison below,
            // its span having just been required not to be the stub. Span1516Of is asked first for
            // 15/16-bit rows; where it returns null, the chain falls through to the two Z-only
            // modes, 0x806 and 0x106.
            if (k63d)
                built = SpanK63DOf(target, row.Mode);
            else if ((target == 0x0604 || target == 0x0628) && Span1516Of(row.Mode) != nullptr)
                built = Span1516Of(row.Mode);
            else if (target == 0x0828 || target == 0x1028)
                built = Span2432Of(target == 0x0828 ? 3 : 4, row.Mode);
            else if (target == 0x2008)
                built = &ShadowFlatPII;
            else if (target == 0x2020)
                built = &ShadowFlatPIII;
            else if ((target == 0x0604 || target == 0x0628) && row.Mode == 0x00000806)
                built = &Zi32b15AsmMMX3;
            else if ((target == 0x0604 || target == 0x0628) && row.Mode == 0x00000106)
                built = &Zi32b32AsmMMX3;
            EXPECT_EQ(row.Span, built);
        } else {
            // All portable rows except wireframe share one setup and one walker, so they differ
            // only in mode and span.
            EXPECT_EQ(row.Setup, &CPolyRenderer::SetupPolygonC);
            EXPECT_EQ(row.EdgeWalker, &CPolyRenderer::WalkEdgesC);
        }
    }
    const std::map<std::string, RasterRoutine> spans = {{"FlatC", &FlatC},
                                                        {"Zi32FlatC", &Zi32FlatC},
                                                        {"Zi32b32C", &Zi32b32C},
                                                        {"Zi32b15C", &Zi32b15C},
                                                        {"ShadowFlatC", &ShadowFlatC}};
    // The untextured portable spans are tied to their rows by name, since the loop above checks no
    // portable span. The search result is asserted before it is dereferenced.
    for (const auto& [name, span] : spans) {
        const auto* row = std::find_if(std::begin(PolyRendererTable), std::end(PolyRendererTable),
                                       [&](const PolyRendererRecord& r) { return name == r.Name; });
        ASSERT_NE(row, std::end(PolyRendererTable)) << name;
        EXPECT_EQ(row->Span, span) << name;
    }
}

TEST(PolyRendererTableTest, MmxAndPentiumIIRowsOfOneModeShareTheirSpan) {
    std::map<std::uint32_t, RasterRoutine> mmx;
    std::set<std::uint32_t> pentiumModes;
    for (const PolyRendererRecord& row : PolyRendererTable) {
        if (row.Target == 0x0604)
            mmx[row.Mode] = row.Span;
    }
    // This needs a second pass: the MMX rows stand behind the Pentium rows in the table, so the
    // map is complete only after the first loop has finished.
    for (const PolyRendererRecord& row : PolyRendererTable) {
        if (row.Target != 0x0628)
            continue;
        pentiumModes.insert(row.Mode);
        const auto match = mmx.find(row.Mode);
        if (match != mmx.end()) {
            EXPECT_EQ(row.Span, match->second) << row.Name;
        }
    }
    std::set<std::uint32_t> extra;
    for (std::uint32_t mode : pentiumModes) {
        if (!mmx.contains(mode))
            extra.insert(mode);
    }
    // Mode 0x106 is the one Pentium mode without an MMX row. Together with the size check below,
    // this also proves the other direction: each MMX mode has a Pentium row.
    EXPECT_EQ(extra, (std::set<std::uint32_t>{0x106}));
    EXPECT_EQ(pentiumModes.size(), mmx.size() + 1);
}

TEST(PolyRendererTableTest, ModeBitsKeepToTheirRows) {
    for (const PolyRendererRecord& row : PolyRendererTable) {
        SCOPED_TRACE(row.Name);
        // No row may carry RGB Gouraud shading or 0x20000, a bit that RenderModeFlags does not
        // name.
        EXPECT_EQ(row.Mode & (RenderModeGouraudRgb | 0x20000), 0u);
        const bool shadowRow = (row.Target & RendererTargetMask) == RendererTargetShadow;
        EXPECT_EQ((row.Mode & RenderModeShadow) != 0, shadowRow);
        EXPECT_EQ((row.Mode & RenderModeShadowRow) != 0, shadowRow);
        if (shadowRow) {
            // 0x10117 is 0x10000 (ShadowRow), 0x100 (Z32), 0x10 (Shadow) and 0x7 (Flat, InvZ and
            // ZBuffer).
            EXPECT_EQ(row.Mode, 0x10117u);
        }
        const bool blockGroup = row.Target == 0x0604 || row.Target == 0x0610 || row.Target == 0x0628;
        // Comparing two truth values checks both directions: the marker must be on the perspective
        // rows of these three groups and must be absent from the others.
        EXPECT_EQ((row.Mode & RenderModeBlockPerspective) != 0,
                  blockGroup && (row.Mode & RenderModeFastPerspective) != 0);
        // The setup and the walker treat a mode as perspective only when both bits are set; with
        // FastPerspective alone a row would run through the linear path.
        if (row.Mode & RenderModeFastPerspective) {
            EXPECT_NE(row.Mode & RenderModeInvZ, 0u);
        }
    }
}

// One lookup and the name of the row it should find. kind is the processor number passed to
// FindRow, not a class bit. The feature word is always given, because the default argument would
// make the outcome depend on the machine running the test.
struct FindRowCase {
    std::uint32_t kind;
    std::uint32_t target;
    std::uint32_t mode;
    std::uint32_t features;
    const char* name; // null: no row
};

TEST(PolyRendererTableTest, FindRowPicksTheFirstRowOfTheKindsClasses) {
    // A target code is a single format, and a 15/16-bit row answers to both 2 and 4, as the first
    // two cases show. The SSE bit changes the shadow row for kinds 8 and 64 but not for 16. Kinds
    // 0, 3 and 32 find nothing, although 3 and 32 overlap class bits.
    const FindRowCase cases[] = {
        {1, 4, 0x1, 0, "FlatC"},
        {2, 2, 0x1, 0, "FlatC"},
        {1, 8, 0x1, 0, nullptr}, // flat rows write 16-bit pixels only
        {1, 0x10, 0x4008, 0, "Texture32Linear32C"},
        {1, 8, 0x4008, 0, "Texture32Linear24C"},
        {1, 0x20, 0x10117, 0, "ShadowFlatC"},
        {1, 4, 0x40000, 0, "wireframe"},
        // The processor-specific FastPerspective marker is ignored on both sides.
        {4, 4, 0x0020800A, 0, "Texture8FastPerspective1516MX"},
        {4, 4, 0x4020800A, 0, "Texture8FastPerspective1516MX"},
        {1, 4, 0x4020800A, 0, "Texture8FastPerspective1516C"},
        {4, 4, 0x1, 0, nullptr}, // no MMX flat row, and MMX kinds do not take portable rows
        {4, 4, 0x806, 0, "Zi32b15AsmMMX3"},
        {8, 4, 0x106, 0, "Zi32b32AsmMMX3"},
        {8, 0x10, 0x4008, 0, "Texture32Linear32AsmPII"},
        {8, 0x20, 0x10117, 0, "ShadowFlatPII"},
        {8, 0x20, 0x10117, kCpuSse, "ShadowFlatP!!!"},
        {64, 0x20, 0x10117, kCpuSse, "ShadowFlatP!!!"},
        {128, 0x20, 0x10117, 0, "ShadowFlatPII"},
        {16, 0x20, 0x10117, kCpuSse, "ShadowFlatK63D"},
        {16, 2, 0x5070810E, 0, "Zi32Texture8FastPerspectiveVarTransparencyOpacityGoudm156K6"},
        {16, 8, 0x0070410E, 0, "Zi32Texture32FastPerspectiveOpacityGouraudmono24AsmK63D"},
        {0, 4, 0x1, 0, nullptr},
        {3, 4, 0x1, 0, nullptr},
        {32, 4, 0x1, 0, nullptr},
        {1, 0, 0x1, 0, nullptr},
        {1, 1, 0x1, 0, nullptr}, // 8-bit targets have no rows
    };
    for (const FindRowCase& c : cases) {
        // Names the failing case by its inputs, with the mode in hex as it is written in the list.
        SCOPED_TRACE(testing::Message()
                     << "kind " << c.kind << " target " << c.target << " mode " << std::hex << c.mode);
        const PolyRendererRecord* row = CPolyRenderer::FindRow(c.kind, c.target, c.mode, c.features);
        if (c.name == nullptr) {
            EXPECT_EQ(row, nullptr);
        } else {
            ASSERT_NE(row, nullptr);
            EXPECT_STREQ(row->Name, c.name);
        }
    }
}

} // namespace
