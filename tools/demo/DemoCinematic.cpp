#include "tools/demo/DemoCinematic.h"

#include <cstdint>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFramesPerSecond = 10;
constexpr int kSeconds = 2;
// The first and last pictures: the stairwell and the sky above the tower.
constexpr std::uint32_t kFirst = 0x182848;
constexpr std::uint32_t kLast = 0x90B0E0;

std::uint32_t Mix(std::uint32_t from, std::uint32_t to, int step, int steps) {
    std::uint32_t colour = 0;
    for (int shift : {16, 8, 0}) {
        const int a = static_cast<int>((from >> shift) & 0xFF);
        const int b = static_cast<int>((to >> shift) & 0xFF);
        colour |= static_cast<std::uint32_t>(a + (b - a) * step / steps) << shift;
    }
    return colour;
}

// The demo's clip size and rate, its pictures going from `from` to `to` over `frames`, over a tone.
CClipDescription FadingClip(std::uint32_t from, std::uint32_t to, int frames, double toneHz,
                            double toneAmplitude) {
    CClipDescription clip;
    clip.width = kWidth;
    clip.height = kHeight;
    clip.framesPerSecond = kFramesPerSecond;
    for (int i = 0; i < frames; ++i)
        clip.frameColours.push_back(Mix(from, to, i, frames - 1));
    clip.toneHz = toneHz;
    clip.toneAmplitude = toneAmplitude;
    clip.keyFrameInterval = kFramesPerSecond;
    return clip;
}

} // namespace

CClipDescription DemoCinematicClip() {
    return FadingClip(kFirst, kLast, kFramesPerSecond * kSeconds, 196.0, 0.25);
}

std::vector<CSubtitle> DemoCinematicSubtitles() {
    return {{0, 1, {"The stairs wind up to the tower."}}};
}

bool WriteDemoCinematic(const std::string& clipPath, const std::string& textPath,
                        const std::string& timingPath, std::string* error) {
    if (!WriteClip(clipPath, DemoCinematicClip(), error))
        return false;
    if (!WriteSubtitlePair(textPath, timingPath, DemoCinematicSubtitles())) {
        if (error)
            *error = "cannot write " + textPath + " or " + timingPath;
        return false;
    }
    return true;
}

CClipDescription DemoGardenWalkClip() {
    // The lawn, then the gravel of the path, as the garden page paints them.
    constexpr std::uint32_t kLawn = 0x30602A;
    constexpr std::uint32_t kGravel = 0x88785A;
    // Footsteps' murmur: a low, quiet tone.
    return FadingClip(kLawn, kGravel, kFramesPerSecond, 110.0, 0.1);
}

bool WriteDemoGardenWalk(const std::string& clipPath, std::string* error) {
    return WriteClip(clipPath, DemoGardenWalkClip(), error);
}
