/*
 * Turns a table of rows into the live items of a menu page. BuildPageItems reads screen size and
 * edition from the game, then takes the rows in order: MakeItem scales a row and creates the
 * matching item, Report ties it to the page's script and the menu, and the page takes ownership.
 * Order matters, since a row may borrow its line from the item before it and a slider's first
 * event depends on when it is wired. The page builders below pair a table with a folder, and
 * RegisterMenuPageBuilders makes them known to the menu by page name.
 */
#include "ui/menu/PageBuilder.h"

#include <cstdint>
#include <memory>
#include <string>

#include "game/core/Game.h"
#include "ui/items/ButtonItem.h"
#include "ui/items/ImageItem.h"
#include "ui/items/LinkItem.h"
#include "ui/items/SliderItem.h"
#include "ui/items/SpriteItem.h"
#include "ui/items/TxtItem.h"
#include "ui/menu/Menu.h"
#include "ui/menu/MenuPage.h"

namespace {

// Text items of the menu are centred both ways in their boxes.
constexpr int kCentred = 2;
// Fonts of the 640x480 layout become these many indexes further in the 800x600 layout.
constexpr int kLargeFontShift = 4;
// In the order SetColors takes them: normal, under the mouse, disabled.
constexpr std::uint32_t kMenuGold[3] = {0xffffffff, 0xffffc24d, 0xffc0c0c0};

// The 640x480 grid on the game's screen.
struct Grid {
    int width = 640;
    int height = 480;
    int fontShift = 0;

    // The product is taken in 64 bits so that it cannot overflow, and the division drops the
    // fraction: on a screen 800 wide, 101 gives 126 (126.25).
    int X(int v) const { return static_cast<int>(static_cast<std::int64_t>(v) * width / 640); }
    int Y(int v) const { return static_cast<int>(static_cast<std::int64_t>(v) * height / 480); }
    // A negative font becomes 0 and is not shifted; font 1 becomes 5 in the large layout.
    int Font(int font) const { return font < 0 ? 0 : font + fontShift; }
};

std::string FilePath(const char* file, const char* folder) {
    if (!file)
        return {};
    const std::string name(file);
    // The prefix counts only at the very start and in this exact case. Otherwise folder and name
    // are joined without a separator, so a folder has to end in a backslash.
    if (name.rfind("Data\\", 0) == 0)
        return name;
    return std::string(folder ? folder : "") + name;
}

// The row's text: its string id's when it has one; null stays null (a button without label).
std::string RowText(const PageItemRow& row, CGame& game, bool& present) {
    present = true;
    // A string id wins over the row's own text. An id without a string yields an empty text that
    // still counts as present, so a button gets an empty label instead of none.
    if (row.stringId != 0) {
        const char* text = game.stringManager.GetString(static_cast<std::uint32_t>(row.stringId));
        return text ? text : "";
    }
    if (!row.text) {
        present = false;
        return {};
    }
    return row.text;
}

void Report(CItem& item, CMenu& menu, int scriptId) {
    item.SetScriptId(scriptId);
    item.SetNotify(true, &menu);
}

// Creates one item from its row; the creation's result is not looked at.
std::unique_ptr<CItem> MakeItem(const PageItemRow& row, const Grid& grid, CGame& game, const CItem* previous,
                                const char* folder) {
    CDirectDrawWindow* window = game.GetWindow();
    const std::string file = FilePath(row.file, folder);
    // This pointer and the label's point into local strings and are valid only until the function
    // returns. A row without a file passes null, not an empty name.
    const char* fileName = row.file ? file.c_str() : nullptr;
    bool hasText = false;
    const std::string text = RowText(row, game, hasText);
    const char* label = hasText ? text.c_str() : nullptr;
    const int x = grid.X(row.x);
    int y = row.yInPixels ? row.y : grid.Y(row.y);
    const int width = grid.X(row.width);
    int height = grid.Y(row.height);
    // The previous item's values are in screen pixels already and must not be scaled again. With
    // no previous item the row keeps its own y and height.
    if (row.rowOfPrevious && previous) {
        y = previous->GetY();
        height = previous->GetHeight();
    }

    switch (row.kind) {
    case PageItemKind::Text: {
        auto item = std::make_unique<CTxtItem>();
        item->Create(row.name, label ? label : "", grid.Font(row.font), &row.colour, window, x, y, kCentred,
                     kCentred, width, height);
        return item;
    }
    case PageItemKind::Button: {
        auto item = std::make_unique<CButtonItem>();
        // Width and height of the row are not used for this kind; gap and label offset go in
        // unscaled, cut to 16 bits.
        item->Create(row.name, fileName, label, grid.Font(row.font), static_cast<std::int16_t>(row.gap),
                     window, x, y, static_cast<std::int16_t>(row.labelOffsetY));
        if (row.menuGold)
            item->SetColors(&kMenuGold[0], &kMenuGold[1], &kMenuGold[2]);
        return item;
    }
    case PageItemKind::BoxButton: {
        auto item = std::make_unique<CButtonItem>();
        // Without a label the font is 0, whatever the row says.
        item->CreateInBox(row.name, fileName, row.spritePlace, label, label ? grid.Font(row.font) : 0,
                          row.labelPlace, window, x, y, width, height, row.pixelHitTest);
        if (row.menuGold)
            item->SetColors(&kMenuGold[0], &kMenuGold[1], &kMenuGold[2]);
        return item;
    }
    case PageItemKind::Slider: {
        auto item = std::make_unique<CSliderItem>();
        item->Create(row.name, fileName, window, x, y, width, height);
        return item;
    }
    case PageItemKind::LinkList: {
        auto item = std::make_unique<CLinkItem>();
        item->Create(row.name, label ? label : "", grid.Font(row.font), window, x, y, width, height);
        item->SetColors(&row.linkTextColour, &row.linkColour, &row.linkHoverColour);
        if (row.keepSelection)
            item->SetKeepSelection(true);
        return item;
    }
    case PageItemKind::Picture: {
        auto item = std::make_unique<CPictureItem>();
        // Takes neither file nor size from the row.
        item->Create(row.name, x, y);
        return item;
    }
    case PageItemKind::Image: {
        auto item = std::make_unique<CImageItem>();
        item->Create(row.name, fileName, window, x, y, width, height);
        return item;
    }
    case PageItemKind::Sprite: {
        auto item = std::make_unique<CSpriteItem>();
        item->Create(row.name, fileName, row.frameDelay, window, x, y, false);
        return item;
    }
    }
    // Reached only by a kind outside the enumeration; the caller then skips the row.
    return nullptr;
}

} // namespace

bool BuildPageItems(CMenu& menu, CMenuPage& page, std::span<const PageItemRow> rows, const char* folder) {
    CGame* game = GetGame();
    // Without a game there is no screen to scale to, so nothing is built.
    if (!game)
        return false;
    Grid grid;
    grid.width = game->screenWidth;
    grid.height = game->screenHeight;
    grid.fontShift = game->dvdEdition ? kLargeFontShift : 0;
    const int scriptId = page.GetScript();

    const CItem* previous = nullptr;
    for (const PageItemRow& row : rows) {
        std::unique_ptr<CItem> item = MakeItem(row, grid, *game, previous, folder);
        if (!item)
            continue;
        if (row.kind == PageItemKind::Slider) {
            // The start value 0 is sent as "Scroll" at once: it reaches the page's script only where
            // the events are wired before it.
            auto* slider = static_cast<CSliderItem*>(item.get());
            if (row.scrollDelivered && row.events)
                Report(*slider, menu, scriptId);
            slider->SetLevel(0.0f);
            if (!row.scrollDelivered && row.events)
                Report(*slider, menu, scriptId);
        } else if (row.events) {
            Report(*item, menu, scriptId);
        }
        // Set before the page decides. If the page refuses the item, it is destroyed at the end of
        // this round, so the pointer must go back to null or the next row would read a dead item.
        // If the page accepts, release gives up ownership, which prevents a second delete.
        previous = item.get();
        // The page takes the item; it refuses a name it holds already, and the item goes.
        if (!page.AddItem(row.name, item.get()))
            previous = nullptr;
        else
            item.release();
    }
    return true;
}

bool BuildMainPage(CMenu& menu, CMenuPage& page) {
    return BuildPageItems(menu, page, MainPageRows(), kMenuFolder);
}
bool BuildOptionPage(CMenu& menu, CMenuPage& page) {
    return BuildPageItems(menu, page, OptionPageRows(), kMenuFolder);
}
bool BuildBasePage(CMenu& menu, CMenuPage& page) {
    return BuildPageItems(menu, page, BasePageRows(), kMenuFolder);
}
bool BuildSavePage(CMenu& menu, CMenuPage& page) {
    return BuildPageItems(menu, page, SavePageRows(), kMenuFolder);
}
bool BuildCardPage(CMenu& menu, CMenuPage& page) {
    return BuildPageItems(menu, page, CardPageRows(), kMenuFolder);
}
bool BuildPuzzlePage(CMenu& menu, CMenuPage& page) {
    return BuildPageItems(menu, page, PuzzlePageRows(), kMenuFolder);
}
bool BuildMapPage(CMenu& menu, CMenuPage& page) {
    // The one page whose files come from the map folder.
    return BuildPageItems(menu, page, MapPageRows(), kMapFolder);
}
bool BuildFmvPage(CMenu& menu, CMenuPage& page) {
    return BuildPageItems(menu, page, FmvPageRows(), kMenuFolder);
}
bool BuildChroniquePage(CMenu& menu, CMenuPage& page) {
    return BuildPageItems(menu, page, ChroniquePageRows(), kMenuFolder);
}
bool BuildImagePage(CMenu& menu, CMenuPage& page) {
    return BuildPageItems(menu, page, ImagePageRows(), kMenuFolder);
}

void RegisterMenuPageBuilders() {
    // The keys have to match the page names that scripts use, such as "OptionPage" in
    // ActivatePage.
    SetMenuPageBuilder("MainPage", BuildMainPage);
    SetMenuPageBuilder("OptionPage", BuildOptionPage);
    SetMenuPageBuilder("BasePage", BuildBasePage);
    SetMenuPageBuilder("SavePage", BuildSavePage);
    SetMenuPageBuilder("CardPage", BuildCardPage);
    SetMenuPageBuilder("PuzzlePage", BuildPuzzlePage);
    SetMenuPageBuilder("MapPage", BuildMapPage);
    SetMenuPageBuilder("FmvPage", BuildFmvPage);
    SetMenuPageBuilder("ChroniquePage", BuildChroniquePage);
    SetMenuPageBuilder("ImagePage", BuildImagePage);
}
