/*
 * Tests the scrolling page by starting it through the script globals and stepping frames on the
 * puzzle bench. The cases cover how the credits text is read, which picture and music each number
 * selects, how long the page lasts and what Escape does. Others give numbers outside the table or
 * remove a needed file, and check that the failed start leaves the cursor, the sound managers and
 * the low resolution mode as they were.
 */
#include "puzzles/scroll/ScrollPuzzle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "media/sound/Sound.h"
#include "puzzles/testing/PuzzleTestSupport.h"
#include "tools/puzzledata/PuzzleData.h"
#include "ui/testing/UiTestSupport.h"

namespace {

// The two strings differ only in their line ends, so comparing them shows that every CR LF arrives
// as one LF and that the blank line survives.
constexpr const char* kCredits = "Scene one\r\n\r\nThe engine team\r\nThe painters\r\nEND";
constexpr const char* kCreditsAsRead = "Scene one\n\nThe engine team\nThe painters\nEND";

class ScrollTest : public CPuzzleTest {
protected:
    void SetUp() override { ASSERT_TRUE(bench.AddPuzzleData("Scroll")); }
    CScrollPuzzle* Page() { return bench.PuzzleAs<CScrollPuzzle>(); }

    // Each start begins from the level: a request waits while a puzzle runs.
    bool StartCredits() {
        bench->StopPuzzle();
        bench.SetBool("bCredit", true);
        return bench.Start("Scroll");
    }
    bool StartText(float number) {
        bench->StopPuzzle();
        bench.SetBool("bCredit", false);
        bench.SetNumber("CurScroll", number);
        return bench.Start("Scroll");
    }
    // Frames until the page ends; -1 past the limit.
    int FramesToEnd(int limit) {
        // The count starts at 1, so the result is the number of frames run, including the one in
        // which the page went away. Each frame lasts 20 ms, unlike the page's own step of 80.
        for (int frame = 1; frame <= limit; ++frame) {
            bench.Frame(20);
            if (!Page())
                return frame;
        }
        return -1;
    }
};

TEST_F(ScrollTest, CreditsArriveWithOneLineFeedPerLinePlainAndArchived) {
    bench.Add("Credits.txt", kCredits);
    ASSERT_TRUE(StartCredits());
    EXPECT_TRUE(Page()->IsCredits());
    EXPECT_EQ(Page()->GetName(), "Scroll");
    EXPECT_EQ(Page()->GetText().GetTxt().GetText(), kCreditsAsRead);
    EXPECT_FALSE(bench.Bool("bCredit"));
    // No music with the credits.
    EXPECT_EQ(Page()->GetSoundManager(), nullptr);

    // The same file from an archive.
    bench.game.AddOnDisc("Archived.txt", kCredits, 0);
    EXPECT_EQ(ReadCreditsText("Data\\Puzzle\\Scroll\\Archived.txt"), kCreditsAsRead);
}

TEST_F(ScrollTest, ReadCreditsTextBoundsWhatItReads) {
    // 0x1A is an ordinary character; a lone CR stays.
    bench.Add("Odd.txt", std::string("a\x1A\rb\r\n", 6));
    EXPECT_EQ(ReadCreditsText("Data\\Puzzle\\Scroll\\Odd.txt"), std::string("a\x1A\rb\n", 5));
    EXPECT_EQ(ReadCreditsText("Data\\Puzzle\\Scroll\\Missing.txt"), "");
    EXPECT_EQ(ReadCreditsText(nullptr), "");
    // One byte above the limit gives an empty text, while the file of exactly the limit below must
    // arrive whole.
    bench.Add("Huge.txt", std::string(static_cast<std::size_t>(CScrollPuzzle::kMaxCreditsBytes) + 1, 'x'));
    EXPECT_EQ(ReadCreditsText("Data\\Puzzle\\Scroll\\Huge.txt"), "");
    bench.Add("Largest.txt", std::string(static_cast<std::size_t>(CScrollPuzzle::kMaxCreditsBytes), 'y'));
    EXPECT_EQ(ReadCreditsText("Data\\Puzzle\\Scroll\\Largest.txt").size(),
              static_cast<std::size_t>(CScrollPuzzle::kMaxCreditsBytes));
}

TEST_F(ScrollTest, EscapeEndsOnlyTheCredits) {
    ASSERT_TRUE(StartText(946));
    // The same key that ends the credits further down must leave the long text running.
    bench.PressEscape();
    bench.Frame();
    EXPECT_NE(Page(), nullptr);

    ASSERT_TRUE(StartCredits());
    bench.Frame();
    bench.PressEscape();
    EXPECT_EQ(Page(), nullptr);
    EXPECT_EQ(bench->lowResDepth, 0);
}

TEST_F(ScrollTest, AnEmptyTextEndsAfterItsWindowHasScrolled) {
    // Without the file the credits still start, with a text of height 0.
    bench.Remove("Credits.txt");
    ASSERT_TRUE(StartCredits());
    EXPECT_EQ(Page()->GetText().GetTextHeight(), 0);
    // The page clock moves 80 ms a frame whatever the frames' real length.
    const int frames = FramesToEnd(400);
    // With no text the page ends at an offset of 320, the window's height, so these bounds amount
    // to about one pixel of scroll per frame. A page that never ends gives -1 and fails the lower
    // bound.
    EXPECT_GE(frames, 320);
    EXPECT_LE(frames, 345);
}

TEST_F(ScrollTest, CurScrollChoosesPictureAndMusic) {
    struct Row {
        int id;
        int picture;
        const char* music;
    };
    // Written out by hand rather than taken from kScrolls, so a swapped or shifted row there shows
    // up here. Numbers 950 and 952 share picture 3.
    const Row rows[] = {{946, 1, "Sc_Music.APC"}, {947, 7, "Sc_Over.apc"},   {948, 2, "Sc_Music.APC"},
                        {949, 10, "Sc_Over.apc"}, {950, 3, "Sc_Music.APC"},  {951, 9, "Sc_Over.apc"},
                        {952, 3, "Sc_Music.APC"}, {953, 4, "Sc_Music.APC"},  {954, 12, "Sc_Music.APC"},
                        {955, 8, "Sc_Over.apc"},  {956, 13, "Sc_Music.APC"}, {957, 11, "Sc_Over.apc"},
                        {958, 5, "Sc_Music.APC"}, {959, 6, "Sc_Music.APC"}};
    const PuzzleDataTable* table = FindPuzzleDataTable("Scroll");
    ASSERT_NE(table, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        ASSERT_TRUE(StartText(static_cast<float>(row.id)));
        EXPECT_FALSE(Page()->IsCredits());
        EXPECT_EQ(Page()->GetName(), "Garden");
        CSound* music = bench.Sounds()->FindSound("Music");
        ASSERT_NE(music, nullptr);
        EXPECT_EQ(music->GetFile(), std::string("Data\\Puzzle\\Scroll\\") + row.music);
        EXPECT_TRUE(music->IsPlaying());
        EXPECT_EQ(Page()->GetText().GetTxt().GetText(),
                  table->strings.at(static_cast<std::uint32_t>(row.id)));
        // The picture lies under the window: its colour shows left of the centred text.
        char name[20];
        std::snprintf(name, sizeof name, "Sc_%02d_Bk.jpg", row.picture);
        // Stays 0 when the table has no picture of that name, and the colour comparison below then
        // expects black.
        std::uint32_t colour = 0;
        for (const PuzzlePicture& picture : table->pictures)
            if (picture.file == name)
                colour = picture.colour;
        bench.Frame();
        // Column 8 is left of the text window, which begins at 56, and row 240 lies between the
        // two bands, so only the picture can show here.
        const std::uint32_t shown = UiRgbOf565(bench.game.Pixel(8, 240));
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(static_cast<int>((shown >> shift) & 0xFF), static_cast<int>((colour >> shift) & 0xFF),
                        12)
                << "channel " << shift;
        EXPECT_FALSE(bench.Bool("bCredit"));
    }
}

TEST_F(ScrollTest, OtherNumbersStartNothing) {
    // 945 and 960 lie just outside the accepted 946 to 959. The value 1e10 is too large for a
    // 32-bit integer, so its conversion must not land inside that range either.
    for (float number : {945.0f, 960.0f, 0.0f, -946.0f, 1e10f}) {
        SCOPED_TRACE(number);
        EXPECT_FALSE(StartText(number));
        EXPECT_EQ(bench->lowResDepth, 0);
        EXPECT_FALSE(bench.Bool("bCredit"));
        // A refused number must stay in the global as the script wrote it.
        EXPECT_FLOAT_EQ(bench.Number("CurScroll"), number);
    }
}

TEST_F(ScrollTest, MissingFilesFailWithNothingLeftBehind) {
    const PuzzleDataTable* table = FindPuzzleDataTable("Scroll");
    // The first four files are needed by text 946 and the last by the credits, which decides below
    // which of the two starts is tried.
    const char* files[] = {"Sc_01_Bk.jpg", "Sc_Music.APC", "Sc_Up.SPR", "Sc_Down.SPR", "FondCredits.jpg"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const bool credits = std::string(file) == "FondCredits.jpg";
        bench->StopPuzzle();
        bench.Remove(file);
        ASSERT_TRUE(bench.SetStrings({}));
        // Noted before the failed start, because the page saves the cursor flag early and has to
        // give it back when a later step fails.
        const bool cursor = bench->input.cursorVisible;
        const std::size_t managers = bench->soundManagers.size();
        EXPECT_FALSE(credits ? StartCredits() : StartText(946));
        EXPECT_EQ(bench->soundManagers.size(), managers);
        EXPECT_EQ(bench->input.cursorVisible, cursor);
        EXPECT_EQ(bench->lowResDepth, 0);
        // With the file back the same start works, once the level is back from the failed one.
        bench.Wait(80);
        PuzzleDataFile restored;
        std::string error;
        ASSERT_TRUE(BuildPuzzleDataFile(*table, file, &restored, &error)) << error;
        bench.Add(restored.name, restored.bytes);
        // A new install list closes the string table's file.
        ASSERT_TRUE(bench.SetStrings({}));
        // Starting again with the file restored shows that the earlier failure came from that file
        // alone and did not block later starts.
        EXPECT_TRUE(credits ? StartCredits() : StartText(946));
    }
}

} // namespace
