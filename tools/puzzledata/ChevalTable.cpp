// The horse harness: the horse's picture with the tray and the drop places of the eight tools marked,
// the eight tray icons (two frames: at rest, over the target), the eight pieces painted over the
// horse (placed by their stored offsets), the click, step and music sounds, and the tools' names.
//
// The order is shown, not guessed: each icon carries its turn's number, and the place it goes to on
// the horse carries the same number on a dark tag (hidden by the piece once it is on); a ninth tag on
// the head tells the last click.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tools/puzzledata/PuzzleData.h"

namespace {

// Where an icon's turn number is written (scale 3).
constexpr int kIconTurnX = 17;
constexpr int kIconTurnY = 2;

// The turns' tags on the horse: the number and its strokes' top-left corner (scale 3).
struct TurnTag {
    const char* text;
    int x;
    int y;
};
constexpr TurnTag kTurnTags[] = {{"1", 180, 150}, {"2", 580, 362}, {"3", 420, 310},
                                 {"4", 290, 255}, {"5", 185, 285}, {"6", 126, 381},
                                 {"7", 290, 401}, {"8", 85, 60},   {"9", 60, 219}};

// The places of the pieces painted over the horse, as the puzzle opens them (page pixels).
using Quads = std::vector<std::array<int, 8>>;
const Quads kPadPlace = {{346, 367, 377, 233, 414, 236, 404, 386},
                         {404, 386, 414, 236, 454, 227, 429, 399},
                         {429, 399, 454, 227, 502, 231, 482, 421}};
const Quads kSaddlePlace = {{273, 190, 250, 311, 288, 320, 311, 214},
                            {311, 214, 288, 320, 324, 329, 344, 229},
                            {344, 229, 324, 329, 359, 337, 378, 235},
                            {378, 235, 359, 337, 393, 346, 411, 237}};
const Quads kCollarPlace = {{138, 244, 255, 256, 254, 294, 168, 342},
                            {133, 288, 138, 244, 168, 342, 142, 316}};
const Quads kBridlePlace = {{103, 17, 126, 27, 129, 127, 63, 52},
                            {63, 52, 129, 127, 94, 137, 56, 97},
                            {56, 97, 94, 137, 79, 157, 47, 140}};

// A piece's strap: six pixels wide round column `middle`, from the piece down to row `end`, where a
// buckle fills the columns `buckleLeft` to `buckleRight` (excluded) down to the bottom, when it has
// one.
struct Strap {
    int middle;
    int end;
    bool buckle = false;
    int buckleLeft = 0;
    int buckleRight = 0;
};

// A piece whose top-left corner lies at (x, y) of the page: its places' shape in its colour, the
// rest clear, then its strap.
PuzzlePainter PaintPiece(int x, int y, const Quads& place, Strap strap) {
    return [x, y, &place, strap](int, const PixelCanvas& canvas) {
        int bottom = 0;
        for (int py = 0; py < canvas.height; ++py)
            for (int px = 0; px < canvas.width; ++px) {
                std::uint32_t& pixel = (*canvas.pixels)[static_cast<std::size_t>(py) * canvas.width + px];
                const bool inside =
                    std::any_of(place.begin(), place.end(), [&](const std::array<int, 8>& quad) {
                        return PuzzleMarkContains(quad, x + px, y + py);
                    });
                if (!inside)
                    pixel = 0;
                else if (px == strap.middle)
                    bottom = py;
            }
        for (int py = bottom + 1; py < canvas.height; ++py)
            for (int px = 0; px < canvas.width; ++px) {
                std::uint32_t& pixel = (*canvas.pixels)[static_cast<std::size_t>(py) * canvas.width + px];
                if (py >= strap.end && strap.buckle && px >= strap.buckleLeft && px < strap.buckleRight)
                    pixel = 0xFFE0C040;
                else if (py < strap.end && px >= strap.middle - 3 && px < strap.middle + 3)
                    pixel = 0xFF302010;
            }
    };
}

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
    background.marks.push_back(PuzzleBox(465, 0, 639, 174, tray));
    // The legs and hooves, under the body and clear of every place.
    for (const int x : {172, 214, 468, 516}) {
        background.marks.push_back(PuzzleBox(x, 330, x + 28, 458, body));
        background.marks.push_back(PuzzleBox(x - 2, 458, x + 30, 472, 0xFF302018));
    }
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
    // Each turn's tag: a dark plate with the number on it, inside the place (beside the collar buckle's,
    // which is too small) and clear of the pieces put on before it.
    for (const auto& [text, x, y] : kTurnTags) {
        background.marks.push_back(
            {{x - 3, y - 3, x + 18, y - 3, x + 18, y + 24, x - 3, y + 24}, 0xFF201008});
        background.labels.push_back({text, x, y, 3, 0xFFFFFFFF});
    }
    background.labels.push_back({"9 CLICK", 8, 258, 2, 0xFFFFFFFF});
    background.labels.push_back({"THE HEAD", 8, 276, 2, 0xFFFFFFFF});
    t.pictures.push_back(background);

    // The tray icons, 50x50, with the turn's number on top and the tool's name under it on one or two
    // lines: blue at rest, gold while carried over the place it goes to.
    const struct {
        const char* file;
        const char* turn;
        const char* top;
        const char* bottom;
    } icons[] = {{"I-Boucle de collier.spr", "6", "COLLAR", "BUCKLE"},
                 {"I-Boucle de selle.spr", "7", "SADDLE", "BUCKLE"},
                 {"I-Bridon et mors.spr", "8", "BRIDLE", "BIT"},
                 {"I-Brosse.spr", "1", "BRUSH", ""},
                 {"I-Collier de chasse.spr", "5", "HUNT.", "COLLAR"},
                 {"I-Peigne.spr", "2", "COMB", ""},
                 {"I-Selle.spr", "4", "SADDLE", ""},
                 {"I-Tapis de selle.spr", "3", "SADDLE", "PAD"}};
    for (const auto& icon : icons) {
        const std::string turn = icon.turn, top = icon.top, bottom = icon.bottom;
        t.sprites.push_back({icon.file, 50, 50, 2, 0xFF184C98, 0, 0,
                             [turn, top, bottom](int frame, const PixelCanvas& canvas) {
                                 if (frame == 1)
                                     std::fill(canvas.pixels->begin(), canvas.pixels->end(), 0xFFC09018);
                                 PixelTextStyle number;
                                 number.scaleX = number.scaleY = 3;
                                 DrawPixelText(canvas, turn, kIconTurnX, kIconTurnY, number);
                                 if (bottom.empty()) {
                                     DrawPixelTextInBox(canvas, top, 0, 25, canvas.width, 24, 1, {});
                                     return;
                                 }
                                 DrawPixelTextInBox(canvas, top, 0, 24, canvas.width, 13, 1, {});
                                 DrawPixelTextInBox(canvas, bottom, 0, 37, canvas.width, 13, 1, {});
                             }});
    }
    // The pieces over the horse, placed by their offsets over the places they belong to, each of its
    // place's shape. The open collar and the hanging saddle let a strap hang; closed, they keep their
    // buckles on at the end of it, over the buckles' places.
    t.sprites.push_back({"Boucle de collier de chasse.spr", 14, 18, 1, 0xFFE0C040, 148, 378});
    t.sprites.push_back({"Boucle de selle.spr", 58, 30, 1, 0xFFE0C040, 269, 398});
    t.sprites.push_back(
        {"Bridon et mors.spr", 83, 141, 1, 0xFF402010, 47, 17, PaintPiece(47, 17, kBridlePlace, {40, 0})});
    t.sprites.push_back({"Collier de chasse.spr", 123, 100, 1, 0xFFA03030, 133, 244,
                         PaintPiece(133, 244, kCollarPlace, {22, 100})});
    t.sprites.push_back({"Collier de chasse ferme.spr", 123, 152, 1, 0xFFC04040, 133, 244,
                         PaintPiece(133, 244, kCollarPlace, {22, 135, true, 16, 29})});
    t.sprites.push_back({"Selle fermee.spr", 162, 240, 1, 0xFF402010, 250, 190,
                         PaintPiece(250, 190, kSaddlePlace, {48, 208, true, 19, 78})});
    t.sprites.push_back({"Selle pendante.spr", 162, 190, 1, 0xFF503020, 250, 190,
                         PaintPiece(250, 190, kSaddlePlace, {48, 190})});
    t.sprites.push_back(
        {"Tapis de selle.spr", 160, 200, 1, 0xFF3030A0, 346, 227, PaintPiece(346, 227, kPadPlace, {0, 0})});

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
