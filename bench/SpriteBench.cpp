// The sprite library's draw, as the interface bar's buttons and the cursor are drawn over every
// frame: a 96 x 48 button picture with rounded (transparent) corners and a 32 x 32 pointer, in
// direct 16-bit pixels and with a palette, beside the plain form of the same draw (each run a pixel
// at a time through the checked pixel read) measured in the same loop: "plain/draw" is how many
// times faster the library's draw is.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "media/spritelib/PxlData.h"
#include "media/spritelib/PxlLibrary.h"
#include "tools/sprite/SpriteWriter.h"

namespace {

constexpr int kTargetWidth = 640;
constexpr int kTargetHeight = 480;
constexpr SprChannelFormat kFormat565{kSprMode565, 11, 3, 5, 2, 0, 3};

// A picture of w x h whose corners, of radius r, are transparent; a few colours, so that it fits a
// palette too.
SpritePicture RoundedPicture(int w, int h, int r) {
    SpritePicture p;
    p.width = w;
    p.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int dx = x < r ? r - x : (x >= w - r ? x - (w - r - 1) : 0);
            const int dy = y < r ? r - y : (y >= h - r ? y - (h - r - 1) : 0);
            const bool inside = dx * dx + dy * dy <= r * r;
            const std::uint32_t colour =
                static_cast<std::uint32_t>((x / 12) * 30) << 8 | static_cast<std::uint32_t>((y / 6) * 30);
            p.pixels.push_back(inside ? 0xFF000000u | colour : 0u);
        }
    return p;
}

// The draw a pixel at a time, as the library drew before whole runs were copied.
void PlainDraw(const std::vector<std::uint8_t>& data, std::uint16_t* target, int x, int y) {
    const CPxlData d(data.data());
    PxlPicture picture;
    if (!d.SpritePicture(0, &picture))
        return;
    for (int row = 0; row < picture.height; ++row) {
        std::uint16_t* line = target + static_cast<std::ptrdiff_t>(y + row) * kTargetWidth;
        d.ForEachRun(picture, row, [&](const PxlRun& run) {
            for (int i = 0; i < run.count; ++i) {
                std::uint16_t v = 0;
                if (!d.PixelValue(run.pixels + static_cast<std::uint32_t>(i * d.BytesPerPixel()), &v))
                    return;
                line[x + run.column + i] = v;
            }
        });
    }
}

// Argument 0: direct pixels; 1: a palette.
void BM_SpriteDraw(benchmark::State& state) {
    pxl::SprDll_Init("PentiumII", &kFormat565, 0);
    SpriteWriteOptions options;
    options.pixels = state.range(0) ? SpritePixels::ShortPalette : SpritePixels::Direct;
    std::vector<std::vector<std::uint8_t>> sprites;
    for (const SpritePicture& picture : {RoundedPicture(96, 48, 12), RoundedPicture(32, 32, 10)}) {
        std::vector<std::uint8_t> file;
        std::string error;
        if (!WriteSpriteFile({picture}, options, &file, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        sprites.emplace_back(file.begin() + 8, file.end());
    }
    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(kTargetWidth) * kTargetHeight);
    const SprTarget target{pixels.data(), kTargetWidth, 0, kTargetHeight, 0, kTargetWidth};
    using Clock = std::chrono::steady_clock;
    double drawTime = 0, plainTime = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (int button = 0; button < 6; ++button)
            pxl::AFF_SPR(sprites[0].data(), &target, 20 + 100 * button, 420, 0);
        pxl::AFF_SPR(sprites[1].data(), &target, 300, 200, 0);
        benchmark::ClobberMemory();
        drawTime += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        for (int button = 0; button < 6; ++button)
            PlainDraw(sprites[0], pixels.data(), 20 + 100 * button, 420);
        PlainDraw(sprites[1], pixels.data(), 300, 200);
        benchmark::ClobberMemory();
        plainTime += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["plain/draw"] = plainTime / drawTime;
    pxl::SprDll_Free();
}
BENCHMARK(BM_SpriteDraw)->Arg(0)->Arg(1)->ArgName("palette")->Unit(benchmark::kMicrosecond);

} // namespace
