// The picture page: two pictures the scripts name (a portrait in its frame, the plan of a manor),
// and subtitles of one and of three lines. The pictures keep their lower sixth plain: the subtitle's
// band covers it.
#include "tools/puzzledata/PuzzleData.h"

namespace {

PuzzleDataTable MakeVisuTable() {
    PuzzleDataTable t;
    t.name = "Visu";
    t.folder = "Data\\Visu\\";

    PuzzlePicture portrait{"Visu_Portrait.jpg", 640, 480, 0xFF807060, {}};
    // The gilt frame and the dark canvas, then the sitter: coat, collar, face and hair.
    portrait.marks.push_back(PuzzleBox(170, 20, 470, 400, 0xFFB08A30));
    portrait.marks.push_back(PuzzleBox(190, 40, 450, 380, 0xFF2A2430));
    portrait.marks.push_back({{215, 380, 235, 290, 405, 290, 425, 380}, 0xFF3A2A60});
    portrait.marks.push_back({{290, 270, 350, 270, 370, 300, 270, 300}, 0xFFE8E0D0});
    portrait.marks.push_back({{285, 150, 355, 150, 350, 275, 290, 275}, 0xFFD8B090});
    portrait.marks.push_back({{280, 110, 360, 110, 362, 170, 278, 170}, 0xFF4A3020});
    t.pictures.push_back(portrait);

    PuzzlePicture plan{"Visu_Plan.jpg", 640, 480, 0xFF608070, {}};
    // Parchment, the walls of the hall and of the tower.
    plan.marks.push_back(PuzzleBox(60, 30, 580, 380, 0xFFE0D0A8));
    plan.marks.push_back(PuzzleBox(120, 90, 420, 320, 0xFF5A4028));
    plan.marks.push_back(PuzzleBox(128, 98, 412, 312, 0xFFE0D0A8));
    plan.marks.push_back(PuzzleBox(440, 140, 530, 250, 0xFF5A4028));
    plan.marks.push_back(PuzzleBox(448, 148, 522, 242, 0xFFE0D0A8));
    t.pictures.push_back(plan);
    t.strings[960] = "A portrait of the founder.";
    t.strings[961] = "The plan of the manor\nas it was drawn\nbefore the fire.";
    return t;
}

} // namespace

const PuzzleDataTable& VisuPuzzleTable() {
    static const PuzzleDataTable table = MakeVisuTable();
    return table;
}
