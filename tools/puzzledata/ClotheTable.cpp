// The dressing page: the background (a dressing room, the words that say what each outfit makes of
// the hero, and the bar's eight cells), the costume and garment icons of one cell's size, each with
// its name, the hero in each outfit and the three garments drawn over him. The bar's buttons come
// with the interface bar's own files.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/puzzledata/PuzzleData.h"

namespace {

constexpr std::uint32_t kWall = 0xFF3A2C22;
constexpr std::uint32_t kFloor = 0xFF4A3420;
constexpr std::uint32_t kBar = 0xFF141010;
constexpr std::uint32_t kCell = 0xFF3C3028;
constexpr std::uint32_t kCellEdge = 0xFF806850;
constexpr std::uint32_t kWords = 0xFFE8E0C8;

constexpr std::uint32_t kIconGround = 0xFF504030;
constexpr std::uint32_t kSkin = 0xFFE8C8A0;
constexpr std::uint32_t kCoat = 0xFF305088;
constexpr std::uint32_t kBreeches = 0xFF403830;
constexpr std::uint32_t kShoes = 0xFF181010;
constexpr std::uint32_t kHair = 0xFF603818;
constexpr std::uint32_t kApron = 0xFFF4F4F0;
constexpr std::uint32_t kGlove = 0xFFC0A040;
constexpr std::uint32_t kHat = 0xFF181818;
constexpr std::uint32_t kSteel = 0xFFC8C8D0;
constexpr std::uint32_t kHilt = 0xFFB08020;

void Put(const PixelCanvas& canvas, int x, int y, std::uint32_t colour) {
    if (x >= 0 && y >= 0 && x < canvas.width && y < canvas.height)
        (*canvas.pixels)[static_cast<std::size_t>(y) * canvas.width + x] = colour;
}

void Fill(const PixelCanvas& canvas, int left, int top, int right, int bottom, std::uint32_t colour) {
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            Put(canvas, x, y, colour);
}

void Disc(const PixelCanvas& canvas, int cx, int cy, int r, std::uint32_t colour) {
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                Put(canvas, x, y, colour);
}

// The pictures of the garments, each filling the box of width w and height h at (x, y).
void Gloves(const PixelCanvas& c, int x, int y, int w, int h) {
    for (int side = 0; side < 2; ++side) {
        const int left = x + side * (w / 2) + w / 16;
        Fill(c, left, y + h / 3, left + w * 5 / 16, y + h, kGlove);
        for (int f = 0; f < 3; ++f)
            Fill(c, left + f * w / 10, y, left + f * w / 10 + w / 16, y + h / 3, kGlove);
    }
}

void Hat(const PixelCanvas& c, int x, int y, int w, int h) {
    Fill(c, x + w / 4, y, x + w * 3 / 4, y + h * 3 / 4, kHat);
    Fill(c, x, y + h * 3 / 4, x + w, y + h, kHat);
    Fill(c, x + w / 4, y + h / 2, x + w * 3 / 4, y + h * 5 / 8, kHilt);
}

void Sword(const PixelCanvas& c, int x, int y, int w, int h) {
    Fill(c, x + w * 3 / 8, y, x + w * 5 / 8, y + h / 6, kHilt);
    Fill(c, x, y + h / 6, x + w, y + h / 6 + h / 20 + 1, kHilt);
    Fill(c, x + w * 3 / 8, y + h / 6 + h / 20 + 1, x + w * 5 / 8, y + h, kSteel);
}

void ApronShape(const PixelCanvas& c, int x, int y, int w, int h) {
    Fill(c, x + w / 4, y, x + w * 3 / 4, y + h / 3, kApron);
    Fill(c, x, y + h / 3, x + w, y + h, kApron);
}

// An icon of the bar's cells: a framed square with the garment's picture and its name under it.
PuzzlePainter Icon(const char* name, void (*picture)(const PixelCanvas&, int, int, int, int)) {
    return [name, picture](int, const PixelCanvas& c) {
        Fill(c, 0, 0, c.width, c.height, 0xFF806850);
        Fill(c, 2, 2, c.width - 2, c.height - 2, kIconGround);
        if (picture)
            picture(c, 8, 4, c.width - 16, c.height - 14);
        PixelTextStyle style;
        style.outline = 0;
        DrawPixelText(c, name, (c.width - PixelTextWidth(name, 1)) / 2, c.height - 10, style);
    };
}

// The hero, 120x300: hair and face, coat, hands at his sides, breeches and shoes; in the apron
// when `apron`.
PuzzlePainter Hero(bool apron) {
    return [apron](int, const PixelCanvas& c) {
        Fill(c, 0, 0, c.width, c.height, 0);
        Disc(c, 60, 40, 20, kHair);
        Disc(c, 60, 45, 18, kSkin);
        Fill(c, 52, 62, 68, 72, kSkin);
        Fill(c, 28, 72, 92, 200, kCoat);
        Fill(c, 12, 76, 28, 150, kCoat);
        Fill(c, 92, 76, 108, 150, kCoat);
        Fill(c, 12, 150, 26, 175, kSkin);
        Fill(c, 94, 150, 108, 175, kSkin);
        Fill(c, 34, 200, 56, 280, kBreeches);
        Fill(c, 64, 200, 86, 280, kBreeches);
        Fill(c, 30, 280, 58, 296, kShoes);
        Fill(c, 62, 280, 90, 296, kShoes);
        if (apron) {
            Fill(c, 40, 72, 44, 110, kApron);
            Fill(c, 76, 72, 80, 110, kApron);
            ApronShape(c, 32, 96, 56, 150);
        }
    };
}

PuzzleDataTable MakeClotheTable() {
    PuzzleDataTable t;
    t.name = "Clothe";
    t.folder = "Data\\Puzzle\\Habit\\";

    PuzzlePicture back("HB_Back.jpg", 640, 480, kWall);
    back.marks.push_back(PuzzleBox(0, 360, 639, 429, kFloor));
    back.marks.push_back(PuzzleBox(0, 430, 639, 479, kBar));
    for (int k = 0; k < 8; ++k) {
        const int left = 116 + 52 * k;
        back.marks.push_back(PuzzleBox(left, 433, left + 51, 479, kCellEdge));
        back.marks.push_back(PuzzleBox(left + 2, 435, left + 49, 479, kCell));
    }
    back.labels.push_back({"DRESS GASPARD", 20, 20, 3, kWords});
    back.labels.push_back({"A GENTLEMAN WEARS", 20, 60, 2, kWords});
    back.labels.push_back({"GLOVES, HAT, SWORD", 20, 80, 2, kWords});
    back.labels.push_back({"A KITCHEN BOY", 440, 60, 2, kWords});
    back.labels.push_back({"AN APRON", 440, 80, 2, kWords});
    back.labels.push_back({"TAKE A GARMENT", 20, 250, 2, kWords});
    back.labels.push_back({"FROM BELOW AND", 20, 270, 2, kWords});
    back.labels.push_back({"CLICK IT ON HIM", 20, 290, 2, kWords});
    // Over the bar's first button, which leaves the page: its picture is the bar's own, "MENU", so
    // the words name it.
    back.labels.push_back({"WHEN DONE, CLICK MENU", 4, 414, 2, kWords});
    t.pictures.push_back(back);

    // The costumes (their pages are the story's later ones) and the garments.
    const struct {
        const char* file;
        const char* name;
        void (*picture)(const PixelCanvas&, int, int, int, int);
    } icons[] = {
        {"iH.spr", "H3", nullptr},  {"iMO.spr", "APRON", ApronShape}, {"iDC.spr", "DC", nullptr},
        {"iGC.spr", "GC", nullptr}, {"iBS.spr", "BS", nullptr},       {"iDB.spr", "DB", nullptr},
        {"iPG.spr", "PG", nullptr}, {"iRO.spr", "RO", nullptr},       {"igant.spr", "GLOVES", Gloves},
        {"ihat.spr", "HAT", Hat},   {"isword.spr", "SWORD", Sword}};
    for (const auto& icon : icons)
        t.sprites.push_back({icon.file, 46, 46, 1, 0xFF2060A0, 0, 0, Icon(icon.name, icon.picture)});
    const char* suffixes[] = {"H3", "MO", "DC", "GC", "BS", "DB", "PG", "RO", "", "H2"};
    for (const char* suffix : suffixes)
        t.sprites.push_back({std::string("Gaspard") + suffix + ".spr", 120, 300, 1, 0xFF806050, 260, 60,
                             Hero(std::string(suffix) == "MO")});
    // Worn: the gloves on his hands, the hat on his head, the sword at his side.
    t.sprites.push_back({"gant.spr", 120, 40, 1, kGlove, 260, 200, [](int, const PixelCanvas& c) {
                             Fill(c, 0, 0, c.width, c.height, 0);
                             Fill(c, 10, 6, 28, 38, kGlove);
                             Fill(c, 92, 6, 110, 38, kGlove);
                         }});
    t.sprites.push_back({"hat.spr", 80, 40, 1, kHat, 280, 50, [](int, const PixelCanvas& c) {
                             Fill(c, 0, 0, c.width, c.height, 0);
                             Hat(c, 4, 0, 72, 40);
                         }});
    t.sprites.push_back({"sword.spr", 20, 160, 1, kSteel, 380, 160, [](int, const PixelCanvas& c) {
                             Fill(c, 0, 0, c.width, c.height, 0);
                             Sword(c, 0, 0, 20, 160);
                         }});
    return t;
}

} // namespace

const PuzzleDataTable& ClothePuzzleTable() {
    static const PuzzleDataTable table = MakeClotheTable();
    return table;
}
