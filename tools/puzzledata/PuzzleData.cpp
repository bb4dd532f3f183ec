/*
 * Turns a puzzle's data table into files: pictures as TGA or JPEG, sprites painted frame by frame,
 * sounds as square waves, texts as they stand, with listings for strings and dialogues.
 * WritePuzzleData first has BuildPuzzleData build each file in memory, by name, through
 * BuildPuzzleDataFile, and only then writes to disk. Sprite painters receive a canvas already
 * filled with the sprite's colour and draw over it. Failures come back as false, with the reason
 * in the error string if the caller gave one.
 */
#include "tools/puzzledata/PuzzleData.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "tools/apc/ApcEncoder.h"
#include "tools/imagefile/JpegWriter.h"
#include "tools/imagefile/TgaWriter.h"
#include "tools/sprite/SpriteWriter.h"

// The list is included twice, here to declare one function per name (Golf gives GolfPuzzleTable)
// and in PuzzleDataTables to call them, so it must work without an include guard.
#define BELV_PUZZLE_TABLE(Name) const PuzzleDataTable& Name##PuzzleTable();
#include "tools/puzzledata/PuzzleTableList.h"
#undef BELV_PUZZLE_TABLE

namespace {

constexpr std::uint32_t kSoundRate = 22050;

// Compares backwards from the last character, ignoring case, so "A.TGA" ends with ".tga". The size
// test comes first because the walk would otherwise run past the start of a shorter text.
bool EndsWith(const std::string& text, const std::string& end) {
    if (text.size() < end.size())
        return false;
    return std::equal(end.rbegin(), end.rend(), text.rbegin(), [](char a, char b) {
        // The casts matter: tolower is undefined for negative values, which a plain char above 127
        // can give.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// The sign of a 64-bit product, so that corners far apart never overflow.
int Sign(long long v) {
    return (v > 0) - (v < 0);
}

// Paints in layers: the background colour, the marks in table order, then the labels, so whatever
// comes later covers what came before.
std::vector<std::uint32_t> PicturePixels(const PuzzlePicture& picture) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(picture.width) * picture.height,
                                      picture.colour);
    for (const PuzzleMark& mark : picture.marks) {
        // The bounds start inside out so that corners can only widen them. A mark wholly outside
        // the picture keeps left above right (or top above bottom) after clamping, and the loops
        // below do nothing: at x 700 to 750 in a width of 640, left is 640 and right 639.
        int left = picture.width;
        int top = picture.height;
        int right = -1;
        int bottom = -1;
        for (int i = 0; i < 4; ++i) {
            left = std::min(left, mark.corners[2 * i]);
            right = std::max(right, mark.corners[2 * i]);
            top = std::min(top, mark.corners[2 * i + 1]);
            bottom = std::max(bottom, mark.corners[2 * i + 1]);
        }
        left = std::max(left, 0);
        top = std::max(top, 0);
        right = std::min(right, picture.width - 1);
        bottom = std::min(bottom, picture.height - 1);
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                if (PuzzleMarkContains(mark.corners, x, y))
                    pixels[static_cast<std::size_t>(y) * picture.width + x] = mark.colour;
    }
    for (const PuzzleLabel& label : picture.labels) {
        PixelTextStyle style;
        style.colour = label.colour;
        style.scaleX = style.scaleY = label.scale;
        DrawPixelText({picture.width, picture.height, &pixels}, label.text, label.x, label.y, style);
    }
    return pixels;
}

// A listing's last field with its escapes (tools/files/IdListing.h).
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        // The backslash is escaped too, so that a real line break and a backslash followed by an n
        // stay distinct in the listing.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

bool WriteFile(const std::string& path, const std::string& bytes, std::string* error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so the test must come after it. A failed open also
    // leaves the stream in error, and this one test catches both.
    out.close();
    if (!out) {
        if (error)
            *error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace

// The label is captured by value, so the painter can outlive this call. Frame 0 keeps the fill it
// is given; later frames lighten it before the text is drawn, which leaves the text's own colours
// alone.
PuzzlePainter PuzzleLabelledButton(std::string label) {
    return [label](int frame, const PixelCanvas& canvas) {
        if (frame > 0)
            for (std::uint32_t& pixel : *canvas.pixels) {
                // Moves each channel halfway to white: 0x206080 becomes 0x103040 + 0x808080 =
                // 0x90B0C0. The mask drops each channel's low bit so that the shift cannot leak
                // into the channel below, and no sum exceeds 0xFF.
                const std::uint32_t lighter = ((pixel & 0xFEFEFE) >> 1) + 0x808080;
                pixel = (pixel & 0xFF000000) | lighter;
            }
        DrawPixelTextInBox(canvas, label, 0, 0, canvas.width, canvas.height, 1, PixelTextStyle{});
    };
}

// A point is inside when no side separates it from the corners' average, so the corners may run
// either way round, but the shape must be convex. Points on a side count as inside. For a square
// from (0, 0) to (10, 10), the top side gives the centre +50 and the point (5, -1) -10: opposite
// signs, so outside.
bool PuzzleMarkContains(const std::array<int, 8>& c, int x, int y) {
    const long long cx = (static_cast<long long>(c[0]) + c[2] + c[4] + c[6]) / 4;
    const long long cy = (static_cast<long long>(c[1]) + c[3] + c[5] + c[7]) / 4;
    for (int i = 0; i < 4; ++i) {
        const long long ax = c[2 * i];
        const long long ay = c[2 * i + 1];
        // The modulo closes the outline: for i = 3 the indices 8 and 9 become 0 and 1, the first
        // corner.
        const long long bx = c[(2 * i + 2) % 8];
        const long long by = c[(2 * i + 3) % 8];
        const int s = Sign((bx - ax) * (y - ay) - (by - ay) * (x - ax));
        const int t = Sign((bx - ax) * (cy - ay) - (by - ay) * (cx - ax));
        if (s * t < 0)
            return false;
    }
    return true;
}

// The name's ending picks the format: TGA for .tga, JPEG for anything else. An empty result is
// what BuildPuzzleDataFile takes as failure.
std::string PuzzlePictureBytes(const PuzzlePicture& picture) {
    const std::vector<std::uint32_t> pixels = PicturePixels(picture);
    if (EndsWith(picture.file, ".tga")) {
        CTgaHeaderFields header;
        header.width = static_cast<std::uint16_t>(picture.width);
        header.height = static_cast<std::uint16_t>(picture.height);
        std::string data;
        data.reserve(pixels.size() * 3);
        for (std::uint32_t p : pixels) {
            // TGA stores blue first, so the bytes go out from the lowest up; the JPEG branch below
            // needs red first.
            data.push_back(static_cast<char>(p & 0xFF));
            data.push_back(static_cast<char>((p >> 8) & 0xFF));
            data.push_back(static_cast<char>((p >> 16) & 0xFF));
        }
        return BuildTga(header, "", "", data);
    }
    std::vector<std::uint8_t> rgb;
    rgb.reserve(pixels.size() * 3);
    for (std::uint32_t p : pixels) {
        rgb.push_back(static_cast<std::uint8_t>((p >> 16) & 0xFF));
        rgb.push_back(static_cast<std::uint8_t>((p >> 8) & 0xFF));
        rgb.push_back(static_cast<std::uint8_t>(p & 0xFF));
    }
    CJpegWriteOptions options;
    options.quality = 95;
    return EncodeJpeg(rgb.data(), picture.width, picture.height, 3, options);
}

bool PuzzleSpriteBytes(const PuzzleSprite& sprite, std::string* bytes, std::string* error) {
    std::vector<SpritePicture> frames;
    for (int i = 0; i < sprite.frames; ++i) {
        SpritePicture frame;
        frame.width = sprite.width;
        frame.height = sprite.height;
        // The hot spot is the negated position: a sprite placed at 220, 180 gets -220, -180.
        frame.hotX = -sprite.x;
        frame.hotY = -sprite.y;
        // Without a painter, frames differ only by their red, 0x20 more each time. The cap keeps
        // red from spilling into the alpha bits: 0xE0 goes to 0xFF, not 0x100.
        const std::uint32_t red = std::min<std::uint32_t>(0xFF, ((sprite.colour >> 16) & 0xFF) + 0x20u * i);
        const std::uint32_t colour = (sprite.colour & 0xFF00FFFF) | red << 16 | 0xFF000000;
        frame.pixels.assign(static_cast<std::size_t>(sprite.width) * sprite.height,
                            sprite.paint ? sprite.colour : colour);
        if (sprite.paint)
            sprite.paint(i, PixelCanvas{frame.width, frame.height, &frame.pixels});
        frames.push_back(std::move(frame));
    }
    std::vector<std::uint8_t> out;
    std::string reason;
    if (!WriteSpriteFile(frames, SpriteWriteOptions{}, &out, &reason)) {
        if (error)
            *error = sprite.file + ": " + reason;
        return false;
    }
    bytes->assign(out.begin(), out.end());
    return true;
}

std::string PuzzleSoundBytes(const PuzzleSound& sound) {
    // Multiplying before dividing keeps the fraction of a second: 200 ms give 4410 samples. A
    // negative length counts as zero.
    const std::size_t count = static_cast<std::size_t>(std::max(sound.ms, 0)) * kSoundRate / 1000;
    std::vector<std::int16_t> samples(count);
    // The period is a whole number of samples, so the pitch is approximate: 700 Hz gives 31
    // samples, 15 high and 16 low, about 711 Hz. The lower limits avoid a division by zero and
    // leave at least one sample in each half.
    const int period = std::max<int>(2, static_cast<int>(kSoundRate) / std::max(sound.frequency, 1));
    for (std::size_t i = 0; i < count; ++i)
        samples[i] =
            static_cast<std::int16_t>((i % period) < static_cast<std::size_t>(period / 2) ? 6000 : -6000);
    const std::vector<std::uint8_t> bytes = ApcEncode(samples, 1, kSoundRate);
    return std::string(bytes.begin(), bytes.end());
}

// The pointers stay valid only because the table functions return references to static tables.
std::vector<const PuzzleDataTable*> PuzzleDataTables() {
    std::vector<const PuzzleDataTable*> tables;
#define BELV_PUZZLE_TABLE(Name) tables.push_back(&Name##PuzzleTable());
#include "tools/puzzledata/PuzzleTableList.h"
#undef BELV_PUZZLE_TABLE
    return tables;
}

// The match is exact, case included, and null means that no table has the name.
const PuzzleDataTable* FindPuzzleDataTable(const std::string& name) {
    for (const PuzzleDataTable* table : PuzzleDataTables())
        if (name == table->name)
            return table;
    return nullptr;
}

// Searches pictures, sprites, sounds, then texts, and the first match wins, so a name must be
// unique across all four lists. The file's name is set before its bytes are built; after a failure
// its content must not be used.
bool BuildPuzzleDataFile(const PuzzleDataTable& table, const std::string& name, PuzzleDataFile* file,
                         std::string* error) {
    for (const PuzzlePicture& picture : table.pictures)
        if (picture.file == name) {
            file->name = name;
            file->bytes = PuzzlePictureBytes(picture);
            if (file->bytes.empty()) {
                if (error)
                    *error = name + ": the picture cannot be encoded";
                return false;
            }
            return true;
        }
    for (const PuzzleSprite& sprite : table.sprites)
        if (sprite.file == name) {
            file->name = name;
            return PuzzleSpriteBytes(sprite, &file->bytes, error);
        }
    for (const PuzzleSound& sound : table.sounds)
        if (sound.file == name) {
            file->name = name;
            file->bytes = PuzzleSoundBytes(sound);
            return true;
        }
    for (const auto& [textName, bytes] : table.texts)
        if (textName == name) {
            file->name = name;
            file->bytes = bytes;
            return true;
        }
    if (error)
        *error = std::string(table.name) + " has no file " + name;
    return false;
}

// Appends to the caller's list, so the files built before a failure remain in it.
bool BuildPuzzleData(const PuzzleDataTable& table, std::vector<PuzzleDataFile>* files, std::string* error) {
    std::vector<std::string> names;
    for (const PuzzlePicture& picture : table.pictures)
        names.push_back(picture.file);
    for (const PuzzleSprite& sprite : table.sprites)
        names.push_back(sprite.file);
    for (const PuzzleSound& sound : table.sounds)
        names.push_back(sound.file);
    for (const auto& text : table.texts)
        names.push_back(text.first);
    for (const std::string& name : names) {
        PuzzleDataFile file;
        if (!BuildPuzzleDataFile(table, name, &file, error))
            return false;
        files->push_back(std::move(file));
    }
    return true;
}

// The folder must already exist, since opening a file does not create it. A build failure writes
// nothing, but a write failure leaves the earlier files on disk.
bool WritePuzzleData(const PuzzleDataTable& table, const std::string& folder, std::string* error) {
    std::vector<PuzzleDataFile> files;
    if (!BuildPuzzleData(table, &files, error))
        return false;
    for (const PuzzleDataFile& file : files)
        if (!WriteFile(folder + "/" + file.name, file.bytes, error))
            return false;
    if (!table.strings.empty()) {
        std::string listing = std::string("# The strings of the puzzle ") + table.name + " (strpack).\n";
        for (const auto& [id, text] : table.strings)
            listing += std::to_string(id) + "\t" + Escape(text) + "\n";
        if (!WriteFile(folder + "/Strings.txt", listing, error))
            return false;
    }
    if (!table.dialogues.empty()) {
        std::string listing = std::string("# The dialogues of the puzzle ") + table.name + " (dlgpack).\n";
        // Only the last field is escaped, so the middle one must hold no tab or line break.
        for (const auto& [id, line] : table.dialogues)
            listing += std::to_string(id) + "\t" + line.first + "\t" + Escape(line.second) + "\n";
        if (!WriteFile(folder + "/Dialogs.txt", listing, error))
            return false;
    }
    return true;
}
