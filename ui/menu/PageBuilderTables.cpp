// The item tables of the ten menu pages: names, kinds, files, texts, fonts and places are the contract
// between the engine and the page scripts.
#include "ui/menu/PageBuilder.h"

namespace {

using K = PageItemKind;

constexpr std::uint32_t kWhite = 0xffffffff;
constexpr std::uint32_t kBlack = 0xff000000;
constexpr std::uint32_t kGrey = 0xffc0c0c0;
// Not the same value as the gold that menuGold gives a button: the tests expect 0xffffc24d there,
// one byte lower by one, so the two cannot stand in for each other.
constexpr std::uint32_t kLinkGold = 0xffffc34d;

constexpr const char* kSun = "soleil.spr";
// The picture that the card page's "Stamp" and the image page's "Image" are built with. The
// doubled backslashes are escapes, so the path holds single ones.
constexpr const char* kEmptyPicture = "Data\\Database\\Image\\Vide.jpg";

// The bottom-centre return button of most pages.
constexpr PageItemRow Return(const char* file = "ll.spr", int x = 291, int y = 408) {
    // Places and sizes are units of a 640x480 grid, scaled to the screen later. The default box
    // ends at 291 + 62 = 353 and 408 + 62 = 470, ten units above the foot of the grid. Only the
    // map page passes its own file and place.
    return {.name = "Return", .kind = K::BoxButton, .file = file, .x = x, .y = y, .width = 62, .height = 62};
}

// A sun button of the main page: gap 15 px, label 3 px up, menu gold.
constexpr PageItemRow SunButton(const char* name, int stringId, int x, int y, int labelOffsetY = -3) {
    // Width and height are not set here, so they keep the row type's defaults. The option page
    // passes a label offset of 0 in place of -3.
    return {.name = name,
            .kind = K::Button,
            .file = kSun,
            .stringId = stringId,
            .font = 1,
            .x = x,
            .y = y,
            .gap = 15,
            .labelOffsetY = labelOffsetY,
            .menuGold = true};
}

// A value text of the option page, on the row of the button built before it.
constexpr PageItemRow ValueText(const char* name, const char* text) {
    // There is no y or height here: rowOfPrevious takes both from the item built just before. The
    // row must therefore come directly after its button, and a row put between them would move the
    // text.
    return {.name = name,
            .kind = K::Text,
            .text = text,
            .font = 1,
            .x = 315,
            .width = 130,
            .colour = kGrey,
            .events = false,
            .rowOfPrevious = true};
}

constexpr PageItemRow Slider(const char* name, int x, int y, int width, int height, bool delivered) {
    // With scrollDelivered set, building the page already sends the script one Scroll event at 0.
    // Without it the script hears nothing from the slider during the build.
    return {.name = name,
            .kind = K::Slider,
            .file = kSun,
            .x = x,
            .y = y,
            .width = width,
            .height = height,
            .scrollDelivered = delivered};
}

constexpr PageItemRow Text(const char* name, const char* text, int font, int x, int y, int width, int height,
                           std::uint32_t colour) {
    // Events are off, so a text reports nothing to the page's script.
    return {.name = name,
            .kind = K::Text,
            .text = text,
            .font = font,
            .x = x,
            .y = y,
            .width = width,
            .height = height,
            .colour = colour,
            .events = false};
}

// A text read from the string table at build time.
constexpr PageItemRow StringText(const char* name, int stringId, int font, int x, int y, int width,
                                 int height) {
    // The text stays null and the string number names the content instead. The string table must
    // be loaded before a page with such a row is built.
    PageItemRow row = Text(name, nullptr, font, x, y, width, height, kWhite);
    row.stringId = stringId;
    return row;
}

constexpr PageItemRow LinkList(const char* name, const char* text, int x, int y, int width, int height,
                               std::uint32_t link = kLinkGold, std::uint32_t hover = 0xffffff00) {
    // The default colours are white text, gold links and yellow under the pointer. The base page
    // passes its own pair, white links that turn gold.
    return {.name = name,
            .kind = K::LinkList,
            .text = text,
            .font = 0,
            .x = x,
            .y = y,
            .width = width,
            .height = height,
            .linkTextColour = kWhite,
            .linkColour = link,
            .linkHoverColour = hover};
}

constexpr PageItemRow BoxButton(const char* name, const char* file, int x, int y, int width, int height,
                                int place = 4, bool pixelHitTest = false) {
    // One place value serves both the sprite and the label. With pixelHitTest off the whole box
    // answers, corners included, even where the sprite draws nothing.
    return {.name = name,
            .kind = K::BoxButton,
            .file = file,
            .x = x,
            .y = y,
            .width = width,
            .height = height,
            .spritePlace = place,
            .labelPlace = place,
            .pixelHitTest = pixelHitTest};
}

constexpr PageItemRow Image(const char* name, const char* file, int x, int y, int width, int height,
                            bool yInPixels = false) {
    // yInPixels exempts only y from scaling; x, width and height still follow the screen. With y
    // 71 the item stays at 71 on an 800x600 screen, where scaling would give 88.
    return {.name = name,
            .kind = K::Image,
            .file = file,
            .x = x,
            .y = y,
            .width = width,
            .height = height,
            .yInPixels = yInPixels};
}

// A text-only button of the puzzle page: its label is its name, k its row.
constexpr PageItemRow PuzzleButton(const char* name, int k) {
    // Rows are 20 apart and 20 high, so they touch without overlapping: k = 0 gives y 110, and k =
    // 9 gives 290 with its end at 310. No file is set, so the button has no sprite.
    return {.name = name,
            .kind = K::BoxButton,
            .text = name,
            .font = 1,
            .x = 180,
            .y = 110 + 20 * k,
            .width = 290,
            .height = 20};
}

// A cinematic thumbnail: hit only on its drawn pixels.
constexpr PageItemRow Thumbnail(const char* name, const char* file, int x, int y) {
    // The pixel test matters because the boxes overlap: a box at y 143 ends at 283, while the row
    // below it starts at 258.
    return BoxButton(name, file, x, y, 135, 140, 4, true);
}

// A place of the map: sprite at the top left of its box, hit only on its drawn pixels.
constexpr PageItemRow Place(const char* name, const char* file, int x, int y, int width, int height) {
    // Boxes of the map overlap widely. "Mail" covers x 66 to 356 and y 64 to 214, which cuts into
    // "Ministre", "Commun", "Escalier" and others, so a plain box test would let one place answer
    // for another.
    return BoxButton(name, file, x, y, width, height, 6, true);
}

constexpr PageItemRow Engraving(const char* name, const char* file, int x, int y) {
    // No width or height is given, and events are off, so an engraving never reports to the
    // script.
    return {.name = name, .kind = K::Sprite, .file = file, .x = x, .y = y, .events = false, .frameDelay = -1};
}

// "Exit" has the same box and sprite as Return() but is written out, because it has another name
// and needs menuGold, which Return() does not set.
constexpr PageItemRow kMainPage[] = {
    StringText("Title1", 454, 2, 220, 92, 200, 30),
    StringText("Title2", 455, 1, 220, 123, 200, 15),
    SunButton("New", 456, 110, 160),
    SunButton("Continue", 457, 110, 215),
    SunButton("Save", 458, 110, 270),
    SunButton("Visite", 459, 110, 325),
    SunButton("Doc", 460, 340, 160),
    SunButton("Options", 461, 340, 215),
    SunButton("Credit", 463, 340, 270),
    {.name = "Exit",
     .kind = K::BoxButton,
     .file = "ll.spr",
     .x = 291,
     .y = 408,
     .width = 62,
     .height = 62,
     .menuGold = true},
};

// Each button is followed at once by its value text, which takes its row from it. The two sliders
// must also match the tracks drawn in the page's background picture; a test compares their boxes,
// so move both together.
constexpr PageItemRow kOptionPage[] = {
    SunButton("Save", 464, 190, 150, 0),
    ValueText("SaveTxt", "automatique"),
    SunButton("SubTitle", 465, 190, 232, 0),
    ValueText("SubTitleTxt", "non"),
    SunButton("Speed", 466, 190, 315, 0),
    ValueText("SpeedTxt", "normal"),
    Return(),
    Slider("Musique", 8, 60, 80, 295, true),
    Slider("Dialog", 555, 60, 80, 295, true),
};

// "Stamp" names no file, since its thumbnail comes from the save manager. "Sauvegarde" repeats the
// default colours of LinkList() by hand because it also needs keepSelection, so a change of those
// defaults has to be made here too.
constexpr PageItemRow kSavePage[] = {
    BoxButton("Save", "FUp.spr", 99, 225, 40, 80),
    BoxButton("Restaure", "FDown.spr", 183, 230, 40, 80),
    Slider("ScrollSave", 554, 80, 80, 253, false),
    Return(),
    {.name = "Stamp", .kind = K::Picture, .x = 80, .y = 90, .events = false},
    {.name = "Sauvegarde",
     .kind = K::LinkList,
     .text = "",
     .font = 0,
     .x = 280,
     .y = 75,
     .width = 238,
     .height = 298,
     .linkTextColour = kWhite,
     .linkColour = kLinkGold,
     .linkHoverColour = 0xffffff00,
     .keepSelection = true},
};

// The second argument is the row on the page, so a new button needs the next free number. Two
// equal numbers would put two buttons in the same box.
constexpr PageItemRow kPuzzlePage[] = {
    PuzzleButton("Lansquenet", 0),
    PuzzleButton("Toupie", 1),
    PuzzleButton("Cheval", 2),
    PuzzleButton("Oranger", 3),
    PuzzleButton("Chambre", 4),
    PuzzleButton("Succession", 5),
    PuzzleButton("Papier", 6),
    PuzzleButton("Eau", 7),
    PuzzleButton("Decriptage", 8),
    PuzzleButton("Golf", 9),
    Return(),
};

// The box of "Return" (x 291 to 353) overlaps "CardP", which starts at 346, and "CardM", which
// ends at 294. The sprites must still stay clear of each other, and a test scans this area for
// points drawn or hit twice.
constexpr PageItemRow kCardPage[] = {
    Text("TitleTxt", "", 1, 145, 5, 349, 42, kBlack),
    Text("Copyright", "", 3, 70, 355, 180, 15, kWhite),
    Text("Legend", "", 3, 70, 250, 180, 85, kWhite),
    Return(),
    LinkList("Article", "", 280, 70, 238, 300),
    Slider("SlidArticle", 579, 82, 34, 250, false),
    BoxButton("CardP", "FRight.spr", 346, 392, 70, 40, 0),
    BoxButton("CardM", "FLeft.spr", 224, 392, 70, 40, 0),
    Image("Stamp", kEmptyPicture, 68, 71, 187, 140, true),
};

// "Tips 1" starts at x 2 with the full width of 640, so its box ends two units beyond the grid.
// The test of the screen's limits leaves texts out for that reason.
constexpr PageItemRow kBasePage[] = {
    Return(),
    BoxButton("M1", "M1.spr", 63, 70, 60, 60, 6),
    BoxButton("M2", "M2.spr", 169, 70, 60, 60, 6),
    BoxButton("M3", "M3.spr", 276, 70, 60, 60, 6),
    BoxButton("M4", "M4.spr", 383, 70, 60, 60, 6),
    BoxButton("M5", "M5.spr", 490, 70, 60, 60, 6),
    LinkList("SubChapter", "", 72, 135, 180, 240, kWhite, kLinkGold),
    LinkList("Card", "", 275, 135, 250, 240, kWhite, kLinkGold),
    Slider("SlidCard", 579, 82, 34, 250, false),
    // On the row of "Return": a box 62 high starting lower would reach past the foot of the screen.
    BoxButton("Index", "abc.spr", 558, 408, 62, 62),
    Text("Tips 1", " ", 1, 2, 14, 640, 25, kBlack),
};

// Unlike the card page's "Stamp", this picture starts at the same 68, 71 but has its y scaled with
// the screen.
constexpr PageItemRow kImagePage[] = {
    Image("Image", kEmptyPicture, 68, 71, 461, 307),
    Return(),
};

// Eleven thumbnails share four places: the first, fifth and ninth all stand at 140, 143. Names
// differ in case as well ("C2s20", "C2S42a"), and the tests look them up exactly as written.
constexpr PageItemRow kFmvPage[] = {
    Image("Image", "FmvPage.jpg", 0, 0, 640, 480),
    Return(),
    Thumbnail("Cine03", "FMV_Cine03.spr", 140, 143),
    Thumbnail("C2a", "FMV_C2a.spr", 370, 143),
    Thumbnail("C2s20", "FMV_C2s20.spr", 140, 258),
    Thumbnail("C2S42a", "FMV_C2S42a.spr", 369, 258),
    Thumbnail("C2S42b", "FMV_C2S42b.spr", 140, 143),
    Thumbnail("Cine07", "FMV_Cine07.spr", 370, 143),
    Thumbnail("Cine08a", "FMV_Cine08a.spr", 140, 258),
    Thumbnail("Cine08b", "FMV_Cine08b.spr", 369, 258),
    Thumbnail("Cine11", "FMV_Cine11.spr", 140, 143),
    Thumbnail("Cine13", "FMV_Cine13.spr", 370, 143),
    Thumbnail("Cine14", "FMV_Cine14.spr", 140, 258),
    BoxButton("CardP", "FRight.spr", 346, 392, 70, 40, 0),
    BoxButton("CardM", "FLeft.spr", 224, 392, 70, 40, 0),
};

// "Slid" is built with its Scroll event delivered, unlike the sliders of the save, base and card
// pages.
constexpr PageItemRow kChroniquePage[] = {
    Image("Image", "ChroniquePage.jpg", 0, 0, 640, 480),
    Return(),
    Slider("Slid", 555, 80, 85, 243, true),
    LinkList("Chronique", " ", 75, 78, 450, 293),
};

// The two tips have boxes of one size, the black one two units right of and below the white one,
// which makes a shadowed caption; keep that offset when moving them. "Collonade" and "Gravure
// Colonade" are spelled differently, and each name has to be used as it stands.
constexpr PageItemRow kMapPage[] = {
    Place("Ecurie", "ecur.spr", 455, 317, 130, 80),
    Place("Commun", "comm.spr", 46, 196, 160, 70),
    Place("Collonade", "colon.spr", 351, 73, 110, 20),
    Place("Bal", "bal.spr", 254, 104, 215, 36),
    Place("Eglantine", "eglan.spr", 460, 69, 85, 25),
    Place("Escalier", "escal.spr", 321, 161, 85, 25),
    Place("Marais", "mar.spr", 458, 106, 85, 25),
    Place("Ministre", "minis.spr", 180, 194, 110, 50),
    Place("Mail", "mail.spr", 66, 64, 290, 150),
    Place("Guerre", "guer.spr", 333, 142, 100, 30),
    Engraving("Gravure Bal", "gravbal.spr", 270, 190),
    Engraving("Gravure Colonade", "gravcol.spr", 270, 190),
    Engraving("Gravure Eglantine", "graven.spr", 45, 190),
    Engraving("Gravure Marais", "gravm.spr", 45, 190),
    Return("exit.spr", 10, 405),
    BoxButton("Doc", "doc.spr", 575, 408, 62, 62),
    Text("Tips 1", " ", 1, 2, 2, 640, 25, kBlack),
    Text("Tips 2", " ", 1, 0, 0, 640, 25, kWhite),
};

} // namespace

// Each of these functions returns a view of a constant array with static storage, so the span
// stays valid for the whole run and nothing is copied.
std::span<const PageItemRow> MainPageRows() {
    return kMainPage;
}
std::span<const PageItemRow> OptionPageRows() {
    return kOptionPage;
}
std::span<const PageItemRow> SavePageRows() {
    return kSavePage;
}
std::span<const PageItemRow> PuzzlePageRows() {
    return kPuzzlePage;
}
std::span<const PageItemRow> CardPageRows() {
    return kCardPage;
}
std::span<const PageItemRow> BasePageRows() {
    return kBasePage;
}
std::span<const PageItemRow> ImagePageRows() {
    return kImagePage;
}
std::span<const PageItemRow> FmvPageRows() {
    return kFmvPage;
}
std::span<const PageItemRow> ChroniquePageRows() {
    return kChroniquePage;
}
std::span<const PageItemRow> MapPageRows() {
    return kMapPage;
}
