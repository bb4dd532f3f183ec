// The demo's code wheels, water jets, card game and paper puzzle solved as a player would: from what their
// pages show on the screen (the wheels' digits and the sums beside them; the hint signs and the crank's
// marked handles; the cards' faces and the bet buttons), with clicks through the game's input, on the data
// the build wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "game/core/Game.h"
#include "puzzles/decodage/DecodagePuzzle.h"
#include "puzzles/demo/DemoSolveFixture.h"
#include "puzzles/lansquenet/LansquenetPuzzle.h"
#include "puzzles/paper/PaperPuzzle.h"
#include "puzzles/waterjet/WaterJetPuzzle.h"
#include "scene/level/Scene.h"
#include "tools/uidata/PixelText.h"

namespace {

class DemoSolveTest : public CDemoSolveTest {};

TEST_F(DemoSolveTest, TheCodeWheelsShowTheirDigitsAndTheSumsThatGiveTheCodes) {
    ASSERT_NO_FATAL_FAILURE(AddRoom({"Decriptage"}));
    ASSERT_NO_FATAL_FAILURE(EnterRoom());
    ASSERT_NO_FATAL_FAILURE(StartFromZone("wheels"));
    ASSERT_NE(bench.PuzzleAs<CDecodagePuzzle>(), nullptr);

    // What the player reads beside each row, and the number that answers it.
    struct Row {
        const char* sum;
        int answer;
    } rows[] = {{"8 + 8 =", 16}, {"3 * 7 =", 21}, {"4 * 6 =", 24}, {"4 * 7 =", 28}, {"9 - 2 =", 7}};
    constexpr int kTop[] = {30, 120, 210, 300, 390};
    constexpr int kTensX = 277;
    constexpr int kUnitsX = 303;
    constexpr int kButtonX = 336;
    constexpr int kButtonY[] = {49, 143, 229, 320, 409};
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(ShowsText(rows[i].sum, 400, kTop[i] + 16, 3)) << rows[i].sum;
    // The reading tells a sum from another.
    EXPECT_FALSE(ShowsText("8 + 9 =", 400, kTop[0] + 16, 3));
    EXPECT_FALSE(ShowsText("3 * 7 =", 400, kTop[0] + 16, 3));

    // Each click on a wheel shows the next of ten different pictures, the tenth back to the first.
    std::vector<std::vector<int>> digits;
    for (int n = 0; n <= 10; ++n) {
        digits.push_back(Patch(kTensX + 1, kTop[0] + 1, 24, 53));
        bench.Click(kTensX + 13, kTop[0] + 27);
        bench.MoveMouse(600, 20);
        bench.Frames(2);
    }
    EXPECT_EQ(digits[10], digits[0]);
    for (int a = 0; a < 10; ++a)
        for (int b = a + 1; b < 10; ++b)
            EXPECT_NE(digits[a], digits[b]) << a << " and " << b;
    // Back to 1 after the round: one more to 2, then the wheel matches what was seen at 2 before.
    bench.Click(kTensX + 13, kTop[0] + 27);
    bench.MoveMouse(600, 20);
    bench.Frames(2);
    EXPECT_EQ(Patch(kTensX + 1, kTop[0] + 1, 24, 53), digits[2]);
    // A wrong number sends the row back to 0 0.
    bench.Click(kButtonX + 12, kButtonY[0] + 18);
    bench.MoveMouse(600, 20);
    bench.Frames(2);
    EXPECT_EQ(Patch(kTensX + 1, kTop[0] + 1, 24, 53), digits[0]);

    // Each row set to the answer of its sum; its cover goes and shows the message under it.
    const DemoRgb coverBefore = Seen(20, kTop[0] + 10);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(rows[i].sum);
        for (int n = 0; n < rows[i].answer / 10; ++n)
            bench.Click(kTensX + 13, kTop[i] + 27);
        for (int n = 0; n < rows[i].answer % 10; ++n)
            bench.Click(kUnitsX + 13, kTop[i] + 27);
        bench.Click(kButtonX + 12, kButtonY[i] + 18);
        bench.MoveMouse(600, 20);
        bench.Frames(2);
        EXPECT_TRUE(bench.PuzzleAs<CDecodagePuzzle>()->IsSolved(i));
    }
    EXPECT_FALSE(DemoNear(coverBefore, 0xE8D8A8));
    EXPECT_TRUE(DemoNear(Seen(20, kTop[0] + 10), 0xE8D8A8));
    // Two seconds later the page ends and the room comes back.
    ASSERT_TRUE(bench.RunUntil([&] { return bench.Puzzle() == nullptr; }, 3000));
    EXPECT_TRUE(bench.RunUntil([&] { return bench->GetCurSceneName() != nullptr; }, 400));
}

// The signs of the hint row at y 454: green raises, red lowers, in order from the left; empty when
// no sign shows.
std::vector<int> ReadSigns(const std::function<DemoRgb(int, int)>& seen) {
    std::vector<int> signs;
    int last = -1;
    int lastColumn = -100;
    for (int x = 150; x < 300; ++x) {
        int kind = 0;
        for (int y = 456; y < 476 && kind == 0; ++y) {
            const DemoRgb c = seen(x, y);
            if (DemoNear(c, 0x30A040, 30))
                kind = 1;
            else if (DemoNear(c, 0xC03030, 30))
                kind = -1;
        }
        if (kind != 0 && (x - lastColumn > 1 || kind != last))
            signs.push_back(kind);
        if (kind != 0) {
            last = kind;
            lastColumn = x;
        }
    }
    return signs;
}

TEST_F(DemoSolveTest, TheWaterJetsFollowTheSignsWithTheMarkedHandles) {
    ASSERT_NO_FATAL_FAILURE(AddRoom({"Eau"}));
    ASSERT_NO_FATAL_FAILURE(EnterRoom());
    ASSERT_NO_FATAL_FAILURE(StartFromZone("jets"));
    ASSERT_NE(bench.PuzzleAs<CWaterJetPuzzle>(), nullptr);
    auto seen = [this](int x, int y) { return Seen(x, y); };

    // The middle of the crank's handle of that colour, as shown.
    auto handle = [&](std::uint32_t colour) {
        long sx = 0, sy = 0, n = 0;
        for (int y = 342; y < 478; ++y)
            for (int x = 8; x < 148; ++x)
                if (DemoNear(Seen(x, y), colour, 30)) {
                    sx += x;
                    sy += y;
                    ++n;
                }
        return n > 20 ? std::pair<int, int>{static_cast<int>(sx / n), static_cast<int>(sy / n)}
                      : std::pair<int, int>{-1, -1};
    };

    std::vector<std::vector<int>> phrases;
    int moves = 0;
    while (bench.Puzzle() != nullptr && phrases.size() < 12) {
        const std::vector<int> phrase = ReadSigns(seen);
        ASSERT_FALSE(phrase.empty()) << "no signs after " << phrases.size() << " phrases";
        phrases.push_back(phrase);
        for (int sign : phrase) {
            if (bench.Puzzle() == nullptr)
                break;
            const auto [x, y] = handle(sign > 0 ? 0x30A040 : 0xC03030);
            ASSERT_GE(x, 0) << "no handle of that colour";
            bench.Click(x, y);
            ++moves;
            bench.MoveMouse(600, 20);
            // A quarter turn of the crank.
            bench.Wait(2500);
        }
        EXPECT_FALSE(bench.HasSound("Error")) << "a wrong move at phrase " << phrases.size();
    }
    EXPECT_EQ(bench.Puzzle(), nullptr) << "the page did not end";
    // The nine phrases of the fountain, as the signs showed them.
    EXPECT_EQ(phrases, (std::vector<std::vector<int>>{{1},
                                                      {1},
                                                      {-1},
                                                      {1, 1},
                                                      {1, -1, -1},
                                                      {-1, 1},
                                                      {1, 1, -1},
                                                      {-1, -1},
                                                      {1, 1, 1, -1, 1},
                                                      {-1, -1, -1, -1}}));
    EXPECT_TRUE(bench.RunUntil([&] { return bench->GetCurSceneName() != nullptr; }, 400));
}

TEST_F(DemoSolveTest, TheCardGameIsWonBetByBetWithTheMarkedButtons) {
    ASSERT_NO_FATAL_FAILURE(AddRoom({"Lansquenet"}));
    ASSERT_TRUE(bench.SetStrings(FindPuzzleDataTable("Lansquenet")->strings));
    ASSERT_NO_FATAL_FAILURE(EnterRoom());
    ASSERT_NO_FATAL_FAILURE(StartFromZone("cards"));
    ASSERT_NE(bench.PuzzleAs<CLansquenetPuzzle>(), nullptr);

    // The player's card shows its face: white, with its value and suit written on it.
    bench.Wait(1000);
    const CItem* card = bench.PuzzleAs<CLansquenetPuzzle>()->GetCard(3);
    ASSERT_NE(card, nullptr);
    int white = 0, ink = 0;
    for (int y = card->GetY() + 2; y < card->GetY() + card->GetHeight() - 2; ++y)
        for (int x = card->GetX() + 2; x < card->GetX() + card->GetWidth() - 2; ++x) {
            const DemoRgb c = Seen(x, y);
            white += DemoNear(c, 0xF8F8F0) ? 1 : 0;
            ink += (DemoNear(c, 0xC01010) || DemoNear(c, 0x101010)) ? 1 : 0;
        }
    EXPECT_GT(white, 600);
    EXPECT_GT(ink, 60);

    // Deal after deal: sit down at the gold, bet the most with "+", confirm on the pile, draw.
    constexpr int kPlus[2] = {500 + 12, 400 + 10};
    int deals = 0;
    while (bench.Puzzle() != nullptr && deals < 40) {
        CLansquenetPuzzle* game = bench.PuzzleAs<CLansquenetPuzzle>();
        const int state = game->GetState();
        if (state == 4) {
            ++deals;
            bench.Click(573, 415);
        } else if (state == 5) {
            for (int i = 0; i < 10; ++i)
                bench.Click(kPlus[0], kPlus[1]);
            const CItem* pile = game->GetPile(3);
            bench.Click(pile->GetX() + pile->GetWidth() / 2, pile->GetY() + pile->GetHeight() / 2);
        } else if (state == 9) {
            bench.Click(380, 60);
        } else {
            bench.Frame();
        }
    }
    EXPECT_EQ(bench.Puzzle(), nullptr) << "still playing after " << deals << " deals";
    EXPECT_EQ(bench.Number("bWinLQ"), 1.0f);
}

TEST_F(DemoSolveTest, ThePaperPiecesAreSortedByWhatTheirPicturesShow) {
    ASSERT_NO_FATAL_FAILURE(AddRoom({"Papier"}));
    ASSERT_TRUE(bench.SetStrings(FindPuzzleDataTable("Papier")->strings));
    ASSERT_NO_FATAL_FAILURE(EnterRoom());
    ASSERT_NO_FATAL_FAILURE(StartFromZone("paper"));
    ASSERT_NE(bench.PuzzleAs<CPaperPuzzle>(), nullptr);

    // Each piece from the stack onto the tray.
    constexpr int kTray[9] = {97, 155, 214, 275, 333, 393, 451, 510, 569};
    for (int left : kTray) {
        bench.Click(120, 60);
        bench.Click(left + 19, 420 + 19);
    }
    bench.MoveMouse(300, 200);
    bench.Frames(2);
    ASSERT_EQ(bench.PuzzleAs<CPaperPuzzle>()->GetState(), CPaperPuzzle::kSorting);

    // What each piece on the tray shows: the map, a letter or the accounts, by its colour; the map's
    // two pieces go to the first row, the letter's three to the second, the accounts' four to the
    // third.
    constexpr std::uint32_t kKinds[3] = {0x90B8C0, 0xF0E0B0, 0xD8B070};
    constexpr int kRowTop[3] = {39, 151, 274};
    // Each row names its papers left of its squares.
    const char* const kRowWords[3] = {"MAP", "LETTER", "ACCOUNTS"};
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(ShowsText(kRowWords[row], 392 - PixelTextWidth(kRowWords[row], 2), kRowTop[row] + 12, 2))
            << kRowWords[row];
    EXPECT_FALSE(ShowsText("LETTER", 392 - PixelTextWidth("LETTER", 2), kRowTop[0] + 12, 2));
    constexpr int kRowLefts[3][4] = {{402, 454, 508, 562}, {404, 456, 510, 564}, {405, 457, 510, 565}};
    int filled[3] = {0, 0, 0};
    for (int left : kTray) {
        const DemoRgb c = Seen(left + 3, 420 + 3);
        int kind = -1;
        for (int k = 0; k < 3; ++k)
            if (DemoNear(c, kKinds[k], 24))
                kind = k;
        ASSERT_GE(kind, 0) << "a piece at " << left << " shows " << c.r << " " << c.g << " " << c.b;
        // Every piece writes its word on itself: dark ink across its middle.
        int ink = 0;
        for (int y = 420 + 10; y < 420 + 28; ++y)
            for (int x = left + 1; x < left + 37; ++x)
                ink += Seen(x, y).r + Seen(x, y).g + Seen(x, y).b < 250 ? 1 : 0;
        EXPECT_GT(ink, 25) << "the piece at " << left << " is blank";
        ASSERT_LT(filled[kind], kind + 2) << "more pieces of one kind than its row holds";
        bench.Click(left + 19, 420 + 19);
        bench.Click(kRowLefts[kind][filled[kind]] + 19, kRowTop[kind] + 19);
        ++filled[kind];
    }
    EXPECT_EQ(filled[0] + filled[1] + filled[2], 9);
    EXPECT_TRUE(bench.PuzzleAs<CPaperPuzzle>()->IsSolved());
    ASSERT_TRUE(bench.RunUntil([&] { return bench.Puzzle() == nullptr; }, 3000));
}

} // namespace
