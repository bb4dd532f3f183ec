// The script functions of the menu's items, the card database, the interface bar and the dialogue,
// called from snippets of the 3.2 dialect against a scoped game holding recording fakes of the
// user interface: their argument checks, results and what reaches the interface.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "game/core/Game.h"
#include "game/core/testing/GameTestSupport.h"
#include "game/script/ScriptFunctions.h"
#include "game/script/ScriptManager.h"
#include "game/script/ScriptObjects.h"
#include "game/script/testing/ScriptFilesTestSupport.h"
#include "game/script/testing/ScriptTestSupport.h"
#include "host/Process.h"
#include "host/testing/HostTestSupport.h"
#include "lua32/LuaApi.h"
#include "media/sound/SoundManager.h"
#include "scene/base/Page.h"
#include "tools/files/StringFileWriter.h"

namespace {

// A page whose script is the owner's; it may have a sound manager.
class COwnerPage : public CPage {
public:
    // Updating and drawing are empty because the page serves here just as an owner: it carries the
    // sound manager and the script id that the functions look up through a script's `this`.
    void Update(int) override {}
    void Draw(CDirectDrawSurface*, bool) override {}
    // PlayDialog and PlayQuestionDialog give -1 for OWNER.this until a test has called this. The
    // page keeps the bare pointer, so the caller owns the sound manager and it must live through
    // the snippets that use it.
    void SetSounds(CSoundManager* sounds) { m_soundManager = sounds; }
    // The id has to be the one the script was added under. SetUp uses 1 in both places, which is
    // why SetParentScriptInterface(OWNER.this) arrives at the bar as `SetParentScript 1`.
    void SetScript(int id) { m_scriptId = id; }
};

// One row of a table: `source` is run as a snippet of its own and `printed` is the line its print
// must give, with a tab between the values of one print. `what` serves just the failure message.
struct SnippetCase {
    const char* what;
    const char* source;
    const char* printed;
};

// Each test gets a new game with three scripts loaded but no menu, card database or bar; the
// Install methods add the one a test needs. Without them the functions answer as they do when that
// part of the interface does not exist.
class ScriptApiUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The backend is chosen before the game is built, so that nothing below asks for a real
        // display.
        HostSetBackend(HostBackend::Headless);
        // On success getcwd returns the buffer it was given, so comparing with m_cwd checks the
        // call and leaves the path there for TearDown.
        ASSERT_EQ(::getcwd(m_cwd, sizeof m_cwd), m_cwd);
        // The files are opened by relative paths such as Data\Q4.bin, so the test moves into its
        // own directory first and no file of the directory it was started from is picked up.
        ASSERT_EQ(::chdir(m_dir.Path().c_str()), 0);
        ::setenv("BELVARENNE_WINDIR", m_dir.Path().c_str(), 1);
        // The game is built here and not with the fixture, because the backend, the working
        // directory and the environment variable have to be in place before it.
        m_game.emplace();

        // The scripts define just a table and an empty Initialize. The snippets use OWNER.this,
        // LONE.this and SCRIPTLESS.this, which the sources do not set: `this` is there once
        // AddScript has loaded the script.
        m_install.AddLoose("Owner.scp", "OWNER = {}\nfunction OWNER.Initialize() end\n");
        m_install.AddLoose("Lone.scp", "LONE = {}\nfunction LONE.Initialize() end\n");
        m_install.AddLoose("Scriptless.scp", "SCRIPTLESS = {}\nfunction SCRIPTLESS.Initialize() end\n");
        // Ids 40 to 43 are the ones the browsing test puts into its card, so GetCard(11) must
        // print these texts and not the numbers. The filling test passes the same ids through
        // unresolved.
        CStringFileWriter strings;
        strings.Add(1, "Unknown");
        strings.Add(40, "Title");
        strings.Add(41, "Text A");
        strings.Add(42, "Text B");
        strings.Add(43, "Text C");
        m_install.AddLoose("Q4.bin", strings.Build());
        // The loose files are all gathered before this call; the string table and the three
        // scripts below are then opened from what it put in place.
        m_install.Install();
        m_print.Start();
        ASSERT_TRUE(Game().stringManager.Create("Data\\Q4.bin"));
        ASSERT_TRUE(Game().scriptManager.Init(nullptr));
        // The next lines make three kinds of `this`: OWNER has an owner that knows its script id,
        // LONE has no owner, and SCRIPTLESS has an owner that was never given an id.
        // SetParentScriptInterface accepts only the first, while StopDialog also accepts LONE.
        m_page.SetScript(1);
        ASSERT_TRUE(Game().scriptManager.AddScript(&m_page, 1, "Data\\Owner.scp"));
        ASSERT_TRUE(Game().scriptManager.AddScript(nullptr, 2, "Data\\Lone.scp"));
        // A page without a script id of its own.
        ASSERT_TRUE(Game().scriptManager.AddScript(&m_scriptless, 3, "Data\\Scriptless.scp"));
    }

    // This undoes SetUp from the end. The scripts go while the game and the pages that own them
    // still exist, the game goes before its environment is restored, and leaving the directory
    // comes before m_dir is destroyed with the fixture.
    void TearDown() override {
        Game().scriptManager.DestroyAll();
        m_print.Stop();
        m_game.reset();
        ::unsetenv("BELVARENNE_WINDIR");
        ASSERT_EQ(::chdir(m_cwd), 0);
    }

    // The first dereference opens the optional, the second the scoped game. It is valid only
    // between the emplace in SetUp and the reset in TearDown.
    CGame& Game() { return **m_game; }

    // Runs the snippet and returns what it printed, one entry per print.
    std::vector<std::string> Run(const std::string& source) { return m_print.Run(source); }
    // Meant for snippets that print once. Line breaks inside a printed value are kept, as the list
    // results of the card database show.
    std::string Line(const std::string& source) { return m_print.Line(source); }
    // The rows run in order against the same game, so a row can depend on an earlier one:
    // GetBourseInterface gives 1 after the purse was switched on and 0 after it was switched off.
    // EXPECT lets the remaining rows run after a failure.
    void RunCases(const std::vector<SnippetCase>& cases) {
        for (const SnippetCase& c : cases)
            EXPECT_EQ(Line(c.source), c.printed) << c.what << ": " << c.source;
    }

    // Gives the game a fake menu and the global `name` its userdata, as "GetMenuPtr" hands it out.
    CFakeMenu* InstallMenu(const char* name = "MENU") {
        // The raw pointer is taken before the move, because the game owns the fake from then on.
        // The returned pointer is good for as long as that menu object lives, even if a test moves
        // it out of the game.
        auto menu = std::make_unique<CFakeMenu>();
        CFakeMenu* fake = menu.get();
        Game().menu = std::move(menu);
        // The object is known to scripts by its address as a CPage. Entering, pushing and leaving
        // all use the same cast, since a pointer to another base of one object may hold a
        // different address and would not match.
        EnterScriptObject(ScriptObjectKind::Menu, static_cast<CPage*>(fake));
        // This runs from C++ and not inside a script function, so it opens a Lua block of its own;
        // ending the block releases the references made in it, while the global keeps the userdata
        // alive.
        lua_beginblock();
        PushScriptObject(static_cast<CPage*>(fake));
        lua_setglobal(name);
        lua_endblock();
        return fake;
    }
    // Unlike the menu, the bar is never handed to scripts as a value: its functions find it
    // through the game. So nothing is entered or pushed, and the fake needs no global.
    CFakeInterfaceBar* InstallBar() {
        auto bar = std::make_unique<CFakeInterfaceBar>();
        CFakeInterfaceBar* fake = bar.get();
        Game().interfaceBar = std::move(bar);
        return fake;
    }
    // The database too is found through the game alone. The game owns the fake, and the test keeps
    // the pointer to set its answers and read its calls.
    CFakeCardDatabase* InstallDatabase() {
        auto database = std::make_unique<CFakeCardDatabase>();
        CFakeCardDatabase* fake = database.get();
        Game().cardDatabase = std::move(database);
        return fake;
    }

    // Members are destroyed in reverse order, so the directory outlives everything declared after
    // it.
    CTempDir m_dir;
    char m_cwd[4096] = {};
    std::optional<CScopedTestGame> m_game;
    CScriptFileInstall m_install;
    // AddScript takes the address of the pages, so they are members and not locals of SetUp: they
    // must still be there when TearDown destroys the scripts.
    COwnerPage m_page;
    COwnerPage m_scriptless;
    CScriptPrintCapture m_print;
};

// --- Menu items ----------------------------------------------------------------------------------

TEST_F(ScriptApiUiTest, MenuFunctionsWithoutAMenuGiveMinusOne) {
    // This makes sure that the -1 of every row comes from the absent menu, since the arguments
    // themselves are mostly well formed.
    ASSERT_EQ(Game().GetMenuPtr(), nullptr);
    RunCases({
        {"text", "print(SetTxtTxtItem('MainMenu', 'MainPage', 'Title', 'x'))", "-1"},
        {"link text", "print(SetLinkTxtItem('MainMenu', 'MainPage', 'List', '@1[a]'))", "-1"},
        {"link level", "print(SetLinkTextLevel('MainMenu', 'MainPage', 'List', 50))", "-1"},
        {"slider read", "print(GetSliderLevel('MainMenu', 'MainPage', 'Volume'))", "-1"},
        {"slider set", "print(SetSliderLevel('MainMenu', 'MainPage', 'Volume', 5))", "-1"},
        {"enable", "print(EnableItemMenu('MainMenu', 'MainPage', 'Ok', 1))", "-1"},
        {"show", "print(ShowItemMenu('MainMenu', 'MainPage', 'Ok', 1))", "-1"},
        {"image", "print(ChangeImageItem('MainMenu', 'MainPage', 'Pic', 'Cine03.jpg', 1))", "-1"},
        {"page script", "print(ChangeScriptPage(nil, 'MainPage', 'Data\\\\Main.scp'))", "-1"},
    });
}

// In Lua only nil is false, so a script that tests GetMenuPtr() with `if` takes the branch for a
// menu even when there is none. The functions given that userdata are what tell the difference,
// with -1.
TEST_F(ScriptApiUiTest, GetMenuPtrWithoutAMenuIsAUserdataThatNamesNoMenu) {
    ASSERT_EQ(Game().GetMenuPtr(), nullptr);
    RunCases({
        {"its type", "print(type(GetMenuPtr()))", "userdata"},
        {"a value a script can test", "if GetMenuPtr() then print('menu') else print('nil') end", "menu"},
        {"activate", "print(ActivatePage(GetMenuPtr(), 'MainPage'))", "-1"},
        {"page script", "print(GetScriptPage(GetMenuPtr(), 'MainPage'))", "-1"},
        {"change page script", "print(ChangeScriptPage(GetMenuPtr(), 'MainPage', 'Data\\\\Main.scp'))", "-1"},
        {"slider", "print(GetSliderLevel(GetMenuPtr(), 'MainPage', 'Volume'))", "-1"},
    });
    // Kept until a menu exists, it still names none.
    Run("EMPTY = GetMenuPtr()");
    // EMPTY is a global, so the value survives from one snippet to the next. It does not turn into
    // the new menu: a script has to call GetMenuPtr again to reach it.
    CFakeMenu* menu = InstallMenu();
    RunCases({
        {"the old value", "print(ActivatePage(EMPTY, 'MainPage'))", "-1"},
        {"the menu's", "print(ActivatePage(GetMenuPtr(), 'MainPage'))", "0"},
    });
    // A single entry shows that the call with the old value was turned away before it reached the
    // menu.
    EXPECT_EQ(menu->calls, (std::vector<std::string>{"ActivatePage MainPage"}));
}

// These functions find the menu by the text 'MainMenu', compared with case, and not by its
// userdata. A nil page, item or text is refused before the menu is asked, whereas an unknown page
// is refused by the menu itself.
TEST_F(ScriptApiUiTest, ItemFunctionsNameTheMenuExactlyAndNeedEveryText) {
    CFakeMenu* menu = InstallMenu();
    RunCases({
        {"another name", "print(SetTxtTxtItem('Menu', 'MainPage', 'Title', 'x'))", "-1"},
        {"the case counts", "print(SetTxtTxtItem('mainmenu', 'MainPage', 'Title', 'x'))", "-1"},
        {"the userdata is not a name", "print(SetTxtTxtItem(MENU, 'MainPage', 'Title', 'x'))", "-1"},
        {"no text", "print(SetTxtTxtItem('MainMenu', 'MainPage', 'Title'))", "-1"},
        {"no item", "print(EnableItemMenu('MainMenu', 'MainPage', nil, 1))", "-1"},
        {"no page", "print(ShowItemMenu('MainMenu', nil, 'Ok', 1))", "-1"},
    });
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(menu->calls.empty()) << menu->calls.front();

    // The flags are true for exactly 1: 2 arrives as 0, and so does a flag left out, which reads
    // as 0. A number is accepted where a text is wanted, so 12 arrives as the text `12`.
    RunCases({
        {"a text", "print(SetTxtTxtItem('MainMenu', 'MainPage', 'Title', 'Hello'))", "0"},
        {"a number is its text", "print(SetTxtTxtItem('MainMenu', 'MainPage', 'Title', 12))", "0"},
        {"a list", "print(SetLinkTxtItem('MainMenu', 'MainPage', 'List', '@3[Three]'))", "0"},
        {"enable 1", "print(EnableItemMenu('MainMenu', 'MainPage', 'Ok', 1))", "0"},
        {"enable 2 is false", "print(EnableItemMenu('MainMenu', 'MainPage', 'Ok', 2))", "0"},
        {"show 1", "print(ShowItemMenu('MainMenu', 'MainPage', 'Ok', 1))", "0"},
        {"show missing is false", "print(ShowItemMenu('MainMenu', 'MainPage', 'Ok'))", "0"},
        {"an unknown page", "print(SetTxtTxtItem('MainMenu', 'NoPage', 'Title', 'x'))", "-1"},
    });
    // Eight rows give eight entries. The one for NoPage is among them although its row printed -1,
    // which proves that this refusal is the menu's answer and not an argument check.
    EXPECT_EQ(menu->calls, (std::vector<std::string>{
                               "SetItemText MainPage Title Hello",
                               "SetItemText MainPage Title 12",
                               "SetLinkText MainPage List @3[Three]",
                               "EnableItem MainPage Ok 1",
                               "EnableItem MainPage Ok 0",
                               "ShowItem MainPage Ok 1",
                               "ShowItem MainPage Ok 0",
                               "SetItemText NoPage Title x",
                           }));
    // A refusal of the menu (no such item) is -1.
    menu->result = false;
    EXPECT_EQ(Line("print(SetLinkTxtItem('MainMenu', 'MainPage', 'None', '@1[a]'))"), "-1");
}

TEST_F(ScriptApiUiTest, LevelFunctionsTakeTheMenuByUserdataOrName) {
    CFakeMenu* menu = InstallMenu();
    // 37.5 has an exact binary form, so the value prints back without rounding digits.
    menu->sliderLevel = 37.5f;
    // Reading a slider leaves no entry in the fake's calls, and the row without an item is refused
    // early, so the list below holds just the four writes. Here both MENU and 'MainMenu' name the
    // menu, unlike in the item functions.
    RunCases({
        {"slider by userdata", "print(GetSliderLevel(MENU, 'MainPage', 'Volume'))", "37.5"},
        {"slider by name", "print(GetSliderLevel('MainMenu', 'MainPage', 'Volume'))", "37.5"},
        {"another name", "print(GetSliderLevel('Other', 'MainPage', 'Volume'))", "-1"},
        {"an unknown page", "print(GetSliderLevel(MENU, 'Nope', 'Volume'))", "-1"},
        {"set", "print(SetSliderLevel(MENU, 'MainPage', 'Volume', 250))", "0"},
        {"link level below", "print(SetLinkTextLevel(MENU, 'MainPage', 'List', -50))", "0"},
        {"link level above", "print(SetLinkTextLevel('MainMenu', 'MainPage', 'List', 150))", "0"},
        {"a fraction", "print(SetLinkTextLevel(MENU, 'MainPage', 'List', 33.25))", "0"},
        {"no item", "print(SetLinkTextLevel(MENU, 'MainPage', nil, 1))", "-1"},
    });
    // The level reaches the menu as the script gave it: the slider and the list clamp it.
    EXPECT_EQ(menu->calls, (std::vector<std::string>{
                               "SetSliderLevel MainPage Volume 250",
                               "SetLinkTextLevel MainPage List -50",
                               "SetLinkTextLevel MainPage List 150",
                               "SetLinkTextLevel MainPage List 33.25",
                           }));
}

TEST_F(ScriptApiUiTest, ChangeImageItemBoundsTheFileName) {
    CFakeMenu* menu = InstallMenu();
    // With `.jpg` added, 255 letters make 259 characters, which pass, and one more makes 260,
    // which are refused. For a small picture 249 letters make 253, which pass, and one more makes
    // 254. At the low end four characters are the fewest accepted.
    const std::string longest(255, 'a');
    const std::string smallLongest(249, 'b');
    RunCases({
        {"a small picture", "print(ChangeImageItem('MainMenu', 'MainPage', 'Pic', 'Cine03.jpg', 1))", "0"},
        {"a full picture", "print(ChangeImageItem('MainMenu', 'MainPage', 'Pic', 'Cine03.jpg', 0))", "0"},
        {"three characters", "print(ChangeImageItem('MainMenu', 'MainPage', 'Pic', 'a.j', 1))", "-1"},
        {"three characters, full", "print(ChangeImageItem('MainMenu', 'MainPage', 'Pic', 'a.j'))", "-1"},
        {"four characters", "print(ChangeImageItem('MainMenu', 'MainPage', 'Pic', '.jpg', 1))", "0"},
        {"no file", "print(ChangeImageItem('MainMenu', 'MainPage', 'Pic', nil, 1))", "-1"},
    });
    // 259 characters in all, 253 for a small picture.
    const std::string call = "print(ChangeImageItem('MainMenu', 'MainPage', 'Pic', '";
    EXPECT_EQ(Line(call + longest + ".jpg', 0))"), "0");
    EXPECT_EQ(Line(call + longest + "a.jpg', 0))"), "-1");
    EXPECT_EQ(Line(call + smallLongest + ".jpg', 1))"), "0");
    EXPECT_EQ(Line(call + smallLongest + "b.jpg', 1))"), "-1");
    // The same 254 characters that were just refused with flag 1 pass with flag 2, because any
    // flag but 1 asks for the full picture and its longer limit.
    EXPECT_EQ(Line(call + smallLongest + "b.jpg', 2))"), "0") << "small only for exactly 1";
    // Three calls come from the table, namely the two for Cine03.jpg and the one for `.jpg`, and
    // three from the long names that passed. The refused names never reached the menu.
    ASSERT_EQ(menu->calls.size(), 6u);
    EXPECT_EQ(menu->calls[0], "ChangeImageItem MainPage Pic Cine03.jpg 1");
    EXPECT_EQ(menu->calls[1], "ChangeImageItem MainPage Pic Cine03.jpg 0");
    EXPECT_EQ(menu->calls[2], "ChangeImageItem MainPage Pic .jpg 1");
}

TEST_F(ScriptApiUiTest, ChangeScriptPageNeedsTheLiveMenusUserdata) {
    CFakeMenu* menu = InstallMenu();
    // The fake refuses a page that is not in its list. SavePage has to be added, while MainPage is
    // accepted without that, as the rows for FRESH show.
    menu->pages.push_back("SavePage");
    // OWNER.this is a userdata as well, but it stands for a script and not a menu, so having the
    // right Lua type is not enough.
    RunCases({
        {"the name is not the userdata", "print(ChangeScriptPage('MainMenu', 'SavePage', 'Data\\\\S.scp'))",
         "-1"},
        {"an unknown page", "print(ChangeScriptPage(MENU, 'Nope', 'Data\\\\S.scp'))", "-1"},
        {"no file", "print(ChangeScriptPage(MENU, 'SavePage'))", "-1"},
        {"a script's this", "print(ChangeScriptPage(OWNER.this, 'SavePage', 'Data\\\\S.scp'))", "-1"},
        {"replaced", "print(ChangeScriptPage(MENU, 'SavePage', 'Data\\\\S.scp'))", "0"},
    });
    // Four backslashes in the C++ literal are two in the snippet and one in the Lua string, which
    // is the single one expected here.
    EXPECT_EQ(menu->calls, (std::vector<std::string>{"SetPageScript SavePage Data\\S.scp"}));

    // A new menu: the old userdata names nothing, even while the old object lives and is entered.
    std::unique_ptr<IGameMenu> old = std::move(Game().menu);
    // The new menu gets another global, so that MENU still holds the userdata of the old one for
    // the rows below.
    CFakeMenu* fresh = InstallMenu("FRESH");
    // The old menu is still alive in `old` and still entered as a menu, so neither a dead object
    // nor a wrong kind explains the -1: the userdata must stand for the menu the game holds now.
    RunCases({
        {"the old menu", "print(ChangeScriptPage(MENU, 'MainPage', 'Data\\\\S.scp'))", "-1"},
        {"the old menu's level", "print(SetSliderLevel(MENU, 'MainPage', 'Volume', 1))", "-1"},
        {"the live one", "print(ChangeScriptPage(FRESH, 'MainPage', 'Data\\\\S.scp'))", "0"},
    });
    EXPECT_EQ(fresh->calls, (std::vector<std::string>{"SetPageScript MainPage Data\\S.scp"}));
    // `menu` can still be read because `old` owns the object. Its one entry is from before the
    // change, so neither refused call reached it.
    EXPECT_EQ(menu->calls.size(), 1u);
    // The old menu is taken out of the script objects before `old` frees it at the end of the
    // test, so that no entry is left for a dead address.
    LeaveScriptObject(static_cast<CPage*>(old.get()));
    Game().menu.reset();
    LeaveScriptObject(static_cast<CPage*>(fresh));
    EXPECT_EQ(Line("print(ChangeScriptPage(FRESH, 'MainPage', 'Data\\\\S.scp'))"), "-1") << "no menu";
}

// --- The card database ---------------------------------------------------------------------------

TEST_F(ScriptApiUiTest, CardDatabaseFillingPassesTheFieldsInOrder) {
    // The database stays installed through the whole test: DestroyDatabase empties it with Clear,
    // and the pointer is used again afterwards.
    CFakeCardDatabase* database = InstallDatabase();
    RunCases({
        {"create", "print(CreateDatabase('Data\\\\Cards.scp'))", "0"},
        {"create without a file", "print(CreateDatabase())", "-1"},
        {"chapter", "print(AddChapter(7, 40))", "0"},
        {"sub-chapter", "print(AddSubChapter(7, 70, 41.9))", "0"},
        {"card", "print(AddCard(7, 70, 11, 40, 41, 'Cine03.jpg', 42, 43))", "0"},
        {"card without a file", "print(AddCard(7, 70, 12, 40, 41, nil, 42, 43))", "-1"},
        {"destroy", "print(DestroyDatabase())", "0"},
    });
    // The script gives chapter, sub-chapter and card in that order, but the database takes the
    // card's id first: AddCard(7, 70, 11, ...) arrives as `AddCard 11 7 70 ...`. The title id 41.9
    // arrives as 41. The two calls without a file leave no entry.
    EXPECT_EQ(database->calls, (std::vector<std::string>{
                                   "Create Data\\Cards.scp",
                                   "AddChapter 7 40",
                                   "AddSubChapter 7 70 41",
                                   "AddCard 11 7 70 40 41 Cine03.jpg 42 43",
                                   "Clear",
                               }));
    database->result = false;
    EXPECT_EQ(Line("print(AddSubChapter(8, 80, 41), SetCard(11))"), "-1\t-1");
}

TEST_F(ScriptApiUiTest, CardDatabaseBrowsingGivesIdsListsAndTexts) {
    CFakeCardDatabase* database = InstallDatabase();
    // The second chapter has the id -1, the same number SetCurChapter gives for a failure. A
    // script can tell them apart only by the second result, which is a list for a real chapter and
    // nil otherwise.
    database->chapterIds = {7, -1};
    database->subChapterList = "@70[Text A]\n";
    database->cardList = "@11[Title]\n@12[Title]\n";
    database->curSubChapter = 70;
    database->nextCard = 12;
    database->prevCard = 11;
    // GetCard does not return the fields in the order of this record: after the status come text
    // A, the title, the file, text B and text C, with the ids already turned into texts.
    GameCardRecord card;
    card.chapterId = 7;
    card.subChapterId = 70;
    card.titleId = 40;
    card.textIdA = 41;
    card.textIdB = 42;
    card.textIdC = 43;
    card.file = "Cine03.jpg";
    database->cards[11] = card;
    RunCases({
        {"a chapter", "a, b, c = SetCurChapter(0)  print(a, b, c)", "7\t@70[Text A]\n\t70"},
        {"a chapter whose id is -1", "a, b, c = SetCurChapter(1)  print(a, b, c)", "-1\t@70[Text A]\n\t70"},
        {"past the last", "a, b, c = SetCurChapter(2)  print(a, b, c)", "-1\tnil\tnil"},
        {"a negative index", "a, b = SetCurChapter(-1)  print(a, b)", "-1\tnil"},
        {"a sub-chapter", "a, b, c = SetCurSubChapter(9, 70)  print(a, b, c)",
         "0\t@11[Title]\n@12[Title]\n\tnil"},
        {"a card", "a, b, c, d, e, f = GetCard(11)  print(a, b, c, d, e, f)",
         "0\tText A\tTitle\tCine03.jpg\tText B\tText C"},
        {"no such card", "a, b = GetCard(99)  print(a, b)", "-1\tnil"},
        {"next", "print(GetNextCard())", "12"},
        {"previous", "print(GetPrevCard())", "11"},
        {"select", "print(SetCard(11))", "0"},
    });
    // Index -1 reaches the database as the unsigned 4294967295 and so falls past the last chapter.
    // SetCurSubChapter makes two calls, first the selection and then the list of cards. GetCard
    // and the two steps leave no entry.
    EXPECT_EQ(database->calls,
              (std::vector<std::string>{"SetCurChapter 0", "SetCurChapter 1", "SetCurChapter 2",
                                        "SetCurChapter 4294967295", "SetCurSubChapter 9 70",
                                        "GetCardList 9 70", "SetCard 11"}));
    database->result = false;
    // When the selection is refused the script gets -1 alone, with no list after it.
    EXPECT_EQ(Line("a, b = SetCurSubChapter(7, 71)  print(a, b)"), "-1\tnil");
}

// In an argument list Lua cuts each call but the last to one value. GetCard stands last in its
// row, so the four values printed also show that it gives nothing beyond its -1.
TEST_F(ScriptApiUiTest, CardDatabaseFunctionsWithoutADatabaseGiveMinusOne) {
    ASSERT_EQ(Game().GetCardDatabase(), nullptr);
    RunCases({
        {"create", "print(CreateDatabase('Data\\\\Cards.scp'), DestroyDatabase())", "-1\t-1"},
        {"fill", "print(AddChapter(1, 1), AddSubChapter(1, 1, 1), AddCard(1, 1, 1, 1, 1, 'a.jpg', 1, 1))",
         "-1\t-1\t-1"},
        {"browse", "print(SetCurChapter(0), SetCurSubChapter(1, 1), SetCard(1), GetCard(1))",
         "-1\t-1\t-1\t-1"},
        {"step", "print(GetNextCard(), GetPrevCard())", "-1\t-1"},
    });
}

// --- The interface bar ---------------------------------------------------------------------------

TEST_F(ScriptApiUiTest, BarFunctionsWithoutABarGiveMinusOne) {
    // With a sound manager in place, the -1 of the dialogue rows can only come from the absent
    // bar.
    CSoundManager sounds;
    m_page.SetSounds(&sounds);
    RunCases({
        {"inventory",
         "print(AddItemInterface('Key', 5, 'Key.spr', 0, 2, 'Key.jpg'), SupItemInterface('Key'))", "-1\t-1"},
        {"state", "print(SetStateItemInterface('Key', 2), ResetItemInterface())", "-1\t-1"},
        {"shift", "print(ShiftLeftItemInterface(), ShiftRightItemInterface())", "-1\t-1"},
        {"parent", "print(SetParentScriptInterface(OWNER.this))", "-1"},
        {"open", "print(SetStateInterface(1), LockInterface(1, 1))", "-1\t-1"},
        {"purse", "print(SetBourseStateInterface(1), SetBourseInterface(1), GetBourseInterface())",
         "-1\t-1\t-1"},
        {"dialogue", "print(PlayDialog(OWNER.this, 3, 'Up', 255, 255, 255), StopDialog(OWNER.this))",
         "-1\t-1"},
        {"question", "print(PlayQuestionDialog(OWNER.this, 1, 2, 3, 4, 5))", "-1"},
    });
}

// Two rules for flags meet here. SetStateInterface and the purse functions take any value but 0 as
// true, so 2, -1 and 3 arrive as 1; LockInterface wants exactly 1, so 2 and 0.5 arrive as 0.
TEST_F(ScriptApiUiTest, InventoryAndPurseReachTheBar) {
    CFakeInterfaceBar* bar = InstallBar();
    RunCases({
        {"an item", "print(AddItemInterface('Key', 5, 'Data\\\\Key.spr', 1, 2.7, 'Data\\\\Key.jpg'))", "0"},
        {"no preview", "print(AddItemInterface('Coin', 6, 'Data\\\\Coin.spr', 0, 3))", "0"},
        {"no sprite", "print(AddItemInterface('Rope', 7, nil, 0, 3, 'r.jpg'))", "-1"},
        {"no name", "print(AddItemInterface(nil, 7, 'Data\\\\Rope.spr', 0, 3, 'r.jpg'))", "-1"},
        {"held", "print(SetStateItemInterface('Key', 2))", "0"},
        {"removed", "print(SupItemInterface('Coin'))", "0"},
        {"state without name", "print(SetStateItemInterface(nil, 2))", "-1"},
        {"reset and shifts",
         "print(ResetItemInterface(), ShiftLeftItemInterface(), ShiftRightItemInterface())", "0\t0\t0"},
        {"open is any value but 0", "print(SetStateInterface(2), SetStateInterface(0))", "0\t0"},
        {"lock flags are exactly 1", "print(LockInterface(2, 1), LockInterface(1, 0.5))", "0\t0"},
        {"purse state", "print(SetBourseStateInterface(-1))", "0"},
        {"purse on", "print(SetBourseInterface(3), GetBourseInterface())", "0\t1"},
        {"purse off", "print(SetBourseInterface(0), GetBourseInterface())", "0\t0"},
    });
    // The count 2.7 arrives as 2. An item without a preview is still added, with an empty text,
    // hence the space at the end of the Coin entry; one without a name or sprite is not. Reading
    // the purse leaves no entry.
    EXPECT_EQ(bar->calls, (std::vector<std::string>{
                              "AddItem Key 5 Data\\Key.spr 1 2 Data\\Key.jpg",
                              "AddItem Coin 6 Data\\Coin.spr 0 3 ",
                              "SetStateItem Key 2",
                              "SupItem Coin",
                              "ResetItem",
                              "ShiftLeftItem",
                              "ShiftRightItem",
                              "SetState 1",
                              "SetState 0",
                              "Lock 0 1",
                              "Lock 1 0",
                              "SetBourseState 1",
                              "SetBourse 1",
                              "SetBourse 0",
                          }));
    bar->result = false;
    EXPECT_EQ(Line("print(AddItemInterface('Key', 5, 'Data\\\\Key.spr', 0, 2, ''), SupItemInterface('No'))"),
              "-1\t-1");
}

TEST_F(ScriptApiUiTest, SetParentScriptInterfaceNeedsAnOwnerWithAScript) {
    CFakeInterfaceBar* bar = InstallBar();
    RunCases({
        {"no this", "print(SetParentScriptInterface())", "-1"},
        {"a script without an owner", "print(SetParentScriptInterface(LONE.this))", "-1"},
        {"an owner without a script id", "print(SetParentScriptInterface(SCRIPTLESS.this))", "-1"},
        {"the owner's script", "print(SetParentScriptInterface(OWNER.this))", "0"},
    });
    // The bar gets the id of the owner's script, not the script or the page. The three refusals
    // above happen before the bar is asked.
    EXPECT_EQ(bar->calls, (std::vector<std::string>{"SetParentScript 1"}));
}

TEST_F(ScriptApiUiTest, DialogueNeedsTheOwnersSoundManagerAndTakesPlaceAndColours) {
    CFakeInterfaceBar* bar = InstallBar();
    RunCases({
        {"no sound manager", "print(PlayDialog(OWNER.this, 3, 'Up', 255, 255, 255))", "-1"},
        {"a question without one",
         "print(PlayQuestionDialog(OWNER.this, 10, 11, 12, 13, 14, 1, 2, 3, 4, 5, 6, 7, 8, 9))", "-1"},
    });
    // Both calls are turned away before the bar hears of them, though a bar exists: the sound
    // manager is looked up first on the owner of the script.
    EXPECT_TRUE(bar->calls.empty());

    CSoundManager sounds;
    m_page.SetSounds(&sounds);
    // A dialogue needs an owner, because the sound manager comes from it. Stopping needs only a
    // valid `this`, so LONE can stop a dialogue it could not start.
    RunCases({
        {"up", "print(PlayDialog(OWNER.this, 3, 'Up', 255, 128, 0))", "0"},
        {"down", "print(PlayDialog(OWNER.this, 4, 'Down', 1, 2, 3))", "0"},
        {"the case counts", "print(PlayDialog(OWNER.this, 5, 'up', 0, 0, 0))", "0"},
        {"no place", "print(PlayDialog(OWNER.this, 6))", "0"},
        {"a number is no place", "print(PlayDialog(OWNER.this, 7, 1, 0, 0, 0))", "0"},
        {"colours keep their low byte", "print(PlayDialog(OWNER.this, 8, 'Up', 256, 300, -1))", "0"},
        {"no this", "print(PlayDialog(nil, 3, 'Up', 0, 0, 0))", "-1"},
        {"a script without owner", "print(PlayDialog(LONE.this, 3, 'Up', 0, 0, 0))", "-1"},
        {"a question",
         "print(PlayQuestionDialog(OWNER.this, 10, 11, 12, 13, 14, 255, 0, 0, 0, 256, 0, 0, 0, 300))", "0"},
        {"stop", "print(StopDialog(OWNER.this))", "0"},
        {"stop from a script without owner", "print(StopDialog(LONE.this))", "0"},
        {"stop without this", "print(StopDialog())", "-1"},
    });
    // The second number is the place: 0 for 'Up' and 1 for 'Down', while anything else passes the
    // line's own number, as in `5 5`. A colour is FF followed by red, green and blue, so 255, 128,
    // 0 gives FFFF8000. Each part keeps its low byte: 256, 300, -1 become 00, 2C, FF. A question
    // takes three such colours after its five ids.
    EXPECT_EQ(bar->calls, (std::vector<std::string>{
                              "PlayDialog 3 0 FFFF8000",
                              "PlayDialog 4 1 FF010203",
                              "PlayDialog 5 5 FF000000",
                              "PlayDialog 6 6 FF000000",
                              "PlayDialog 7 7 FF000000",
                              "PlayDialog 8 0 FF002CFF",
                              "PlayQuestionDialog 10 11 12 13 14 FFFF0000 FF000000 FF00002C",
                              "StopDialog",
                              "StopDialog",
                          }));
    EXPECT_EQ(bar->dialogSounds, &sounds);
    bar->result = false;
    EXPECT_EQ(Line("print(PlayDialog(OWNER.this, 99, 'Up', 0, 0, 0))"), "-1") << "no such line";
}

} // namespace
