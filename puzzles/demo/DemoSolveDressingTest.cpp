// The demo's dressing page played from its zone as a player dresses the hero: the page says which
// garments make him a gentleman, each garment is found in the bar's cells by its icon's picture,
// taken and clicked on him, and what he wears shows on him; "Done" leaves the page with his outfit
// written.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/core/Game.h"
#include "puzzles/demo/DemoSolveFixture.h"
#include "puzzles/habit/HabitPuzzle.h"
#include "scene/level/Scene.h"

namespace {

constexpr int kCellTop = 433;
constexpr int CellLeft(int k) {
    return 116 + 52 * k;
}

// Where each garment shows on the hero, and its colour there.
struct Worn {
    const char* name;
    int x, y;
    std::uint32_t colour;
};
constexpr Worn kWorn[] = {{"GLOVES", 279, 222, 0xC0A040},
                          {"HAT", 320, 62, 0x181818},
                          {"SWORD", 390, 260, 0xC8C8D0},
                          {"APRON", 320, 200, 0xF4F4F0}};

class DemoSolveDressingTest : public CDemoSolveTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(AddRoom({"Clothe"}));
        // The page shows the bar's own buttons.
        const std::string demo = BELV_DEMO_DIR;
        for (const char* file :
             {"iexit.spr", "iBourse.spr", "LArrow.spr", "RArrow.spr", "iBook.spr", "iDoc.spr"})
            bench.Add(file, CTempDir::Read(demo + "/" + file));
        ASSERT_NO_FATAL_FAILURE(EnterRoom());
        ASSERT_NO_FATAL_FAILURE(StartFromZone("clothes"));
        ASSERT_NE(bench.PuzzleAs<CHabitPuzzle>(), nullptr);
    }

    // The garment whose picture the icon in cell k shows, by its colour; "" for an empty cell.
    std::string InCell(int k) {
        std::string found;
        int most = 30;
        for (const Worn& w : kWorn) {
            int n = 0;
            for (int y = kCellTop + 4; y < kCellTop + 36; ++y)
                for (int x = CellLeft(k) + 8; x < CellLeft(k) + 38; ++x)
                    n += DemoNear(Seen(x, y), w.colour, 24) ? 1 : 0;
            if (n > most) {
                most = n;
                found = w.name;
            }
        }
        return found;
    }
    std::map<std::string, int> Cells() {
        std::map<std::string, int> cells;
        for (int k = 0; k < 8; ++k) {
            const std::string name = InCell(k);
            if (!name.empty())
                cells[name] = k;
        }
        return cells;
    }
    // Whether the hero shows the garment.
    bool Wears(const Worn& w) { return DemoNear(Seen(w.x, w.y), w.colour, 24); }
    std::vector<std::string> Wearing() {
        std::vector<std::string> wearing;
        for (const Worn& w : kWorn)
            if (Wears(w))
                wearing.push_back(w.name);
        return wearing;
    }

    // Takes the garment from its cell and clicks it on the hero.
    void PutOn(int cell) {
        bench.Click(CellLeft(cell) + 26, kCellTop + 26);
        bench.MoveMouse(200, 200);
        bench.Frames(2);
        bench.Click(200, 200);
        bench.MoveMouse(600, 20);
        bench.Frames(2);
    }

    // The button the words over it name: the bar's first, which shows "MENU".
    void Leave() {
        ASSERT_TRUE(ShowsText("WHEN DONE, CLICK MENU", 4, 414, 2));
        bench.Click(20, 450);
        ASSERT_TRUE(bench.RunUntil([&] { return bench.Puzzle() == nullptr; }, 400));
        EXPECT_TRUE(bench.RunUntil([&] { return bench->GetCurSceneName() != nullptr; }, 400));
    }
};

TEST_F(DemoSolveDressingTest, TheGentlemansGarmentsAreFoundByTheirPicturesAndShowOnTheHero) {
    // What the page asks, and the four garments in the first cells.
    EXPECT_TRUE(ShowsText("A GENTLEMAN WEARS", 20, 60, 2));
    EXPECT_TRUE(ShowsText("GLOVES, HAT, SWORD", 20, 80, 2));
    EXPECT_TRUE(ShowsText("AN APRON", 440, 80, 2));
    EXPECT_FALSE(ShowsText("GLOVES, HAT, APRON", 20, 80, 2));
    std::map<std::string, int> cells = Cells();
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(Wearing(), std::vector<std::string>{});
    // A click on the hero with nothing taken changes nothing.
    bench.Click(320, 200);
    bench.Frames(2);
    EXPECT_EQ(Cells(), cells);

    // The apron first: he wears it and its cell empties.
    PutOn(cells.at("APRON"));
    EXPECT_EQ(Wearing(), std::vector<std::string>{"APRON"});
    EXPECT_EQ(InCell(cells.at("APRON")), "");
    // The gentleman's garments, as the page names them: each shows on him, and the first takes the
    // apron off and back to its cell.
    std::vector<std::string> wanted;
    for (const char* name : {"GLOVES", "HAT", "SWORD"}) {
        SCOPED_TRACE(name);
        PutOn(cells.at(name));
        wanted.push_back(name);
        EXPECT_EQ(Wearing(), wanted);
        EXPECT_EQ(InCell(cells.at(name)), "");
        EXPECT_EQ(InCell(cells.at("APRON")), "APRON");
    }
    // A worn garment's empty cell gives nothing to put on.
    PutOn(cells.at("HAT"));
    EXPECT_EQ(Wearing(), wanted);

    ASSERT_NO_FATAL_FAILURE(Leave());
    EXPECT_EQ(bench.Number("bGaspard"), 1.0f);
    EXPECT_EQ(bench.Number("bMarmiton"), 0.0f);
}

TEST_F(DemoSolveDressingTest, TheApronTakesTheGentlemansGarmentsOffAndMakesHimTheKitchenBoy) {
    std::map<std::string, int> cells = Cells();
    ASSERT_EQ(cells.size(), 4u);
    PutOn(cells.at("HAT"));
    PutOn(cells.at("SWORD"));
    EXPECT_EQ(Wearing(), (std::vector<std::string>{"HAT", "SWORD"}));
    PutOn(cells.at("APRON"));
    EXPECT_EQ(Wearing(), std::vector<std::string>{"APRON"});
    // The hat and the sword are back in their cells; the apron's is empty.
    std::map<std::string, int> left = cells;
    left.erase("APRON");
    EXPECT_EQ(Cells(), left);
    ASSERT_NO_FATAL_FAILURE(Leave());
    EXPECT_EQ(bench.Number("bGaspard"), 0.0f);
    EXPECT_EQ(bench.Number("bMarmiton"), 1.0f);
}

} // namespace
