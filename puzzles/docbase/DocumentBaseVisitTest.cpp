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

constexpr const char* kName = "Oranger";
constexpr const char* kMusicFile = "Data\\Puzzle\\Oranger\\OR_Music.APC";
constexpr const char* kClicFile = "Data\\Puzzle\\Oranger\\prendre_pot.APC";
constexpr std::array<CKeptSound, 2> kKept = {{
    {"Music", kMusicFile, 3, true, -1},
    {"Clic", kClicFile, 1, false, 0},
}};

// A page that opens the base from an icon at (0, 0, 40, 40) and counts its own frames.
class CVisitPage : public CDragDropPuzzle {
public:
    ~CVisitPage() override { FreeSoundManager(); }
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
        // The game starts only its own puzzle names: the page stands in for the orangery.
        RegisterPuzzleFactory(kName, PuzzleStarter<CVisitPage>());
        ASSERT_TRUE(bench.AddPuzzleData("Oranger"));
        ASSERT_TRUE(AddDocumentBase(bench, BaseScript()));
        ASSERT_TRUE(bench.Start(kName));
    }
    // The base page's script; an install keeps the first file of a name.
    virtual std::string BaseScript() { return DocumentBaseScript(); }
    CVisitPage* Page() { return bench.PuzzleAs<CVisitPage>(); }
    // Presses the icon for one frame and lets go in the next.
    void PressIcon() { bench.Click(20, 20); }
    bool MusicPlaying() {
        CSoundManager* sounds = bench.Sounds();
        CSound* music = sounds ? sounds->FindSound("Music") : nullptr;
        return music && music->IsPlaying();
    }
};

// The return destroys the menu (or makes a new one) without ending the visit; another button of the
// base ends it.
class DocumentBaseScriptsTest : public DocumentBaseVisitTest {
protected:
    std::string BaseScript() override {
        return "BASEPAGE = {}\n\n"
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
        // A puzzle started from the menu leaves it in place.
        if (c.menuBefore) {
            bench->StopPuzzle();
            ASSERT_TRUE(bench->CreateMenu());
            ASSERT_EQ(UiMenuPage(), "MainPage");
        }
        ASSERT_TRUE(bench.Start(kName));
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

TEST_F(DocumentBaseScriptsTest, AMenuDestroyedOrReplacedByItsScriptsMidVisitIsNeverTouchedAgain) {
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        ASSERT_TRUE(bench.Start(kName));
        bench.SetNumber("BaseDocTestReplace", replace ? 1.0f : 0.0f);
        CVisitPage* page = Page();
        // The game takes the mouse again only from the second frame of a page (the cursor shown at
        // its start keeps it where it was for one frame).
        bench.Frame();
        PressIcon();
        ASSERT_TRUE(page->visit.IsOpen());
        const int frozenAt = page->ownFrames;
        ASSERT_TRUE(ClickDocumentBaseReturn(bench));
        bench.Frames(3);
        EXPECT_TRUE(page->visit.IsOpen());
        EXPECT_EQ(bench.Number("BaseDocFromPuzzle"), 1.0f);
        EXPECT_EQ(page->ownFrames, frozenAt);
        if (!replace) {
            // No menu: the page waits, drawing and updating nothing of its own.
            EXPECT_EQ(bench->GetMenuPtr(), nullptr);
            bench.SetNumber("BaseDocFromPuzzle", 0.0f);
            bench.Frame();
        } else {
            // The new menu goes on with the visit: another button of the base ends it.
            ASSERT_NE(bench->GetMenuPtr(), nullptr);
            EXPECT_EQ(UiMenuPage(), "BasePage");
            const auto [x, y] = UiMenuItemCentre("M1");
            bench.Click(x, y);
        }
        EXPECT_FALSE(page->visit.IsOpen());
        EXPECT_EQ(page->leaves, 1);
        EXPECT_EQ(page->ownFrames, frozenAt);
        EXPECT_TRUE(MusicPlaying());
        bench.Frame();
        EXPECT_EQ(page->ownFrames, frozenAt + 1);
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
