// The garden walk: the visits' still pictures, the guide's arrival (90 frames), talk loop (31) and
// departure (102), the music, and the dialogue lines and answers of the four visits with their
// voices. Every question is answered by what its picture shows: the gate's stone gives the year,
// the alley ends at a named fountain, and each engraving carries its caption; the answers are
// written as the pictures write them.
#include <cstdio>
#include <string>

#include "tools/puzzledata/PuzzleData.h"

namespace {

constexpr std::uint32_t kLawn = 0xFF305020;
constexpr std::uint32_t kSky = 0xFF203048;
constexpr std::uint32_t kGravel = 0xFF807050;
constexpr std::uint32_t kStone = 0xFF383838;
constexpr std::uint32_t kWater = 0xFF3070B0;
constexpr std::uint32_t kHedge = 0xFF1C3814;
constexpr std::uint32_t kPaper = 0xFFD8CCA8;
constexpr std::uint32_t kInk = 0xFF302818;
constexpr std::uint32_t kCaptionBand = 0xFF201810;

// A view of the garden: sky, lawn, the alley running to the horizon, hedges on both sides.
PuzzlePicture View(const char* file, std::uint32_t lawn, std::vector<PuzzleLabel> labels) {
    PuzzlePicture p(file, 640, 480, lawn);
    p.marks.push_back(PuzzleBox(0, 0, 639, 150, kSky));
    p.marks.push_back({{300, 150, 340, 150, 520, 479, 120, 479}, kGravel});
    p.marks.push_back({{0, 140, 250, 150, 150, 300, 0, 330}, kHedge});
    p.marks.push_back({{390, 150, 639, 140, 639, 330, 490, 300}, kHedge});
    p.labels = std::move(labels);
    return p;
}

// An engraving on its paper: an ink drawing of the place and its caption on a dark band above it.
PuzzlePicture Engraving(const char* file, std::vector<PuzzleMark> drawing, const char* caption) {
    PuzzlePicture p(file, 640, 480, kPaper);
    p.marks.push_back(PuzzleBox(30, 30, 609, 80, kCaptionBand));
    p.marks.push_back(PuzzleBox(60, 110, 579, 114, kInk));
    for (PuzzleMark& m : drawing)
        p.marks.push_back(m);
    p.labels.push_back({caption, 48, 41, 4, 0xFFF0E8D0});
    return p;
}

// The guide, 60x120 on a clear ground: hat, face, coat and legs; his stride and his mouth move
// with the frames.
PuzzlePainter Guide() {
    return [](int frame, const PixelCanvas& canvas) {
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x) {
                const int dx = 2 * x + 1 - canvas.width;
                const int stride = frame % 8 < 4 ? 3 : -3;
                std::uint32_t colour = 0;
                if (y < 14 && dx * dx <= (y < 10 ? 16 * 16 : 30 * 30))
                    colour = 0xFF201818;
                else if (y >= 14 && y < 34 && dx * dx + (2 * y - 48) * (2 * y - 48) <= 18 * 18)
                    colour = (y >= 27 && y < 30 && dx * dx <= (frame % 2 == 0 ? 36 : 16)) ? 0xFF602020
                                                                                          : 0xFFE8C8A0;
                else if (y >= 34 && y < 90 && dx * dx <= (24 + (y - 34) / 3) * (24 + (y - 34) / 3))
                    colour = (dx * dx <= 4 && y < 80) ? 0xFFD8C060 : 0xFF203070;
                else if (y >= 90 &&
                         ((x >= 18 + stride && x < 27 + stride) || (x >= 33 - stride && x < 42 - stride)))
                    colour = 0xFF302020;
                (*canvas.pixels)[static_cast<std::size_t>(y) * canvas.width + x] = colour;
            }
    };
}

PuzzleDataTable MakeGardenTable() {
    PuzzleDataTable t;
    t.name = "Garden";
    t.folder = "Data\\Puzzle\\Garden\\";

    // The gate, where the first walk begins: the stone gives the year, the alley leads to the
    // fountain.
    PuzzlePicture gate = View("entre1_2.jpg", kLawn,
                              {{"LAID OUT IN", 40, 52, 2, 0xFFE8E8E0},
                               {"1661", 56, 80, 5, 0xFFE8E8E0},
                               {"THE FOUNTAIN", 400, 106, 2, 0xFFE8E8E0}});
    gate.marks.insert(gate.marks.begin() + 4, PuzzleBox(28, 40, 200, 130, kStone));
    gate.marks.insert(gate.marks.begin() + 5, PuzzleBox(300, 128, 340, 150, kWater));
    gate.marks.insert(gate.marks.begin() + 6, PuzzleBox(316, 96, 324, 130, kWater));
    t.pictures.push_back(gate);
    t.pictures.push_back(View("entre2_3.jpg", 0xFF385828, {{"THE GROVE", 40, 40, 3, 0xFFE8E8E0}}));
    t.pictures.push_back(
        View("entre4_5.jpg", 0xFF3C5C2C, {{"THE ALLEY OF THE FOUNTAIN", 40, 40, 3, 0xFFE8E8E0}}));
    t.pictures.push_back(View("entre5_6.jpg", 0xFF406030, {{"THE CANAL", 40, 40, 3, 0xFFE8E8E0}}));
    // The engravings of the third walk.
    t.pictures.push_back(
        Engraving("gravure01.jpg",
                  {PuzzleBox(120, 200, 519, 240, kInk), {{300, 240, 340, 240, 360, 400, 280, 400}, kInk}},
                  "THE GRAND CANAL"));
    t.pictures.push_back(
        Engraving("gravure02.jpg",
                  {PuzzleBox(100, 220, 539, 380, kInk), PuzzleBox(120, 240, 160, 340, kPaper),
                   PuzzleBox(200, 240, 240, 340, kPaper), PuzzleBox(280, 240, 320, 340, kPaper),
                   PuzzleBox(360, 240, 400, 340, kPaper), PuzzleBox(440, 240, 480, 340, kPaper)},
                  "THE ORANGERY"));
    t.pictures.push_back(Engraving("gravure03.jpg",
                                   {PuzzleBox(120, 160, 519, 170, kInk), PuzzleBox(120, 160, 130, 400, kInk),
                                    PuzzleBox(120, 390, 519, 400, kInk), PuzzleBox(509, 160, 519, 360, kInk),
                                    PuzzleBox(180, 220, 459, 230, kInk), PuzzleBox(180, 220, 190, 340, kInk),
                                    PuzzleBox(250, 280, 519, 290, kInk)},
                                   "THE MAZE"));
    t.pictures.push_back(Engraving("gravure04.jpg",
                                   {PuzzleBox(180, 340, 459, 380, kInk),
                                    PuzzleBox(300, 180, 340, 340, kInk),
                                    {{250, 200, 390, 200, 340, 260, 300, 260}, kInk}},
                                   "THE FOUNTAIN"));
    t.pictures.push_back(View("fin8.jpg", 0xFF446434, {{"THE END OF THE WALKS", 40, 40, 3, 0xFFE8E8E0}}));

    t.sprites.push_back({"GD_Start.SPR", 60, 120, 90, 0xFF604020, 300, 200, Guide()});
    t.sprites.push_back({"GD_Loop.SPR", 60, 120, 31, 0xFF604020, 300, 200, Guide()});
    t.sprites.push_back({"GD_End.SPR", 60, 120, 102, 0xFF604020, 300, 200, Guide()});
    t.sounds.push_back({"GD_music.APC", 3000, 262});

    // The guide's lines and questions, then the answers, as the bar shows them.
    const std::pair<int, const char*> lines[] = {
        {155, "Welcome to the garden of the king. The stone by the gate tells when it was laid out."},
        {156, "In which year was the garden laid out?"},
        {158, "Right: 1661. The work took forty years."},
        {162, "No: the stone says 1661."},
        {163, "And what stands at the end of the alley?"},
        {165, "Yes, the fountain. We shall walk to it next time."},
        {167, "No, look again: the fountain."},
        {168, "Come, the garden is large."},
        {169, "Follow me to the grove."},
        {170, "Here our first walk ends. Come back another day."},
        {186, "This is the alley of the fountain."},
        {187, "Its water comes down from the hill."},
        {188, "A canal carries it to the far end of the garden."},
        {189, "That is all for today. Next time, the engravings of the garden."},
        {191, "What does this engraving show?"},
        {195, "Yes, the orangery. Now name each of the next engravings."},
        {197, "No, its caption says: the orangery. Now name each of the next engravings."},
        {199, "Yes, the grand canal."},
        {201, "No, it is the grand canal."},
        {203, "Yes, the fountain."},
        {205, "No, it is the fountain."},
        {207, "Yes, the maze."},
        {209, "That was the last engraving. Our walks end here."},
        {221, "You know the garden too little yet. Walk it once more."},
        {222, "You know the garden well."},
        {223, "The king would be pleased with you."},
        {224, "Farewell."},
    };
    const std::pair<int, const char*> answers[] = {
        {157, "1661"},
        {159, "1616"},
        {160, "1671"},
        {161, "1761"},
        {164, "The fountain"},
        {166, "The statue"},
        {194, "The orangery"},
        {196, "The maze"},
        {198, "The grand canal"},
        {200, "The maze"},
        {202, "The fountain"},
        {204, "The orangery"},
        {206, "The maze"},
        {208, "The grand canal"},
    };
    for (const auto& [id, text] : lines) {
        char voice[32];
        std::snprintf(voice, sizeof voice, "GD%d.apc", id);
        t.dialogues[static_cast<std::uint32_t>(id)] = {voice, text};
        // Long enough to read the line.
        t.sounds.push_back({voice, 800 + 40 * static_cast<int>(std::string(text).size()), 300 + id});
    }
    for (const auto& [id, text] : answers) {
        char voice[32];
        std::snprintf(voice, sizeof voice, "GD%d.apc", id);
        t.dialogues[static_cast<std::uint32_t>(id)] = {voice, text};
        t.sounds.push_back({voice, 600, 500 + id});
    }
    return t;
}

} // namespace

const PuzzleDataTable& GardenPuzzleTable() {
    static const PuzzleDataTable table = MakeGardenTable();
    return table;
}
