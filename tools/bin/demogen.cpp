// demogen: makes the generated sources of the demo data.
//
//   demogen face OUTPUT.tga SIZE RRGGBB LETTER   a square cube face: the colour and a large letter
//   demogen tone OUTPUT.wav FREQUENCY MS          a mono 22050 Hz sine tone
//   demogen picture OUTPUT.tga WIDTH HEIGHT RRGGBB a picture of one colour (the interface bar's)
//   demogen cinematic OUTPUT.wmv TEXT TIMING       the cinematic and its subtitle pair
//   demogen walk OUTPUT.avi                        a walk of the garden page between two stations
//   demogen faces PLACE SIZE PREFIX               a place's six cube faces, PREFIX_N.jpg to PREFIX_D.jpg
//                                                 (front, right, back, left, top, bottom)
//   demogen flame OUTPUT.spw                       the torch's flame beside the hall's door
//   demogen door PLACE SIZE OUTPUT.spw             the hall's door open, over the front face of the
//                                                 place's cube of SIZE-pixel faces
//   demogen key OUTPUT.spr                         the key as the pointer while it is held
//   demogen keyitem OUTPUT.spr                     the key in its cell of the inventory
//   demogen card WIDTH HEIGHT OUTPUT.jpg           the documentary card's picture: the hall seen from
//                                                 its archway, toward its door
//   demogen map WIDTH HEIGHT FOLDER                the menu's map of the estate for a screen of that
//                                                 size: Map.jpg and its places' buttons
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tools/demo/DemoCinematic.h"
#include "tools/demo/DemoData.h"
#include "tools/demo/DemoMap.h"
#include "tools/demo/DemoRender.h"
#include "tools/imagefile/JpegWriter.h"
#include "tools/imagefile/TgaWriter.h"
#include "tools/sprite/SpriteWriter.h"

namespace {

constexpr std::uint32_t kToneRate = 22050;

int Usage() {
    std::fprintf(stderr, "usage: demogen face OUTPUT.tga SIZE RRGGBB LETTER\n"
                         "       demogen tone OUTPUT.wav FREQUENCY MS\n"
                         "       demogen picture OUTPUT.tga WIDTH HEIGHT RRGGBB\n"
                         "       demogen cinematic OUTPUT.wmv TEXT TIMING\n"
                         "       demogen walk OUTPUT.avi\n"
                         "       demogen faces PLACE SIZE PREFIX\n"
                         "       demogen flame OUTPUT.spw\n"
                         "       demogen door PLACE SIZE OUTPUT.spw\n"
                         "       demogen key OUTPUT.spr\n"
                         "       demogen keyitem OUTPUT.spr\n"
                         "       demogen card WIDTH HEIGHT OUTPUT.jpg\n"
                         "       demogen map WIDTH HEIGHT FOLDER\n");
    return 2;
}

bool Write(const std::string& path, const char* bytes, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes, static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

bool ParseInt(const std::string& text, int base, long* value) {
    char* end = nullptr;
    *value = std::strtol(text.c_str(), &end, base);
    return !text.empty() && *end == '\0';
}

// The PLACE and SIZE arguments of the commands that render a place's faces: 0 with both read, else
// the exit code (the usage for a bad size, 1 for an unknown place).
int ParsePlaceAndSize(const std::string& name, const std::string& sizeText, std::optional<CDemoPlace>* place,
                      int* size) {
    long value = 0;
    if (!ParseInt(sizeText, 10, &value) || value < 16 || value > 4096)
        return Usage();
    *place = FindDemoPlace(name);
    if (!*place) {
        std::fprintf(stderr, "demogen: no place called %s\n", name.c_str());
        return 1;
    }
    *size = static_cast<int>(value);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 5 && args[0] == "face") {
        long size = 0, rgb = 0;
        if (!ParseInt(args[2], 10, &size) || args[3].size() != 6 || !ParseInt(args[3], 16, &rgb) ||
            args[4].size() != 1)
            return Usage();
        CFaceColour colour{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                           static_cast<std::uint8_t>(rgb)};
        std::string tga = BuildFaceTga(static_cast<int>(size), colour, args[4][0]);
        if (tga.empty()) {
            std::fprintf(stderr, "demogen: cannot draw a face of size %ld with letter %s\n", size,
                         args[4].c_str());
            return 1;
        }
        if (!Write(args[1], tga.data(), tga.size())) {
            std::fprintf(stderr, "demogen: cannot write %s\n", args[1].c_str());
            return 1;
        }
        return 0;
    }
    if (args.size() == 2 && (args[0] == "key" || args[0] == "keyitem")) {
        std::vector<std::uint8_t> bytes;
        std::string error;
        const SpritePicture picture = args[0] == "key" ? DemoKeyPicture() : DemoKeyItemPicture();
        if (!WriteSpriteFile({picture}, SpriteWriteOptions{}, &bytes, &error) ||
            !Write(args[1], reinterpret_cast<const char*>(bytes.data()), bytes.size())) {
            std::fprintf(stderr, "demogen: cannot write %s %s\n", args[1].c_str(), error.c_str());
            return 1;
        }
        return 0;
    }
    if (args.size() == 4 && args[0] == "tone") {
        long frequency = 0, ms = 0;
        if (!ParseInt(args[2], 10, &frequency) || !ParseInt(args[3], 10, &ms))
            return Usage();
        WavPcm pcm = BuildTone(static_cast<int>(frequency), static_cast<int>(ms), kToneRate);
        if (pcm.samples.empty()) {
            std::fprintf(stderr, "demogen: a tone needs a frequency and a length above 0\n");
            return 1;
        }
        std::vector<std::uint8_t> wav = WritePcmWav(pcm);
        if (!Write(args[1], reinterpret_cast<const char*>(wav.data()), wav.size())) {
            std::fprintf(stderr, "demogen: cannot write %s\n", args[1].c_str());
            return 1;
        }
        return 0;
    }
    if (args.size() == 5 && args[0] == "picture") {
        long width = 0, height = 0, rgb = 0;
        if (!ParseInt(args[2], 10, &width) || !ParseInt(args[3], 10, &height) || args[4].size() != 6 ||
            !ParseInt(args[4], 16, &rgb) || width < 1 || width > 4096 || height < 1 || height > 4096)
            return Usage();
        CTgaHeaderFields header;
        header.width = static_cast<std::uint16_t>(width);
        header.height = static_cast<std::uint16_t>(height);
        std::string pixels;
        pixels.reserve(static_cast<std::size_t>(width * height * 3));
        for (long i = 0; i < width * height; ++i) {
            pixels.push_back(static_cast<char>(rgb & 0xFF));
            pixels.push_back(static_cast<char>((rgb >> 8) & 0xFF));
            pixels.push_back(static_cast<char>((rgb >> 16) & 0xFF));
        }
        const std::string tga = BuildTga(header, "", "", pixels);
        if (!Write(args[1], tga.data(), tga.size())) {
            std::fprintf(stderr, "demogen: cannot write %s\n", args[1].c_str());
            return 1;
        }
        return 0;
    }
    if (args.size() == 4 && args[0] == "cinematic") {
        std::string error;
        if (!WriteDemoCinematic(args[1], args[2], args[3], &error)) {
            std::fprintf(stderr, "demogen: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (args.size() == 2 && args[0] == "walk") {
        std::string error;
        if (!WriteDemoGardenWalk(args[1], &error)) {
            std::fprintf(stderr, "demogen: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (args.size() == 4 && args[0] == "faces") {
        std::optional<CDemoPlace> place;
        int size = 0;
        if (const int failed = ParsePlaceAndSize(args[1], args[2], &place, &size))
            return failed;
        const char letters[] = "NESWUD";
        for (int f = 0; f < kDemoFaceCount; ++f) {
            const std::vector<std::uint8_t> rgb = RenderDemoFace(*place, static_cast<EDemoFace>(f), size);
            CJpegWriteOptions options;
            options.quality = 90;
            const std::string jpeg = EncodeJpeg(rgb.data(), size, size, 3, options);
            const std::string path = args[3] + "_" + letters[f] + ".jpg";
            if (jpeg.empty() || !Write(path, jpeg.data(), jpeg.size())) {
                std::fprintf(stderr, "demogen: cannot write %s\n", path.c_str());
                return 1;
            }
        }
        return 0;
    }
    if (args.size() == 4 && args[0] == "door") {
        std::optional<CDemoPlace> place;
        int size = 0;
        if (const int failed = ParsePlaceAndSize(args[1], args[2], &place, &size))
            return failed;
        const CDemoFacePatch patch = RenderDemoDoorOpen(*place, size);
        if (patch.width == 0) {
            std::fprintf(stderr, "demogen: %s does not show the hall's door\n", args[1].c_str());
            return 1;
        }
        // One frame, painted over the front face at the patch's corner.
        SpritePicture picture;
        picture.width = patch.width;
        picture.height = patch.height;
        picture.hotX = -patch.left;
        picture.hotY = -patch.top;
        picture.pixels = patch.pixels;
        std::vector<SpwFrame> frames(1);
        frames[0].faces[0] = picture;
        std::vector<std::uint8_t> out;
        std::string error;
        if (!WriteAnimationFile(frames, SpriteWriteOptions{SpritePixels::Direct, false}, &out, &error) ||
            !Write(args[3], reinterpret_cast<const char*>(out.data()), out.size())) {
            std::fprintf(stderr, "demogen: cannot write %s: %s\n", args[3].c_str(), error.c_str());
            return 1;
        }
        return 0;
    }
    if (args.size() == 4 && args[0] == "card") {
        long width = 0, height = 0;
        if (!ParseInt(args[1], 10, &width) || !ParseInt(args[2], 10, &height) || width < 16 || width > 4096 ||
            height < 16 || height > 4096)
            return Usage();
        // From just inside the archway, a little above the eye's height: the door ahead in the north
        // wall, a window on each side, the beams overhead and the tiles below.
        CDemoPlace hall = *FindDemoPlace("Hall");
        hall.eye = {0.0, 0.25, -5.4};
        const std::vector<std::uint8_t> rgb =
            RenderDemoView(hall, {0.0, -0.05, 1.0}, 84.0, static_cast<int>(width), static_cast<int>(height));
        CJpegWriteOptions options;
        options.quality = 90;
        const std::string jpeg = rgb.empty() ? std::string()
                                             : EncodeJpeg(rgb.data(), static_cast<int>(width),
                                                          static_cast<int>(height), 3, options);
        if (jpeg.empty() || !Write(args[3], jpeg.data(), jpeg.size())) {
            std::fprintf(stderr, "demogen: cannot write %s\n", args[3].c_str());
            return 1;
        }
        return 0;
    }
    if (args.size() == 4 && args[0] == "map") {
        long width = 0, height = 0;
        if (!ParseInt(args[1], 10, &width) || !ParseInt(args[2], 10, &height))
            return Usage();
        const std::vector<std::uint32_t> pixels =
            DemoMapPixels(static_cast<int>(width), static_cast<int>(height));
        if (pixels.empty()) {
            std::fprintf(stderr, "demogen: no map for a screen of %ldx%ld\n", width, height);
            return 1;
        }
        std::vector<std::uint8_t> rgb(pixels.size() * 3);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            rgb[i * 3] = static_cast<std::uint8_t>(pixels[i] >> 16);
            rgb[i * 3 + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
            rgb[i * 3 + 2] = static_cast<std::uint8_t>(pixels[i]);
        }
        CJpegWriteOptions options;
        options.quality = 95;
        const std::string jpeg =
            EncodeJpeg(rgb.data(), static_cast<int>(width), static_cast<int>(height), 3, options);
        const std::string picture = args[3] + "/Map.jpg";
        if (jpeg.empty() || !Write(picture, jpeg.data(), jpeg.size())) {
            std::fprintf(stderr, "demogen: cannot write %s\n", picture.c_str());
            return 1;
        }
        for (const CDemoMapPlace& place : DemoMapPlaces()) {
            const std::string path = args[3] + "/" + place.sprite;
            std::vector<std::uint8_t> bytes;
            std::string error;
            if (!WriteSpriteFile(DemoMapPlaceFrames(place, static_cast<int>(width), static_cast<int>(height)),
                                 SpriteWriteOptions{}, &bytes, &error) ||
                !Write(path, reinterpret_cast<const char*>(bytes.data()), bytes.size())) {
                std::fprintf(stderr, "demogen: cannot write %s %s\n", path.c_str(), error.c_str());
                return 1;
            }
        }
        return 0;
    }
    if (args.size() == 2 && args[0] == "flame") {
        // Above the bracket right of the hall's door, as the hall's eye sees it on the front face.
        constexpr int kFrames = 12, kWidth = 28, kHeight = 48, kFace = 1024;
        const CDemoPlace hall = *FindDemoPlace("Hall");
        const CDemoVec base{1.9 - hall.eye.x, 0.5 - hall.eye.y, 5.86 - hall.eye.z};
        const int baseX = static_cast<int>((base.x / base.z + 1.0) / 2.0 * kFace);
        const int baseY = static_cast<int>((-base.y / base.z + 1.0) / 2.0 * kFace);
        std::vector<SpwFrame> frames(kFrames);
        const auto pictures = BuildFlameFrames(kFrames, kWidth, kHeight);
        for (int f = 0; f < kFrames; ++f) {
            SpritePicture p;
            p.width = kWidth;
            p.height = kHeight;
            // The picture's top-left pixel lands at minus its hot spot.
            p.hotX = -(baseX - kWidth / 2);
            p.hotY = -(baseY - kHeight);
            p.pixels = pictures[static_cast<std::size_t>(f)];
            frames[static_cast<std::size_t>(f)].faces[0] = p;
        }
        std::vector<std::uint8_t> out;
        std::string error;
        if (!WriteAnimationFile(frames, SpriteWriteOptions{SpritePixels::Direct, false}, &out, &error) ||
            !Write(args[1], reinterpret_cast<const char*>(out.data()), out.size())) {
            std::fprintf(stderr, "demogen: cannot write %s: %s\n", args[1].c_str(), error.c_str());
            return 1;
        }
        return 0;
    }
    return Usage();
}
