// Our writer of the puzzles' data sets: one table per puzzle names every file its page opens
// (pictures with their drop places and hot areas marked, sprites of set sizes and frame counts,
// sounds of set lengths, plain texts) and the strings and dialogues it shows. Tests put a set into
// their install; the demo and `puzzledata <name> <folder>` write one to disk.
//
// Each table lives in its own source file beside this one and is listed in PuzzleTableList.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A filled quadrilateral of a picture, corners (x, y) in the order p0 to p3, in the mark's colour.
struct PuzzleMark {
    std::array<int, 8> corners{};
    std::uint32_t colour = 0xFFFFFFFF;
};

// The rectangle from (left, top) to (right, bottom) as a mark.
inline PuzzleMark PuzzleBox(int left, int top, int right, int bottom, std::uint32_t colour) {
    return {{left, top, right, top, right, bottom, left, bottom}, colour};
}

#include "tools/uidata/PixelText.h"

// A text written on a picture in the labels' font (tools/uidata/PixelText.h), its strokes' top-left
// corner at (x, y), each font pixel `scale` pixels square, with a dark outline.
struct PuzzleLabel {
    std::string text;
    int x = 0;
    int y = 0;
    int scale = 1;
    std::uint32_t colour = 0xFFFFFFFF;
};

// A picture file: JPEG for a name ending in ".jpg", TGA (24 bits) for ".tga". Filled with `colour`
// (0xAARRGGBB), the marks drawn over it in order, then the labels.
struct PuzzlePicture {
    PuzzlePicture(std::string file = "", int width = 640, int height = 480, std::uint32_t colour = 0xFF404040,
                  std::vector<PuzzleMark> marks = {}, std::vector<PuzzleLabel> labels = {})
        : file(std::move(file)), width(width), height(height), colour(colour), marks(std::move(marks)),
          labels(std::move(labels)) {}

    std::string file;
    int width;
    int height;
    std::uint32_t colour;
    std::vector<PuzzleMark> marks;
    std::vector<PuzzleLabel> labels;
};

// A sprite file of `frames` opaque frames of width x height; frame i is `colour` with its red
// channel raised by 0x20 × i, so the frames differ, unless `paint` draws each frame itself (on that
// colour; alpha 0 is transparent). The hot spot (-x, -y) makes the sprite library draw the frame at
// (x, y) when it places the sprite by its stored offsets.
using PuzzlePainter = std::function<void(int frame, const PixelCanvas& canvas)>;

struct PuzzleSprite {
    PuzzleSprite(std::string file = "", int width = 16, int height = 16, int frames = 1,
                 std::uint32_t colour = 0xFF808080, int x = 0, int y = 0, PuzzlePainter paint = {})
        : file(std::move(file)), width(width), height(height), frames(frames), colour(colour), x(x), y(y),
          paint(std::move(paint)) {}

    std::string file;
    int width;
    int height;
    int frames;
    std::uint32_t colour;
    int x;
    int y;
    PuzzlePainter paint;
};

// A sound file: an APC of `ms` milliseconds of a mono tone at `frequency` Hz, 22050 samples a second.
struct PuzzleSound {
    std::string file;
    int ms = 500;
    int frequency = 440;
};

struct PuzzleDataTable {
    // The name `puzzledata` takes, which is also the puzzle's name.
    const char* name = "";
    // The folder of the data paths the puzzle opens ("Data\Puzzle\Cheval\").
    const char* folder = "";
    std::vector<PuzzlePicture> pictures;
    std::vector<PuzzleSprite> sprites;
    std::vector<PuzzleSound> sounds;
    // Plain files written as given: name, bytes.
    std::vector<std::pair<std::string, std::string>> texts;
    std::map<std::uint32_t, std::string> strings;
    // Dialogue id: voice file, subtitle text.
    std::map<std::uint32_t, std::pair<std::string, std::string>> dialogues;
};

// A flat button of `colour` with its label in the middle: frame 0 at rest, frame 1 (under the mouse)
// lighter.
PuzzlePainter PuzzleLabelledButton(std::string label);

// One data file made from a table.
struct PuzzleDataFile {
    std::string name;
    std::string bytes;
};

// Every table, in the order of PuzzleTableList.h.
std::vector<const PuzzleDataTable*> PuzzleDataTables();
// The table of that name (case-sensitive); null when none.
const PuzzleDataTable* FindPuzzleDataTable(const std::string& name);

// The files of the table: pictures, sprites, sounds and texts. False, with the reason, when a writer
// refuses an entry.
bool BuildPuzzleData(const PuzzleDataTable& table, std::vector<PuzzleDataFile>* files, std::string* error);
// One file of the table by its name; false when the table has none of that name.
bool BuildPuzzleDataFile(const PuzzleDataTable& table, const std::string& name, PuzzleDataFile* file,
                         std::string* error);
// Writes the table's files into the folder, and the strings (if any) as "Strings.txt" and dialogues
// (if any) as "Dialogs.txt" in the text formats of strpack and dlgpack. False, with the reason, on the
// first failure.
bool WritePuzzleData(const PuzzleDataTable& table, const std::string& folder, std::string* error);

// The single pieces, for tables and tests.
std::string PuzzlePictureBytes(const PuzzlePicture& picture);
bool PuzzleSpriteBytes(const PuzzleSprite& sprite, std::string* bytes, std::string* error);
std::string PuzzleSoundBytes(const PuzzleSound& sound);
// Whether (x, y) lies in the convex quadrilateral of the corners (either winding, edges inside).
bool PuzzleMarkContains(const std::array<int, 8>& corners, int x, int y);
