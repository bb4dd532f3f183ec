// The card game: the green table with the four seats and the deck marked, the pack of 52 cards (one
// frame each), the gold pile, the bet buttons (two frames: at rest, under the mouse), the sounds, the
// seats' and cards' names and the prompts.
#include "tools/puzzledata/PuzzleData.h"

#include <string>

namespace {

// Card n's face: its value at the top and its suit below, red for hearts and diamonds, black for
// spades and clubs, on white (cards 2k and 2k + 1 are the same value in red and in black).
void PaintCard(int card, const PixelCanvas& canvas) {
    static const char* const kValues[] = {"A", "2", "3", "4", "5", "6", "7", "8", "9", "10", "J", "Q", "K"};
    static const char* const kSuits[] = {"HEARTS", "SPADES", "DIAMS", "CLUBS"};
    const int value = card / 2 % 13;
    const int suit = card % 2 + (card / 26) * 2;
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) {
            const bool edge = x == 0 || y == 0 || x == canvas.width - 1 || y == canvas.height - 1;
            (*canvas.pixels)[static_cast<std::size_t>(y) * canvas.width + x] = edge ? 0xFF404040 : 0xFFF8F8F0;
        }
    PixelTextStyle style;
    style.colour = suit % 2 == 0 ? 0xFFC01010 : 0xFF101010;
    style.outline = 0;
    DrawPixelTextInBox(canvas, kValues[value], 0, 2, canvas.width, canvas.height / 2, 1, style);
    DrawPixelTextInBox(canvas, kSuits[suit], 0, canvas.height / 2, canvas.width, canvas.height / 2 - 2, 1,
                       style);
}

PuzzleDataTable MakeLansquenetTable() {
    PuzzleDataTable t;
    t.name = "Lansquenet";
    t.folder = "Data\\Puzzle\\Lansquenet\\";

    PuzzlePicture table;
    table.file = "Tapis vert.jpg";
    table.colour = 0xFF206030;
    const std::uint32_t seat = 0xFF184820;
    table.marks.push_back(PuzzleBox(22, 20, 112, 110, seat));
    table.marks.push_back(PuzzleBox(22, 370, 112, 460, seat));
    table.marks.push_back(PuzzleBox(528, 20, 618, 110, seat));
    table.marks.push_back(PuzzleBox(528, 370, 618, 460, seat));
    // The deck.
    table.marks.push_back(PuzzleBox(348, 10, 412, 110, 0xFF603020));
    t.pictures.push_back(table);

    t.sprites.push_back({"Cartes.spr", 40, 60, 52, 0xFFF8F8F0, 0, 0, PaintCard});
    t.sprites.push_back({"Tas.spr", 40, 30, 1, 0xFFE0C040, 0, 0});
    // The bet buttons: less and more (the same files in the card game and the spinning tops).
    t.sprites.push_back({"Btn bas.spr", 24, 20, 2, 0xFF206080, 0, 0, PuzzleLabelledButton("-")});
    t.sprites.push_back({"Btn haut.spr", 24, 20, 2, 0xFF206080, 0, 0, PuzzleLabelledButton("+")});

    t.sounds.push_back({"poser_carte.APC", 200, 800});
    t.sounds.push_back({"poseror.APC", 200, 900});
    t.sounds.push_back({"poser_or.APC", 200, 950});
    t.sounds.push_back({"tirer_carte.APC", 200, 700});
    t.sounds.push_back({"LS_Music.APC", 3000, 280});

    // Cards 2k and 2k + 1 are partners: the same value in red and in black.
    const char* values[] = {"ace",   "two",  "three", "four", "five",  "six", "seven",
                            "eight", "nine", "ten",   "jack", "queen", "king"};
    const char* suits[] = {"hearts", "spades", "diamonds", "clubs"};
    for (int card = 0; card < 52; ++card) {
        const int value = card / 2 % 13;
        const int suit = card % 2 + (card / 26) * 2;
        t.strings[504 + static_cast<std::uint32_t>(card)] = std::string(values[value]) + " of " + suits[suit];
    }
    t.strings[503] = "Pairs with: ";
    t.strings[572] = "Hugo";
    t.strings[573] = "Blaise";
    t.strings[574] = "Armand";
    t.strings[575] = "Bet here";
    t.strings[576] = "Confirm the bet";
    t.strings[577] = "Draw a card";
    return t;
}

} // namespace

const PuzzleDataTable& LansquenetPuzzleTable() {
    static const PuzzleDataTable table = MakeLansquenetTable();
    return table;
}
