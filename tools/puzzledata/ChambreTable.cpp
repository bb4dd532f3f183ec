// The king's bedroom: the room in thirteen states (bare, then after each of the twelve placements),
// each in a colour of its own with the tray marked along the bottom, the twelve tools of two frames (resting,
// over a place where they may go), the twelve room parts placed by their stored offsets, the document
// icon, the sounds and the tools' names.
#include <string>

#include "tools/puzzledata/PuzzleData.h"

namespace {

struct Tool {
    const char* sprite;
    const char* name;
};

const Tool kTools[] = {
    {"ICompat.spr", "Plaster"},
    {"IPlaque de marbre.spr", "Marble slab"},
    {"IRabot.spr", "Plane"},
    {"ICiseau.spr", "Chisel"},
    {"IMarteau.spr", "Hammer"},
    {"IPinceau.spr", "Brush"},
    {"ICoussin d'or.spr", "Gold cushion"},
    {"IMiroir.spr", "Mirror"},
    {"ITableau.spr", "Painting"},
    {"IHorloge.spr", "Clock"},
    {"IPlume.spr", "Feathers"},
    {"ITissu.spr", "Cloth"},
};

const char* const kRoomParts[] = {
    "Pan de sol.spr", "Plaque de marbre.spr", "Stuc.spr",    "Bronze.spr",  "Pilier.spr", "Plafond.spr",
    "Miroir.spr",     "Stuc dore.spr",        "Tableau.spr", "Horloge.spr", "Lit.spr",    "Plumes.spr",
};

const char* const kToolSounds[] = {"Platre", "Marbre",  "Rabot",   "Ciseau", "Marteau", "Pinceau",
                                   "Miroir", "Tableau", "Horloge", "Plumes", "Tissu"};

// Each state a colour of its own, far enough from the others to be told apart on the screen.
PuzzlePicture Room(const std::string& file, int state) {
    PuzzlePicture room;
    room.file = file;
    const std::uint32_t red = 0x20u + static_cast<std::uint32_t>(state % 4) * 0x40u;
    const std::uint32_t green = 0x20u + static_cast<std::uint32_t>(state / 4) * 0x48u;
    room.colour = 0xFF000060u | (red << 16) | (green << 8);
    // The tray along the bottom.
    room.marks.push_back({{0, 440, 639, 440, 639, 479, 0, 479}, 0xFF302010});
    return room;
}

PuzzleDataTable MakeChambreTable() {
    PuzzleDataTable t;
    t.name = "Chambre";
    t.folder = "Data\\Puzzle\\ChambreDuRoi\\";

    t.pictures.push_back(Room("Fond - ChambreNB.jpg", 0));
    for (int n = 1; n <= 12; ++n)
        t.pictures.push_back(Room("Fond - Chambre" + std::to_string(n) + ".jpg", n));

    // 30x30, so that each tool stays inside its tray slot (the narrowest is 36 wide).
    std::uint32_t colour = 0xFF2040A0;
    for (const Tool& tool : kTools) {
        t.sprites.push_back({tool.sprite, 30, 30, 2, colour, 0, 0});
        colour += 0x00000C04;
    }
    // The room parts, each at a place of its own by its stored offsets.
    for (int i = 0; i < 12; ++i)
        t.sprites.push_back({kRoomParts[i], 24, 24, 1, 0xFFA08040, 40 + 48 * i, 200});
    // The document icon: normal, hover and disabled.
    t.sprites.push_back({"CHdoc.SPR", 30, 30, 3, 0xFF40A040, 0, 0, PuzzleLabelledButton("Doc")});

    t.sounds.push_back({"RK_Music.APC", 3000, 262});
    t.sounds.push_back({"Clic.APC", 100, 1200});
    int frequency = 300;
    for (const char* sound : kToolSounds) {
        t.sounds.push_back({std::string(sound) + ".APC", 300, frequency});
        frequency += 40;
    }

    std::uint32_t id = 560;
    for (const Tool& tool : kTools)
        t.strings[id++] = tool.name;
    return t;
}

} // namespace

const PuzzleDataTable& ChambrePuzzleTable() {
    static const PuzzleDataTable table = MakeChambreTable();
    return table;
}
