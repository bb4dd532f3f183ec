// The king's bedroom: the room in thirteen states (bare, then after each of the twelve placements),
// each in a colour of its own with the tray marked along the bottom and, until the last, the places of
// the open group's tools painted in their colours and named; the twelve tools of two frames (resting,
// over a place where they may go), each in its colour; the twelve room parts placed by their stored
// offsets, the document icon, the sounds and the tools' names.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/puzzledata/PuzzleData.h"

namespace {

struct Tool {
    const char* sprite;
    const char* name;
    // The tool's colour, which its places in the room take while its group is to be restored.
    std::uint32_t colour;
};

// Colours far from one another and from every state of the room (whose blue is 0x60 or near it).
const Tool kTools[] = {
    {"ICompat.spr", "Plaster", 0xFFF0F0F0},
    {"IPlaque de marbre.spr", "Marble slab", 0xFFA0A0C8},
    {"IRabot.spr", "Plane", 0xFFC08000},
    {"ICiseau.spr", "Chisel", 0xFFE04000},
    {"IMarteau.spr", "Hammer", 0xFF6040C0},
    {"IPinceau.spr", "Brush", 0xFF00C0E0},
    {"ICoussin d'or.spr", "Gold cushion", 0xFFF0D000},
    {"IMiroir.spr", "Mirror", 0xFF80E0FF},
    {"ITableau.spr", "Painting", 0xFFE000C0},
    {"IHorloge.spr", "Clock", 0xFF00A000},
    {"IPlume.spr", "Feathers", 0xFFFF80C0},
    {"ITissu.spr", "Cloth", 0xFFA00000},
};

const char* const kRoomParts[] = {
    "Pan de sol.spr", "Plaque de marbre.spr", "Stuc.spr",    "Bronze.spr",  "Pilier.spr", "Plafond.spr",
    "Miroir.spr",     "Stuc dore.spr",        "Tableau.spr", "Horloge.spr", "Lit.spr",    "Plumes.spr",
};

const char* const kToolSounds[] = {"Platre", "Marbre",  "Rabot",   "Ciseau", "Marteau", "Pinceau",
                                   "Miroir", "Tableau", "Horloge", "Plumes", "Tissu"};

using Corners = std::array<int, 8>;

// The places in the room where each tool may be put down, as the page's drop quads give them.
const std::vector<Corners> kPlaster = {
    {297, 126, 331, 126, 324, 132, 307, 132}, {307, 132, 324, 132, 342, 150, 289, 150},
    {289, 150, 342, 150, 344, 182, 288, 182}, {288, 182, 274, 175, 272, 148, 289, 151},
    {274, 174, 270, 176, 260, 155, 272, 151}, {294, 182, 344, 182, 334, 187, 303, 187},
    {344, 182, 354, 178, 343, 151, 343, 151}, {343, 151, 360, 148, 365, 158, 357, 183},
    {367, 151, 373, 153, 371, 177, 361, 172},
};
const std::vector<Corners> kMarble = {
    {84, 348, 124, 335, 141, 336, 139, 384},
    {139, 384, 161, 384, 127, 408, 88, 408},
    {84, 348, 140, 384, 90, 407, 85, 391},
};
const std::vector<Corners> kPlaces[12] = {
    kPlaster,
    kMarble,
    {{11, 432, 30, 422, 63, 421, 63, 432},
     {63, 422, 73, 418, 73, 432, 63, 432},
     {73, 418, 89, 408, 89, 432, 73, 432},
     {89, 407, 129, 407, 129, 432, 89, 432},
     {129, 407, 160, 384, 160, 432, 129, 432},
     {141, 381, 160, 381, 160, 383, 141, 383},
     {160, 381, 479, 381, 479, 432, 160, 432},
     {479, 388, 501, 405, 501, 432, 479, 432},
     {501, 405, 538, 405, 538, 432, 501, 432},
     {538, 405, 560, 420, 560, 432, 538, 432},
     {560, 420, 570, 423, 570, 432, 560, 432},
     {570, 423, 601, 423, 619, 432, 570, 432}},
    {{147, 351, 162, 351, 162, 375, 147, 375},
     {175, 351, 206, 351, 206, 375, 175, 375},
     {220, 351, 413, 351, 413, 375, 220, 375},
     {426, 352, 457, 352, 457, 375, 426, 375},
     {469, 352, 485, 352, 476, 375, 470, 375}},
    kMarble,
    {{65, 0, 559, 0, 459, 118, 172, 116}},
    kPlaster,
    {{100, 213, 110, 218, 115, 232, 93, 227},
     {93, 227, 115, 232, 116, 245, 92, 241},
     {89, 241, 118, 245, 118, 335, 89, 344},
     {523, 219, 532, 217, 538, 231, 517, 232},
     {517, 232, 538, 231, 538, 244, 515, 247},
     {513, 248, 541, 244, 542, 347, 514, 336}},
    {{596, 181, 602, 184, 606, 203, 596, 203},
     {596, 203, 606, 203, 602, 217, 595, 223},
     {585, 203, 596, 203, 595, 223, 588, 218},
     {585, 203, 590, 185, 596, 181, 596, 203},
     {38, 178, 44, 184, 48, 198, 38, 198},
     {38, 198, 48, 198, 45, 211, 38, 217},
     {26, 196, 38, 198, 38, 217, 31, 212},
     {26, 196, 30, 181, 38, 178, 38, 198}},
    {{503, 324, 516, 328, 515, 361, 501, 361}},
    {{274, 205, 294, 203, 291, 216, 279, 215},
     {270, 214, 300, 217, 290, 234, 279, 233},
     {334, 210, 350, 203, 361, 223, 337, 215},
     {337, 215, 361, 223, 349, 234, 335, 226}},
    {{281, 233, 353, 235, 353, 261, 280, 261},
     {280, 261, 327, 261, 303, 295, 279, 303},
     {312, 261, 353, 261, 354, 293, 343, 297},
     {354, 293, 343, 297, 348, 308, 358, 303},
     {348, 308, 355, 305, 356, 335, 342, 334},
     {342, 334, 357, 335, 352, 348, 345, 347},
     {281, 302, 289, 300, 291, 332, 276, 331},
     {276, 331, 291, 332, 287, 346, 279, 347}},
};

// Where each tool's name is written beside its places (the middle of the text's top), once for each
// side of the room where the places lie on both.
const std::vector<std::pair<int, int>> kNameAt[12] = {
    {{316, 150}},
    {{122, 358}},
    {{320, 408}},
    {{316, 356}},
    {{122, 358}},
    {{316, 45}},
    {{316, 150}},
    {{104, 196}, {528, 199}},
    {{37, 160}, {596, 162}},
    {{509, 306}},
    {{316, 184}},
    {{316, 262}},
};
constexpr int kNameScale = 2;

std::uint32_t Shade(std::uint32_t colour, int delta) {
    std::uint32_t shaded = 0xFF000000;
    for (int shift : {16, 8, 0}) {
        const int c = std::clamp(static_cast<int>((colour >> shift) & 0xFF) + delta, 0, 255);
        shaded |= static_cast<std::uint32_t>(c) << shift;
    }
    return shaded;
}

// The room in a state: the side walls in the state's colour of their own (so that two states are
// told apart at a glance), the back wall lighter, the ceiling darker, the floor and the tray along
// the bottom. Before the end, the places of the group of tools open in that state are painted in
// their tools' colours and named.
PuzzlePicture Room(const std::string& file, int state) {
    PuzzlePicture room;
    room.file = file;
    const std::uint32_t red = 0x20u + static_cast<std::uint32_t>(state % 4) * 0x40u;
    const std::uint32_t green = 0x20u + static_cast<std::uint32_t>(state / 4) * 0x48u;
    room.colour = 0xFF000060u | (red << 16) | (green << 8);
    room.marks.push_back({{172, 116, 459, 118, 479, 381, 160, 381}, Shade(room.colour, 0x18)});
    room.marks.push_back({{65, 0, 559, 0, 459, 118, 172, 116}, Shade(room.colour, -0x18)});
    room.marks.push_back({{160, 381, 479, 381, 639, 440, 0, 440}, 0xFF4A3020});
    room.marks.push_back(PuzzleBox(0, 440, 639, 479, 0xFF302010));
    if (state >= 12)
        return room;
    const int group = state / 3;
    for (int tool = 3 * group; tool < 3 * group + 3; ++tool) {
        for (const Corners& corners : kPlaces[tool])
            room.marks.push_back({corners, kTools[tool].colour});
        const int width = PixelTextWidth(kTools[tool].name, kNameScale);
        for (const auto& [middle, top] : kNameAt[tool])
            room.labels.push_back({kTools[tool].name, std::clamp(middle - width / 2, 2, 638 - width), top,
                                   kNameScale, 0xFFFFFFFF});
    }
    return room;
}

// A tool: its colour with a dark rim at rest, a white rim over a place where it may be put down.
PuzzlePainter ToolPainter() {
    return [](int frame, const PixelCanvas& canvas) {
        const std::uint32_t rim = frame == 0 ? 0xFF202020 : 0xFFFFFFFF;
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x)
                if (x < 2 || y < 2 || x >= canvas.width - 2 || y >= canvas.height - 2)
                    (*canvas.pixels)[static_cast<std::size_t>(y) * canvas.width + x] = rim;
    };
}

PuzzleDataTable MakeChambreTable() {
    PuzzleDataTable t;
    t.name = "Chambre";
    t.folder = "Data\\Puzzle\\ChambreDuRoi\\";

    t.pictures.push_back(Room("Fond - ChambreNB.jpg", 0));
    for (int n = 1; n <= 12; ++n)
        t.pictures.push_back(Room("Fond - Chambre" + std::to_string(n) + ".jpg", n));

    // 30x30, so that each tool stays inside its tray slot (the narrowest is 36 wide).
    for (const Tool& tool : kTools)
        t.sprites.push_back({tool.sprite, 30, 30, 2, tool.colour, 0, 0, ToolPainter()});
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
