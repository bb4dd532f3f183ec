// The builders of the menu's ten pages. Each creates its page's items from a table, in the table's
// order, every time the page becomes current: positions and sizes of a 640x480 grid scaled to the
// screen, font indexes of the 640x480 layout (4 more at 800x600), the page's script id and the menu
// as owner value on every item that reports its events. Builders hold no event logic: the page's
// script receives the events under the items' names.
#pragma once

#include <cstdint>
#include <span>

class CMenu;
class CMenuPage;

enum class PageItemKind {
    Text,      // CTxtItem, centred both ways in its box
    Button,    // CButtonItem::Create: sprite with its label to the right
    BoxButton, // CButtonItem::CreateInBox
    Slider,    // CSliderItem
    LinkList,  // CLinkItem and its colours
    Picture,   // CPictureItem: the save thumbnail
    Image,     // CImageItem: a JPEG centred in its box
    Sprite,    // CSpriteItem at a position
};

// One item of a page. Positions and sizes are in the 640x480 grid unless marked as pixels.
struct PageItemRow {
    const char* name = nullptr;
    PageItemKind kind = PageItemKind::Text;
    // Sprite, thumb or JPEG file: in the page's folder, unless it starts with "Data\".
    const char* file = nullptr;
    // The text, or the label; null: no label. A string id other than 0 takes its text instead.
    const char* text = nullptr;
    int stringId = 0;
    // Font of the 640x480 layout; -1: none (buttons without label).
    int font = -1;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // Text colour (text items).
    std::uint32_t colour = 0xffffffff;
    // Box buttons.
    int spritePlace = 4;
    int labelPlace = 4;
    bool pixelHitTest = false;
    // Buttons: gap and label offset, in pixels.
    int gap = 0;
    int labelOffsetY = 0;
    // Button colours: white, gold under the mouse, grey when disabled.
    bool menuGold = false;
    // The page's script id and the menu as owner value.
    bool events = true;
    // Link lists.
    std::uint32_t linkTextColour = 0xffffffff;
    std::uint32_t linkColour = 0xffffc34d;
    std::uint32_t linkHoverColour = 0xffffff00;
    bool keepSelection = false;
    // Sliders: the build-time "Scroll" reaches the page's script.
    bool scrollDelivered = false;
    // Sprites.
    int frameDelay = -1;
    // The y is in screen pixels, not scaled.
    bool yInPixels = false;
    // The y and height are those of the item built just before (in pixels): value texts follow the
    // rows of their buttons.
    bool rowOfPrevious = false;
};

// The folders of the pages' files.
constexpr const char* kMenuFolder = "Data\\Interface\\Menu\\";
constexpr const char* kMapFolder = "Data\\Interface\\Map\\";

// Creates the rows' items into the page, in order. Always true: an item whose creation fails is still
// added and shows nothing.
bool BuildPageItems(CMenu& menu, CMenuPage& page, std::span<const PageItemRow> rows, const char* folder);

// The tables of the ten pages, as the builders use them.
std::span<const PageItemRow> MainPageRows();
std::span<const PageItemRow> OptionPageRows();
std::span<const PageItemRow> SavePageRows();
std::span<const PageItemRow> PuzzlePageRows();
std::span<const PageItemRow> CardPageRows();
std::span<const PageItemRow> BasePageRows();
std::span<const PageItemRow> ImagePageRows();
std::span<const PageItemRow> FmvPageRows();
std::span<const PageItemRow> ChroniquePageRows();
std::span<const PageItemRow> MapPageRows();

// Enters the ten builders in the menu's builder table under their pages' keys.
void RegisterMenuPageBuilders();

bool BuildMainPage(CMenu& menu, CMenuPage& page);
bool BuildOptionPage(CMenu& menu, CMenuPage& page);
bool BuildBasePage(CMenu& menu, CMenuPage& page);
bool BuildSavePage(CMenu& menu, CMenuPage& page);
bool BuildCardPage(CMenu& menu, CMenuPage& page);
bool BuildPuzzlePage(CMenu& menu, CMenuPage& page);
bool BuildMapPage(CMenu& menu, CMenuPage& page);
bool BuildFmvPage(CMenu& menu, CMenuPage& page);
bool BuildChroniquePage(CMenu& menu, CMenuPage& page);
bool BuildImagePage(CMenu& menu, CMenuPage& page);
