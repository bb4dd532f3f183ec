// The paper puzzle: the desk with the tray's and the grid's squares marked, the nine full-screen
// pictures of the pieces, the parchment stack (one frame per piece taken), the pieces' small
// pictures, the magnifier and the document icon, the music and the take and release sounds, and the
// pieces' names.
#include <cstdio>
#include <string>

#include "tools/puzzledata/PuzzleData.h"

namespace {

// What each piece is (by piece number), its group's colour and a word for its small picture.
struct Piece {
    const char* word;
    const char* title;
    std::uint32_t colour;
};
constexpr Piece kPieces[9] = {
    {"MAP", "MAP - EAST HALF", 0xFF90B8C0},     {"LETTER", "PART OF A LETTER", 0xFFF0E0B0},
    {"LETTER", "PART OF A LETTER", 0xFFF0E0B0}, {"LETTER", "PART OF A LETTER", 0xFFF0E0B0},
    {"ACCTS", "ACCOUNTS - PAGE 1", 0xFFD8B070}, {"ACCTS", "ACCOUNTS - TORN", 0xFFD8B070},
    {"MAP", "MAP - WEST HALF", 0xFF90B8C0},     {"ACCTS", "ACCOUNTS - A PAGE", 0xFFD8B070},
    {"ACCTS", "ACCOUNTS - LAST", 0xFFD8B070},
};

// The rows of the grid gather the map, the letter and the accounts, in that order; their names end
// at this column.
constexpr const char* kRowWords[3] = {"MAP", "LETTER", "ACCOUNTS"};
constexpr int kRowWordsRight = 392;

// A piece's small picture: its group's colour and word.
void PaintIcon(int frame, const PixelCanvas& canvas) {
    const Piece& piece = kPieces[frame % 9];
    for (std::size_t i = 0; i < canvas.pixels->size(); ++i) {
        const int x = static_cast<int>(i % canvas.width), y = static_cast<int>(i / canvas.width);
        const bool edge = x == 0 || y == 0 || x == canvas.width - 1 || y == canvas.height - 1;
        (*canvas.pixels)[i] = edge ? 0xFF302010 : piece.colour;
    }
    PixelTextStyle style;
    style.colour = 0xFF302010;
    style.outline = 0;
    // A long word ("LETTER") fits only without the margin.
    if (!DrawPixelTextInBox(canvas, piece.word, 0, 0, canvas.width, canvas.height, 1, style))
        DrawPixelTextInBox(canvas, piece.word, 0, 0, canvas.width, canvas.height, 0, style);
}

// A 38-pixel square at (left, top).
PuzzleMark Square(int left, int top, std::uint32_t colour) {
    return PuzzleBox(left, top, left + 38, top + 38, colour);
}

PuzzleDataTable MakePapierTable() {
    PuzzleDataTable t;
    t.name = "Papier";
    t.folder = "Data\\Puzzle\\Paper\\";

    PuzzlePicture desk;
    desk.file = "PaperBK.jpg";
    desk.colour = 0xFF503820;
    const int trayLefts[] = {97, 155, 214, 275, 333, 393, 451, 510, 569};
    for (int left : trayLefts)
        desk.marks.push_back(Square(left, 420, 0xFF806040));
    const int gridLefts[3][4] = {{402, 454, 508, 562}, {404, 456, 510, 564}, {405, 457, 510, 565}};
    const int gridTops[3] = {39, 151, 274};
    for (int row = 0; row < 3; ++row)
        for (int left : gridLefts[row])
            desk.marks.push_back(Square(left, gridTops[row], 0xFF907050));
    // Each row names the papers it gathers, left of its squares.
    for (int row = 0; row < 3; ++row) {
        const char* word = kRowWords[row];
        desk.labels.push_back(
            {word, kRowWordsRight - PixelTextWidth(word, 2), gridTops[row] + 12, 2, 0xFFE0D0B0});
    }
    t.pictures.push_back(desk);
    for (int i = 0; i < 9; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "pp_img%02d.jpg", i);
        // The piece seen full screen: its group's colour and what it is.
        const Piece& piece = kPieces[i];
        const int left = (640 - PixelTextWidth(piece.title, 4)) / 2;
        t.pictures.push_back({name, 640, 480, piece.colour, {}, {{piece.title, left, 226, 4, 0xFFFFFFFF}}});
    }

    // The stack shows how many pieces are left in it (frame n once n are taken).
    t.sprites.push_back(
        {"pp_Par.SPR", 120, 90, 9, 0xFFC0B080, 0, 0, [](int frame, const PixelCanvas& canvas) {
             PixelTextStyle style;
             style.colour = 0xFF402810;
             style.outline = 0;
             DrawPixelTextInBox(canvas, "PAPERS", 0, 8, canvas.width, 30, 2, style);
             DrawPixelTextInBox(canvas, std::to_string(9 - frame) + " LEFT", 0, 48, canvas.width, 30, 2,
                                style);
         }});
    t.sprites.push_back({"pp_icon.SPR", 36, 36, 9, 0xFFD0C090, 0, 0, PaintIcon});
    t.sprites.push_back({"pp_visu.SPR", 38, 38, 2, 0xFF406080, 0, 0, PuzzleLabelledButton("Look")});
    t.sprites.push_back({"PPdoc.SPR", 30, 30, 2, 0xFF6080A0, 0, 0, PuzzleLabelledButton("Doc")});

    t.sounds.push_back({"PP_Music.APC", 3000, 260});
    t.sounds.push_back({"PP_Take.apc", 200, 700});
    t.sounds.push_back({"PP_Release.apc", 200, 500});

    // The pieces' names: 921 to 924 the third group's, 925 to 927 the second's, 928 and 929 the
    // first's.
    t.strings = {
        {921, "A page of the steward's accounts"},
        {922, "The accounts, first page"},
        {923, "The accounts, a torn page"},
        {924, "The accounts, last page"},
        {925, "A letter's opening lines"},
        {926, "A letter's closing lines"},
        {927, "A letter, the middle"},
        {928, "A map, the west half"},
        {929, "A map, the east half"},
    };
    return t;
}

} // namespace

const PuzzleDataTable& PapierPuzzleTable() {
    static const PuzzleDataTable table = MakePapierTable();
    return table;
}
