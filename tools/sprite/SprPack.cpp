/*
 * Turns TGA pictures named on a command line into one sprite or animation file. SprPackMain reads
 * the kind, the options and the output name in that order, loads the pictures through LoadPicture
 * and passes them together to the matching writer, which fills a buffer in memory. The output is
 * opened only once that buffer is complete, so a bad picture leaves an earlier output file
 * untouched. The result is 0 on success, 1 when a file or its contents fail and 2 for a wrong
 * command line, with the reason in `message`.
 */
#include "tools/sprite/SprPack.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "tools/sprite/SpriteWriter.h"
#include "tools/sprite/Tga.h"

namespace {

constexpr int kFaces = 6;

bool ReadFile(const std::string& path, std::vector<std::uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool LoadPicture(const std::string& path, std::optional<std::uint32_t> key, SpritePicture* out,
                 std::string* message) {
    std::vector<std::uint8_t> bytes;
    if (!ReadFile(path, &bytes)) {
        *message = "cannot read " + path + "\n";
        return false;
    }
    std::string error;
    if (!ReadTga(bytes, key, out, &error)) {
        *message = path + ": " + error + "\n";
        return false;
    }
    return true;
}

// Accepts "none", which clears the key, or six characters read as hexadecimal: "FF00FF" gives
// 0x00FF00FF. strtoul stops at the first character it cannot use, so "FF00G0" leaves `end` on the
// G and is refused. On failure the key keeps its former value.
bool ParseKey(const std::string& text, std::optional<std::uint32_t>* key) {
    if (text == "none") {
        key->reset();
        return true;
    }
    if (text.size() != 6)
        return false;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 16);
    if (*end != '\0')
        return false;
    *key = static_cast<std::uint32_t>(value);
    return true;
}

std::vector<std::string> SplitFaces(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ','))
        parts.push_back(part);
    // getline yields no part after a final comma. Without this one, six faces and a stray comma
    // would count as six instead of seven and pass the caller's check.
    if (!text.empty() && text.back() == ',')
        parts.push_back("");
    return parts;
}

} // namespace

int SprPackMain(const std::vector<std::string>& args, std::string* message) {
    auto usage = [&](const std::string& reason) {
        *message = (reason.empty() ? "" : "sprpack: " + reason + "\n") + kSprPackUsage;
        return 2;
    };
    if (args.empty() || (args[0] != "spr" && args[0] != "spw"))
        return usage("");
    const bool animation = args[0] == "spw";
    SpriteWriteOptions options;
    std::optional<std::uint32_t> key = kTgaDefaultKey;
    std::size_t i = 1;
    // Options must come before the output name: the first argument not starting with "--" ends the
    // loop.
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        const std::string& option = args[i];
        if (option == "--signature1" && !animation) {
            options.signature1 = true;
        } else if ((option == "--palette" || option == "--key") && i + 1 < args.size()) {
            // Steps onto the value, and the loop's own increment then steps past it. An option
            // given last, without a value, falls through to the "bad option" answer.
            const std::string& value = args[++i];
            if (option == "--key") {
                if (!ParseKey(value, &key))
                    return usage("bad colour key " + value);
            } else if (value == "short") {
                options.pixels = SpritePixels::ShortPalette;
            } else if (value == "long") {
                options.pixels = SpritePixels::LongPalette;
            } else {
                return usage("bad palette " + value);
            }
        } else {
            return usage("bad option " + option);
        }
    }
    // `i` is at most args.size() here, so the unsigned difference cannot wrap.
    if (args.size() - i < 2)
        return usage("an output file and at least one frame are needed");
    const std::string output = args[i++];

    std::vector<std::uint8_t> file;
    std::string error;
    bool written = false;
    if (!animation) {
        std::vector<SpritePicture> frames;
        for (; i < args.size(); ++i) {
            SpritePicture p;
            if (!LoadPicture(args[i], key, &p, message))
                return 1;
            frames.push_back(std::move(p));
        }
        written = WriteSpriteFile(frames, options, &file, &error);
    } else {
        std::vector<SpwFrame> frames;
        for (; i < args.size(); ++i) {
            const std::vector<std::string> faces = SplitFaces(args[i]);
            if (faces.size() != kFaces)
                return usage("an animation frame needs six faces: " + args[i]);
            SpwFrame frame;
            for (int face = 0; face < kFaces; ++face) {
                // "-" skips a face but keeps its position: "a.tga,-,b.tga,-,-,-" fills faces 0 and
                // 2.
                if (faces[face] == "-")
                    continue;
                SpritePicture p;
                if (!LoadPicture(faces[face], key, &p, message))
                    return 1;
                frame.faces[face] = std::move(p);
            }
            frames.push_back(std::move(frame));
        }
        written = WriteAnimationFile(frames, options, &file, &error);
    }
    if (!written) {
        *message = output + ": " + error + "\n";
        return 1;
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // Closing flushes what is still buffered, so the test below also sees a write that fails at
    // the very end, as well as a failed open.
    out.close();
    if (!out) {
        *message = "cannot write " + output + "\n";
        return 1;
    }
    return 0;
}
