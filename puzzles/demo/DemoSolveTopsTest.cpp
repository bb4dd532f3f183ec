// The demo's spinning-top game played as a player would, from what the table shows: a box chosen among
// the six, the smallest stake put on it with "+" and confirmed on the coins, the lying top picked up and
// launched on the table, again after each spin on nobody's box, hand after hand until the purse in the
// green area reaches the goal written under the table. Where the top falls is chance; the player's part
// is the stake: the opponent raises by 10 to 50 at every spin, so staking little wins more than it loses.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "host/CRuntime.h"
#include "puzzles/demo/DemoSolveFixture.h"
#include "puzzles/toupie/ToupiePuzzle.h"

namespace {

constexpr std::uint32_t kBox = 0xC0A060;
constexpr std::uint32_t kButton = 0x206080;
constexpr std::uint32_t kCoin = 0xF0D050;
constexpr std::uint32_t kTop = 0x8040A0;
constexpr std::uint32_t kTopStripe = 0xE0B0F0;

class DemoSolveTopsTest : public CDemoSolveTest {
protected:
    // The middle of what shows the colour in the rectangle; (-1, -1) when nothing does.
    std::pair<int, int> Find(std::uint32_t colour, int left, int top, int right, int bottom,
                             std::uint32_t other = 0x1000000) {
        long sx = 0, sy = 0, n = 0;
        for (int y = top; y < bottom; y += 2)
            for (int x = left; x < right; x += 2) {
                const DemoRgb c = Seen(x, y);
                if (DemoNear(c, colour, 24) || (other <= 0xFFFFFF && DemoNear(c, other, 24))) {
                    sx += x;
                    sy += y;
                    ++n;
                }
            }
        if (n < 6)
            return {-1, -1};
        return {static_cast<int>(sx / n), static_cast<int>(sy / n)};
    }

    // The boxes' middles from the left, as their colour shows on the row across them.
    std::vector<int> Boxes() {
        std::vector<int> middles;
        int start = -1;
        for (int x = 0; x <= 640; ++x) {
            const bool box = x < 640 && DemoNear(Seen(x, 80), kBox, 24);
            if (box && start < 0)
                start = x;
            if (!box && start >= 0) {
                if (x - start > 20)
                    middles.push_back((start + x) / 2);
                start = -1;
            }
        }
        return middles;
    }

    void ClickAt(std::pair<int, int> at) {
        bench.Click(at.first, at.second);
        bench.MoveMouse(320, 300);
        bench.Frames(2);
    }
};

TEST_F(DemoSolveTopsTest, TheSpinningTopsAreWonByStakingLittleOnAnyBox) {
    ASSERT_NO_FATAL_FAILURE(AddRoom({"Toupie"}));
    ASSERT_TRUE(bench.SetStrings(FindPuzzleDataTable("Toupie")->strings));
    ASSERT_NO_FATAL_FAILURE(EnterRoom());
    ASSERT_NO_FATAL_FAILURE(StartFromZone("tops"));
    ASSERT_NE(bench.PuzzleAs<CToupiePuzzle>(), nullptr);
    // Where the top falls and what the opponent stakes, the same at every run.
    HostSrand(5);

    // The table: six boxes, the purse, the goal.
    const std::vector<int> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 6u);
    EXPECT_TRUE(ShowsText("PURSE", 550, 384, 2));
    EXPECT_TRUE(ShowsText("REACH 150 TO WIN", 224, 440, 2));

    CToupiePuzzle* game = bench.PuzzleAs<CToupiePuzzle>();
    int hands = 0, spins = 0, chosen = 0;
    bool refused = false;
    for (int step = 0; step < 4000 && game->GetState() != 13; ++step) {
        const std::pair<int, int> plus = Find(kButton, 40, 138, 600, 166);
        const std::pair<int, int> pile = Find(kCoin, boxes[chosen] - 25, 130, boxes[chosen] + 25, 170);
        const std::pair<int, int> lying = Find(kTop, 480, 180, 640, 240, kTopStripe);
        if (plus.first >= 0 && pile.first >= 0) {
            if (!refused) {
                // The coins refuse a spin before anything is staked: the top stays on its side.
                refused = true;
                ClickAt(pile);
                ClickAt(lying);
                EXPECT_NE(Find(kTop, 480, 180, 640, 240, kTopStripe).first, -1);
                EXPECT_NE(game->GetState(), 4);
            }
            // One step more, and the stake confirmed on the coins. The purse's figure changes with it.
            const std::vector<int> purse = Patch(535, 440, 90, 30);
            ClickAt(plus);
            EXPECT_NE(Patch(535, 440, 90, 30), purse) << "the purse shown did not change";
            ClickAt(pile);
        } else if (pile.first < 0 && lying.first >= 0) {
            // A new hand: a box, by turns.
            ++hands;
            chosen = hands % 6;
            ClickAt({boxes[chosen], 80});
        } else if (lying.first >= 0) {
            // The top picked up and launched in the middle of the table.
            ++spins;
            ClickAt(lying);
            ClickAt({320, 300});
        } else {
            bench.Frame();
        }
    }
    ASSERT_EQ(game->GetState(), 13) << "still playing after " << hands << " hands, " << spins << " spins";
    EXPECT_GE(game->GetPurse(), 150u);
    ASSERT_TRUE(bench.RunUntil([&] { return bench.Puzzle() == nullptr; }, 3000));
    EXPECT_TRUE(bench.RunUntil([&] { return bench->GetCurSceneName() != nullptr; }, 400));
}

} // namespace
