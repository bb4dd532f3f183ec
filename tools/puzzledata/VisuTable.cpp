// The picture page: two pictures the scripts name, and subtitles of one and of three lines.
#include "tools/puzzledata/PuzzleData.h"

namespace {

PuzzleDataTable MakeVisuTable() {
    PuzzleDataTable t;
    t.name = "Visu";
    t.folder = "Data\\Visu\\";

    t.pictures.push_back({"Visu_Portrait.jpg", 640, 480, 0xFF807060, {}});
    t.pictures.push_back({"Visu_Plan.jpg", 640, 480, 0xFF608070, {}});
    t.strings[960] = "A portrait of the founder.";
    t.strings[961] = "The plan of the manor\nas it was drawn\nbefore the fire.";
    return t;
}

} // namespace

const PuzzleDataTable& VisuPuzzleTable() {
    static const PuzzleDataTable table = MakeVisuTable();
    return table;
}
