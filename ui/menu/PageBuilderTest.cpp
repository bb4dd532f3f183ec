/*
 * Builds the ten menu pages in a headless game and compares the result with expectations written
 * out by hand. The fixture writes generated data to a temporary game folder, opens pages through
 * their builders and keeps them until the test ends. Most tests run at both screen sizes and turn
 * 640x480 grid values into pixels with X() and Y(). They check item order, places, fonts, colours,
 * events, hit areas and reloading. A second fixture leaves the sprites and pictures out, and one
 * plain test compares the option page's table with its generated background.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/core/Game.h"
#include "scene/base/ReleaseList.h"
#include "tools/files/InstallListWriter.h"
#include "tools/uidata/UiData.h"
#include "ui/items/ButtonItem.h"
#include "ui/items/ImageItem.h"
#include "ui/items/LinkItem.h"
#include "ui/items/SliderItem.h"
#include "ui/items/SpriteItem.h"
#include "ui/items/TxtItem.h"
#include "ui/menu/Menu.h"
#include "ui/menu/MenuPage.h"
#include "ui/menu/PageBuilder.h"
#include "ui/testing/UiTestSupport.h"

namespace {

// One letter a kind: T text, B button, S slider, L link list, P picture, I image, G sprite.
char KindOf(CItem* item) {
    // The first cast that succeeds decides the letter, so a class derived from another one in this
    // list would have to be tested before its base.
    if (dynamic_cast<CButtonItem*>(item))
        return 'B';
    if (dynamic_cast<CTxtItem*>(item))
        return 'T';
    if (dynamic_cast<CSliderItem*>(item))
        return 'S';
    if (dynamic_cast<CLinkItem*>(item))
        return 'L';
    if (dynamic_cast<CPictureItem*>(item))
        return 'P';
    if (dynamic_cast<CImageItem*>(item))
        return 'I';
    if (dynamic_cast<CSpriteItem*>(item))
        return 'G';
    // No expected list contains this letter, so an item of an unknown class fails the comparison
    // in the order test.
    return '?';
}

// Pairs a page's key with its builder and the items it must produce.
struct PageCase {
    const char* key;
    MenuPageBuilder builder;
    // "Name:K" in creation order.
    std::vector<std::string> items;
};

// The names are written out here and not read from the tables, so a renamed, moved or dropped row
// shows up as a difference. A deliberate change to a table needs the same change here.
const std::vector<PageCase>& Pages() {
    static const std::vector<PageCase> pages = {
        {"MainPage",
         BuildMainPage,
         {"Title1:T", "Title2:T", "New:B", "Continue:B", "Save:B", "Visite:B", "Doc:B", "Options:B",
          "Credit:B", "Exit:B"}},
        {"OptionPage",
         BuildOptionPage,
         {"Save:B", "SaveTxt:T", "SubTitle:B", "SubTitleTxt:T", "Speed:B", "SpeedTxt:T", "Return:B",
          "Musique:S", "Dialog:S"}},
        {"BasePage",
         BuildBasePage,
         {"Return:B", "M1:B", "M2:B", "M3:B", "M4:B", "M5:B", "SubChapter:L", "Card:L", "SlidCard:S",
          "Index:B", "Tips 1:T"}},
        {"SavePage",
         BuildSavePage,
         {"Save:B", "Restaure:B", "ScrollSave:S", "Return:B", "Stamp:P", "Sauvegarde:L"}},
        {"CardPage",
         BuildCardPage,
         {"TitleTxt:T", "Copyright:T", "Legend:T", "Return:B", "Article:L", "SlidArticle:S", "CardP:B",
          "CardM:B", "Stamp:I"}},
        {"PuzzlePage",
         BuildPuzzlePage,
         {"Lansquenet:B", "Toupie:B", "Cheval:B", "Oranger:B", "Chambre:B", "Succession:B", "Papier:B",
          "Eau:B", "Decriptage:B", "Golf:B", "Return:B"}},
        {"MapPage",
         BuildMapPage,
         {"Ecurie:B", "Commun:B", "Collonade:B", "Bal:B", "Eglantine:B", "Escalier:B", "Marais:B",
          "Ministre:B", "Mail:B", "Guerre:B", "Gravure Bal:G", "Gravure Colonade:G", "Gravure Eglantine:G",
          "Gravure Marais:G", "Return:B", "Doc:B", "Tips 1:T", "Tips 2:T"}},
        {"FmvPage",
         BuildFmvPage,
         {"Image:I", "Return:B", "Cine03:B", "C2a:B", "C2s20:B", "C2S42a:B", "C2S42b:B", "Cine07:B",
          "Cine08a:B", "Cine08b:B", "Cine11:B", "Cine13:B", "Cine14:B", "CardP:B", "CardM:B"}},
        {"ChroniquePage", BuildChroniquePage, {"Image:I", "Return:B", "Slid:S", "Chronique:L"}},
        {"ImagePage", BuildImagePage, {"Image:I", "Return:B"}},
    };
    return pages;
}

// Takes a snapshot of the pointers in the page's own order. Take it again after the page's items
// are cleared and loaded.
std::vector<CItem*> ItemsOf(const CMenuPage& page) {
    std::vector<CItem*> items;
    for (std::size_t i = 0; i < page.GetItems().GetCount(); ++i)
        items.push_back(page.GetItems().At(i));
    return items;
}

// Compares the text of the keys and returns a pointer into kMenuPages itself, or null when no row
// has the key.
const MenuPageRow* PageRow(const std::string& key) {
    for (const MenuPageRow& row : kMenuPages)
        if (key == row.key)
            return &row;
    return nullptr;
}

// The headless game at 800x600 (true) or 640x480, the generated data of that size installed, and a
// menu whose pages are made one at a time.
class PageBuilderTest : public CUiTest, public ::testing::WithParamInterface<bool> {
protected:
    PageBuilderTest() : CUiTest(GetParam()) {}

    // The base set-up runs first because everything below works on its game. The install list must
    // be complete before it is built and loaded, and the strings must be loaded before a page is
    // opened.
    void SetUp() override {
        CUiTest::SetUp();
        // Written once, with one install list: the game's own Add writes every file again each time.
        std::map<std::uint32_t, std::string> strings = UiDataStrings();
        // Replaces the generated string 1, or adds it if there is none, before the table is turned
        // into a file.
        strings[1] = "?";
        CInstallListWriter list;
        // Each file goes into the install list and onto the disk under the same name, so the two
        // cannot drift apart.
        auto add = [&](const std::string& name, const std::string& bytes) {
            list.AddFile(name, CInstallListWriter::kLoose);
            game.data.Write(name, bytes);
        };
        add("Q4.bin", UiStringFile(strings));
        // Scripts (.scp) are installed in any case, because every page is created with one. The
        // other files depend on withData. The data is generated for the current screen size, so
        // the Large and Small runs use different files.
        for (const UiDataFile& file : BuildUiData({game->screenWidth, game->screenHeight}))
            if (withData || file.path.ends_with(".scp"))
                add(UiDataFileName(file.path), file.bytes);
        CFileManager& files = game->fileManager;
        files.LoadInstallList(game.data.Write("Install.ins", list.Build()).c_str());
        // The callback gets the bare pointer to the game, which the wrapper's operator-> returns.
        files.SetCdRequestCallback(&CGame::OnDiscChangeCallback, game.operator->());
        files.SetRootPath(game.data.Path().c_str());
        files.SetCdPath(game.disc.Path().c_str());
        // The main page's titles and button labels are read from this table at build time, so a
        // failure here ends the set-up at once.
        ASSERT_TRUE(game->stringManager.Create(UiDataPath("Q4.bin").c_str()));
        // The save page's thumbnail is the save manager's.
        game->saveManager = std::make_unique<CSaveManager>();
        ASSERT_TRUE(game->saveManager->Create(CGame::kSaveSlots, CGame::kThumbnailScale));
    }

    // The pages go first, while the game still exists. The release list is emptied next, so that
    // anything the pages left there is gone before the base class takes the game down.
    void TearDown() override {
        pages.clear();
        CReleaseList::Empty();
        CUiTest::TearDown();
    }

    // Multiplies before dividing, since v / 640 alone would give 0 for most values. The remainder
    // is cut off: 291 * 800 / 640 is 363.75 and becomes 363.
    int X(int v) { return v * game->screenWidth / 640; }
    // The same for heights: 408 * 600 / 480 is exactly 510, and 62 gives 77.5, cut to 77.
    int Y(int v) { return v * game->screenHeight / 480; }

    // A page of the menu made and loaded with its builder; its script placed.
    CMenuPage& Open(const std::string& key, MenuPageBuilder builder) {
        const MenuPageRow* row = PageRow(key);
        EXPECT_NE(row, nullptr) << key;
        // Each page is a heap object of its own, so references returned earlier stay valid when
        // the vector grows. Opening the same key twice gives two separate pages.
        pages.push_back(std::make_unique<CMenuPage>());
        CMenuPage& page = *pages.back();
        EXPECT_TRUE(page.Create(key.c_str(), row->background, Window(), row->script, &menu, builder));
        // Drops whatever was queued while the page was created, so that events read later come
        // from the builder or from the test.
        TakeEvents();
        EXPECT_TRUE(builder(menu, page));
        return page;
    }

    template <class T>
    T* Item(CMenuPage& page, const char* name) {
        // A name that is not found and an item of another class both give null and a failure that
        // does not stop the test. Callers that want to stop there assert on the result.
        T* item = dynamic_cast<T*>(page.FindItem(name));
        EXPECT_NE(item, nullptr) << name;
        return item;
    }

    // Read in SetUp(), so a derived fixture has to set it in its constructor.
    bool withData = true;
    // Declared before the pages, so it outlives them even without TearDown(); the items keep a
    // pointer to it as their owner.
    CMenu menu;
    std::vector<std::unique_ptr<CMenuPage>> pages;
};

// The parameter becomes the suffix of the test name, so a failure shows at once which screen size
// it belongs to.
INSTANTIATE_TEST_SUITE_P(Layouts, PageBuilderTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Large" : "Small"; });

// Compares the whole list at once, so a swapped pair fails just as an extra or absent item does.
TEST_P(PageBuilderTest, BuildsEveryPagesItemsInOrder) {
    for (const PageCase& c : Pages()) {
        SCOPED_TRACE(c.key);
        CMenuPage& page = Open(c.key, c.builder);
        std::vector<std::string> built;
        for (CItem* item : ItemsOf(page))
            built.push_back(item->GetName() + ":" + KindOf(item));
        EXPECT_EQ(built, c.items);
        // Items with events report to the page's script with the menu as owner; the others never.
        for (CItem* item : ItemsOf(page)) {
            SCOPED_TRACE(item->GetName());
            // These are the kinds whose rows switch events off: texts, the save thumbnail and the
            // engravings. They must carry script -1, while the others carry the script of their
            // page.
            const bool quiet = KindOf(item) == 'T' || KindOf(item) == 'P' || KindOf(item) == 'G';
            EXPECT_EQ(item->GetNotify(), !quiet);
            EXPECT_EQ(item->GetScriptId(), quiet ? -1 : page.GetScript());
            if (!quiet) {
                EXPECT_EQ(item->GetOwner(), &menu);
            }
        }
    }
}

// The boxes are in grid units and are a sample from nine of the ten pages. "Golf" covers the
// computed row of the puzzle page: 110 + 20 * 9 = 290.
TEST_P(PageBuilderTest, ScalesTheGridToTheScreen) {
    struct Box {
        const char* key;
        const char* item;
        int x, y, width, height;
    };
    const Box boxes[] = {
        {"MainPage", "Exit", 291, 408, 62, 62},
        {"MainPage", "Title1", 220, 92, 200, 30},
        {"OptionPage", "Musique", 8, 60, 80, 295},
        {"OptionPage", "Return", 291, 408, 62, 62},
        {"SavePage", "Restaure", 183, 230, 40, 80},
        {"SavePage", "Sauvegarde", 280, 75, 238, 298},
        {"PuzzlePage", "Lansquenet", 180, 110, 290, 20},
        {"PuzzlePage", "Golf", 180, 290, 290, 20},
        {"BasePage", "M5", 490, 70, 60, 60},
        {"BasePage", "Tips 1", 2, 14, 640, 25},
        {"CardPage", "CardP", 346, 392, 70, 40},
        {"MapPage", "Mail", 66, 64, 290, 150},
        {"MapPage", "Return", 10, 405, 62, 62},
        {"FmvPage", "C2S42a", 369, 258, 135, 140},
        {"ChroniquePage", "Chronique", 75, 78, 450, 293},
    };
    for (const Box& box : boxes) {
        SCOPED_TRACE(std::string(box.key) + " " + box.item);
        // Finds the builder by key, so each key in the table above must also be one of Pages().
        const PageCase* c = nullptr;
        for (const PageCase& p : Pages())
            if (std::string(p.key) == box.key)
                c = &p;
        CMenuPage& page = Open(box.key, c->builder);
        CItem* item = page.FindItem(box.item);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetX(), X(box.x));
        EXPECT_EQ(item->GetY(), Y(box.y));
        // A link list's width is its surface's, which it chooses itself.
        if (!dynamic_cast<CLinkItem*>(item)) {
            EXPECT_EQ(item->GetWidth(), X(box.width));
        }
        EXPECT_EQ(item->GetHeight(), Y(box.height));
    }

    // "Exit" as drawn: 291 to 352 and 408 to 469 at 640x480; x 363, y 510, 77 square at 800x600.
    CMenuPage& main = Open("MainPage", BuildMainPage);
    CItem* exit = main.FindItem("Exit");
    ASSERT_NE(exit, nullptr);
    // Written as plain numbers, not through X() and Y(), so a mistake in those helpers cannot hide
    // one in the builder. Right and bottom are one past the last pixel: 363 + 77 = 440 and 510 +
    // 77 = 587.
    const ItemRect expected = GetParam() ? ItemRect{363, 510, 440, 587} : ItemRect{291, 408, 353, 470};
    EXPECT_EQ(exit->GetX(), expected.left);
    EXPECT_EQ(exit->GetY(), expected.top);
    EXPECT_EQ(exit->GetX() + exit->GetWidth() - 1, expected.right - 1);
    EXPECT_EQ(exit->GetY() + exit->GetHeight() - 1, expected.bottom - 1);
    // The first pixel of the box belongs to the button and the one to its left does not.
    EXPECT_TRUE(exit->HitTest(expected.left, expected.top));
    EXPECT_FALSE(exit->HitTest(expected.left - 1, expected.top));

    // The card page's picture keeps y 71 in screen pixels.
    CMenuPage& card = Open("CardPage", BuildCardPage);
    // At 800x600 the other values do scale: x 68 becomes 85, width 187 becomes 233 and height 140
    // becomes 175.
    CImageItem* stamp = Item<CImageItem>(card, "Stamp");
    ASSERT_NE(stamp, nullptr);
    // The generated picture fills the box exactly, so the item lies where the box does.
    EXPECT_EQ(stamp->GetY(), 71);
    EXPECT_EQ(stamp->GetX(), X(68));
    EXPECT_EQ(stamp->GetWidth(), X(187));
    EXPECT_EQ(stamp->GetHeight(), Y(140));
}

TEST_P(PageBuilderTest, TheDocumentaryPagesLieInsideTheScreen) {
    const int w = game->screenWidth, h = game->screenHeight;
    for (const PageCase& c : Pages()) {
        // The four pages named here are left out; the remaining six are checked.
        if (std::string(c.key) == "MainPage" || std::string(c.key) == "OptionPage" ||
            std::string(c.key) == "SavePage" || std::string(c.key) == "PuzzlePage")
            continue;
        SCOPED_TRACE(c.key);
        CMenuPage& page = Open(c.key, c.builder);
        for (CItem* item : ItemsOf(page)) {
            // A text is drawn centred in its box: the shadowed captions' boxes stand 2 units right of
            // the screen's width on purpose.
            if (KindOf(item) == 'T')
                continue;
            SCOPED_TRACE(item->GetName());
            EXPECT_GE(item->GetX(), 0);
            EXPECT_GE(item->GetY(), 0);
            // The sum is one past the last pixel, so it may equal the screen's width. Cutting off
            // remainders cannot push a box over the edge: "Index" at 800x600 ends at 697 + 77 =
            // 774.
            EXPECT_LE(item->GetX() + item->GetWidth(), w);
            EXPECT_LE(item->GetY() + item->GetHeight(), h);
        }
    }
}

// Covers what the tables leave to the builder: the row taken from the previous button, the font of
// the screen size, and the default colours.
TEST_P(PageBuilderTest, ValueTextsFollowTheirButtonsAndFontsTheLayout) {
    CMenuPage& options = Open("OptionPage", BuildOptionPage);
    const std::pair<const char*, const char*> rows[] = {
        {"Save", "SaveTxt"}, {"SubTitle", "SubTitleTxt"}, {"Speed", "SpeedTxt"}};
    for (const auto& [button, text] : rows) {
        SCOPED_TRACE(text);
        CButtonItem* b = Item<CButtonItem>(options, button);
        CTxtItem* t = Item<CTxtItem>(options, text);
        // Both pointers are used below, so the test stops here if either is null.
        ASSERT_TRUE(b && t);
        // The table gives the text neither of these two values; they can only match if the builder
        // copied them from the button.
        EXPECT_EQ(t->GetY(), b->GetY());
        EXPECT_EQ(t->GetHeight(), b->GetHeight());
        EXPECT_EQ(t->GetX(), X(315));
        EXPECT_EQ(t->GetWidth(), X(130));
        EXPECT_EQ(t->GetColour(), 0xffc0c0c0u);
    }
    EXPECT_EQ(Item<CTxtItem>(options, "SaveTxt")->GetText(), "automatique");

    CMenuPage& main = Open("MainPage", BuildMainPage);
    // The large screen uses fonts numbered four higher for the same row: font 2 becomes 6 and font
    // 1 becomes 5.
    const int shift = GetParam() ? 4 : 0;
    EXPECT_EQ(Item<CTxtItem>(main, "Title1")->GetFont(), 2 + shift);
    EXPECT_EQ(Item<CTxtItem>(main, "Title1")->GetText(), "Belvarenne");
    EXPECT_EQ(Item<CTxtItem>(main, "Title2")->GetFont(), 1 + shift);
    CButtonItem* newGame = Item<CButtonItem>(main, "New");
    ASSERT_NE(newGame->GetLabel(), nullptr);
    EXPECT_EQ(newGame->GetLabel()->GetFont(), 1 + shift);
    EXPECT_EQ(newGame->GetLabel()->GetText(), "Nouvelle partie");
    // Menu gold on the sun buttons and "Exit", default colours elsewhere.
    EXPECT_EQ(newGame->GetColors()[1], 0xffffc24du);
    EXPECT_EQ(Item<CButtonItem>(main, "Exit")->GetColors()[1], 0xffffc24du);
    CMenuPage& puzzles = Open("PuzzlePage", BuildPuzzlePage);
    CButtonItem* golf = Item<CButtonItem>(puzzles, "Golf");
    EXPECT_EQ(golf->GetColors()[1], CButtonItem::kHoverColour);
    ASSERT_NE(golf->GetLabel(), nullptr);
    EXPECT_EQ(golf->GetLabel()->GetText(), "Golf");
    // The puzzle rows name no file, so the button consists of its label alone.
    EXPECT_EQ(golf->GetSprite(), nullptr);
}

// The pages with an empty list matter as much as the others: three of them have sliders that must
// stay silent while the page is built.
TEST_P(PageBuilderTest, SendsTheBuildTimeScrollWhereWired) {
    struct Case {
        const char* key;
        MenuPageBuilder builder;
        std::vector<std::string> scrolls; // item names
    };
    const Case cases[] = {
        {"OptionPage", BuildOptionPage, {"Musique", "Dialog"}},
        {"ChroniquePage", BuildChroniquePage, {"Slid"}},
        {"SavePage", BuildSavePage, {}},
        {"BasePage", BuildBasePage, {}},
        {"CardPage", BuildCardPage, {}},
        {"MainPage", BuildMainPage, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const MenuPageRow* row = PageRow(c.key);
        CMenuPage page;
        ASSERT_TRUE(page.Create(c.key, row->background, Window(), row->script, &menu, c.builder));
        // Empties the queue after Create(), so that the comparison below sees the builder's events
        // only.
        TakeEvents();
        ASSERT_TRUE(c.builder(menu, page));
        std::vector<std::string> expected;
        // An event reads as script number, item name, then "Scroll 0 0". For the option page that
        // makes two lines, "Musique" before "Dialog", in the order of the table.
        for (const std::string& name : c.scrolls)
            expected.push_back(std::to_string(page.GetScript()) + " " + name + " Scroll 0 0");
        // An exact comparison: an extra event, a lost one or another order fails.
        EXPECT_EQ(TakeEvents(), expected);
        // Every slider starts at 0.
        for (CItem* item : ItemsOf(page))
            if (auto* slider = dynamic_cast<CSliderItem*>(item)) {
                // Holds for silent sliders too, so the level does not depend on whether the event
                // was sent.
                EXPECT_EQ(slider->GetLevel(), 0.0f);
            }
    }
}

TEST_P(PageBuilderTest, PlacesAndThumbnailsHitOnlyOnDrawnPixels) {
    CMenuPage& map = Open("MapPage", BuildMapPage);
    CMenuPage& fmv = Open("FmvPage", BuildFmvPage);
    // Items of both pages go into one list, as the same three points are tried on each.
    std::vector<CItem*> items;
    for (const char* name : {"Ecurie", "Commun", "Collonade", "Bal", "Eglantine", "Escalier", "Marais",
                             "Ministre", "Mail", "Guerre"})
        items.push_back(map.FindItem(name));
    for (const char* name : {"Cine03", "C2a", "C2s20", "C2S42a", "Cine14"})
        items.push_back(fmv.FindItem(name));
    for (CItem* item : items) {
        ASSERT_NE(item, nullptr);
        SCOPED_TRACE(item->GetName());
        const int x = item->GetX(), y = item->GetY(), w = item->GetWidth(), h = item->GetHeight();
        // The sprites fill their boxes with an ellipse: the middle is drawn, the corners are not.
        EXPECT_TRUE(item->HitTest(x + w / 2, y + h / 2));
        EXPECT_FALSE(item->HitTest(x, y));
        // The last pixel inside the box, hence the - 1; a point at x + w would lie outside and
        // prove nothing about the drawing.
        EXPECT_FALSE(item->HitTest(x + w - 1, y + h - 1));
    }
    // Without the pixel test a box button is hit in its corner.
    CItem* doc = map.FindItem("Doc");
    // "Doc" stands on the same page but is built without the pixel test, which shows that the
    // setting belongs to the row and not to the page.
    EXPECT_TRUE(doc->HitTest(doc->GetX(), doc->GetY()));
}

// The card page's and the cinematics page's way out stands between their two arrows, their boxes
// overlapping: the sprites drawn in them cover none of the others, and a point of one is hit by it
// alone.
TEST_P(PageBuilderTest, TheWayOutAndTheArrowsCoverNoneOfEachOther) {
    const std::pair<const char*, MenuPageBuilder> shared[] = {{"CardPage", BuildCardPage},
                                                              {"FmvPage", BuildFmvPage}};
    for (const auto& [key, builder] : shared) {
        SCOPED_TRACE(key);
        CMenuPage& page = Open(key, builder);
        std::vector<CButtonItem*> buttons;
        // The boxes overlap by 7 units on the right (346 to 353) and by 3 on the left (291 to
        // 294), so only the sprites and their hit areas can be apart.
        for (const char* name : {"Return", "CardP", "CardM"}) {
            buttons.push_back(Item<CButtonItem>(page, name));
            ASSERT_NE(buttons.back(), nullptr);
            ASSERT_NE(buttons.back()->GetSprite(), nullptr) << name;
        }
        int drawnTwice = 0, hitTwice = 0, hitOnce = 0;
        // In grid units the scan runs over x 200 to 440 and y 380 to 480, which holds all three
        // boxes: they reach from 224 to 416 and from 392 to 470.
        for (int y = Y(380); y < Y(480); ++y)
            for (int x = X(200); x < X(440); ++x) {
                int drawn = 0, hit = 0;
                for (CButtonItem* button : buttons) {
                    const CSpriteItem& sprite = *button->GetSprite();
                    // Counts the sprite's full rectangle, not its drawn pixels, which is the
                    // stricter demand. Each comparison adds 0 or 1.
                    drawn += x >= sprite.GetX() && x < sprite.GetX() + sprite.GetWidth() &&
                             y >= sprite.GetY() && y < sprite.GetY() + sprite.GetHeight();
                    hit += button->HitTest(x, y);
                }
                drawnTwice += drawn > 1;
                hitTwice += hit > 1;
                hitOnce += hit == 1;
            }
        EXPECT_EQ(drawnTwice, 0);
        EXPECT_EQ(hitTwice, 0);
        // Without this, buttons that are never hit at all would also pass the two checks above.
        EXPECT_GT(hitOnce, 0);
    }
}

TEST_P(PageBuilderTest, TextsAndListsAreEmptyAtEachOpening) {
    CMenuPage& card = Open("CardPage", BuildCardPage);
    // The state right after opening is recorded and compared later, so the test does not depend on
    // what an empty list or text looks like inside.
    const auto freshLines = Item<CLinkItem>(card, "Article")->GetLines().size();
    const std::string freshText = Item<CTxtItem>(card, "TitleTxt")->GetText();
    for (const char* name : {"TitleTxt", "Legend", "Copyright"})
        EXPECT_TRUE(Item<CTxtItem>(card, name)->SetText("Un texte"));
    EXPECT_TRUE(Item<CLinkItem>(card, "Article")->SetText("@1[Un]\n@2[Deux]\n"));
    // Clearing and loading again is a second opening of the same page. The items are looked up
    // anew afterwards, because the earlier pointers belong to the cleared set.
    card.ClearItems();
    ASSERT_TRUE(card.Load());
    for (const char* name : {"TitleTxt", "Legend", "Copyright"})
        EXPECT_EQ(Item<CTxtItem>(card, name)->GetText(), freshText);
    EXPECT_EQ(Item<CLinkItem>(card, "Article")->GetLines().size(), freshLines);

    CMenuPage& save = Open("SavePage", BuildSavePage);
    // The save list is checked as well because its row is written out by hand and keeps its
    // selection; its lines must still not survive a new opening.
    const auto freshSlots = Item<CLinkItem>(save, "Sauvegarde")->GetLines().size();
    EXPECT_TRUE(Item<CLinkItem>(save, "Sauvegarde")->SetText("@1[Partie\n1999]\n"));
    save.ClearItems();
    ASSERT_TRUE(save.Load());
    EXPECT_EQ(Item<CLinkItem>(save, "Sauvegarde")->GetLines().size(), freshSlots);
}

// The same pages without their sprite and picture files: every item is still there, nothing is drawn
// over the background, and the pages keep running.
class PageBuilderMissingFilesTest : public PageBuilderTest {
protected:
    // Runs before SetUp(), which then installs the scripts and strings but no sprites or pictures.
    PageBuilderMissingFilesTest() { withData = false; }
};

// A derived fixture needs its own instantiation. It runs only the tests declared with its name, so
// the tests of the base fixture are not repeated without the files.
INSTANTIATE_TEST_SUITE_P(Layouts, PageBuilderMissingFilesTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Large" : "Small"; });

// The option page's picture names each volume slider and draws its track where the builder puts the
// slider, and the thumb it draws the track for is the page's own.
TEST(OptionPagePicture, FollowsTheBuildersSliders) {
    // Needs no game or screen: it reads the table directly, and the pointers stay valid because
    // the rows are static.
    std::vector<const PageItemRow*> sliders;
    for (const PageItemRow& row : OptionPageRows())
        if (row.kind == PageItemKind::Slider)
            sliders.push_back(&row);
    const std::vector<UiDataSliderTrack>& drawn = UiDataOptionSliders();
    // Stops on a difference in number, since the loop and the lines after it index both lists.
    ASSERT_EQ(sliders.size(), drawn.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        SCOPED_TRACE(sliders[i]->name);
        // Compared as whole vectors, so a failure prints all four values of both boxes.
        EXPECT_EQ(std::vector<int>({sliders[i]->x, sliders[i]->y, sliders[i]->width, sliders[i]->height}),
                  std::vector<int>({drawn[i].x, drawn[i].y, drawn[i].width, drawn[i].height}));
        EXPECT_STREQ(sliders[i]->file, "soleil.spr");
    }
    // Ties each position to its label, so that swapping the two sliders in one place only is
    // noticed even though their sizes are equal.
    EXPECT_STREQ(sliders[0]->name, "Musique");
    EXPECT_STREQ(drawn[0].label, "Music");
    EXPECT_STREQ(sliders[1]->name, "Dialog");
    EXPECT_STREQ(drawn[1].label, "Voices");
}

TEST_P(PageBuilderMissingFilesTest, KeepsItemsThatDrawNothing) {
    for (const PageCase& c : Pages()) {
        SCOPED_TRACE(c.key);
        CMenuPage& page = Open(c.key, c.builder);
        // Items are created even when their files cannot be loaded, so scripts that look them up
        // by name still find them.
        EXPECT_EQ(page.GetItems().GetCount(), c.items.size());
        // A known value in every pixel makes any drawing at the two sample points visible. The
        // second, 300, 430, lies in the usual box of the return button.
        FillScreen(0x1234);
        for (int frame = 0; frame < 3; ++frame) {
            // Three updates 40 apart with the pointer at the middle: the first with neither flag
            // set, the second with one, the third with the other.
            SetInput(X(320), Y(240), frame == 1, frame == 2);
            page.Update(frame * 40);
        }
        for (CItem* item : ItemsOf(page))
            if (KindOf(item) != 'T' && KindOf(item) != 'L' && KindOf(item) != 'P')
                item->Draw(&Screen(), false);
        // Nothing but texts could have been drawn: the pictures and sprites are missing.
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{{X(320), Y(240)}, {X(300), Y(430)}})
            EXPECT_EQ(Pixel(x, y), 0x1234);
    }
}

} // namespace
