#include "puzzles/docbase/DocumentBaseVisit.h"

#include <gtest/gtest.h>

#include <array>

#include "game/core/Game.h"
#include "game/core/PuzzleRegistry.h"
#include "media/sound/SoundManager.h"
#include "puzzles/PuzzleStarter.h"
#include "puzzles/dragdrop/DragDropPuzzle.h"
#include "puzzles/testing/DocumentBaseTestSupport.h"
#include "puzzles/testing/PuzzleTestSupport.h"
#include "scene/base/Item.h"
#include "ui/menu/Menu.h"
#include "ui/testing/UiTestSupport.h"

namespace {

constexpr const char* kMusicFile = "Data\\Puzzle\\Oranger\\OR_Music.APC";
constexpr const char* kClicFile = "Data\\Puzzle\\Oranger\\prendre_pot.APC";
constexpr std::array<CKeptSound, 2> kKept = {{
    {"Music", kMusicFile, 3, true, -1},
    {"Clic", kClicFile, 1, false, 0},
}};

// A page that opens the base from an icon at (0, 0, 40, 40) and counts its own frames.
class CVisitPage : public CDragDropPuzzle {
public:
    bool Create() {
        if (!CDragDropPuzzle::Create("VisitTest", nullptr) || !StartMusic(kMusicFile))
            return false;
        GetSoundManager()->AddSound("Clic", kClicFile, 1, false, true);
        return icon.Create("", 0, 0, 40, 40);
    }
    int UpdateLogic() override {
        ++ownFrames;
        return 0;
    }
    void Update(int ms) override {
        switch (visit.Update(ms)) {
        case CDocumentBaseVisit::Step::Visiting:
            return;
        case CDocumentBaseVisit::Step::Left:
            ++leaves;
            RestoreKeptSounds(GetSoundManager(), kKept);
            return;
        case CDocumentBaseVisit::Step::Closed:
            break;
        }
        CDragDropPuzzle::Update(ms);
        if (CDocumentBaseVisit::IconPressed(&icon))
            visit.Open();
    }
    void Draw(CDirectDrawSurface* surface, bool locked) override {
        if (visit.Draw(surface, locked))
            ++menuDraws;
        else
            CDragDropPuzzle::Draw(surface, locked);
    }

    CDocumentBaseVisit visit;
    CItem icon;
    int ownFrames = 0;
    int leaves = 0;
    int menuDraws = 0;
};

class DocumentBaseVisitTest : public CPuzzleTest {
protected:
    void SetUp() override {
        RegisterPuzzleFactory("VisitTest", PuzzleStarter<CVisitPage>());
        ASSERT_TRUE(bench.AddPuzzleData("Oranger"));
        ASSERT_TRUE(AddDocumentBase(bench));
        ASSERT_TRUE(bench.Start("VisitTest"));
    }
    CVisitPage* Page() { return bench.PuzzleAs<CVisitPage>(); }
    // Presses the icon for one frame and lets go in the next.
    void PressIcon() { bench.Click(20, 20); }
    bool MusicPlaying() {
        CSoundManager* sounds = bench.Sounds();
        CSound* music = sounds ? sounds->FindSound("Music") : nullptr;
        return music && music->IsPlaying();
    }
};

} // namespace

TEST_F(DocumentBaseVisitTest, VisitWithAndWithoutAMenuOpenFreezesThePageAndBringsItBackWithItsSounds) {
    struct Case {
        bool menuBefore;
        float destroy;
    };
    for (const Case c : {Case{false, 1.0f}, Case{true, 0.0f}}) {
        SCOPED_TRACE(c.menuBefore);
        ASSERT_TRUE(bench.Start("VisitTest"));
        if (c.menuBefore) {
            ASSERT_TRUE(bench->CreateMenu());
            ASSERT_EQ(UiMenuPage(), "MainPage");
        }
        CVisitPage* page = Page();
        ASSERT_NE(page, nullptr);
        bench.Frames(3);
        ASSERT_TRUE(MusicPlaying());
        const std::map<std::string, std::string> before = ScriptGlobalValues();

        PressIcon();
        ASSERT_TRUE(page->visit.IsOpen());
        EXPECT_EQ(UiMenuPage(), "BasePage");
        EXPECT_EQ(bench.Number("BaseDocFromPuzzle"), 1.0f);
        EXPECT_EQ(bench.Number("BaseDocFromPuzzleDestroy"), c.destroy);
        // Only the made menu emptied the page's sounds.
        EXPECT_EQ(bench.HasSound("Music"), c.menuBefore);
        EXPECT_EQ(bench.HasSound("Clic"), c.menuBefore);

        const int frozenAt = page->ownFrames;
        const int drawsAt = page->menuDraws;
        bench.Frames(5);
        EXPECT_EQ(page->ownFrames, frozenAt);
        EXPECT_EQ(page->menuDraws, drawsAt + 5);

        ASSERT_TRUE(ClickDocumentBaseReturn(bench));
        EXPECT_FALSE(page->visit.IsOpen());
        EXPECT_EQ(page->leaves, 1);
        EXPECT_EQ(page->ownFrames, frozenAt);
        // The menu goes only when the visit made it.
        EXPECT_EQ(bench->GetMenuPtr() != nullptr, c.menuBefore);
        EXPECT_TRUE(MusicPlaying());
        EXPECT_TRUE(bench.HasSound("Clic"));

        bench.Frame();
        EXPECT_EQ(page->ownFrames, frozenAt + 1);

        std::map<std::string, std::string> after = ScriptGlobalValues();
        after.erase("BaseDocFromPuzzle");
        after.erase("BaseDocFromPuzzleDestroy");
        std::map<std::string, std::string> expected = before;
        expected.erase("BaseDocFromPuzzle");
        expected.erase("BaseDocFromPuzzleDestroy");
        EXPECT_EQ(after, expected);
        if (bench->GetMenuPtr())
            bench->DestroyMenu();
        bench.Frame();
    }
}

TEST_F(DocumentBaseVisitTest, AMenuDestroyedOrReplacedByItsScriptsMidVisitIsNeverTouchedAgain) {
    // The return destroys the menu (or makes a new one) without ending the visit; a later click ends it.
    const std::string script = "BASEPAGE = {}\n\n"
                               "function BASEPAGE.Initialize()\nend\n\n"
                               "function BASEPAGE.ActionNotify(item, event, menu, number)\n"
                               "  if event == \"Clic\" and item == \"Return\" then\n"
                               "    if BaseDocTestReplace == 1 then\n"
                               "      CreateMenu()\n"
                               "      ActivatePage(GetMenuPtr(), \"BasePage\")\n"
                               "    else\n"
                               "      DestroyMenu()\n"
                               "    end\n"
                               "  elseif event == \"Clic\" then\n"
                               "    BaseDocFromPuzzle = 0\n"
                               "  end\n"
                               "end\n";
    ASSERT_TRUE(AddDocumentBase(bench, script));
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        ASSERT_TRUE(bench.Start("VisitTest"));
        bench.SetNumber("BaseDocTestReplace", replace ? 1.0f : 0.0f);
        CVisitPage* page = Page();
        PressIcon();
        ASSERT_TRUE(page->visit.IsOpen());
        ASSERT_TRUE(ClickDocumentBaseReturn(bench));
        bench.Frames(3);
        EXPECT_TRUE(page->visit.IsOpen());
        if (!replace) {
            // No menu: the page waits, drawing and updating nothing of its own.
            EXPECT_EQ(bench->GetMenuPtr(), nullptr);
            bench.SetNumber("BaseDocFromPuzzle", 0.0f);
        } else {
            ASSERT_NE(bench->GetMenuPtr(), nullptr);
            EXPECT_EQ(UiMenuPage(), "BasePage");
            const auto [x, y] = UiMenuItemCentre("M1");
            bench.Click(x, y);
        }
        bench.Frame();
        EXPECT_FALSE(page->visit.IsOpen());
        EXPECT_TRUE(MusicPlaying());
        if (bench->GetMenuPtr())
            bench->DestroyMenu();
        bench.Frame();
    }
}

TEST_F(DocumentBaseVisitTest, OnlyANewPressOnTheIconOpensTheBase) {
    CVisitPage* page = Page();
    // Held down from before, pressed outside, released on it: no visit.
    bench.MoveMouse(100, 100);
    bench.SetButton(true);
    bench.Frame();
    bench.MoveMouse(20, 20);
    bench.Frame();
    bench.SetButton(false);
    bench.Frame();
    EXPECT_FALSE(page->visit.IsOpen());
    EXPECT_EQ(bench->GetMenuPtr(), nullptr);
    // The press itself opens it, before the release.
    bench.SetButton(true);
    bench.Frame();
    EXPECT_TRUE(page->visit.IsOpen());
    bench.SetButton(false);
    bench.Frame();
}
