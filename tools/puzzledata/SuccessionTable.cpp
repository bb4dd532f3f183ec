// The succession portraits: the succession's picture with its eleven frames, the row of pieces and
// the fourteen named places marked, the five portraits and the crown (44x60, the size a piece hangs
// from the mouse at), the document icon, the music, the click, the introduction's voice, and the
// places' names and the introduction's subtitle.
#include <string>

#include "tools/puzzledata/PuzzleData.h"

namespace {

// Who each portrait shows, written on it (on two lines where one is too wide) and beside its frame.
const char* const kTitles[5][2] = {
    {"KING", ""}, {"QUEEN", ""}, {"PRINCE", ""}, {"PRIN-", "CESS"}, {"DUKE", ""}};
const char* const kFrameTitles[5] = {"KING", "QUEEN", "PRINCE", "PRINCESS", "DUKE"};

// A portrait: its title at the top (the row the pieces lie in shows their tops), a face below.
PuzzlePainter Portrait(int index) {
    return [index](int, const PixelCanvas& canvas) {
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x) {
                const int dx = 2 * x + 1 - canvas.width, dy = 2 * y + 1 - 80;
                const bool edge = x < 2 || y < 2 || x >= canvas.width - 2 || y >= canvas.height - 2;
                std::uint32_t& pixel = (*canvas.pixels)[static_cast<std::size_t>(y) * canvas.width + x];
                if (edge)
                    pixel = 0xFFC0A060;
                else if (dx * dx + dy * dy <= 22 * 22)
                    pixel = 0xFFE8C8A0;
            }
        PixelTextStyle style;
        style.outline = 0;
        if (kTitles[index][1][0] == '\0') {
            DrawPixelTextInBox(canvas, kTitles[index][0], 0, 2, canvas.width, 20, 1, style);
        } else {
            DrawPixelText(canvas, kTitles[index][0],
                          (canvas.width - PixelTextWidth(kTitles[index][0], 1)) / 2, 4, style);
            DrawPixelText(canvas, kTitles[index][1],
                          (canvas.width - PixelTextWidth(kTitles[index][1], 1)) / 2, 13, style);
        }
    };
}

// The crown: gold, with its word.
void PaintCrown(int, const PixelCanvas& canvas) {
    PixelTextStyle style;
    style.colour = 0xFF402000;
    style.outline = 0;
    DrawPixelTextInBox(canvas, "CROWN", 0, 0, canvas.width, canvas.height, 1, style);
}

PuzzleDataTable MakeSuccessionTable() {
    PuzzleDataTable t;
    t.name = "Succession";
    t.folder = "Data\\Puzzle\\Succession\\";

    PuzzlePicture background;
    background.file = "Fond - Succession.jpg";
    background.colour = 0xFF503828;
    const std::uint32_t portraitFrame = 0xFFC0A060;
    const std::uint32_t crownFrame = 0xFF806040;
    const std::uint32_t place = 0xFF705848;
    // The portraits' frames 0 to 4, then the crowns' frames 5 to 10.
    const int frames[11][4] = {
        {166, 336, 208, 394}, {269, 336, 311, 394}, {552, 335, 594, 393}, {31, 232, 73, 290},
        {31, 140, 73, 198},   {117, 140, 159, 198}, {302, 141, 344, 199}, {479, 141, 521, 199},
        {166, 233, 208, 291}, {72, 335, 114, 393},  {410, 336, 452, 394},
    };
    for (int k = 0; k < 11; ++k) {
        const int* f = frames[k];
        background.marks.push_back(
            {{f[0], f[1], f[2], f[1], f[2], f[3], f[0], f[3]}, k < 5 ? portraitFrame : crownFrame});
        // Under each portrait's frame, whose it is; the crowns' frames say so. Twice the font's size,
        // so that the picture's compression leaves them readable.
        const std::string title = k < 5 ? kFrameTitles[k] : "CROWN";
        const int middle = (f[0] + f[2]) / 2;
        background.labels.push_back({title, middle - PixelTextWidth(title, 2) / 2, f[3] + 4, 2, 0xFFF0E0C0});
    }
    // The named places.
    const int places[14][4] = {
        {285, 25, 70, 30},  {517, 11, 70, 30}, {72, 64, 70, 30},   {177, 65, 70, 30},  {285, 65, 70, 30},
        {396, 65, 70, 30},  {505, 65, 70, 30}, {106, 110, 70, 30}, {197, 111, 70, 30}, {290, 111, 70, 30},
        {461, 112, 70, 30}, {12, 107, 90, 30}, {365, 113, 90, 30}, {145, 204, 90, 30},
    };
    for (const auto& p : places) {
        const int r = p[0] + p[2] - 1;
        const int b = p[1] + p[3] - 1;
        background.marks.push_back(PuzzleBox(p[0], p[1], r, b, place));
    }
    // The row the pieces lie in.
    background.marks.push_back(PuzzleBox(40, 410, 600, 479, 0xFF302018));
    t.pictures.push_back(background);

    // The portraits, each named after the person it shows (the names of the page's own table).
    const char* portraits[] = {"Roi Aldemar.spr", "Reine Ysoline.spr", "Prince Evrardin.spr",
                               "Princesse Maheline.spr", "Duc Orlandin.spr"};
    // Dark grounds of their own, under white titles.
    const std::uint32_t grounds[5] = {0xFF8A2A2A, 0xFF6A2A7A, 0xFF2A5A2A, 0xFF7A3A5A, 0xFF2A3A8A};
    for (int i = 0; i < 5; ++i)
        t.sprites.push_back({portraits[i], 44, 60, 1, grounds[i], 0, 0, Portrait(i)});
    t.sprites.push_back({"Couronne.spr", 44, 60, 1, 0xFFE0C020, 0, 0, PaintCrown});
    // The document icon: at rest, under the mouse, disabled.
    t.sprites.push_back({"SCdoc.SPR", 30, 30, 3, 0xFF2040C0, 0, 0, PuzzleLabelledButton("Doc")});

    t.sounds.push_back({"SS_Music.APC", 3000, 247});
    // The same click as the horse harness's: the file manager keeps only the name.
    t.sounds.push_back({"Clic.APC", 100, 1200});
    t.sounds.push_back({"SS_Intro796.apc", 1500, 330});

    t.strings = {{596, "The king"},   {598, "The queen"}, {599, "The dauphin"},
                 {600, "The regent"}, {602, "The heir"},  {603, "The succession of the crown"}};
    t.dialogues[796] = {"SS_Intro796.apc", "Put each portrait in its frame, and crown the others."};
    return t;
}

} // namespace

const PuzzleDataTable& SuccessionPuzzleTable() {
    static const PuzzleDataTable table = MakeSuccessionTable();
    return table;
}
