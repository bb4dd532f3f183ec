// The demo's orangery played as a player would: the order of the kinds read off the garden's sign,
// the pots found round the paths and taken clockwise from the top left, the fixed pots checked
// against the order, the stocks found by their fruit's colour, a wrong planting refused and mended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "puzzles/demo/DemoSolveFixture.h"
#include "puzzles/oranger/OrangerPuzzle.h"

namespace {

constexpr std::uint32_t kPotColours[2] = {0xB05030, 0x909088};
constexpr std::uint32_t kFruits[3] = {0xFF8C10, 0xF0E020, 0xB01030};
constexpr const char* kKindNames[3] = {"ORANGE", "LEMON", "POMEGRANATE"};

class DemoSolveOrangeryTest : public CDemoSolveTest {
protected:
    // The kind (0 to 2) whose fruit the shrub in the pot shows; -1 for an empty pot.
    int KindIn(const DemoBlob& pot) {
        int counts[3] = {0, 0, 0};
        for (int y = pot.top - 16; y < pot.top; ++y)
            for (int x = pot.CentreX() - 10; x < pot.CentreX() + 10; ++x)
                for (int k = 0; k < 3; ++k)
                    counts[k] += DemoNear(Seen(x, y), kFruits[k], 30) ? 1 : 0;
        const int best = static_cast<int>(std::max_element(counts, counts + 3) - counts);
        return counts[best] >= 9 ? best : -1;
    }

    void ClickAt(const DemoBlob& b) {
        bench.Click(b.CentreX(), b.CentreY());
        bench.MoveMouse(320, 60);
        bench.Frames(2);
    }
};

TEST_F(DemoSolveOrangeryTest, ThePotsArePlantedInTheOrderTheSignGives) {
    ASSERT_NO_FATAL_FAILURE(AddRoom({"Oranger"}));
    ASSERT_TRUE(bench.SetStrings(FindPuzzleDataTable("Oranger")->strings));
    ASSERT_NO_FATAL_FAILURE(EnterRoom());
    ASSERT_NO_FATAL_FAILURE(StartFromZone("orangery"));
    COrangerPuzzle* orangery = bench.PuzzleAs<COrangerPuzzle>();
    ASSERT_NE(orangery, nullptr);
    bench.MoveMouse(320, 60);
    bench.Frames(2);

    // The sign: the rule, and the kinds in their order, each beside a square of its fruit's colour.
    EXPECT_TRUE(ReadsGlyphs("CLOCKWISE FROM THE TOP LEFT:",
                            (640 - PixelTextWidth("CLOCKWISE FROM THE TOP LEFT:", 3)) / 2, 142, 3));
    std::vector<int> order;
    for (int row = 0; row < 3; ++row) {
        const int y = 190 + 36 * row;
        for (int k = 0; k < 3; ++k)
            if (ReadsGlyphs(std::to_string(row + 1) + " " + kKindNames[k], 236, y, 3)) {
                EXPECT_TRUE(DemoNear(Seen(210, y + 10), kFruits[k], 30)) << kKindNames[k];
                order.push_back(k);
            }
    }
    ASSERT_EQ(order, (std::vector<int>{0, 1, 2}));

    // The thirty pots round the paths, clockwise from the one nearest the top left corner.
    std::vector<DemoBlob> pots = Blobs([](int, int, DemoRgb c) {
        return DemoNear(c, kPotColours[0], 24) || DemoNear(c, kPotColours[1], 24);
    });
    ASSERT_EQ(pots.size(), 30u);
    auto angle = [](const DemoBlob& b) { return std::atan2(b.CentreY() - 240.0, b.CentreX() - 320.0); };
    const DemoBlob first =
        *std::min_element(pots.begin(), pots.end(), [](const DemoBlob& a, const DemoBlob& b) {
            return a.CentreX() + a.CentreY() < b.CentreX() + b.CentreY();
        });
    auto turn = [&](const DemoBlob& b) {
        const double a = angle(b) - angle(first);
        return a < 0 ? a + 2 * M_PI : a;
    };
    std::sort(pots.begin(), pots.end(),
              [&](const DemoBlob& a, const DemoBlob& b) { return turn(a) < turn(b); });

    // The planted pots already follow the order; the others are empty.
    std::vector<int> empty;
    for (int i = 0; i < 30; ++i) {
        const int kind = KindIn(pots[i]);
        if (kind < 0)
            empty.push_back(i);
        else
            EXPECT_EQ(kind, order[i % 3]) << "the planted pot " << i << " does not fit the sign";
    }
    ASSERT_EQ(empty.size(), 27u);

    // The stocks: the three squares of the fruits' colours by the bottom path.
    DemoBlob stocks[3];
    for (int k = 0; k < 3; ++k) {
        std::vector<DemoBlob> squares =
            Blobs([k](int, int, DemoRgb c) { return DemoNear(c, kFruits[k], 30); });
        squares.erase(std::remove_if(squares.begin(), squares.end(),
                                     [](const DemoBlob& b) { return b.top < 392 || b.right - b.left < 20; }),
                      squares.end());
        ASSERT_EQ(squares.size(), 1u) << kKindNames[k];
        stocks[k] = squares[0];
    }

    // Every empty pot planted from the stock of its kind, but the first orange and the first lemon
    // swapped: with the stocks empty and the garden full, the page goes on.
    const int orangePot = empty[0];
    const int lemonPot = *std::find_if(empty.begin(), empty.end(), [&](int i) { return order[i % 3] == 1; });
    for (int i : empty) {
        int kind = order[i % 3];
        if (i == orangePot)
            kind = 1;
        else if (i == lemonPot)
            kind = 0;
        ClickAt(stocks[kind]);
        ClickAt(pots[i]);
        ASSERT_EQ(KindIn(pots[i]), kind) << "pot " << i;
    }
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(orangery->GetStock(k), 0u);
    bench.Wait(2500);
    ASSERT_NE(bench.Puzzle(), nullptr) << "a wrong planting was taken";
    EXPECT_FALSE(orangery->IsEnding());

    // Mended: the lemon back to its stock (the orange stock ignores it), the orange to its pot, the
    // lemon to its own.
    ClickAt(pots[orangePot]);
    EXPECT_EQ(KindIn(pots[orangePot]), -1);
    ClickAt(stocks[0]);
    EXPECT_TRUE(orangery->IsCarrying()) << "the orange stock took a lemon";
    ClickAt(stocks[1]);
    ClickAt(pots[lemonPot]);
    ClickAt(pots[orangePot]);
    ClickAt(stocks[1]);
    ClickAt(pots[lemonPot]);
    EXPECT_EQ(KindIn(pots[orangePot]), 0);
    EXPECT_EQ(KindIn(pots[lemonPot]), 1);
    EXPECT_TRUE(orangery->IsEnding());
    ASSERT_TRUE(bench.RunUntil([&] { return bench.Puzzle() == nullptr; }, 3000));
    EXPECT_TRUE(bench.RunUntil([&] { return bench->GetCurSceneName() != nullptr; }, 400));
}

} // namespace
