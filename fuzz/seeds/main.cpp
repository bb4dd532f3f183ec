// fuzz_seeds OUTPUT: writes the seed corpus of every fuzz target, OUTPUT/<target>/<seed>, made by
// our writers in tools/: small valid files of each format, in the forms the game meets.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/SaveGame.h"
#include "game/script/testing/ScriptTestSupport.h"
#include "tools/apc/ApcEncoder.h"
#include "tools/archive/BigFileWriter.h"
#include "tools/archive/LzssEncoder.h"
#include "tools/files/DialogFileWriter.h"
#include "tools/files/InstallListWriter.h"
#include "tools/files/StringFileWriter.h"
#include "tools/imagefile/CubeWriter.h"
#include "tools/imagefile/JpegWriter.h"
#include "tools/imagefile/TgaWriter.h"
#include "tools/level/LevelWriter.h"
#include "tools/sprite/SpriteWriter.h"
#include "tools/video/ClipWriter.h"
#include "tools/video/SubtitleWriter.h"

namespace {

// Set once by main before any group of seeds is written; Seed joins each target's folder to it.
std::filesystem::path gOut;

// Creates the target's folder when needed and replaces a seed of the same name, so a second run
// over the same folder renews the corpus. The one test after the write also catches a file that
// could not be opened, since writing to such a stream fails too. A failure ends the program with
// 1, so a caller can tell that the corpus is not complete.
void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
    const std::filesystem::path folder = gOut / target;
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s/%s\n", target.c_str(), name.c_str());
        std::exit(1);
    }
}

std::string Bytes(const std::vector<std::uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// Gives the same text on each run. The term i * 7 vanishes modulo 7, so i / 3 alone picks the word
// and each comes three times in a row: "the the the door door door ". Such repeats give the
// compressor something to copy. The last resize cuts to the exact size, in the middle of a word if
// need be.
std::string Text(std::size_t size) {
    static const char* const kWords[] = {"the ", "door ", "opens ", "\r\n", "Scene", "( 1 , 2 ) ;", "aaaa"};
    std::string out;
    for (std::size_t i = 0; out.size() < size; ++i)
        out += kWords[(i * 7 + i / 3) % 7];
    out.resize(size);
    return out;
}

// Pixels of a small picture with some detail: r, g, b rows.
std::vector<std::uint8_t> Picture(int width, int height, int components, int seed) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * components);
    // Rows follow each other without padding, and the cast keeps the low 8 bits. With seed 1, byte
    // 0 is 11 and byte 5 is (185 + 11) ^ 1 = 197, so neighbouring bytes differ and another seed
    // gives another picture.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>((i * 37 + seed * 11) ^ (i / 5));
    return out;
}

// The width doubles as the picture's seed, so JPEGs of different widths also differ in content.
std::string Jpeg(int width, int height, int components, const CJpegWriteOptions& options = {}) {
    return EncodeJpeg(Picture(width, height, components, width).data(), width, height, components, options);
}

std::string Cube(int side) {
    CCubeFileWriter writer;
    writer.width = static_cast<std::uint16_t>(side);
    writer.height = static_cast<std::uint16_t>(side);
    // The face's index is the picture's seed, so no two faces carry the same image and a mix-up of
    // faces would show.
    for (int i = 0; i < CCubeFileWriter::kFaceCount; ++i) {
        CJpegWriteOptions options;
        options.quality = 50;
        writer.SetFace(i, EncodeJpeg(Picture(side, side, 3, i).data(), side, side, 3, options));
    }
    return writer.Build();
}

// The hot spot is the middle, rounded down: 5 x 4 gives (2, 2) and 1 x 7 gives (0, 3). One pixel
// in five is transparent, and the seed shifts which: with seed 1 they are pixels 4, 9, 14 and so
// on. The others are opaque.
SpritePicture SpriteFrame(int width, int height, int seed) {
    SpritePicture picture;
    picture.width = width;
    picture.height = height;
    picture.hotX = width / 2;
    picture.hotY = height / 2;
    for (int i = 0; i < width * height; ++i) {
        const std::uint32_t alpha = (i + seed) % 5 == 0 ? 0u : 0xFF000000u;
        // The product is unsigned and wraps at 32 bits, which scatters the colours. The mask keeps
        // the top five bits of each channel, so a reduction to 5-6-5 loses nothing of them.
        picture.pixels.push_back(alpha | static_cast<std::uint32_t>((i * 2654435761u + seed) & 0x00F8F8F8u));
    }
    return picture;
}

// The frames differ in which faces they carry and in the size of those faces: the first has face 4
// alone, the second has faces 0 and 4. A reader therefore meets absent faces beside present ones
// in one file. The pixel form is the caller's choice, so the same frames serve for several seeds.
std::string Animation(SpritePixels pixels) {
    std::vector<SpwFrame> frames(3);
    frames[0].faces[4] = SpriteFrame(4, 3, 1);
    frames[1].faces[0] = SpriteFrame(2, 2, 2);
    frames[1].faces[4] = SpriteFrame(3, 5, 3);
    frames[2].faces[5] = SpriteFrame(1, 1, 4);
    frames[2].faces[4]->hotX = 0;
    std::vector<std::uint8_t> out;
    std::string error;
    if (!WriteAnimationFile(frames, SpriteWriteOptions{pixels, false}, &out, &error)) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
        std::exit(1);
    }
    return Bytes(out);
}

std::string Sprite(SpritePixels pixels, bool signature1) {
    // Three shapes in one file: wider than high, a single column, and a square, so no frame can be
    // read with the size of its neighbour.
    std::vector<SpritePicture> frames = {SpriteFrame(5, 4, 1), SpriteFrame(1, 7, 2), SpriteFrame(3, 3, 3)};
    std::vector<std::uint8_t> out;
    std::string error;
    if (!WriteSpriteFile(frames, SpriteWriteOptions{pixels, signature1}, &out, &error)) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
        std::exit(1);
    }
    return Bytes(out);
}

// Writes the seeds of three targets: whole archives, bare compressed streams, and inputs for the
// round trip, whose layout is a size byte and then plain bytes.
void Archives() {
    CBigFileWriter a;
    a.AddFile("data\\GLOBAL.SCP", Text(3000), CBigFileWriter::EPacking::Compress);
    a.AddFile("data\\STRINGS.STR", Text(40), CBigFileWriter::EPacking::Store);
    a.AddFile("data\\levels\\MANOR.LVL", Text(700), CBigFileWriter::EPacking::Smallest);
    a.AddFile("data\\EMPTY.TXT", "", CBigFileWriter::EPacking::Store);
    Seed("archive", "tree", a.Build());
    CBigFileWriter b;
    b.AddFile("ONE.TXT", "one line\r\nand another\r\n", CBigFileWriter::EPacking::Store);
    // AddRawFile takes the bytes as they are to lie in the archive, with the decoded size stated
    // apart: 5 for "plain", whose stream is longer than the text. The last argument marks the
    // entry as compressed.
    b.AddRawFile("STORED.LZ", 5, LzssEncodeStored("plain"), true);
    // Three nested directories with no file in them, so a walk of the tree meets branches that end
    // in nothing.
    b.AddDirectory("a\\b\\c");
    Seed("archive", "small", b.Build());
    // A stored entry whose bytes run past the archive's end.
    CBigFileWriter c;
    c.AddFile("FIRST.TXT", Text(100), CBigFileWriter::EPacking::Store);
    // The size stated is 0xFFFFFF00, which is 256 short of 4 GB and reads as -256 in a signed
    // 32-bit number, while the bytes present are one small JPEG. The entry before it is an
    // ordinary one, so the archive still has something that reads whole.
    c.AddRawFile("PAST.JPG", 0xFFFFFF00u, Jpeg(8, 8, 3), false);
    Seed("archive", "stored-past-end", c.Build());

    Seed("lzss", "text", LzssEncode(Text(5000)));
    // Three kinds of repetition in one stream: a long run of one byte, a pattern of period three,
    // and a run of zeros.
    Seed("lzss", "runs", LzssEncode(std::string(3000, 'x') + "abcabcabcabc" + std::string(40, '\0')));
    Seed("lzss", "stored", LzssEncodeStored("stored bytes"));
    Seed("lzss", "empty", LzssEncode(""));
    // The tokens are placed by hand, so this seed does not depend on which matches the encoder
    // would choose.
    CLzssTokenWriter tokens;
    tokens.Literal('a');
    tokens.Reference(1, 17);
    tokens.Reference(5, 2);
    tokens.End();
    Seed("lzss", "tokens", tokens.Finish(19));

    // The round trip's first byte chooses the pieces the bytes are written in.
    Seed("lzssroundtrip", "text", "\x10" + Text(3000));
    // The zero byte that asks for pieces of 1 is built by count, because a "\0" literal joined to
    // a string would add nothing: it ends at its first character.
    Seed("lzssroundtrip", "runs",
         std::string(1, '\0') + std::string(1100, 'x') + "abcabcabcabc" + std::string(40, '\0'));
    // The size byte 0x3F gives pieces of 64, more than the single byte that follows. The literal
    // is split because "\x3FA" would be read as one long escape.
    Seed("lzssroundtrip", "one", "\x3F" + std::string("A"));
}

// Two lists: one with a single big file on the hard disk, and one with two big files on discs.
// Both mix packed files with a loose one, which belongs to no big file.
void InstallLists() {
    CInstallListWriter hd;
    hd.AddBigFile(CInstallListWriter::kHardDisk);
    hd.AddFile("Loose.txt", CInstallListWriter::kLoose);
    hd.AddFile("Packed.txt", 0);
    hd.AddFile("Other.txt", 0);
    Seed("installlist", "harddisk", hd.Build());
    CInstallListWriter discs;
    discs.AddBigFile(0);
    discs.AddBigFile(1);
    // The same name is entered twice, with 1 before 0, so a lookup meets a duplicate whose entries
    // are not in ascending order.
    discs.AddFile("Packed.txt", 1);
    discs.AddFile("Packed.txt", 0);
    discs.AddFile("Global.scp", 1);
    discs.AddFile("Loose.txt", CInstallListWriter::kLoose);
    Seed("installlist", "discs", discs.Build());
}

void TextFiles() {
    CStringFileWriter strings;
    strings.Add(1, "Fallback");
    // The accented letter is the single byte 0xE9, not the two bytes of UTF-8. The escape ends
    // where it should because the next letter, r, is not a hexadecimal digit.
    strings.Add(930, "Ins\xE9rez le disque 1");
    // The ids are not in ascending order here (930, then 7), one text is empty, and id 8 comes
    // twice with different texts, so a lookup has to settle which one counts.
    strings.Add(7, "");
    strings.Add(8, "earlier");
    strings.Add(8, "later");
    Seed("strings", "table", strings.Build());
    CStringFileWriter based;
    based.Add(5, "abc");
    based.SetBase(64);
    Seed("strings", "based", based.Build());

    CDialogFileWriter dialogs(77);
    dialogs.Add(1, "Voice001.apc", "Bonjour.");
    dialogs.Add(42, "Voice042.apc", "Qui est l\xE0 ?");
    // An entry with neither a voice file nor a text, between entries that have both.
    dialogs.Add(43, "", "");
    dialogs.AddAt(50, "Late.apc", "Plus loin.", 400);
    Seed("dialog", "index", dialogs.Build());

    CSubtitleTextDescription text;
    text.countLine = "3";
    text.sections = {{0, {"Premier sous-titre"}}, {1, {"Deux", "lignes"}}, {2, {""}}};
    const std::string timing = BuildSubtitleTiming(3, {{0, 0, 1, 3}, {1, 5, 4, 8}, {2, 0, 8, 8}});
    // The parts go in the order in which the subtitle target splits them: the text first, then the
    // timing.
    Seed("subtitle", "pair", JoinFuzzInput({BuildSubtitleText(text), timing}));
    // The second pair reuses the description and the timing. Only the line ends and the blank line
    // after the last section change, so both seeds should hold the same subtitles.
    text.lineEnd = "\n";
    text.blankAfterLast = false;
    Seed("subtitle", "lf", JoinFuzzInput({BuildSubtitleText(text), timing}));

    // Beside plain entries this has spaces around the equals sign, a quoted value, a negative
    // number with spaces on both sides, a comment, a key without a value and a value without a
    // key.
    Seed("ini", "game",
         "[INSTALL]\r\nPATH=/data/belvarenne\r\nLANGUAGE = \"French\"\r\n\r\n[MEMO]\r\nBLUR=1\r\n"
         "Volume=  -12 \r\n; a comment\r\n[Options]\r\nkey\r\n=value\r\n");
    Seed("ini", "empty", "");
    // An entry stands before any section, two section names differ only in their spaces, two keys
    // differ only in case, and one section line is never closed.
    Seed("ini", "odd", "no section=1\n[ spaced ]\nA=1\n[spaced]\na=2\n[\n]x=y\n");
}

void Pictures() {
    // The other headers are copied from this one, directly or through another copy, and change
    // only what differs. They all keep 4 x 3, so an uncompressed body must hold 12 pixels: 36
    // bytes at 24 bits, 48 at 32 and 24 at 16.
    CTgaHeaderFields rgb;
    rgb.width = 4;
    rgb.height = 3;
    Seed("tga", "rgb24", BuildTga(rgb, "id", "", Bytes(Picture(4, 3, 3, 1))));
    CTgaHeaderFields rgba = rgb;
    rgba.depth = 32;
    rgba.descriptor = 0x08;
    Seed("tga", "rgb32", BuildTga(rgba, "", "", Bytes(Picture(4, 3, 4, 2))));
    CTgaHeaderFields rgb16 = rgb;
    rgb16.depth = 16;
    Seed("tga", "rgb16", BuildTga(rgb16, "", "", Bytes(Picture(4, 3, 2, 3))));
    CTgaHeaderFields mapped = rgb;
    mapped.colourMapType = 1;
    mapped.imageType = 1;
    // The colour map has four entries of three bytes, which is the 4 x 1 picture passed as the
    // map. The twelve pixel indices stay within 0 to 3. Their length is given explicitly because
    // the string begins with a zero byte, at which a plain literal would end.
    mapped.mapLength = 4;
    mapped.depth = 8;
    Seed("tga", "mapped",
         BuildTga(mapped, "", Bytes(Picture(4, 1, 3, 4)), std::string("\0\1\2\3\3\2\1\0\1\1\2\2", 12)));
    CTgaHeaderFields grey = rgb;
    grey.imageType = 3;
    grey.depth = 8;
    Seed("tga", "grey", BuildTga(grey, "", "", Bytes(Picture(4, 3, 1, 5))));
    // The body is six equal pixels (18 bytes of 'a') and then six varied ones, together the 12 of
    // a 4 x 3 picture, so the encoder has both a run and single pixels to write.
    CTgaHeaderFields rle = rgb;
    rle.imageType = 10;
    Seed("tga", "rle24",
         BuildTga(rle, "", "", TgaRunLength(std::string(18, 'a') + Bytes(Picture(2, 3, 3, 6)), 3)));
    CTgaHeaderFields rleGrey = grey;
    rleGrey.imageType = 11;
    Seed("tga", "rlegrey", BuildTga(rleGrey, "", "", TgaRunLength("aaaaabcdeeeeffff", 1)));
    CTgaHeaderFields rleMapped = mapped;
    rleMapped.imageType = 9;
    Seed("tga", "rlemapped",
         BuildTga(rleMapped, "", Bytes(Picture(4, 1, 3, 7)),
                  TgaRunLength(std::string("\0\0\0\1\2\3\3\3\1\0\2\2", 12), 1)));

    Seed("jpeg", "rgb", Jpeg(16, 8, 3));
    // 9 x 7 is no multiple of the 8 x 8 JPEG block, nor is the 17 x 9 of the progressive seed, so
    // blocks at the right and bottom edges are only partly picture.
    Seed("jpeg", "grey", Jpeg(9, 7, 1));
    Seed("jpeg", "cmyk", Jpeg(8, 8, 4));
    CJpegWriteOptions progressive;
    progressive.progressive = true;
    Seed("jpeg", "progressive", Jpeg(17, 9, 3, progressive));
    CJpegWriteOptions restart;
    restart.restartRows = 1;
    Seed("jpeg", "restart", Jpeg(16, 32, 3, restart));

    Seed("cube", "cube8", Cube(8));
    Seed("cube", "cube16", Cube(16));
}

void Sounds() {
    // The samples climb by 977 and fall back, always within -10000 to 9999, so the cast to 16 bits
    // loses nothing. The stereo seed takes the same 700 samples as 350 pairs.
    std::vector<std::int16_t> mono;
    for (int i = 0; i < 700; ++i)
        mono.push_back(static_cast<std::int16_t>((i * 977) % 20000 - 10000));
    Seed("apc", "mono", Bytes(ApcEncode(mono, 1, 22050)));
    Seed("apc", "stereo", Bytes(ApcEncode(mono, 2, 44100)));
    // Three samples only, an odd count, with a jump from -1 to 30000 that is near the top of the
    // 16-bit range.
    Seed("apc", "odd", Bytes(ApcEncode({1, -1, 30000}, 1, 11025)));
    Seed("apc", "header", Bytes(ApcHeader(0, 22050, 0, 0, false)));
}

// Sprites and animations share one target because it tries each input both ways, so each seed also
// serves as a wrong file for the other loader.
void Sprites() {
    Seed("sprite", "direct", Sprite(SpritePixels::Direct, false));
    Seed("sprite", "short", Sprite(SpritePixels::ShortPalette, true));
    Seed("sprite", "long", Sprite(SpritePixels::LongPalette, false));
    Seed("sprite", "anim", Animation(SpritePixels::Direct));
    Seed("sprite", "animlong", Animation(SpritePixels::LongPalette));
}

// Builds one full level and uses its bytes four times: bare, stored in an archive, compressed in
// one, and cut short. Smaller levels with odd counts follow. Each seed is joined from three parts
// in the order the level target splits them: the level or its archive, the cube, the animation.
// Parts may be empty but are still passed, so their positions hold.
void Levels() {
    LevelZoneData door;
    door.name = "door";
    // Four corners of three coordinates each, going round a square 6 wide at a depth of 10: (-3,
    // -3), (3, -3), (3, 3), (-3, 3).
    door.corners = {-3, -3, 10, 3, -3, 10, 3, 3, 10, -3, 3, 10};
    // These names must match the decor, scene and view built below, or a followed link would lead
    // nowhere: the library scene of manor holds the view named shelf.
    door.targetDecor = "manor";
    door.targetScene = "library";
    door.targetView = "shelf";
    LevelViewData shelf;
    shelf.name = "shelf";
    // The squares of the four values add up to 1 (0.5 + 0.5), as a rotation of unit length needs.
    shelf.orientation = {0.0f, 0.7071068f, 0.0f, 0.7071068f};
    shelf.fieldOfView = 1.0f;
    // A copy of the door that leads back to the hall, so links run in both directions. Its view is
    // empty, and the level target then sets no camera view after following it.
    LevelZoneData back = door;
    back.name = "back";
    back.targetScene = "hall";
    back.targetView = "";
    LevelSpwSequence open;
    open.name = "open";
    open.partEnabled = {1, 1, 1};
    // The parts use frames 0 to 1, then 1 to 2 with a loop count of 2, then 2 back to 0. These are
    // the three frames that Animation writes, so no index falls outside the file, and the third
    // part has its first frame above its last.
    open.part1First = 0;
    open.part1Last = 1;
    open.part2First = 1;
    open.part2Last = 2;
    open.part2Loops = 2;
    open.part3First = 2;
    open.part3Last = 0;
    open.notifyPartEnd = {1, 0, 1};
    LevelSpwData jet;
    jet.name = "jet";
    // The file's name must be the one under which the level target puts its third part, as
    // Scene.cub is for the second; the drive and root stand as in a level's own paths.
    jet.spwFile = "C:\\Anim.spw";
    jet.clickable = 1;
    jet.sequences = {open};
    // Names the sequence above; the two strings must stay equal for the item to have a sequence to
    // start with.
    jet.startSequence = "open";

    LevelFile file;
    file.name = "manor";
    LevelDecor decor;
    decor.name = "manor";
    decor.scenes.push_back(
        {"hall", "", 1.0f, {WarpItem("pano", "C:\\Scene.cub"), ZoneItem(door), SpwItem(jet)}});
    decor.scenes.push_back({"library",
                            "library.scp",
                            0.5f,
                            {WarpItem("pano", "C:\\Scene.cub"), ViewItem(shelf), ZoneItem(back)}});
    decor.sounds.push_back({"wind", "C:\\Wind.apc"});
    decor.ambienceFile = "C:\\Ambience.apc";
    file.decors.push_back(decor);
    LevelDecor garden;
    garden.name = "garden";
    // This decor has no panorama, sound or ambience, and its second item names a class that is not
    // among the four the level target registers, with three raw bytes as its body.
    garden.scenes.push_back({"walk", "", 0.0f, {ViewItem(shelf), RawItem("odd", "CUnknown", "xyz")}});
    file.decors.push_back(garden);
    const std::string manor = BuildLevel(file);
    Seed("level", "manor", JoinFuzzInput({manor, Cube(8), Animation(SpritePixels::Direct)}));
    // The level inside an archive, as the game finds it on its disc: stored, compressed, and
    // compressed with its stream cut short of the size its record states.
    auto archived = [](const std::string& level, CBigFileWriter::EPacking packing) {
        CBigFileWriter archive;
        archive.AddFile("data\\LEVEL.LVL", level, packing);
        return archive.Build();
    };
    auto cut = [](const std::string& level) {
        CBigFileWriter archive;
        std::string stream = LzssEncode(level);
        // Only the stream is halved; the record below still states the full size of the level.
        // That is why the entry is added raw, as AddFile is given only the plain bytes and has no
        // place for a size that disagrees.
        stream.resize(stream.size() / 2);
        archive.AddRawFile("data\\LEVEL.LVL", static_cast<std::uint32_t>(level.size()), stream, true);
        return archive.Build();
    };
    Seed("level", "manor-stored",
         JoinFuzzInput(
             {archived(manor, CBigFileWriter::EPacking::Store), Cube(8), Animation(SpritePixels::Direct)}));
    Seed("level", "manor-compressed",
         JoinFuzzInput({archived(manor, CBigFileWriter::EPacking::Compress), Cube(8),
                        Animation(SpritePixels::Direct)}));
    Seed("level", "manor-cut", JoinFuzzInput({cut(manor), "", ""}));
    // A decor announcing the most sounds there can be, cut off after a few of them.
    CLevelBytes sounds;
    // In order: the level's name, one decor, its name, no scenes, an empty text, and the count of
    // sounds, which is the largest 32-bit value. Only eight pairs of name and file follow, and cut
    // then drops the second half of the compressed stream.
    sounds.Text("L").Count(1).Text("Hall").Count(0).Text("").Count(0xFFFFFFFFu);
    for (int i = 0; i < 8; ++i)
        sounds.Text("Sound" + std::to_string(i)).Text("sound" + std::to_string(i) + ".wav");
    Seed("level", "sounds-cut", JoinFuzzInput({cut(sounds.Bytes()), "", ""}));
    // A decor announcing more scenes than the file holds.
    CLevelBytes scenes;
    // Three scenes are announced and one is given: name S, an empty text, 1.0 and no items. The
    // data ends there, where the second scene's name would begin.
    scenes.Text("L").Count(1).Text("Hall").Count(3).Text("S").Text("").Float(1.0f).Count(0);
    Seed("level", "scenes-missing", JoinFuzzInput({scenes.Bytes(), "", ""}));
    // A valid level without decors, so the target loads it and finds no scene to enter.
    LevelFile empty;
    empty.name = "empty";
    Seed("level", "empty", JoinFuzzInput({BuildLevel(empty), "", ""}));
}

// Clips as our writer makes the cinematics, small enough for the fuzzer's input bound.
void Clips() {
    // The writer needs a real path, so each clip is made in a temporary folder, read back and
    // stored as a seed. All of them use the same file name, one after the other.
    CTempDir dir;
    auto clip = [&](const char* name, const CClipDescription& description) {
        std::string error;
        const std::string path = dir / "clip.wmv";
        if (!WriteClip(path, description, &error)) {
            std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
            std::exit(1);
        }
        Seed("clip", name, CTempDir::Read(path));
    };
    CClipDescription small;
    small.width = 32;
    small.height = 24;
    small.frameColours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
    // There are six frames, one for each colour, so an interval of 3 leaves frames that depend on
    // an earlier one between the key frames.
    small.keyFrameInterval = 3;
    clip("small", small);
    CClipDescription silent = small;
    silent.toneHz = 0.0;
    clip("silent", silent);
    // Starts from a fresh description rather than a copy of small, so its picture settings are the
    // defaults. At 11025 Hz, 0.3 seconds come to about 3300 samples in one channel.
    CClipDescription sound;
    sound.audioSeconds = 0.3;
    sound.channels = 1;
    sound.sampleRate = 11025;
    clip("sound", sound);
    // The last frame stamped an hour on, the file still stating its length (the clip's index then
    // lists every second up to it).
    CClipDescription late = small;
    late.lastFrameDelaySeconds = 3600.0;
    clip("late", late);
    // Sound that ends long before the pictures.
    CClipDescription shortSound = small;
    shortSound.width = 128;
    shortSound.height = 96;
    // The resize keeps the six colours copied from small and adds fourteen frames of one colour,
    // making twenty.
    shortSound.frameColours.resize(20, 0x204060);
    shortSound.audioSeconds = 0.2;
    clip("shortsound", shortSound);
}

void Scripts() {
    // The table has the name and the three functions that the script target looks for. Each is
    // called once with 40, so count goes from 0 to 1 and Update takes its last line, the one that
    // asks for BLUR.
    Seed("script", "table",
         "FUZZ = {}\n"
         "function FUZZ:Initialize()\n  self.count = 0\n  Log(\"start\")\n  return 1\nend\n"
         "function FUZZ:Update(ms)\n  self.count = self.count + 1\n  if self.count > 2 then return nil end\n"
         "  return GetMemoVar(\"BLUR\")\nend\n"
         "function FUZZ:UnInitialize()\n  self.count = nil\nend\n");
    // Forms particular to the old language: $ directives, %x for a captured value, and false, for
    // and in as ordinary variable names. The sum is 6, so add(s)(2) is 8 and x becomes the text
    // "81.5".
    Seed("script", "dialect",
         "$debug\nlocal t = {1, 2, 3; n = 3}\nlocal s = 0\nlocal i = 1\n"
         "while i <= getn(t) do s = s + t[i] i = i + 1 end\n"
         "function add(x) return function(y) return %x + y end end\n"
         "x = add(s)(2) .. \"\" .. 1.5\nif not x then print(\"nil\") else print(x) end\n"
         "foreach(t, function(k, v) tinsert(%t, v) end)\n"
         "false = 1\nfor = 2\nin = (1 == 1)\n"
         "$if DEFINED\nprint(\"defined\")\n$else\nprint(\"not\")\n$end\n");
    // Reading u.missing finds no such field, so the tag method answers "missing!". The dostring
    // sets y to 3, which rawgetglobal reads back, and z becomes 6.
    Seed("script", "tags",
         "local tag = newtag()\nlocal u = {}\nsettag(u, tag)\n"
         "settagmethod(tag, \"index\", function(t, k) return k .. \"!\" end)\n"
         "print(u.missing)\ncall(print, {\"a\", 1})\ndostring(\"y = 3\")\n"
         "local ok = rawgetglobal(\"y\")\nsetglobal(\"z\", ok * 2)\nprint(z, tremove({1}), format)\n");
    Seed("script", "api",
         "LoadLevel(\"C:\\\\Manor.lvl\")\nSetStateLevel(\"manor\", \"hall\", \"\")\n"
         "StartVideo(\"intro\")\nSetVolumeSfx(50)\nQuickSaveSav()\nEnableItemGame(1)\n");
    // A dostring whose load the memory budget refuses (its 16 MB constant on 48 MB held): nil, and
    // the script goes on.
    Seed("script", "load-refused",
         "s = \"aaaaaaaaaaaaaaaa\"\ni = 0 while i < 20 do s = s .. s i = i + 1 end\n"
         "t = \"return '\" .. s .. \"z'\"\nu = s .. \"x\"\n"
         "print(dostring(t) == nil, \"went on\")\n");
    // A "gc" method's error at the next load's check, which the engine's call makes outside every
    // protected call.
    Seed("script", "gc-error-at-load",
         "gt = newtag()\nsettagmethod(gt, \"gc\", function(o) error(\"from gc\") end)\n"
         "collectgarbage(1)  x = settag({}, gt)  x = nil\n");
}

// Precompiled chunks: every fixture of the script tests (compiled, hand-assembled and damaged ones),
// and two chunks of one file, the second cut short.
void Chunks() {
    // The directory is read in no fixed order, but each seed takes its fixture's own name, so the
    // corpus comes out the same.
    std::vector<std::filesystem::path> fixtures;
    for (const auto& entry : std::filesystem::directory_iterator(BELV_CHUNK_FIXTURES))
        if (entry.path().extension() == ".luc" && entry.file_size() <= 65536) // the fuzzers' input bound
            fixtures.push_back(entry.path());
    // Ending here keeps a wrong or empty fixture folder from passing as a corpus without chunks.
    if (fixtures.empty()) {
        std::fprintf(stderr, "fuzz_seeds: no chunk fixtures in %s\n", BELV_CHUNK_FIXTURES);
        std::exit(1);
    }
    auto read = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (const std::filesystem::path& path : fixtures)
        Seed("chunk", path.stem().string(), read(path));
    const std::string first = read(std::filesystem::path(BELV_CHUNK_FIXTURES) / "globals.luc");
    const std::string second = read(std::filesystem::path(BELV_CHUNK_FIXTURES) / "upvalues.luc");
    // The first chunk is whole, so a loader that goes on to the next one in the same file meets
    // its end halfway through.
    Seed("chunk", "two-cut", first + second.substr(0, second.size() / 2));
}

} // namespace

// Saves written by the game's own save manager: without variables, with one of each type, with the
// longest texts a record holds.
void Saves() {
    // The same start-up that the fuzz targets do first; it comes before the game is built, as in
    // the saves target.
    FuzzInit();
    CFuzzSaveGame game;
    CScriptStateScope state;
    // The steps run in this order and stop at the first that fails: update the save, write slot 1,
    // read the slot's file back. An empty file counts as a failure too. Slot 1 is overwritten each
    // time, so its bytes are copied into a seed before the next save.
    auto save = [&](const char* name) {
        std::string bytes;
        if (!game.saves.UpdateGameSav() || !game.saves.SaveGameSav(1, 5) ||
            (bytes = CTempDir::Read(game.SlotFile(1))).empty()) {
            std::fprintf(stderr, "fuzz_seeds: the save manager did not write %s\n", name);
            std::exit(1);
        }
        Seed("saves", name, bytes);
    };
    save("empty");
    state.Run("Score = 12.5 Lieu = \"Chambre du roi\" bDiamant = 1");
    game.saves.AddVariableSav("Score", CSaveManager::kTypeNumber);
    game.saves.AddVariableSav("Lieu", CSaveManager::kTypeString);
    game.saves.AddVariableSav("bDiamant", CSaveManager::kTypeBool);
    save("three");
    // Nothing is removed between saves, so this one has the three variables from before and two
    // more. The longest cases are 255 characters, once as the text of Lieu and once as the name of
    // a variable.
    state.Run("Lieu = \"" + std::string(255, 'x') + "\" Acte = 3 " + std::string(255, 'N') + " = \"v\"");
    game.saves.AddVariableSav("Acte", CSaveManager::kTypeNumber);
    game.saves.AddVariableSav(std::string(255, 'N').c_str(), CSaveManager::kTypeString);
    save("long");
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTPUT\n");
        return 2;
    }
    // Must come before the calls below, which all write through Seed. A wrong command line has
    // already returned 2, while a seed that cannot be made or written exits with 1.
    gOut = argv[1];
    Archives();
    InstallLists();
    TextFiles();
    Pictures();
    Sounds();
    Sprites();
    Levels();
    Clips();
    Scripts();
    Chunks();
    Saves();
    return 0;
}
