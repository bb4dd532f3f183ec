// The message pots: the eleven pot pictures (Pot00 to Pot10), each a pot on a shelf, the message
// drawn over the second pot, and the music.
#include <cstdio>
#include <utility>

#include "tools/puzzledata/PuzzleData.h"

namespace {

// Each line of the message over the second pot and the top of its strokes in the sheet.
constexpr std::pair<const char*, int> kPotMessage[] = {{"MEET ME", 30}, {"IN THE TOWER", 70}};

PuzzleDataTable MakePotTable() {
    PuzzleDataTable t;
    t.name = "Pot";
    t.folder = "Data\\Puzzle\\MessagePot\\";

    for (int i = 0; i <= 10; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Pot%02d.jpg", i);
        PuzzlePicture picture{name, 640, 480, 0xFF402000u + static_cast<std::uint32_t>(i) * 0x00001010u, {}};
        // The shelf, then the pot: its belly, its neck and its lip; the message (a sprite at 220, 180)
        // leans on the belly.
        picture.marks.push_back(PuzzleBox(0, 400, 639, 430, 0xFF6A4A28));
        picture.marks.push_back({{200, 160, 440, 160, 480, 400, 160, 400}, 0xFF9C5A30});
        picture.marks.push_back({{260, 110, 380, 110, 400, 160, 240, 160}, 0xFF8A4E28});
        picture.marks.push_back(PuzzleBox(245, 96, 395, 112, 0xFFB06838));
        t.pictures.push_back(picture);
    }
    // The message: a sheet of paper with two lines of ink, each centred, its strokes 2 pixels to
    // the font pixel, their tops 30 and 70 pixels down the sheet.
    t.sprites.push_back(
        {"message.SPR", 200, 120, 1, 0xFFF0E0C0, 220, 180, [](int, const PixelCanvas& canvas) {
             PixelTextStyle ink;
             ink.colour = 0xFF302010;
             ink.outline = 0;
             ink.scaleX = ink.scaleY = 2;
             for (const auto& [text, top] : kPotMessage)
                 DrawPixelText(canvas, text, (canvas.width - PixelTextWidth(text, 2)) / 2, top, ink);
         }});
    t.sounds.push_back({"MS_Music.APC", 3000, 294});
    return t;
}

} // namespace

const PuzzleDataTable& PotPuzzleTable() {
    static const PuzzleDataTable table = MakePotTable();
    return table;
}
