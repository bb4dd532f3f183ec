// The dressing page: the background, the costume and garment icons of one slot's size, the hero in
// each outfit and the three garments drawn over him. The bar's buttons come with the interface bar's
// own files.
#include <string>

#include "tools/puzzledata/PuzzleData.h"

namespace {

PuzzleDataTable MakeClotheTable() {
    PuzzleDataTable t;
    t.name = "Clothe";
    t.folder = "Data\\Puzzle\\Habit\\";

    t.pictures.push_back({"HB_Back.jpg", 640, 480, 0xFF504030, {}});
    const char* icons[] = {"iH.spr",  "iMO.spr", "iDC.spr",   "iGC.spr",  "iBS.spr",   "iDB.spr",
                           "iPG.spr", "iRO.spr", "igant.spr", "ihat.spr", "isword.spr"};
    for (const char* icon : icons)
        t.sprites.push_back({icon, 40, 40, 1, 0xFF2060A0, 0, 0});
    const char* suffixes[] = {"H3", "MO", "DC", "GC", "BS", "DB", "PG", "RO", "", "H2"};
    for (const char* suffix : suffixes)
        t.sprites.push_back({std::string("Gaspard") + suffix + ".spr", 120, 300, 1, 0xFF806050, 260, 60});
    t.sprites.push_back({"gant.spr", 120, 40, 1, 0xFFC0A040, 260, 200});
    t.sprites.push_back({"hat.spr", 80, 40, 1, 0xFF402010, 280, 50});
    t.sprites.push_back({"sword.spr", 20, 160, 1, 0xFFC0C0C0, 380, 160});
    return t;
}

} // namespace

const PuzzleDataTable& ClothePuzzleTable() {
    static const PuzzleDataTable table = MakeClotheTable();
    return table;
}
