/*
 * Paints the demo's map from coordinates in a 640x480 grid, scaled to the screen asked for. One
 * function paints the whole background in layers, each over the last: grass, frame, paths, then
 * trees. Another makes three button pictures for a place, and these are separate from the
 * background, which shows no places itself. Both share the scaling and the ellipse test, so the
 * path ends and the place table must be changed together.
 */
#include "tools/demo/DemoMap.h"

#include <algorithm>
#include <string>

#include "tools/uidata/PixelText.h"

namespace {

// The colour constants carry no alpha, so this is added on writing; a pixel left at 0 stays clear.
constexpr std::uint32_t kOpaque = 0xFF000000u;
constexpr std::uint32_t kTree = 0x3E6A34;
constexpr int kMinWidth = 320;
constexpr int kMinHeight = 240;
constexpr int kMaxSize = 4096;

// Division drops the fraction, and positions and sizes are scaled separately, so edges can differ
// by a pixel: at 800 wide, X(119) + X(14) is 148 + 17 = 165, but X(133) is 166.
struct Scaler {
    int width;
    int height;
    int X(int v) const { return v * width / 640; }
    int Y(int v) const { return v * height / 480; }
};

// A rectangle of the 640x480 grid.
struct GridRect {
    int x, y, width, height;
};

// The paths, under the places' pictures: the hall's archway down to the puzzle room, and from the
// hall's door across the grounds and up to the tower.
constexpr GridRect kPaths[] = {
    {119, 176, 14, 26},
    {308, 118, 219, 12},
    {514, 118, 12, 204},
};

struct Tree {
    int x, y, radius;
};
constexpr Tree kTrees[] = {{420, 60, 14},  {600, 70, 12},  {590, 210, 18}, {380, 260, 12},
                           {250, 310, 16}, {150, 380, 15}, {330, 380, 13}};

bool InEllipse(int x, int y, int width, int height) {
    const double rx = width / 2.0, ry = height / 2.0;
    const double dx = (x + 0.5 - rx) / rx, dy = (y + 0.5 - ry) / ry;
    return dx * dx + dy * dy <= 1.0;
}

} // namespace

const std::vector<CDemoMapPlace>& DemoMapPlaces() {
    // Three of the map page's ten buttons: "Mail" (box 66, 64, 290 x 150), "Commun" (46, 196,
    // 160 x 70) and "Ecurie" (455, 317, 130 x 80). The hall stops short of the puzzle room's box.
    static const std::vector<CDemoMapPlace> places = {
        {"ecur.spr", "The tower", 455, 317, 130, 80, true},
        {"comm.spr", "The puzzle room", 46, 196, 160, 70, false},
        {"mail.spr", "The hall", 66, 64, 250, 120, false},
    };
    return places;
}

std::vector<std::uint32_t> DemoMapPixels(int screenWidth, int screenHeight) {
    // Checked before the allocation, so negative sizes never reach it and the picture has at most
    // 4096 x 4096 pixels.
    if (screenWidth < kMinWidth || screenHeight < kMinHeight || screenWidth > kMaxSize ||
        screenHeight > kMaxSize)
        return {};
    const Scaler s{screenWidth, screenHeight};
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(screenWidth) * screenHeight,
                                      kOpaque | kDemoMapGrass);
    // Clips to the screen, so shapes may overhang it; an empty rectangle paints nothing.
    auto fill = [&](int left, int top, int w, int h, std::uint32_t colour) {
        for (int y = std::max(top, 0); y < std::min(top + h, screenHeight); ++y)
            for (int x = std::max(left, 0); x < std::min(left + w, screenWidth); ++x)
                pixels[static_cast<std::size_t>(y) * screenWidth + x] = kOpaque | colour;
    };
    // A frame around the grounds, inside the screen's edge.
    const int inset = s.X(4), line = std::max(2, s.X(2));
    fill(inset, inset, screenWidth - 2 * inset, line, kDemoMapOutline);
    fill(inset, screenHeight - inset - line, screenWidth - 2 * inset, line, kDemoMapOutline);
    fill(inset, inset, line, screenHeight - 2 * inset, kDemoMapOutline);
    fill(screenWidth - inset - line, inset, line, screenHeight - 2 * inset, kDemoMapOutline);
    // Path ends reach under the places, hiding rounding gaps: the first spans y 176 to 202, while
    // the hall ends at 184 and the puzzle room starts at 196.
    for (const GridRect& path : kPaths)
        fill(s.X(path.x), s.Y(path.y), s.X(path.width), s.Y(path.height), kDemoMapPath);
    for (const Tree& tree : kTrees) {
        const int left = s.X(tree.x - tree.radius), top = s.Y(tree.y - tree.radius);
        const int w = s.X(2 * tree.radius), h = s.Y(2 * tree.radius);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (InEllipse(x, y, w, h))
                    fill(left + x, top + y, 1, 1, kTree);
    }
    return pixels;
}

std::vector<SpritePicture> DemoMapPlaceFrames(const CDemoMapPlace& place, int screenWidth, int screenHeight) {
    const Scaler s{screenWidth, screenHeight};
    // At least one pixel each way, which also keeps InEllipse from dividing by zero.
    const int width = std::max(s.X(place.width), 1), height = std::max(s.Y(place.height), 1);
    const int border = std::max(2, width / 80);
    std::vector<SpritePicture> frames;
    for (std::uint32_t fill : {kDemoMapStone, kDemoMapHover, kDemoMapDisabled}) {
        SpritePicture picture;
        picture.width = width;
        picture.height = height;
        picture.pixels.assign(static_cast<std::size_t>(width) * height, 0u);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint32_t& pixel = picture.pixels[static_cast<std::size_t>(y) * width + x];
                if (place.round) {
                    if (!InEllipse(x, y, width, height))
                        continue;
                    // An inside pixel is outline if a step of `border` left, right, up or down
                    // leaves the ellipse.
                    const bool edge = !InEllipse(x - border, y, width, height) ||
                                      !InEllipse(x + border, y, width, height) ||
                                      !InEllipse(x, y - border, width, height) ||
                                      !InEllipse(x, y + border, width, height);
                    pixel = kOpaque | (edge ? kDemoMapOutline : fill);
                } else {
                    const bool edge = x < border || y < border || x >= width - border || y >= height - border;
                    pixel = kOpaque | (edge ? kDemoMapOutline : fill);
                }
            }
        // The same size of letters on every place, so that none looks more important.
        PixelTextStyle style;
        // Taken from the screen's width, not the place's: 800 gives 2, 640 gives 1, and narrower
        // screens are held at 1.
        style.scaleX = style.scaleY = std::max(1, screenWidth / 400);
        // Drawn after the fill, straight into the picture's pixels, as the fill would otherwise
        // cover the name.
        DrawPixelText({width, height, &picture.pixels}, place.label,
                      (width - PixelTextWidth(place.label, style.scaleX)) / 2,
                      (height - PixelTextHeight(style.scaleY)) / 2, style);
        frames.push_back(std::move(picture));
    }
    return frames;
}
