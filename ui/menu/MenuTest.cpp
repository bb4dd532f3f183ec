/*
 * Drives the menu through a test game's scripts, queued mouse input and frames, then checks the
 * lines the page scripts print, the pixels shown and the objects still waiting for release. The
 * fixture writes a picture and a script for each row of kMenuPages and gives the pages one common
 * builder, so a test replaces only the script, builder or file it is about. Page contexts are made
 * when the menu is created, so a test's own scripts go in before Open. Printed lines and the build
 * count are globals which SetUp empties. Events queued by a test reach the game in the next Frame.
 */
#include "ui/menu/Menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/display/DirectDrawWindow.h"
#include "engine/input/InputDispatch.h"
#include "game/core/testing/FrameTestSupport.h"
#include "game/script/ScriptManager.h"
#include "game/script/testing/ScriptTestSupport.h"
#include "host/DirectSound.h"
#include "host/Messages.h"
#include "lua32/LuaApi.h"
#include "media/sound/GameSound.h"
#include "media/sound/Sound.h"
#include "media/sound/SoundLibrary.h"
#include "media/sound/SoundManager.h"
#include "media/sprite/SpriteBinding.h"
#include "scene/base/ReleaseList.h"
#include "scene/effects/Fader.h"
#include "tools/apc/ApcEncoder.h"
#include "ui/UiRegistration.h"
#include "ui/items/ImageItem.h"
#include "ui/menu/MessageBox.h"
#include "ui/testing/UiTestSupport.h"

namespace {

constexpr const char* kFontFace = "Times New Roman";
// The number of entries goes to the font manager as an 8-bit count, so the list may hold at most
// 255 sizes.
constexpr int kFontSizes[] = {16, 20, 30, 12, 20, 25, 37, 15};
// The main page's picture has a colour of its own, so one corner pixel tells whether it or another
// page is shown.
constexpr std::uint32_t kMainColour = 0xFF2040C0;
constexpr std::uint32_t kOtherColour = 0xFF30A030;
constexpr std::uint32_t kButtonColour = 0xFFF0F0F0;

// A 5-6-5 pixel near the colour: the pictures go through JPEG.
bool Near(std::uint16_t pixel, std::uint32_t colour) {
    const std::uint16_t want = UiPixel565(colour);
    // One step of 5-bit red or blue is 8 levels of 256, and so are two steps of 6-bit green. The
    // limits below therefore allow about the same error in each channel.
    const int dr = ((pixel >> 11) & 31) - ((want >> 11) & 31);
    const int dg = ((pixel >> 5) & 63) - ((want >> 5) & 63);
    const int db = (pixel & 31) - (want & 31);
    return dr * dr <= 1 && dg * dg <= 4 && db * db <= 1;
}

std::vector<std::string> g_printed;
// Counts builder calls, not finished pages: a load that stops before the builder leaves it
// unchanged.
int g_builds = 0;

// Two buttons at the same place around the screen's centre, where the mouse starts: a press reaches
// "First" and then "Second", unless the first one's event changes the page.
bool BuildButtons(CMenu& menu, CMenuPage& page) {
    ++g_builds;
    // The order counts: events reach the items in the order they were added, and the tests expect
    // "First" before "Second".
    for (const char* name : {"First", "Second"}) {
        auto* item = new CImageItem;
        // With a screen width of 640, cx is 320 and the 40-pixel button covers x from 300 to 339,
        // so a mouse at the centre is over both buttons.
        const int cx = page.GetMenu()->GetScreenWidth() / 2;
        const int cy = page.GetMenu()->GetScreenHeight() / 2;
        if (!item->Create(name, "Data\\Interface\\Menu\\Button.jpg", SceneGame().GetWindow(), cx - 20,
                          cy - 20, 40, 40)) {
            // The page has not taken the item yet, so the builder still has to delete it.
            delete item;
            return false;
        }
        // The item gets the id, not the script, so a script later put under the same id receives
        // this item's events.
        item->SetScriptId(page.GetScript());
        item->SetNotify(true, &menu);
        if (!page.AddItem(name, item)) {
            // AddItem deletes nothing when it refuses an item, so ownership is still here.
            delete item;
            return false;
        }
    }
    return true;
}

// A page script: its table, and ActionNotify printing "<tag> <item> <event>" before the body's
// own lines for the event.
std::string PageScript(const std::string& table, const std::string& tag, const std::string& onEvent = "",
                       const std::string& extra = "") {
    // onEvent lands inside ActionNotify and can use source, event, data and n; extra follows the
    // function's end and can define more functions or replace Initialize. With the tag "MAINPAGE",
    // a click on "First" prints "MAINPAGE First Clic" before onEvent runs.
    return table + " = {}\nfunction " + table + ".Initialize() end\nfunction " + table +
           ".ActionNotify(source, event, data, n)\n  print('" + tag + " ' .. source .. ' ' .. event)\n" +
           onEvent + "end\n" + extra;
}

std::string TableOf(const char* script) {
    // The script's functions must sit in the table named after its file: MainPage.scp needs
    // MAINPAGE.
    return CScript::NameFromPath(script);
}

std::string FileOf(const char* path) {
    const std::string text = path;
    // Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the whole text comes back.
    return text.substr(text.rfind('\\') + 1);
}

// SetPageScript(page, file): the menu's call, for a page script to replace its own script.
void SetPageScriptFunction() {
    // Without a menu the call does nothing, and the script gets no result either way.
    if (IGameMenu* menu = GetGame()->GetMenuPtr())
        menu->SetPageScript(lua_getstring(lua_getparam(1)), lua_getstring(lua_getparam(2)));
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterUserInterface();
        // Cleared before they are set, so that no builder but BuildButtons is left for a test.
        ClearMenuPageBuilders();
        for (const MenuPageRow& row : kMenuPages)
            SetMenuPageBuilder(row.key, BuildButtons);
        ASSERT_TRUE(game->fontManager.Create(kFontFace, static_cast<std::uint8_t>(std::size(kFontSizes)),
                                             kFontSizes, 0));
        // The pixel checks compare with the pictures' plain colours, so no fade may lie over them.
        game->fader->SetEnabled(false);
        game->fadeGuardFrames = 0;
        g_printed.clear();
        g_builds = 0;
        // Page scripts and the lines given to Run print into the same list, which keeps their
        // relative order.
        SetScriptPrintSink(PrintedLines(g_printed));
        HostResetMessages();
        HostResetSoundTestState();
        CSoundManager::ResetSharedState();
        ASSERT_TRUE(InitGameSound(game->window.GetHandle()));

        const int w = game->screenWidth;
        const int h = game->screenHeight;
        for (const MenuPageRow& row : kMenuPages) {
            // The picture is as large as the screen, so a point such as (5, 5), away from the
            // centred buttons, shows the page's background.
            const bool main = FileOf(row.background) == "MainPage.jpg";
            game.Add(FileOf(row.background),
                     UiJpegFile(w, h,
                                std::vector<std::uint32_t>(static_cast<std::size_t>(w * h),
                                                           main ? kMainColour : kOtherColour)));
            const std::string table = TableOf(row.script);
            game.Add(FileOf(row.script), PageScript(table, table));
        }
        game.Add("Button.jpg", UiJpegFile(40, 40, std::vector<std::uint32_t>(1600, kButtonColour)));
        std::vector<std::int16_t> samples(22050, 0);
        // A square wave that changes sign after 50 samples: samples 0 to 49 are -6000, 50 to 99
        // are 6000. The 22050 samples make one second at the rate given to the encoder.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>((i / 50) % 2 ? 6000 : -6000);
        const std::vector<std::uint8_t> music = ApcEncode(samples, 1, 22050);
        game.Add("Menu_Music.apc", std::string(music.begin(), music.end()));
        lua_pushcfunction(SetPageScriptFunction);
        lua_setglobal("SetPageScript");
    }
    void TearDown() override {
        // The game goes first: its items must have left the release list before the count is
        // checked, and the sound and sprite libraries are shut down only after it.
        game->Destroy();
        EXPECT_EQ(CReleaseList::GetCount(), 0u);
        GetSoundLibrary().ReleaseDevice();
        CSoundManager::ResetSharedState();
        HostResetSoundTestState();
        ClearMenuPageBuilders();
        SetScriptPrintSink({});
        HostResetMessages();
        // More than one use may be open, so the count is brought down to zero before the library
        // is freed.
        while (Spr_GetUseCount() > 0)
            Spr_Release();
        Spr_FreeDll();
    }

    // A page's script, replacing the default one.
    void SetScript(const char* key, const std::string& onEvent, const std::string& extra = "") {
        // The key is compared exactly, and one that no row has changes nothing without failing the
        // test. Call this before Open, since a page reads its script when the menu is created.
        for (const MenuPageRow& row : kMenuPages)
            if (std::string(row.key) == key)
                game.Add(FileOf(row.script),
                         PageScript(TableOf(row.script), TableOf(row.script), onEvent, extra));
    }
    // The window task delivers the queued events, then the game runs its frame.
    void Frame() {
        DXDispatch(WindowTask());
        DXDispatch(WindowTask());
        game.Frame();
    }
    void Press() {
        // The press is delivered inside this Frame, but the release waits for the next one. A test
        // that presses twice runs a Frame in between, so the second press counts as new.
        game.Display().QueueMouseButton(0, true);
        Frame();
        game.Display().QueueMouseButton(0, false);
    }
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    void Run(const std::string& source) { ASSERT_EQ(lua_dostring(source.c_str()), 0) << source; }
    std::vector<std::string> TakePrinted() {
        // The swap also empties the global list, so each check sees just the lines printed since
        // the last call.
        std::vector<std::string> printed;
        printed.swap(g_printed);
        return printed;
    }
    CMenu* Menu() { return dynamic_cast<CMenu*>(game->GetMenuPtr()); }
    std::string CurrentKey() {
        CMenu* menu = Menu();
        // An empty key stands for both no menu and a menu without a current page.
        return menu && menu->GetCurrentPage() ? menu->GetCurrentPage()->GetName() : "";
    }
    // Creates the menu from a script, then one frame in which the mouse comes over the buttons.
    void Open() {
        Run("print('created ' .. CreateMenu())");
        ASSERT_EQ(TakePrinted(), std::vector<std::string>{"created 0"});
        ASSERT_NE(Menu(), nullptr);
        // The first two frames of the large layout are not presented.
        Frame();
        // Three frames in all, so the last one is presented and the pixel checks have a picture to
        // read.
        Frame();
        Frame();
        // Drops the lines of the buttons taking the mouse, so a test starts with its own events.
        TakePrinted();
    }

    CFrameTestGame game;
    CScriptLogCapture log;
};

TEST_F(MenuTest, CreateMenuBuildsTheTenPagesAndShowsTheMainPage) {
    Open();
    CMenu* menu = Menu();
    EXPECT_EQ(menu->GetName(), "MainMenu");
    EXPECT_EQ(menu->GetPages().size(), 10u);
    EXPECT_EQ(CurrentKey(), "MainPage");
    // Ten pages exist, but just the shown one has been built; the other pages have their scripts
    // and no items yet.
    EXPECT_EQ(g_builds, 1);
    std::vector<int> ids;
    for (const MenuPageRow& row : kMenuPages) {
        CMenuPage* page = menu->FindPage(row.key);
        ASSERT_NE(page, nullptr) << row.key;
        EXPECT_EQ(page->GetBackgroundFile(), row.background);
        EXPECT_EQ(page->GetScriptFile(), row.script);
        ASSERT_NE(game->scriptManager.GetScript(static_cast<std::uint32_t>(page->GetScript())), nullptr);
        // Kept in row order: ids[0] and ids[1] below are the main and option pages because their
        // rows come first.
        ids.push_back(page->GetScript());
    }
    EXPECT_EQ(menu->FindPage("FmvPage")->GetScriptFile(), "Data\\Interface\\Menu\\FmvPage.scp");
    EXPECT_EQ(menu->FindPage("FmvPage")->GetBackgroundFile(), "Data\\Interface\\Menu\\CardPage.jpg");
    for (std::size_t i = 1; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], ids[i - 1] + 1);
    // The main page is shown: its picture, then the buttons.
    EXPECT_TRUE(Near(game.Shown(5, 5), kMainColour));
    EXPECT_TRUE(Near(game.Shown(game->screenWidth / 2, game->screenHeight / 2), kButtonColour));
    // Keys are exact.
    EXPECT_EQ(menu->FindPage("mainpage"), nullptr);
    EXPECT_FALSE(menu->ActivatePage("mainpage"));
    // An unknown key leaves the current page as it was.
    EXPECT_EQ(CurrentKey(), "MainPage");
    EXPECT_EQ(menu->GetPageScript("mainpage"), -1);
    EXPECT_EQ(menu->GetPageScript("MainPage"), ids[0]);
    Run("print(GetScriptPage(GetMenuPtr(), 'OptionPage'), GetScriptPage(GetMenuPtr(), 'optionpage'))");
    // Lua's print puts a tab between its arguments, hence one line with both results.
    EXPECT_EQ(TakePrinted(), std::vector<std::string>{std::to_string(ids[1]) + "\t-1"});
}

TEST_F(MenuTest, AClicThatOpensAnotherPageStopsTheItemLoopAndThePageScriptStillUpdates) {
    SetScript("MainPage",
              "  if event == 'Clic' then print('activate ' .. ActivatePage(data, 'OptionPage')) end\n",
              "function MAINPAGE.Update(ms) print('main update') end\n");
    SetScript("OptionPage", "", "function OPTIONPAGE.Update(ms) print('option update') end\n");
    Open();
    // "First" hears the click and its script activates the option page, which ends the item loop
    // before "Second". The main page's script still gets its Update in this frame; the option
    // page's script gets its first in the next.
    Press();
    // The event's third argument is the menu; "Second" hears nothing once the page changed.
    EXPECT_EQ(TakePrinted(), (std::vector<std::string>{"MAINPAGE First Clic", "activate 0", "main update"}));
    EXPECT_EQ(CurrentKey(), "OptionPage");
    EXPECT_EQ(CReleaseList::GetCount(), 0u) << "the main page's items went with the frame";
    Frame();
    // The mouse has not moved, but the option page's buttons are new and find it over them.
    EXPECT_EQ(TakePrinted(), (std::vector<std::string>{"OPTIONPAGE First Focus", "OPTIONPAGE Second Focus",
                                                       "option update"}));
    EXPECT_TRUE(Near(game.Shown(5, 5), kOtherColour));
}

TEST_F(MenuTest, APageActivatedAgainFromItsOwnItemIsRebuilt) {
    SetScript("MainPage", "  if event == 'Clic' then ActivatePage(data, 'MainPage') end\n");
    Open();
    CMenuPage* page = Menu()->FindPage("MainPage");
    // Kept for comparing addresses only; the item is gone after the press.
    const CItem* before = page->FindItem("First");
    Press();
    EXPECT_EQ(TakePrinted(), std::vector<std::string>{"MAINPAGE First Clic"});
    // One build from Open and one from the click.
    EXPECT_EQ(g_builds, 2);
    // The old item is still running its event when the new ones are made, so its memory cannot
    // have been reused and the addresses must differ.
    EXPECT_NE(page->FindItem("First"), before);
    EXPECT_EQ(page->GetItems().GetCount(), 2u);
    // The new buttons take the mouse as new.
    Frame();
    EXPECT_EQ(TakePrinted(), (std::vector<std::string>{"MAINPAGE First Focus", "MAINPAGE Second Focus"}));
}

TEST_F(MenuTest, CreateMenuFromAnItemEventReplacesTheMenuOnceTheFrameIsOver) {
    SetScript("MainPage", "  if event == 'Clic' then print('created ' .. CreateMenu()) end\n");
    Open();
    const CMenu* first = Menu();
    Press();
    // "Second" of the old menu hears nothing once the menu has been replaced.
    EXPECT_EQ(TakePrinted(), (std::vector<std::string>{"MAINPAGE First Clic", "created 0"}));
    ASSERT_NE(Menu(), nullptr);
    EXPECT_NE(Menu(), first);
    EXPECT_EQ(CurrentKey(), "MainPage");
    EXPECT_EQ(CReleaseList::GetCount(), 0u);
    // Only the new menu's scripts are left.
    Frame();
    Press();
    // Had the first menu's scripts stayed, their lines would stand here as well. The click then
    // replaces the menu a second time.
    EXPECT_EQ(TakePrinted(), (std::vector<std::string>{"MAINPAGE First Focus", "MAINPAGE Second Focus",
                                                       "MAINPAGE First Clic", "created 0"}));
}

TEST_F(MenuTest, APageScriptReplacingItselfKeepsItsIdAndItsItemsReachTheNewScript) {
    // The backslashes are escaped twice: four here become two in the Lua source and one in the
    // path.
    SetScript("MainPage", "  if event == 'Clic' then SetPageScript('MainPage', "
                          "'Data\\\\Interface\\\\Menu\\\\Other.scp') end\n");
    game.Add("Other.scp",
             PageScript("OTHER", "OTHER", "", "function OTHER.Initialize() print('other ready') end\n"));
    Open();
    // Read before the press, to show below that the replacement runs under the same id.
    const int id = Menu()->GetPageScript("MainPage");
    Press();
    // The rest of the frame's events already go to the new script.
    EXPECT_EQ(TakePrinted(),
              (std::vector<std::string>{"MAINPAGE First Clic", "other ready", "OTHER Second Clic"}));
    EXPECT_EQ(Menu()->GetPageScript("MainPage"), id);
    // Moves are relative. The buttons reach 20 pixels from the centre, so 100 pixels takes the
    // mouse off them, and the opposite move brings it back for the second press.
    game.Display().QueueMouseMove(100, 100);
    Frame();
    game.Display().QueueMouseMove(-100, -100);
    Frame();
    Press();
    EXPECT_EQ(TakePrinted(), (std::vector<std::string>{"OTHER First Clic", "OTHER Second Clic"}));
}

TEST_F(MenuTest, SetScriptWithoutAFileRemovesTheScriptAndAPageWithoutOneTakesANewId) {
    Open();
    CMenuPage* page = Menu()->FindPage("SavePage");
    // SavePage is not the page shown: its script exists without its items and can be replaced all
    // the same.
    const int id = page->GetScript();
    EXPECT_TRUE(page->SetScript(""));
    EXPECT_EQ(page->GetScript(), -1);
    EXPECT_EQ(game->scriptManager.GetScript(static_cast<std::uint32_t>(id)), nullptr);
    EXPECT_TRUE(page->SetScript("Data\\Interface\\Menu\\SavePage.scp"));
    // The next free id has just moved on by one, so the page holds the one before it.
    EXPECT_EQ(page->GetScript(), static_cast<int>(game->scriptManager.GetNextId()) - 1);
    EXPECT_NE(game->scriptManager.GetScript(static_cast<std::uint32_t>(page->GetScript())), nullptr);
    EXPECT_FALSE(page->SetScript("Data\\Interface\\Menu\\Missing.scp"));
    // A file that cannot be loaded does not bring the former script back; the page ends without an
    // id.
    EXPECT_EQ(page->GetScript(), -1);
}

TEST_F(MenuTest, DestroyMenuKeepsTheMenuUntilTheFrameIsOver) {
    SetScript("MainPage", "  if event == 'Clic' then print('destroyed ' .. DestroyMenu()) end\n");
    Open();
    Press();
    EXPECT_EQ(TakePrinted(), (std::vector<std::string>{"MAINPAGE First Clic", "destroyed 0"}));
    // Drawn in its last frame, gone after it.
    EXPECT_TRUE(Near(game.Shown(5, 5), kMainColour));
    // The script's call has already cut the game's pointer by the end of the frame, though the
    // picture was still drawn in it.
    EXPECT_EQ(game->GetMenuPtr(), nullptr);
    Frame();
    // The release of the mouse button is delivered here, and no page script is left to print
    // anything.
    EXPECT_TRUE(TakePrinted().empty());
}

TEST_F(MenuTest, AFailedCreateMenuLeavesNoMenuAndTellsTheScript) {
    Open();
    // The chronicle page's script no longer runs: the new menu is dropped, and the old one too.
    game.Add("ChroniquePage.scp", "this is not a script (");
    Run("print('created ' .. CreateMenu())");
    // The script itself runs to its end: the failure reaches it as the result -1, not as a Lua
    // error.
    EXPECT_EQ(TakePrinted(), std::vector<std::string>{"created -1"});
    EXPECT_EQ(game->GetMenuPtr(), nullptr);
    EXPECT_FALSE(log.Matching("Erreur ( CGame \\ CreateMenu ) : Erreur creation menu !").empty());
    Frame();
    EXPECT_EQ(CReleaseList::GetCount(), 0u);
    // A userdata of the menu that went names nothing.
    Run("print(ActivatePage(GetMenuPtr(), 'MainPage'), GetScriptPage(GetMenuPtr(), 'MainPage'))");
    // Both calls answer -1 for a menu that no longer exists, so scripts need not check first.
    EXPECT_EQ(TakePrinted(), std::vector<std::string>{"-1\t-1"});
}

TEST_F(MenuTest, OnlyTheLiveMenusUserdataReachesIt) {
    Run("print(ActivatePage(GetMenuPtr(), 'MainPage'))");
    EXPECT_EQ(TakePrinted(), std::vector<std::string>{"-1"});
    // The variable is global because the next Run is a separate chunk that must still see it.
    Run("old = nil CreateMenu() old = GetMenuPtr() CreateMenu()");
    Run("print(ActivatePage(old, 'OptionPage'), ActivatePage(GetMenuPtr(), 'OptionPage'), ActivatePage(1, "
        "'x'))");
    // In order: the first menu's userdata is refused, the live one activates the page, and a plain
    // number is refused.
    EXPECT_EQ(TakePrinted(), std::vector<std::string>{"-1\t0\t-1"});
    EXPECT_EQ(CurrentKey(), "OptionPage");
}

TEST_F(MenuTest, APageThatDoesNotLoadIsReportedWithItsKey) {
    // Set before Open, because a page keeps the builder it is given when the menu creates it.
    SetMenuPageBuilder("OptionPage", nullptr);
    Open();
    EXPECT_FALSE(Menu()->ActivatePage("OptionPage"));
    // Unlike an unknown key, a page that exists but fails to load still becomes the current one.
    EXPECT_EQ(CurrentKey(), "OptionPage");
    EXPECT_EQ(log.Matching("OptionPage").size(), 1u);
    // A missing background stops before the builder.
    game.Add("SavePage.jpg", "");
    const int builds = g_builds;
    EXPECT_FALSE(Menu()->ActivatePage("SavePage"));
    // The unchanged count shows that the load ended at the background, before any item was made.
    EXPECT_EQ(g_builds, builds);
    EXPECT_EQ(Menu()->FindPage("SavePage")->GetItems().GetCount(), 0u);
    // A frame must also run with a current page that did not load.
    Frame();
}

TEST_F(MenuTest, ItemsAreReachedByPageAndNameAndOfTheirOwnType) {
    // The small picture's file name has "_S" before the extension; the large Cine03.jpg is left
    // out on purpose for the failing call below.
    game.Add("Cine03_S.jpg", UiJpegFile(20, 10, std::vector<std::uint32_t>(200, kOtherColour)));
    Open();
    CMenu* menu = Menu();
    CItem* first = menu->FindPage("MainPage")->FindItem("First");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(menu->ShowItem("MainPage", "First", false));
    EXPECT_FALSE(first->IsVisible());
    EXPECT_TRUE(menu->EnableItem("MainPage", "First", false));
    EXPECT_FALSE(first->IsEnabled());
    EXPECT_FALSE(menu->ShowItem("MainPage", "first", true));
    EXPECT_FALSE(menu->ShowItem("OptionPage", "First", true)) << "a page not shown has no items";
    // An image item is neither a text, a link list nor a slider.
    float level = 5.0f;
    EXPECT_FALSE(menu->SetItemText("MainPage", "First", "x"));
    EXPECT_FALSE(menu->SetLinkText("MainPage", "First", "@1[x]"));
    EXPECT_FALSE(menu->GetSliderLevel("MainPage", "First", level));
    // A failed call leaves the caller's variable as it was.
    EXPECT_EQ(level, 5.0f);

    // The small picture of Cine03.jpg, centred in the item's box as before.
    ASSERT_TRUE(menu->ChangeImageItem("MainPage", "First", "Data\\Cine03.jpg", true));
    // The same pointer is read on: the item changes its picture in place and keeps its name.
    EXPECT_EQ(first->GetName(), "First");
    EXPECT_EQ(first->GetWidth(), 20);
    // The box began at centre - 20 and is 40 wide, so a 20-wide picture starts 10 further in, at
    // centre - 10. In height, 10 of 40 leaves 15 above it: -20 + 15 = -5.
    EXPECT_EQ(first->GetX(), game->screenWidth / 2 - 10);
    EXPECT_EQ(first->GetY(), game->screenHeight / 2 - 5);
    EXPECT_FALSE(menu->ChangeImageItem("MainPage", "First", "Data\\Cine03.jpg", false)) << "no such file";
    EXPECT_FALSE(menu->ChangeImageItem("MainPage", "First", std::string(254, 'a').c_str(), true));
    Frame();
}

TEST_F(MenuTest, TheMusicFadesInStopsAndRestarts) {
    // No Open and no frames here: the test calls Update with times of its own, so the fade does
    // not depend on the clock.
    Run("CreateMenu()");
    CMenu* menu = Menu();
    ASSERT_NE(menu, nullptr);
    CSoundManager* sounds = menu->GetSoundManager();
    ASSERT_NE(sounds, nullptr);
    CSound* music = sounds->FindSound("Music");
    ASSERT_NE(music, nullptr);
    EXPECT_TRUE(music->IsPlaying());
    EXPECT_EQ(sounds->GetFades().size(), 1u);
    // The first time given is where the fade starts to count. After 500 more the volume lies
    // between its ends, and after 1100 it is full and the fade has left the list.
    menu->Update(100000);
    menu->Update(100500);
    EXPECT_GT(sounds->GetVolume("Music"), 0);
    EXPECT_LT(sounds->GetVolume("Music"), 100);
    menu->Update(101100);
    EXPECT_EQ(sounds->GetVolume("Music"), 100);
    EXPECT_TRUE(sounds->GetFades().empty());

    menu->PauseSound("Music");
    EXPECT_FALSE(music->IsPlaying());
    // Changed while paused, to show that resuming sets full volume instead of keeping the 20.
    sounds->SetVolume("Music", 20);
    menu->ResumeSound("Music");
    EXPECT_TRUE(music->IsPlaying());
    EXPECT_EQ(sounds->GetVolume("Music"), 100);

    // A new menu removes the old one's music first.
    Run("CreateMenu()");
    // The pointer is still the first menu's manager, read before the next Frame runs.
    EXPECT_EQ(sounds->FindSound("Music"), nullptr);
    Frame();
}

TEST_F(MenuTest, AScriptsMessageBoxFromAPageShowsOnlyTheBoxAndItsOkEndsTheGame) {
    const int w = game->screenWidth;
    const int h = game->screenHeight;
    game.Add("Msg_BK.jpg", UiJpegFile(300, 150, std::vector<std::uint32_t>(300 * 150, 0xFF808080)));
    // Ok has two frames in different colours, so a pixel shows whether the mouse is over it.
    // Cancel has one frame and is not shown in this test, but the box loads its sprite regardless.
    game.Add("Idok.spr", UiSpriteFile({UiSolidFrame(60, 20, 0xFF00F800), UiSolidFrame(60, 20, 0xFF0000F8)}));
    game.Add("idCancel.spr", UiSpriteFile({UiSolidFrame(60, 20, 0xFFF80000)}));
    game.Add("Q4.bin", UiStringFile({{7, "Quit?"}}));
    // The arguments are the script to answer, string 7 for the text, Ok shown and Cancel not. The
    // answer comes back to the same ActionNotify with 'MessageBox' as its source.
    SetScript("MainPage", "  if source == 'First' and event == 'Clic' then\n"
                          "    print('asked ' .. MessageBox(GetScriptPage(data, 'MainPage'), 7, 1, 0))\n"
                          "  end\n"
                          "  if source == 'MessageBox' then ExitGame() end\n");
    // Opened once every file is in: adding one installs the files again.
    ASSERT_TRUE(game->stringManager.Create(UiDataPath("Q4.bin").c_str()));
    Open();
    Press();
    // The box takes over from the next frame on; the rest of this frame's page runs.
    EXPECT_EQ(TakePrinted(),
              (std::vector<std::string>{"MAINPAGE First Clic", "asked 0", "MAINPAGE Second Clic"}));
    ASSERT_NE(game->messageBox, nullptr);
    Frame();
    // Only the box: the menu is neither updated nor drawn under it.
    const int boxX = w / 2 - 150;
    // The picture is 300 by 150, so half of each is taken from the screen's centre.
    const int boxY = h / 2 - 75;
    EXPECT_EQ(game.Shown(5, 5), 0);
    // Both points lie left of the text area, which starts 6 pixels in, so they show the plain
    // grey. JPEG may shift its value, so they are compared with each other and with the empty
    // screen's 0.
    EXPECT_EQ(game.Shown(boxX + 2, boxY + 2), game.Shown(boxX + 4, boxY + 4));
    EXPECT_NE(game.Shown(boxX + 2, boxY + 2), 0);
    // The box's only button, Ok, stands in its middle.
    const int okX = boxX + 150;
    // The button's top is 42 above the picture's bottom edge, and 10 more reaches the middle of
    // its 20 rows. That is 43 below the screen's centre, so the mouse is not over it yet and frame
    // 0 shows.
    const int okY = boxY + 150 - 42 + 10;
    EXPECT_EQ(game.Shown(okX, okY), UiSpritePixel565(0xFF00F800));
    EXPECT_TRUE(TakePrinted().empty());

    // The mouse over Ok shows its second frame; a press answers the page's script.
    game.Display().QueueMouseMove(okX - w / 2, okY - h / 2);
    Frame();
    EXPECT_EQ(game.Shown(okX, okY), UiSpritePixel565(0xFF0000F8));
    // The queue is empty before the press, so the message found below comes from the answer's
    // ExitGame.
    EXPECT_EQ(HostQueuedMessageCount(), 0);
    Press();
    EXPECT_EQ(TakePrinted(), std::vector<std::string>{"MAINPAGE MessageBox IDOK"});
    EXPECT_EQ(game->messageBox, nullptr);
    MSG message{};
    // The last argument, 1, removes the message from the queue, so it does not stay behind for a
    // later test.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, 1));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 0u);
}

} // namespace
