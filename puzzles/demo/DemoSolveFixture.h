#pragma once

// The demo's puzzle pages as a player sees them: the pixels of the page on the last frame, the texts
// the labels' font writes on it, and a page started from its zone in the puzzle room.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/core/Game.h"
#include "puzzles/demo/DemoRoomFixture.h"
#include "scene/level/Scene.h"
#include "tools/uidata/PixelText.h"

struct DemoRgb {
    int r, g, b;
};

inline bool DemoNear(DemoRgb c, std::uint32_t rgb, int tolerance = 40) {
    auto close = [tolerance](int a, int b) { return a - b < tolerance && b - a < tolerance; };
    return close(c.r, static_cast<int>((rgb >> 16) & 0xFF)) &&
           close(c.g, static_cast<int>((rgb >> 8) & 0xFF)) && close(c.b, static_cast<int>(rgb & 0xFF));
}

// A connected patch of the page: its bounding box.
struct DemoBlob {
    int left, top, right, bottom;
    int CentreX() const { return (left + right) / 2; }
    int CentreY() const { return (top + bottom) / 2; }
};

class CDemoSolveTest : public CDemoRoomTest {
protected:
    // The pixel of the last frame at a point of the puzzle's 640x480 page, wherever the frame
    // presents it: the stretch to the screen shows page column x first in frame column
    // x * width / 640 rounded up (likewise for rows), so one-pixel strokes read true.
    DemoRgb Seen(int x, int y) {
        const CHeadlessFrame& frame = bench.game.Display().LastFrame();
        const int fx = (x * frame.width + 639) / 640;
        const int fy = (y * frame.height + 479) / 480;
        const DWORD p = frame.PixelAt(fx, fy);
        if (frame.greenMask == 0x03E0)
            return {static_cast<int>((p >> 10) & 31) << 3, static_cast<int>((p >> 5) & 31) << 3,
                    static_cast<int>(p & 31) << 3};
        return {static_cast<int>((p >> 11) & 31) << 3, static_cast<int>((p >> 5) & 63) << 2,
                static_cast<int>(p & 31) << 3};
    }

    // The pixels of a rectangle of the page, for telling two pictures of it apart.
    std::vector<int> Patch(int left, int top, int width, int height) {
        std::vector<int> patch;
        for (int y = top; y < top + height; ++y)
            for (int x = left; x < left + width; ++x) {
                const DemoRgb c = Seen(x, y);
                patch.push_back((c.r << 16) | (c.g << 8) | c.b);
            }
        return patch;
    }

    // Whether the page shows the text with its strokes' top-left corner at (x, y), each font pixel
    // scale (or scaleX by scaleY) page pixels: character by character, light on its strokes and dark
    // away from them (the pixels next to a stroke, which the picture's compression blurs, are not
    // read), at most one pixel in ten of a character wrong.
    bool ShowsText(const std::string& text, int x, int y, int scale, int scaleY = 0) {
        const int scaleX = scale;
        if (scaleY <= 0)
            scaleY = scale;
        const int w = PixelTextWidth(text, scaleX);
        const int h = PixelTextHeight(scaleY);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h, 0u);
        PixelTextStyle style;
        style.outline = 0;
        style.scaleX = scaleX;
        style.scaleY = scaleY;
        DrawPixelText({w, h, &pixels}, text, 0, 0, style);
        auto stroke = [&](int px, int py) {
            return px >= 0 && py >= 0 && px < w && py < h &&
                   pixels[static_cast<std::size_t>(py) * w + px] != 0u;
        };
        const int advance = (kPixelGlyphWidth + 1) * scaleX;
        for (std::size_t i = 0; i < text.size(); ++i) {
            int read = 0, wrong = 0;
            for (int py = 0; py < h; ++py)
                for (int px = static_cast<int>(i) * advance;
                     px < std::min(w, static_cast<int>(i + 1) * advance); ++px) {
                    const DemoRgb c = Seen(x + px, y + py);
                    const int light = c.r + c.g + c.b;
                    if (stroke(px, py)) {
                        ++read;
                        wrong += light < 400 ? 1 : 0;
                        continue;
                    }
                    bool near = false;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            near = near || stroke(px + dx, py + dy);
                    if (!near) {
                        ++read;
                        wrong += light > 300 ? 1 : 0;
                    }
                }
            if (wrong * 10 > read)
                return false;
        }
        return true;
    }

    // Whether every font pixel of the text in the labels' font, its strokes' top-left corner at
    // (x, y) and each font pixel `scale` page pixels square, passes the test, read at its middle
    // (whether it is a stroke, and the colour seen there).
    bool GlyphsPass(const std::string& text, int x, int y, int scale,
                    const std::function<bool(bool stroke, DemoRgb)>& pass) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::uint8_t* rows = PixelGlyphRows(text[i]);
            if (!rows)
                return false;
            const int left = x + static_cast<int>(i) * (kPixelGlyphWidth + 1) * scale;
            for (int row = 0; row < kPixelGlyphHeight; ++row)
                for (int col = 0; col < kPixelGlyphWidth; ++col) {
                    const bool stroke = (rows[row] >> (kPixelGlyphWidth - 1 - col)) & 1;
                    if (!pass(stroke, Seen(left + col * scale + scale / 2, y + row * scale + scale / 2)))
                        return false;
                }
        }
        return true;
    }

    // Whether the page shows the text in the labels' font at (x, y) at that scale, read strictly:
    // light on every stroke, dark between them, so that digits which differ by a stroke or two
    // (3 and 8) are told apart.
    bool ReadsGlyphs(const std::string& text, int x, int y, int scale) {
        return GlyphsPass(text, x, y, scale, [](bool stroke, DemoRgb c) {
            const int light = c.r + c.g + c.b;
            return stroke ? light >= 400 : light <= 300;
        });
    }

    // The connected patches (eight neighbours) of the page whose pixels pass the test.
    std::vector<DemoBlob> Blobs(const std::function<bool(int x, int y, DemoRgb)>& in) {
        std::vector<char> mask(640 * 480), done(640 * 480, 0);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                mask[y * 640 + x] = in(x, y, Seen(x, y));
        std::vector<DemoBlob> blobs;
        for (int start = 0; start < 640 * 480; ++start) {
            if (!mask[start] || done[start])
                continue;
            DemoBlob b{640, 480, -1, -1};
            std::vector<int> todo{start};
            done[start] = 1;
            while (!todo.empty()) {
                const int i = todo.back();
                todo.pop_back();
                const int x = i % 640, y = i / 640;
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx >= 0 && ny >= 0 && nx < 640 && ny < 480 && mask[ny * 640 + nx] &&
                            !done[ny * 640 + nx]) {
                            done[ny * 640 + nx] = 1;
                            todo.push_back(ny * 640 + nx);
                        }
                    }
            }
            blobs.push_back(b);
        }
        return blobs;
    }

    void StartFromZone(const char* zone) {
        EXPECT_FALSE(
            bench->scriptManager.ZoneClicNotify(bench->GetCurScene()->GetScriptId(), zone, true, true));
        ASSERT_TRUE(bench.RunUntil([&] { return bench.Puzzle() != nullptr; }, 400));
        bench.MoveMouse(600, 20);
        bench.Frames(3);
    }
};
