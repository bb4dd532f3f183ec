// The script functions of the card database, called from scripts of the 3.2 dialect against the
// headless game with the user interface registered: a database script fills it, and a page's
// snippets browse it as the document base's scripts do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/testing/FrameTestSupport.h"
#include "game/script/testing/ScriptTestSupport.h"
#include "lua32/LuaApi.h"
#include "tools/files/StringFileWriter.h"
#include "ui/UiRegistration.h"
#include "ui/testing/UiTestSupport.h"

namespace {

// Chapter 7 with the sub-chapters 70 (cards 11, 12, 13) and 71 (none), chapter 8 empty, and card 0
// outside every list.
constexpr const char* kCardsScript = R"(CARDS = {}
function CARDS.Initialize()
  AddChapter(7, 40)
  AddSubChapter(7, 70, 41)
  AddSubChapter(7, 71, 42)
  AddChapter(8, 43)
  AddCard(7, 70, 11, 40, 41, "Data\\Cards\\Eleven.jpg", 42, 43)
  AddCard(7, 70, 12, 41, 41, "Data\\Cards\\Twelve.jpg", 42, 43)
  AddCard(7, 70, 13, 42, 41, "Data\\Cards\\Thirteen.jpg", 42, 43)
  AddCard(7, 70, 0, 43, 41, "Data\\Cards\\Zero.jpg", 42, 43)
  CardsLoaded = (AddCard(8, 70, 14, 40, 41, "Data\\Cards\\Nowhere.jpg", 42, 43) == -1)
end
)";

class UiScriptApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterUserInterface();
        CStringFileWriter strings;
        strings.Add(1, "Unknown");
        strings.Add(40, "Horses");
        strings.Add(41, "Harness");
        strings.Add(42, "Saddles");
        strings.Add(43, "Carriages");
        game.Add("Q4.bin", strings.Build());
        game.Add("Cards.scp", kCardsScript);
        game.Add("Tableless.scp", "Loaded = 1\n");
        game.Install();
        ASSERT_TRUE(game->stringManager.Create(UiDataPath("Q4.bin").c_str()));
        m_print.Start();
    }
    void TearDown() override { m_print.Stop(); }

    std::string Line(const std::string& source) { return m_print.Line(source); }

    CFrameTestGame game;
    CScriptPrintCapture m_print;
};

TEST_F(UiScriptApiTest, ADatabaseScriptFillsTheCardsThatThePagesBrowse) {
    // A script that does not load, or defines no table, fails from inside a script's call too.
    EXPECT_EQ(Line("print(CreateDatabase('C:\\\\Missing.scp'))"), "-1");
    EXPECT_EQ(Line("print(CreateDatabase('C:\\\\Tableless.scp'), Loaded)"), "-1\t1");
    EXPECT_EQ(Line("print(CreateDatabase('C:\\\\Cards.scp'), CardsLoaded)"), "0\t1");
    const struct {
        const char* what;
        const char* source;
        const char* printed;
    } cases[] = {
        {"the first chapter", "a, b, c = SetCurChapter(0)  print(a, b, c)",
         "7\t@70[Harness]\n@71[Saddles]\n\t70"},
        {"an empty chapter", "a, b, c = SetCurChapter(1)  print(a, b, c)", "8\t\t0"},
        {"past the last", "a, b = SetCurChapter(2)  print(a, b)", "-1\tnil"},
        {"back to the first", "a = SetCurChapter(0)  print(a)", "7"},
        {"the listing takes the chapter given", "a, b = SetCurSubChapter(8, 70)  print(a, b)", "-1\tnil"},
        {"the cards", "a, b = SetCurSubChapter(7, 70)  print(a, b)",
         "0\t@11[Horses]\n@12[Harness]\n@13[Saddles]\n"},
        {"no cards", "a, b = SetCurSubChapter(7, 71)  print(a, b)", "0\t"},
        {"a card", "print(SetCard(13))", "0"},
        {"wraps forward", "print(GetNextCard())", "11"},
        {"and back", "print(GetPrevCard())", "12"},
        {"its texts", "a, b, c, d, e, f = GetCard(13)  print(a, b, c, d, e, f)",
         "0\tHarness\tSaddles\tData\\Cards\\Thirteen.jpg\tSaddles\tCarriages"},
        {"card 0 is found but listed nowhere",
         "a, b, c, d = GetCard(0)  print(a, d, SetCard(0), GetNextCard())",
         "0\tData\\Cards\\Zero.jpg\t0\t-1"},
        {"an unknown card", "print(SetCard(99), GetCard(99))", "-1\t-1"},
        {"emptied", "print(DestroyDatabase(), SetCurChapter(0))", "0\t-1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Line(c.source), c.printed) << c.what;
}

} // namespace
