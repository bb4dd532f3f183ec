/*
 * Runs the pot page and the subtitle picture page through the puzzle bench, starting them from
 * script globals as the game does. The tests compare back buffer pixels with the colours listed in
 * the puzzle data tables, send clicks and check that the page ends when it should. The last test
 * takes away or misnames one input at a time, expects the start to fail without leaving a sound
 * manager or low resolution mode behind, then restores any removed file and starts again.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "media/sound/Sound.h"
#include "puzzles/pictures/MessagePotPuzzle.h"
#include "puzzles/pictures/VisuPuzzle.h"
#include "puzzles/testing/PuzzleTestSupport.h"
#include "tools/puzzledata/PuzzleData.h"
#include "ui/testing/UiTestSupport.h"

namespace {

class PicturePagesTest : public CPuzzleTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(bench.AddPuzzleData("Pot"));
        ASSERT_TRUE(bench.AddPuzzleData("Visu"));
    }
    // The colour of the table's picture of that name.
    static std::uint32_t PictureColour(const char* table, const std::string& file) {
        // A name that the table lacks records a failure and gives 0, so a misspelt case can't pass
        // unnoticed. The table itself must exist, since its pointer is used unchecked.
        for (const PuzzlePicture& picture : FindPuzzleDataTable(table)->pictures)
            if (picture.file == file)
                return picture.colour;
        ADD_FAILURE() << file;
        return 0;
    }
    // Whether the back buffer shows about that colour at (x, y) (JPEG and 16 bits both round).
    ::testing::AssertionResult Shows(int x, int y, std::uint32_t colour) {
        const std::uint32_t shown = UiRgbOf565(bench.game.Pixel(x, y));
        // Red, green and blue are compared one by one and the top byte is ignored. A difference of
        // 12 still passes: 0x80 against 0x8C matches, 0x80 against 0x8D does not.
        for (int shift : {16, 8, 0}) {
            const int a = static_cast<int>((shown >> shift) & 0xFF);
            const int b = static_cast<int>((colour >> shift) & 0xFF);
            if (a - b > 12 || b - a > 12)
                return ::testing::AssertionFailure()
                       << std::hex << shown << " shown, " << colour << " wanted";
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(PicturePagesTest, PotNumberChoosesThePicture) {
    struct Case {
        float number;
        const char* picture;
        bool message;
    };
    // 9.7 checks that the fraction is dropped rather than rounded up to 10, and 12 checks that
    // numbers above 10 fall back to the tenth picture.
    const Case cases[] = {{0, "Pot00.jpg", false},
                          {2, "Pot02.jpg", true},
                          {9.7f, "Pot09.jpg", false},
                          {10, "Pot10.jpg", false},
                          {12, "Pot10.jpg", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        // A request waits while a puzzle runs.
        bench->StopPuzzle();
        bench.SetNumber("PotNb", c.number);
        ASSERT_TRUE(bench.Start("Pot"));
        auto* page = bench.PuzzleAs<CMessagePotPuzzle>();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->GetName(), "MessagePot");
        EXPECT_EQ(PotPictureName(page->GetPotNumber()), c.picture);
        bench.Frame();
        EXPECT_TRUE(Shows(20, 20, PictureColour("Pot", c.picture)));
        // The message lies over the second pot only.
        EXPECT_EQ(page->GetMessage().GetFrameCount() > 0, c.message);
        // The comparison works both ways: this colour must show for pot 2 and must be absent for
        // the other pots.
        EXPECT_EQ(Shows(300, 240, 0xFFF0E0C0), c.message);
        CSound* music = bench.Sounds()->FindSound("Music");
        ASSERT_NE(music, nullptr);
        EXPECT_TRUE(music->IsPlaying());
        // The page keeps its own whole number, so the global must still hold 9.7 after pot 9 was
        // shown.
        EXPECT_FLOAT_EQ(bench.Number("PotNb"), c.number);
    }
}

TEST_F(PicturePagesTest, AClickEndsThePotPage) {
    bench.SetNumber("PotNb", 1);
    ASSERT_TRUE(bench.Start("Pot"));
    // Time alone must not end the page; only the click that follows does.
    bench.Wait(400);
    EXPECT_NE(bench.Puzzle(), nullptr);
    bench.Click(100, 100);
    EXPECT_EQ(bench.Puzzle(), nullptr);
    EXPECT_EQ(bench->lowResDepth, 0);
}

TEST_F(PicturePagesTest, ThePicturePageShowsItsSubtitleThenEnds) {
    struct Case {
        std::uint32_t id;
        const char* file;
    };
    // The second path mixes both separators, so it passes only if the name is cut after the last
    // one of either kind, leaving Visu_Plan.jpg.
    const Case cases[] = {{960, "Visu_Portrait.jpg"}, {961, "..\\Elsewhere/Visu_Plan.jpg"}};
    // Set by the first case and read by the second, so the short subtitle has to stay first in the
    // list.
    int oneLine = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        bench.SetText("VisuImageFile", c.file);
        bench.SetNumber("VisuSubTitle", static_cast<float>(c.id));
        ASSERT_TRUE(bench.Start("Visu"));
        auto* page = bench.PuzzleAs<CVisuPuzzle>();
        ASSERT_NE(page, nullptr);
        const int h = page->GetSubTitle().GetHeight();
        EXPECT_GT(h, 0);
        // 469 is kTextBottom less kBandMargin, 475 - 6. A subtitle 20 pixels high would put the
        // band at 449 and the text at 455.
        EXPECT_EQ(page->GetBandTop(), 469 - h);
        EXPECT_EQ(page->GetSubTitle().GetY(), 475 - h);
        EXPECT_EQ(page->GetSubTitle().GetText(), FindPuzzleDataTable("Visu")->strings.at(c.id));
        if (c.id == 960)
            oneLine = h;
        else
            EXPECT_GT(h, 2 * oneLine);

        const std::string name = std::string(c.file).substr(std::string(c.file).find_last_of("\\/") + 1);
        const std::uint32_t colour = PictureColour("Visu", name);
        const int aboveBand = 469 - h - 2;
        bench.Frame();
        // This point lies inside the later band, so the picture's colour here proves that no band
        // is drawn before the first click.
        EXPECT_TRUE(Shows(2, 478, colour));
        bench.Click(50, 50);
        // The band: black from its top to the bottom, the picture above it.
        EXPECT_TRUE(Shows(2, 478, 0xFF000000));
        EXPECT_TRUE(Shows(2, 469 - h, 0xFF000000));
        EXPECT_TRUE(Shows(2, aboveBand, colour));
        // The subtitle's white text lies on the band.
        int white = 0;
        // Counts pure white pixels from the band's top row down to the last screen row; a handful
        // would not be enough to show that text was drawn.
        for (int y = 469 - h; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                white += bench.game.Pixel(x, y) == 0xFFFF ? 1 : 0;
        EXPECT_GT(white, 10);
        // The page writes no script global.
        EXPECT_EQ(bench.Text("VisuImageFile"), c.file);
        EXPECT_FLOAT_EQ(bench.Number("VisuSubTitle"), static_cast<float>(c.id));
        EXPECT_NE(bench.Puzzle(), nullptr);
        bench.Click(50, 50);
        EXPECT_EQ(bench.Puzzle(), nullptr);
    }
}

TEST_F(PicturePagesTest, MissingFilesAndNamesFailWithNothingLeftBehind) {
    struct Case {
        const char* puzzle;
        const char* removed;
        float pot;
        const char* visuFile;
    };
    // The pot rows remove the picture, the music and the sprite in turn; the sprite needs pot 2,
    // the only pot that loads it. The Visu rows give an empty name, a path ending in a separator,
    // a name that was never added and a file that has been removed.
    const Case cases[] = {
        {"Pot", "Pot03.jpg", 3, ""},
        {"Pot", "MS_Music.APC", 3, ""},
        {"Pot", "message.SPR", 2, ""},
        {"Visu", "", 0, ""},
        {"Visu", "", 0, "Visu_Plan.jpg\\"},
        {"Visu", "", 0, "Missing.jpg"},
        {"Visu", "Visu_Plan.jpg", 0, "Visu_Plan.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.puzzle) + " " + c.removed + " " + c.visuFile);
        bench->StopPuzzle();
        const char* table = std::string(c.puzzle) == "Pot" ? "Pot" : "Visu";
        if (*c.removed) {
            bench.Remove(c.removed);
            ASSERT_TRUE(bench.SetStrings({}));
        }
        bench.SetNumber("PotNb", c.pot);
        bench.SetText("VisuImageFile", c.visuFile);
        bench.SetNumber("VisuSubTitle", 960);
        // Taken before the start, so the check after it shows whether the failed page left a
        // manager registered.
        const std::size_t managers = bench->soundManagers.size();
        EXPECT_FALSE(bench.Start(c.puzzle));
        EXPECT_EQ(bench->soundManagers.size(), managers);
        EXPECT_EQ(bench->lowResDepth, 0);
        if (*c.removed) {
            // With the file back the same start works, once the level is back from the failed one.
            bench.Wait(80);
            PuzzleDataFile restored;
            std::string error;
            ASSERT_TRUE(BuildPuzzleDataFile(*FindPuzzleDataTable(table), c.removed, &restored, &error))
                << error;
            bench.Add(restored.name, restored.bytes);
            // A new install list closes the string table's file.
            ASSERT_TRUE(bench.SetStrings({}));
            EXPECT_TRUE(bench.Start(c.puzzle));
        }
    }
}

} // namespace
