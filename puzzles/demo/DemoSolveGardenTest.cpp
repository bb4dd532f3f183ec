// The demo's garden walk played from its zone as a player walks it, visit after visit: the guide's
// lines and questions come through the bar from the demo's own dialogue index, and each question
// is answered with the answer that its picture shows written (the year on the gate's stone, the
// fountain at the end of the alley, each engraving's caption).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/display/testing/DisplayTestSupport.h"
#include "game/core/Game.h"
#include "game/core/GameUi.h"
#include "puzzles/demo/DemoSolveFixture.h"
#include "puzzles/garden/GardenPuzzle.h"
#include "scene/level/Scene.h"
#include "tools/puzzledata/PuzzleData.h"
#include "ui/interface/Interface.h"
#include "ui/testing/UiTestSupport.h"

namespace {

// Where the pictures write what their questions ask: the year on the gate's stone, the name at the
// end of the alley, an engraving's caption; and the scale of the writing.
struct Writing {
    int x, y, scale;
};
constexpr Writing kWritings[] = {{56, 80, 5}, {400, 106, 2}, {48, 41, 4}};

class DemoSolveGardenTest : public CDemoSolveTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(AddRoom({"Garden"}));
        // The demo's bar, whose lines the walk speaks and asks in.
        const std::string demo = BELV_DEMO_DIR;
        for (const char* file : {"barre.tga", "Clic.apc", "iexit.spr", "iBourse.spr", "LArrow.spr",
                                 "RArrow.spr", "iBook.spr", "iDoc.spr", "iVisu.spr", "iPerso.spr"})
            bench.Add(file, CTempDir::Read(demo + "/" + file), false);
        ASSERT_NO_FATAL_FAILURE(UseDemoDialogues({}));
        bench->interfaceBar = MakeGameInterfaceBar();
        ASSERT_NE(Bar(), nullptr);
        ASSERT_TRUE(Bar()->Create(130, nullptr));
        ASSERT_NO_FATAL_FAILURE(EnterRoom());
    }

    CInterface* Bar() { return dynamic_cast<CInterface*>(bench->interfaceBar.get()); }

    // An answer line of the bar as it shows it: its text and a point on its first letters.
    struct Shown {
        std::string text;
        int x, y;
    };
    std::vector<Shown> ShownAnswers() {
        std::vector<Shown> shown;
        for (int i = 0; i < CInterface::kAnswerLineCount; ++i) {
            const CAnswerLine& line = Bar()->GetLine(i);
            if (line.kind == 0 || line.blank)
                continue;
            const CTxtItem& t = line.text;
            // The lines are written from their left.
            shown.push_back({t.GetText(), t.GetX() + 8, t.GetY() + t.GetHeight() / 2});
        }
        return shown;
    }

    // Whether the page's picture writes the answer where it writes what a question asks.
    bool PictureWrites(const std::string& answer) {
        for (const Writing& w : kWritings)
            if (ShowsText(answer, w.x, w.y, w.scale))
                return true;
        return false;
    }

    // Whether the bar draws the line there: light strokes on its black band.
    bool Drawn(const Shown& line) {
        int light = 0, dark = 0;
        for (int x = std::max(0, line.x - 8); x < std::min(640, line.x + 120); ++x) {
            const DemoRgb c = Seen(x, line.y);
            light += c.r + c.g + c.b > 500 ? 1 : 0;
            dark += c.r + c.g + c.b < 60 ? 1 : 0;
        }
        return light > 3 && dark > 20;
    }

    // One walk from the zone to its end, a frame every 100 ms: each question answered by the line
    // `choose` picks among those shown. The answers of each question as shown, in order; the
    // guide's lines as the bar wrote them.
    struct WalkSeen {
        std::vector<std::vector<std::string>> asked;
        std::vector<std::string> said;
    };
    template <class Choose>
    WalkSeen Walk(Choose choose) {
        WalkSeen seen;
        EXPECT_FALSE(
            bench->scriptManager.ZoneClicNotify(bench->GetCurScene()->GetScriptId(), "garden", true, true));
        EXPECT_TRUE(bench.RunUntil([&] { return bench.Puzzle() != nullptr; }, 400));
        bool answered = false;
        for (int ms = 0; bench.Puzzle() != nullptr && ms < 200000; ms += 100) {
            bench.Frame(100);
            if (Bar()->IsDialoguePlaying()) {
                const std::string line = Bar()->GetSubtitle().GetText();
                if (seen.said.empty() || seen.said.back() != line)
                    seen.said.push_back(line);
            }
            if (!Bar()->IsQuestionShown()) {
                answered = false;
                continue;
            }
            if (answered)
                continue;
            // The screen shows the question a few frames later (the page's first frames are not
            // presented).
            const std::vector<Shown> shown = ShownAnswers();
            EXPECT_TRUE(bench.RunUntil(
                [&] {
                    for (const Shown& s : shown)
                        if (!Drawn(s))
                            return false;
                    return true;
                },
                1000))
                << "the answers are not on the screen";
            std::vector<std::string> texts;
            for (const Shown& s : shown)
                texts.push_back(s.text);
            seen.asked.push_back(texts);
            const int pick = choose(shown);
            if (pick < 0) {
                ADD_FAILURE() << "no answer to pick among " << shown.size();
                return seen;
            }
            // The mouse is moved onto the line first: the bar holds it still while a voice speaks.
            const Shown& line = shown[static_cast<std::size_t>(pick)];
            bench.MoveMouse(line.x, line.y);
            bench.Frames(2);
            bench.Click(line.x, line.y);
            bench.MoveMouse(600, 20);
            answered = true;
        }
        EXPECT_EQ(bench.Puzzle(), nullptr) << "the walk did not end";
        EXPECT_TRUE(bench.RunUntil([&] { return bench->GetCurSceneName() != nullptr; }, 400));
        return seen;
    }

    // The answer the picture writes, when exactly one is written.
    int Written(const std::vector<Shown>& shown) {
        int written = -1;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (!PictureWrites(shown[i].text))
                continue;
            EXPECT_EQ(written, -1) << "the picture writes two answers";
            written = static_cast<int>(i);
        }
        return written;
    }
};

TEST_F(DemoSolveGardenTest, TheDemoSpeaksTheWalksLinesAsTheTableGivesThem) {
    const PuzzleDataTable* table = FindPuzzleDataTable("Garden");
    ASSERT_NE(table, nullptr);
    const auto demo = DemoDialogues();
    for (const auto& [id, line] : table->dialogues) {
        SCOPED_TRACE(id);
        ASSERT_EQ(demo.count(id), 1u);
        EXPECT_EQ(demo.at(id).first, std::string("Data\\Puzzle\\Garden\\") + line.first);
        EXPECT_EQ(demo.at(id).second, line.second);
    }
}

TEST_F(DemoSolveGardenTest, EachQuestionIsAnsweredByWhatItsPictureWrites) {
    // The walks between the stations are cinematics the game names in its log.
    CLogCapture log;
    // The first walk: the gate's stone and the alley's end.
    const WalkSeen first = Walk([&](const std::vector<Shown>& shown) { return Written(shown); });
    EXPECT_EQ(first.asked, (std::vector<std::vector<std::string>>{{"1661", "1616", "1671", "1761"},
                                                                  {"The fountain", "The statue"}}));
    ASSERT_FALSE(first.said.empty());
    EXPECT_EQ(first.said.front(),
              "Welcome to the garden of the king. The stone by the gate tells when it was laid out.");
    EXPECT_EQ(bench.Number("NbVisiteGD"), 1.0f);
    EXPECT_EQ(bench.Number("ScoreGD"), 2.0f);

    // The second walk asks nothing.
    const WalkSeen second = Walk([&](const std::vector<Shown>&) { return -1; });
    EXPECT_TRUE(second.asked.empty());
    EXPECT_EQ(second.said.size(), 4u);
    EXPECT_EQ(bench.Number("NbVisiteGD"), 2.0f);
    EXPECT_EQ(bench.Number("ScoreGD"), 2.0f);

    // The third: four engravings, each named by its caption.
    const WalkSeen third = Walk([&](const std::vector<Shown>& shown) { return Written(shown); });
    EXPECT_EQ(third.asked, (std::vector<std::vector<std::string>>{{"The orangery", "The maze"},
                                                                  {"The maze", "The grand canal"},
                                                                  {"The fountain", "The orangery"},
                                                                  {"The maze", "The grand canal"}}));
    EXPECT_EQ(bench.Number("NbVisiteGD"), 4.0f);
    EXPECT_EQ(bench.Number("ScoreGD"), 6.0f);

    // Each walk the visits played lies where the game looks for it, in "Fmv" on the demo's disc.
    const std::vector<std::string> videos = log.LinesStartingWith({"Video : "});
    EXPECT_FALSE(videos.empty());
    for (const std::string& line : videos) {
        std::string name = line.substr(std::string("Video : ").size());
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(std::ifstream(std::string(BELV_DEMO_DIR) + "/Fmv/" + name).good()) << name;
    }

    // The walks are over: the zone starts none.
    EXPECT_FALSE(
        bench->scriptManager.ZoneClicNotify(bench->GetCurScene()->GetScriptId(), "garden", true, true));
    bench.Frames(5);
    EXPECT_EQ(bench.Puzzle(), nullptr);
}

TEST_F(DemoSolveGardenTest, AnAnswerThePictureDoesNotWriteScoresNothingAndIsCorrected) {
    const WalkSeen walk = Walk([&](const std::vector<Shown>& shown) {
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (!PictureWrites(shown[i].text))
                return static_cast<int>(i);
        return -1;
    });
    EXPECT_EQ(walk.asked.size(), 2u);
    EXPECT_NE(std::find(walk.said.begin(), walk.said.end(), "No: the stone says 1661."), walk.said.end());
    EXPECT_NE(std::find(walk.said.begin(), walk.said.end(), "No, look again: the fountain."),
              walk.said.end());
    EXPECT_EQ(bench.Number("NbVisiteGD"), 1.0f);
    EXPECT_EQ(bench.Number("ScoreGD"), 0.0f);
}

} // namespace
