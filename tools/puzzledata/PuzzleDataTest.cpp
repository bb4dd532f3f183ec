// The puzzle data writer: every table builds, its names are unique, the pieces have the sizes,
// frames and lengths the table asks for, and a set written to a folder reads back.
#include "tools/puzzledata/PuzzleData.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <utility>

#include "host/testing/HostTestSupport.h"
#include "tools/apc/ApcEncoder.h"
#include "tools/files/IdListing.h"

namespace {

// Reads two bytes, low byte first: 0x22 then 0x56 gives 0x5622, which is 22050. The casts to
// unsigned char keep a byte of 0x80 or more from turning negative where char is signed. Nothing
// checks `at`, so callers assert the size of the bytes first.
std::uint16_t Word(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}
// Low word first. The high word is widened before the shift, because a bare 16-bit value would be
// promoted to int and one of 0x8000 or more would overflow it.
std::uint32_t Long(const std::string& bytes, std::size_t at) {
    return Word(bytes, at) | static_cast<std::uint32_t>(Word(bytes, at + 2)) << 16;
}

TEST(PuzzleDataTest, EveryTableBuildsWithUniqueNames) {
    ASSERT_FALSE(PuzzleDataTables().empty());
    std::set<std::string> tables;
    for (const PuzzleDataTable* table : PuzzleDataTables()) {
        SCOPED_TRACE(table->name);
        EXPECT_TRUE(tables.insert(table->name).second);
        // Compares addresses, not contents: the lookup must hand back the very object the list
        // holds.
        EXPECT_EQ(FindPuzzleDataTable(table->name), table);
        std::vector<PuzzleDataFile> files;
        std::string error;
        // An assertion ends the whole test at the first table that fails to build; the scoped
        // trace above says which table it was.
        ASSERT_TRUE(BuildPuzzleData(*table, &files, &error)) << error;
        std::set<std::string> names;
        for (const PuzzleDataFile& file : files) {
            EXPECT_TRUE(names.insert(file.name).second) << file.name;
            EXPECT_FALSE(file.bytes.empty()) << file.name;
        }
    }
    EXPECT_EQ(FindPuzzleDataTable("cheval"), nullptr) << "names are case-sensitive";
    EXPECT_EQ(FindPuzzleDataTable(""), nullptr);
}

TEST(PuzzleDataTest, APictureSharedByTwoPuzzlesIsTheSameInBoth) {
    // The install keeps one file of each name, whichever puzzle wrote it last: both must show the same.
    std::map<std::string, std::pair<std::string, std::string>> seen;
    // Counts the repeats, so that the test cannot pass merely because nothing was compared.
    int shared = 0;
    for (const PuzzleDataTable* table : PuzzleDataTables()) {
        std::vector<PuzzleDataFile> files;
        ASSERT_TRUE(BuildPuzzleData(*table, &files, nullptr));
        for (const PuzzleDataFile& file : files) {
            std::string key = file.name;
            // Files are looked up without regard to case, so two spellings of one name are the
            // same file and must share a key.
            for (char& c : key)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The length is tested first: for a shorter name the unsigned `key.size() - 4` would
            // wrap round and substr would throw. Sounds, texts and TGA pictures are passed over.
            if (key.size() < 4 ||
                (key.substr(key.size() - 4) != ".spr" && key.substr(key.size() - 4) != ".jpg"))
                continue;
            // try_emplace leaves an existing entry alone, so a third table with the same file is
            // also compared with the first one seen.
            auto [it, first] = seen.try_emplace(key, table->name, file.bytes);
            if (first)
                continue;
            ++shared;
            EXPECT_EQ(it->second.second, file.bytes)
                << file.name << " of " << table->name << " and " << it->second.first;
        }
    }
    EXPECT_GT(shared, 0) << "the card game and the spinning tops share their bet buttons";
}

TEST(PuzzleDataTest, PiecesHaveTheirSizesFramesAndLengths) {
    // A sound of 1000 ms at 22050 frames a second: the APC header counts its frames.
    const std::string apc = PuzzleSoundBytes({"x.APC", 1000, 440});
    ASSERT_GE(apc.size(), 32u);
    EXPECT_EQ(apc.substr(0, 8), "TARN_APC");
    // At 1000 ms the frame count equals the rate, 22050 × 1000 / 1000, so both fields hold the
    // same number.
    EXPECT_EQ(Long(apc, 12), 22050u);
    EXPECT_EQ(Long(apc, 16), 22050u);

    std::string sprite;
    ASSERT_TRUE(PuzzleSpriteBytes({"s.spr", 50, 40, 3, 0xFF102030, 0, 0}, &sprite, nullptr));
    EXPECT_EQ(sprite.substr(0, 8), "SPRTARN ");
    std::string refused;
    std::string error;
    EXPECT_FALSE(PuzzleSpriteBytes({"big.spr", 100000, 1, 1, 0, 0, 0}, &refused, &error));
    // The reason must name the refused file, since a table has many entries.
    EXPECT_NE(error.find("big.spr"), std::string::npos);

    const std::string tga = PuzzlePictureBytes({"p.tga", 4, 3, 0xFF00FF00, {}});
    // An 18-byte header and 4 × 3 pixels of 3 bytes make 54 bytes, so rows carry no padding and
    // nothing follows the pixels.
    ASSERT_EQ(tga.size(), 18u + 4 * 3 * 3);
    EXPECT_EQ(Word(tga, 12), 4);
    EXPECT_EQ(Word(tga, 14), 3);
    const std::string jpeg = PuzzlePictureBytes({"p.jpg", 8, 8, 0xFF000000, {}});
    ASSERT_GE(jpeg.size(), 2u);
    // A JPEG's compressed size is not fixed by its dimensions, so just the start-of-image marker
    // FF D8 is checked.
    EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
}

TEST(PuzzleDataTest, MarksFillTheirQuadsInEitherWinding) {
    // The same four corners walked in opposite directions. (3, 3) is a corner and so tests that
    // edges count as inside; (0, 2) lies one pixel left of the shape.
    const std::array<int, 8> square = {1, 1, 3, 1, 3, 3, 1, 3};
    const std::array<int, 8> reversed = {1, 1, 1, 3, 3, 3, 3, 1};
    for (const auto& corners : {square, reversed}) {
        EXPECT_TRUE(PuzzleMarkContains(corners, 2, 2));
        EXPECT_TRUE(PuzzleMarkContains(corners, 3, 3));
        EXPECT_FALSE(PuzzleMarkContains(corners, 0, 2));
    }
    // A TGA's pixels, top row first, blue green red: the mark's colour inside, the ground outside.
    const std::string tga = PuzzlePictureBytes({"m.tga", 4, 4, 0xFF000000, {{square, 0xFF0000FF}}});
    // Skips the header, then three bytes a pixel in rows of four: (2, 2) is pixel 10, at byte 48.
    // Blue alone is enough, as the mark is pure blue on black.
    auto blue = [&](int x, int y) { return static_cast<unsigned char>(tga[18 + (y * 4 + x) * 3]); };
    EXPECT_EQ(blue(2, 2), 0xFF);
    EXPECT_EQ(blue(0, 0), 0);
}

TEST(PuzzleDataTest, ASetIsWrittenWithItsStringListing) {
    const PuzzleDataTable* table = FindPuzzleDataTable("Cheval");
    ASSERT_NE(table, nullptr);
    CTempDir folder;
    std::string error;
    ASSERT_TRUE(WritePuzzleData(*table, folder.Path(), &error)) << error;
    PuzzleDataFile background;
    // The picture is built a second time and compared with the file on disk, so building must give
    // the same bytes on each run.
    ASSERT_TRUE(BuildPuzzleDataFile(*table, "Fond - Cheval.jpg", &background, &error));
    EXPECT_EQ(CTempDir::Read(folder / "Fond - Cheval.jpg"), background.bytes);
    std::map<std::uint32_t, std::string> strings;
    ASSERT_TRUE(
        ReadIdListing(folder / "Strings.txt", "test", 1,
                      [&](std::uint32_t id, const std::vector<std::string>& f) { strings[id] = f[0]; }));
    // Compares whole maps: a missing id, an extra one or a changed text each fail. The table needs
    // strings, as without them no listing is written.
    EXPECT_EQ(strings, table->strings);
    EXPECT_FALSE(BuildPuzzleDataFile(*table, "Nothing.spr", &background, &error));
    // Nothing has made this folder, and the writer must report the failure instead of creating it.
    EXPECT_FALSE(WritePuzzleData(*table, folder / "missing", &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);
}

} // namespace
