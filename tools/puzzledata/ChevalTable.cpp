// The horse harness: the horse's picture with the tray and the drop places of the eight tools marked,
// the eight tray icons (two frames: at rest, over the target), the eight pieces painted over the
// horse (placed by their stored offsets), the click, step and music sounds, and the tools' names.
#include <string>

#include "tools/puzzledata/PuzzleData.h"

namespace {

PuzzleDataTable MakeChevalTable() {
    PuzzleDataTable t;
    t.name = "Cheval";
    t.folder = "Data\\Puzzle\\Cheval\\";

    PuzzlePicture background;
    background.file = "Fond - Cheval.jpg";
    background.colour = 0xFF3A6030;
    const std::uint32_t body = 0xFF8A5A30;
    const std::uint32_t target = 0xFFB08040;
    const std::uint32_t head = 0xFF704020;
    const std::uint32_t tray = 0xFF202020;
    // The tray's eight cells.
    background.marks.push_back({{465, 0, 639, 0, 639, 174, 465, 174}, tray});
    // The horse's body (the brush's places), then the places each later tool is put down on.
    background.marks.push_back({{180, 59, 233, 121, 141, 202, 128, 127}, body});
    background.marks.push_back({{233, 121, 141, 202, 132, 282, 264, 182}, body});
    background.marks.push_back({{132, 282, 264, 182, 342, 225, 157, 340}, body});
    background.marks.push_back({{157, 340, 342, 225, 416, 235, 403, 360}, body});
    background.marks.push_back({{403, 360, 416, 235, 484, 228, 482, 366}, body});
    background.marks.push_back({{482, 366, 484, 228, 548, 246, 532, 370}, body});
    background.marks.push_back({{532, 370, 548, 246, 584, 332, 578, 374}, body});
    background.marks.push_back({{551, 263, 611, 325, 623, 392, 561, 404}, target});
    background.marks.push_back({{346, 367, 377, 233, 502, 231, 482, 421}, target});
    background.marks.push_back({{273, 190, 411, 237, 393, 346, 250, 311}, target});
    background.marks.push_back({{138, 244, 255, 256, 254, 294, 168, 342}, target});
    background.marks.push_back({{149, 379, 161, 379, 160, 395, 149, 395}, target});
    background.marks.push_back({{269, 398, 327, 406, 326, 428, 272, 425}, target});
    background.marks.push_back({{103, 17, 126, 27, 129, 127, 63, 52}, target});
    // The head, where the last click ends the puzzle.
    background.marks.push_back({{94, 144, 103, 139, 112, 209, 101, 249}, head});
    background.marks.push_back({{22, 224, 98, 208, 101, 249, 22, 232}, head});
    t.pictures.push_back(background);

    // The tray icons, 50x50, two frames each, with the tool's name written on two lines.
    const struct {
        const char* file;
        const char* top;
        const char* bottom;
    } icons[] = {{"I-Boucle de collier.spr", "COLLAR", "BUCKLE"},
                 {"I-Boucle de selle.spr", "SADDLE", "BUCKLE"},
                 {"I-Bridon et mors.spr", "BRIDLE", "BIT"},
                 {"I-Brosse.spr", "BRUSH", ""},
                 {"I-Collier de chasse.spr", "HUNT.", "COLLAR"},
                 {"I-Peigne.spr", "COMB", ""},
                 {"I-Selle.spr", "SADDLE", ""},
                 {"I-Tapis de selle.spr", "SADDLE", "PAD"}};
    std::uint32_t colour = 0xFF2060A0;
    for (const auto& icon : icons) {
        const std::string top = icon.top, bottom = icon.bottom;
        t.sprites.push_back(
            {icon.file, 50, 50, 2, colour, 0, 0, [top, bottom](int, const PixelCanvas& canvas) {
                 if (bottom.empty()) {
                     DrawPixelTextInBox(canvas, top, 0, 0, canvas.width, canvas.height, 1, {});
                     return;
                 }
                 DrawPixelTextInBox(canvas, top, 0, 4, canvas.width, canvas.height / 2 - 4, 1, {});
                 DrawPixelTextInBox(canvas, bottom, 0, canvas.height / 2, canvas.width, canvas.height / 2 - 4,
                                    1, {});
             }});
        colour += 0x00000C10;
    }
    // The pieces over the horse, placed by their offsets near the places they belong to.
    t.sprites.push_back({"Boucle de collier de chasse.spr", 14, 18, 1, 0xFFE0C040, 148, 378});
    t.sprites.push_back({"Boucle de selle.spr", 58, 30, 1, 0xFFE0C040, 269, 398});
    t.sprites.push_back({"Bridon et mors.spr", 80, 140, 1, 0xFF603010, 47, 17});
    t.sprites.push_back({"Collier de chasse.spr", 120, 100, 1, 0xFFA03030, 133, 244});
    t.sprites.push_back({"Collier de chasse ferme.spr", 120, 100, 1, 0xFFC04040, 133, 244});
    t.sprites.push_back({"Selle fermee.spr", 160, 160, 1, 0xFF402010, 250, 190});
    t.sprites.push_back({"Selle pendante.spr", 160, 200, 1, 0xFF503020, 250, 190});
    t.sprites.push_back({"Tapis de selle.spr", 160, 200, 1, 0xFF3030A0, 346, 227});

    t.sounds.push_back({"Clic.APC", 100, 1200});
    t.sounds.push_back({"Brosse.APC", 400, 300});
    t.sounds.push_back({"Peigne.APC", 400, 350});
    t.sounds.push_back({"Tapis.APC", 400, 400});
    t.sounds.push_back({"Selle.APC", 600, 450});
    t.sounds.push_back({"sangle.APC", 400, 500});
    t.sounds.push_back({"Boucle.APC", 300, 700});
    t.sounds.push_back({"boucle_selle.APC", 300, 750});
    t.sounds.push_back({"Bridon.APC", 400, 600});
    t.sounds.push_back({"CH_Music.APC", 3000, 220});

    t.strings = {{495, "Collar buckle"}, {496, "Saddle buckle"},  {497, "Bridle and bit"},
                 {498, "Brush"},         {499, "Hunting collar"}, {500, "Comb"},
                 {501, "Saddle"},        {502, "Saddle pad"}};
    return t;
}

} // namespace

const PuzzleDataTable& ChevalPuzzleTable() {
    static const PuzzleDataTable table = MakeChevalTable();
    return table;
}
