/*
 * Checks the level tools from the bytes up. Fixed hex dumps pin down the file layout and the
 * layout of each entry type's data, which a round trip alone could not do, as a mistake made alike
 * in writer and reader would cancel out. Later tests send levels through writer and reader, feed
 * the reader damaged bytes, and run the levelpack command on files in a temporary directory. The
 * expected messages are compared whole, so a change of wording in the parser or reader has to be
 * made here as well.
 */
#include "tools/level/LevelPack.h"

#include <gtest/gtest.h>

#include "host/testing/HostTestSupport.h"
#include "tools/level/LevelReader.h"
#include "tools/level/LevelWriter.h"

namespace {

// Two lower-case digits a byte, in file order, so numbers appear with their lowest byte first.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: where char is signed, a byte such as FF would be negative and
    // index outside the digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Compares field by field, so that a failure names the field that differs.
void ExpectSameSequence(const LevelSpwSequence& a, const LevelSpwSequence& b) {
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.reserved, b.reserved);
    EXPECT_EQ(a.partEnabled, b.partEnabled);
    EXPECT_EQ(a.part1First, b.part1First);
    EXPECT_EQ(a.part1Last, b.part1Last);
    EXPECT_EQ(a.part2First, b.part2First);
    EXPECT_EQ(a.part2Last, b.part2Last);
    EXPECT_EQ(a.part2Loops, b.part2Loops);
    EXPECT_EQ(a.part3First, b.part3First);
    EXPECT_EQ(a.part3Last, b.part3Last);
    EXPECT_EQ(a.notifyPartEnd, b.notifyPartEnd);
}

// Every text is a four-byte length followed by its characters, with no terminator. One entry of
// each kind is enough to show the order, and short names keep the dump readable. The ambience and
// the sounds come after the scenes, though a description usually names them before.
TEST(LevelWriterTest, WritesTheFieldsInFileOrder) {
    LevelFile level;
    level.name = "L";
    LevelScene scene{"S", "s.scp", 0.5f, {RawItem("i", "T", "\x01\x02")}};
    level.decors.push_back({"D", {scene}, "a", {{"n", "f"}}});
    // The script name s.scp has five characters, hence the length 05000000. The volume 0.5 is the
    // float 3F000000, which reads 0000003f with its lowest byte first.
    const std::string expected = "01000000"
                                 "4c"       // level name
                                 "01000000" // decor count
                                 "01000000"
                                 "44"       // decor name
                                 "01000000" // scene count
                                 "01000000"
                                 "53" // scene name
                                 "05000000"
                                 "732e736370" // script file
                                 "0000003f"   // volume 0.5
                                 "01000000"   // item count
                                 "01000000"
                                 "69" // item name
                                 "01000000"
                                 "54" // type name
                                 "02000000"
                                 "0102" // data size and data
                                 "01000000"
                                 "61"       // ambience
                                 "01000000" // sound count
                                 "01000000"
                                 "6e"
                                 "01000000"
                                 "66";
    EXPECT_EQ(Hex(BuildLevel(level)), expected);
}

// Covers the data inside an entry, without the entry's own name, type and size.
TEST(LevelWriterTest, TypeDataLayouts) {
    LevelWarpData warp{"p", "c"};
    EXPECT_EQ(Hex(EncodeWarpData(warp)), "0100000070"
                                         "0100000063");

    // Only the name and field of view are set, so the dump also pins the defaults: an orientation
    // of 0, 0, 0, 1, where 0000803f is 1.0, and a translation of zero.
    LevelViewData view;
    view.name = "v";
    view.fieldOfView = 2.0f;
    EXPECT_EQ(Hex(EncodeViewData(view)), "0100000076"
                                         "00000000"
                                         "00000000"
                                         "00000000"
                                         "0000803f"
                                         "00000000"
                                         "00000000"
                                         "00000000"
                                         "00000040");

    LevelZoneData zone;
    zone.name = "z";
    // Marking just the first and the last corner shows that all twelve are written in index order:
    // ten zero floats of eight digits each lie between them.
    zone.corners[0] = 1.0f;
    zone.corners[11] = -1.0f;
    zone.targetView = "w";
    EXPECT_EQ(Hex(EncodeZoneData(zone)), "010000007a"
                                         "0000803f" +
                                             std::string(10 * 8, '0') +
                                             "000080bf"
                                             "00000000"
                                             "00000000"
                                             "0100000077");

    LevelSpwData spw;
    spw.name = "a";
    spw.spwFile = "b";
    spw.clickable = 1;
    // The integers all differ, so two swapped fields would change the dump. The -1 shows as
    // ffffffff.
    LevelSpwSequence s;
    s.name = "q";
    s.reserved = 9;
    s.partEnabled = {1, 0, 1};
    s.part1First = 1;
    s.part1Last = 2;
    s.part2First = 3;
    s.part2Last = 4;
    s.part2Loops = -1;
    s.part3First = 5;
    s.part3Last = 6;
    s.notifyPartEnd = {0, 1, 0};
    spw.sequences = {s};
    spw.startSequence = "q";
    // The sequence count stands before the clickable byte, and the start sequence comes last,
    // after all the sequences.
    EXPECT_EQ(Hex(EncodeSpwData(spw)), "0100000061"
                                       "0100000062"
                                       "01000000"
                                       "01"
                                       "0100000071"
                                       "09"
                                       "010001"
                                       "01000000"
                                       "02000000"
                                       "03000000"
                                       "04000000"
                                       "ffffffff"
                                       "05000000"
                                       "06000000"
                                       "000100"
                                       "0100000071");
}

// Builds a scene with one entry of each kind, writes it, reads it back and then decodes each
// entry's data. The entries are compared twice, first as raw bytes and then as fields, which tells
// a fault in the file reader from one in a decoder.
TEST(LevelWriterTest, EveryItemTypeRoundTrips) {
    LevelZoneData zone;
    zone.name = "door";
    // Gives twelve different values from -2.0 to 3.5, so corners in the wrong order can't pass.
    for (std::size_t i = 0; i < zone.corners.size(); ++i)
        zone.corners[i] = static_cast<float>(i) * 0.5f - 2.0f;
    zone.targetDecor = "Garden";
    zone.targetScene = "Pond";
    zone.targetView = "";
    LevelSpwData spw;
    spw.name = "fire";
    spw.spwFile = "fire.spw";
    // Neither 0 nor 1, to show that the byte is kept as it is and not reduced to a flag.
    spw.clickable = 2;
    spw.sequences.resize(2);
    spw.sequences[0].name = "burn";
    spw.sequences[0].part2Loops = -1;
    spw.sequences[1].name = "out";
    spw.sequences[1].partEnabled = {1, 1, 1};
    spw.startSequence = "burn";
    LevelViewData view;
    view.name = "North";
    view.orientation = {0.0f, 0.7071f, 0.0f, 0.7071f};
    view.translation = {1.0f, 2.0f, 3.0f};
    view.fieldOfView = 1.3f;
    // The length is passed because the data begins with a zero byte, where a plain literal would
    // end.
    LevelItem raw = RawItem("odd", "CSomething", std::string("\x00\xFF", 2));
    raw.hasDataSize = true;
    // The stated size agrees with the two bytes of data, so the reader can still take the entry
    // whole.
    raw.dataSize = 2;

    LevelFile level;
    level.name = "Chateau";
    LevelScene scene{"Entry",
                     "Entry.scp",
                     0.25f,
                     {WarpItem("pano", "Entry.cub"), ZoneItem(zone), SpwItem(spw), ViewItem(view), raw}};
    level.decors.push_back({"Hall", {scene}, "Hall.apc", {{"Door", "door.wav"}}});

    LevelFile back;
    std::string error;
    // An assertion, not an expectation: the lines below index into the result and make no sense
    // after a failed read.
    ASSERT_TRUE(ParseLevel(BuildLevel(level), &back, &error)) << error;
    ASSERT_EQ(back.decors.size(), 1u);
    const LevelScene& read = back.decors[0].scenes.at(0);
    EXPECT_EQ(read.volume, 0.25f);
    ASSERT_EQ(read.items.size(), 5u);
    for (std::size_t i = 0; i < read.items.size(); ++i) {
        EXPECT_EQ(read.items[i].name, scene.items[i].name);
        EXPECT_EQ(read.items[i].typeName, scene.items[i].typeName);
        EXPECT_EQ(read.items[i].data, scene.items[i].data);
    }
    LevelWarpData warp;
    ASSERT_TRUE(DecodeWarpData(read.items[0].data, &warp));
    EXPECT_EQ(warp.cubeFile, "Entry.cub");
    LevelZoneData zoneBack;
    ASSERT_TRUE(DecodeZoneData(read.items[1].data, &zoneBack));
    EXPECT_EQ(zoneBack.corners, zone.corners);
    EXPECT_EQ(zoneBack.targetScene, "Pond");
    LevelSpwData spwBack;
    ASSERT_TRUE(DecodeSpwData(read.items[2].data, &spwBack));
    EXPECT_EQ(spwBack.clickable, 2);
    EXPECT_EQ(spwBack.startSequence, "burn");
    ASSERT_EQ(spwBack.sequences.size(), 2u);
    ExpectSameSequence(spwBack.sequences[0], spw.sequences[0]);
    ExpectSameSequence(spwBack.sequences[1], spw.sequences[1]);
    LevelViewData viewBack;
    ASSERT_TRUE(DecodeViewData(read.items[3].data, &viewBack));
    EXPECT_EQ(viewBack.orientation, view.orientation);
    EXPECT_EQ(viewBack.translation, view.translation);
    // Exact comparison is right here, as the float's bits are copied both ways without any
    // rounding.
    EXPECT_EQ(viewBack.fieldOfView, 1.3f);
    EXPECT_EQ(read.items[4].data, std::string("\x00\xFF", 2));
}

// Starts from a small valid level, whose acceptance is checked first, so that each refusal is due
// to the damage alone.
TEST(LevelReaderTest, RefusesWhatIsNotAWholeLevel) {
    std::string good = BuildLevel({"L", {{"D", {}, "", {}}}});
    LevelFile level;
    std::string error;
    EXPECT_TRUE(ParseLevel(good, &level, &error));
    // The last four bytes are the decor's sound count, so the cut leaves a number with three
    // bytes.
    EXPECT_FALSE(ParseLevel(good.substr(0, good.size() - 1), &level, &error));
    EXPECT_FALSE(ParseLevel(good + "x", &level, &error));
    EXPECT_EQ(error, "bytes after the last decor");
    // The count claims over four billion decors with no bytes behind it. It must be refused before
    // the reader makes room for them.
    EXPECT_FALSE(ParseLevel(CLevelBytes().Text("L").Count(0xFFFFFFFF).Bytes(), &level, &error));
    EXPECT_EQ(error, "count larger than the data");
}

// Uses every keyword at least once. In a raw string \x01 reaches the parser as four characters, so
// the parser's own escape handling is tested. The indentation is only for the eye. The zone line
// also has an empty quoted word and a comment after its arguments.
constexpr const char* kDescription = R"(# A small level
level "Le Chateau"
decor Hall
  ambience Hall.apc
  sound Door door.wav
  sound "Big Bell" "bell\x01.wav"
  scene Entry
    script Entry.scp
    volume 0.35
    warp pano Entry.cub
    zone door -1 1 1  1 1 1  1 -1 1  -1 -1 1  Garden Pond ""   # a zone to the garden
    spw fire fire.spw 1 burn
      sequence burn 0 1 1 0  0 9 10 19 -1 0 0  0 1 0
      sequence out 0 1 0 1  20 29 0 0 0 30 39  1 0 1
    view North 0 0.7071 0 0.7071  0 0 0  1.2
    raw extra CMystery 0a0b0c
    raw bad CMystery "" -3
  scene Stairs
decor Garden
  scene Pond
)";

// Runs the command on a file, then parses the same text directly and compares the bytes. Once
// those agree, the remaining checks can look at the parsed level instead of reading the file back,
// which the deliberately damaged entry would prevent.
TEST(LevelPackTest, ADescriptionReadsBackFieldForField) {
    CTempDir dir;
    std::string source = dir.Write("demo.txt", kDescription);
    std::string output = dir / "demo.lvl";
    std::string message;
    ASSERT_EQ(LevelPackMain({source, output}, &message), 0) << message;

    std::string bytes = CTempDir::Read(output);
    LevelFile described;
    ASSERT_TRUE(ParseLevelDescription(kDescription, &described, &message)) << message;
    EXPECT_EQ(bytes, BuildLevel(described));

    EXPECT_EQ(described.name, "Le Chateau");
    ASSERT_EQ(described.decors.size(), 2u);
    const LevelDecor& hall = described.decors[0];
    EXPECT_EQ(hall.name, "Hall");
    EXPECT_EQ(hall.ambienceFile, "Hall.apc");
    ASSERT_EQ(hall.sounds.size(), 2u);
    EXPECT_EQ(hall.sounds[1].name, "Big Bell");
    EXPECT_EQ(hall.sounds[1].file, "bell\x01.wav");
    ASSERT_EQ(hall.scenes.size(), 2u);
    EXPECT_EQ(hall.scenes[1].name, "Stairs");
    // A scene without a volume line has full volume, 1.0.
    EXPECT_EQ(hall.scenes[1].volume, 1.0f);
    EXPECT_TRUE(hall.scenes[1].items.empty());
    EXPECT_EQ(described.decors[1].scenes.at(0).name, "Pond");

    const LevelScene& entry = hall.scenes[0];
    EXPECT_EQ(entry.scriptFile, "Entry.scp");
    EXPECT_EQ(entry.volume, 0.35f);
    // Warp, zone, spw, view and two raw entries; the sequence lines go into the spw entry's data
    // and add none of their own.
    ASSERT_EQ(entry.items.size(), 6u);

    LevelWarpData warp;
    ASSERT_TRUE(DecodeWarpData(entry.items[0].data, &warp));
    EXPECT_EQ(entry.items[0].typeName, "CWarpItem");
    EXPECT_EQ(warp.name, "pano");
    EXPECT_EQ(warp.cubeFile, "Entry.cub");

    LevelZoneData zone;
    ASSERT_TRUE(DecodeZoneData(entry.items[1].data, &zone));
    EXPECT_EQ(entry.items[1].typeName, "CZoneItem");
    EXPECT_EQ(zone.name, "door");
    EXPECT_EQ(zone.corners, (std::array<float, 12>{-1, 1, 1, 1, 1, 1, 1, -1, 1, -1, -1, 1}));
    EXPECT_EQ(zone.targetDecor, "Garden");
    EXPECT_EQ(zone.targetScene, "Pond");
    EXPECT_EQ(zone.targetView, "");

    LevelSpwData spw;
    ASSERT_TRUE(DecodeSpwData(entry.items[2].data, &spw));
    EXPECT_EQ(entry.items[2].typeName, "CSpwItem");
    EXPECT_EQ(spw.spwFile, "fire.spw");
    EXPECT_EQ(spw.clickable, 1);
    EXPECT_EQ(spw.startSequence, "burn");
    ASSERT_EQ(spw.sequences.size(), 2u);
    // The fields left unset here must match the zeros in the sequence line, so this relies on
    // their defaults being zero.
    LevelSpwSequence out;
    out.name = "out";
    out.partEnabled = {1, 0, 1};
    out.part1First = 20;
    out.part1Last = 29;
    out.part3First = 30;
    out.part3Last = 39;
    out.notifyPartEnd = {1, 0, 1};
    ExpectSameSequence(spw.sequences[1], out);
    // Seen only if the data was encoded again after the sequence lines, as the entry is first
    // added without them.
    EXPECT_EQ(spw.sequences[0].part2Loops, -1);

    LevelViewData view;
    ASSERT_TRUE(DecodeViewData(entry.items[3].data, &view));
    EXPECT_EQ(view.orientation, (std::array<float, 4>{0.0f, 0.7071f, 0.0f, 0.7071f}));
    EXPECT_EQ(view.fieldOfView, 1.2f);

    EXPECT_EQ(entry.items[4].typeName, "CMystery");
    EXPECT_EQ(entry.items[4].data, "\x0a\x0b\x0c");
    EXPECT_FALSE(entry.items[4].hasDataSize);
    // Here the fourth argument stands beside empty hex, giving an entry with no bytes and a size
    // of -3.
    EXPECT_TRUE(entry.items[5].hasDataSize);
    EXPECT_EQ(entry.items[5].dataSize, -3);

    // The raw entry with a size of its own is damaged on purpose; without it the file is well formed.
    described.decors[0].scenes[0].items.pop_back();
    LevelFile level;
    std::string error;
    ASSERT_TRUE(ParseLevel(BuildLevel(described), &level, &error)) << error;
}

// Each text breaks one rule, and the expected message gives the line on which it happens.
TEST(LevelPackTest, BadLinesAreReportedWithTheirNumber) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The inputs are chosen to pass the earlier checks: the stray sequence has all 15 arguments,
    // 256 is the first value too large for a byte, and 0g has an even length, so only its second
    // digit is wrong.
    const Case cases[] = {
        {"level L\nlevel M\n", "2: the level is named twice\n"},
        {"scene S\n", "1: no decor before this line\n"},
        {"decor D\nwarp p c\n", "2: no scene before this line\n"},
        {"decor D\nscene S\nwarp p\n", "3: expected 2 argument(s)\n"},
        {"decor D\nscene S\nvolume loud\n", "3: bad number 'loud'\n"},
        {"decor D\nscene S\nsequence a 0 1 1 1 0 1 2 3 4 5 6 0 0 0\n",
         "3: a sequence must follow its spw line\n"},
        {"decor D\nscene S\nspw a b 256 s\n", "3: bad byte '256'\n"},
        {"decor D\nscene S\nraw a T 0g\n", "3: bad hex bytes '0g'\n"},
        {"decor \"D\n", "1: unterminated quoted text\n"},
        {"decor D\nfrobnicate\n", "2: unknown keyword 'frobnicate'\n"},
    };
    for (const Case& c : cases) {
        LevelFile level;
        std::string message;
        EXPECT_FALSE(ParseLevelDescription(c.text, &level, &message)) << c.text;
        EXPECT_EQ(message, c.message) << c.text;
    }
}

// Tells the two exit codes for failure apart: 2 for the wrong number of arguments, 1 for a file
// that can't be read or parsed.
TEST(LevelPackTest, CommandLineErrors) {
    std::string message;
    EXPECT_EQ(LevelPackMain({"only-one"}, &message), 2);
    EXPECT_EQ(message, kLevelPackUsage);
    CTempDir dir;
    EXPECT_EQ(LevelPackMain({dir / "missing.txt", dir / "out.lvl"}, &message), 1);
    EXPECT_EQ(message, "cannot read " + (dir / "missing.txt") + "\n");
    // The warp line has its two arguments, so the missing scene is what gets reported, with the
    // file name put before the line number.
    std::string bad = dir.Write("bad.txt", "decor D\nwarp x y\n");
    EXPECT_EQ(LevelPackMain({bad, dir / "out.lvl"}, &message), 1);
    EXPECT_EQ(message, bad + ":2: no scene before this line\n");
}

} // namespace
