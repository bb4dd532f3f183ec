// The depth pyramid's descriptor and the rectangle tests. The forms differ only in how they scale
// the rectangle onto level 0: the X87 form in double (exact, a float times a float), the 3DNow!
// and SSE forms in float; all three truncate explicitly, so no rounding mode matters.
#include <xmmintrin.h>

#include <bit>
#include <cmath>
#include <cstddef>

#include "host/FloatToInt.h"
#include "raster/geometry/OcclusionKernels.h"

namespace {

constexpr int kVisible = 1;
constexpr int kHidden = 0;

// The rectangle on level 0, inclusive, and its depth as a 16-bit value.
struct CellRect {
    int x0;
    int y0;
    int x1;
    int y1;
    std::uint16_t z;
};

// trunc(32768 x depth), saturated: a depth too near for 16 bits is the nearest value, not a
// wrapped far one; NaN counts as nearest too.
template <class Real>
std::uint16_t DepthValue(Real depth) {
    const Real z = depth * static_cast<Real>(32768);
    if (!(z < static_cast<Real>(65535)))
        return 0xFFFF;
    if (!(z > static_cast<Real>(0)))
        return 0;
    return static_cast<std::uint16_t>(static_cast<int>(z));
}

// The scaled rectangle clamped onto level 0; false when it misses the level (or is inverted or
// NaN), which leaves nothing to test. Cell c covers [c, c + 1) of the scaled coordinates.
template <class Real>
bool ClampRect(const DepthPyramid& p, Real sx0, Real sy0, Real sx1, Real sy1, CellRect& out) {
    const Real xMax = p.xMax, yMax = p.yMax, zero = 0, one = 1;
    if (!(sx1 >= zero && sy1 >= zero && sx0 < xMax + one && sy0 < yMax + one && sx0 <= sx1 && sy0 <= sy1))
        return false;
    out.x0 = FloatToInt32(std::fmax(sx0, zero));
    out.y0 = FloatToInt32(std::fmax(sy0, zero));
    out.x1 = FloatToInt32(std::fmin(sx1, xMax));
    out.y1 = FloatToInt32(std::fmin(sy1, yMax));
    return out.x0 <= out.x1 && out.y0 <= out.y1;
}

enum class LevelResult { Hidden, Visible, Ambiguous };

// The cells of level l >= 1 under the rectangle, rows from the first, columns from the last.
LevelResult ScanLevel(const DepthPyramid& p, int l, const CellRect& r) {
    const std::uint16_t z = r.z;
    const std::uint16_t zc = static_cast<std::uint16_t>(z ^ 0xFFFF);
    const int cx0 = r.x0 >> l, cx1 = r.x1 >> l;
    const int rows = (r.y1 >> l) - (r.y0 >> l) + 1;
    std::ptrdiff_t row = static_cast<std::ptrdiff_t>(r.y0 >> l) << p.shifts[l];
    for (int y = 0; y < rows; ++y, row += p.pitches[l]) {
        for (int x = cx1; x >= cx0; --x) {
            const std::uint16_t* cell = p.levels[l] + 2 * (row + x);
            if (zc > cell[1])
                continue; // below the smallest value: hidden here
            if (z >= cell[0])
                return LevelResult::Visible;
            return LevelResult::Ambiguous;
        }
    }
    return LevelResult::Hidden;
}

int TestCells(const DepthPyramid& p, const CellRect& r) {
    const std::uint16_t* level0 = p.levels[0];
    std::ptrdiff_t row = static_cast<std::ptrdiff_t>(r.y0) << p.shifts[0];
    if (r.x0 == r.x1 && r.y0 == r.y1)
        return r.z >= level0[row + r.x0] ? kVisible : kHidden;

    // The finest level at which the rectangle lies in one cell, and down from there.
    const unsigned spread = static_cast<unsigned>((r.x0 ^ r.x1) | (r.y0 ^ r.y1));
    int level = std::bit_width(spread);
    if (level > p.levelCount)
        level = p.levelCount;
    for (int l = level; l >= 1; --l) {
        const LevelResult result = ScanLevel(p, l, r);
        if (result == LevelResult::Hidden)
            return kHidden;
        if (result == LevelResult::Visible)
            return kVisible;
    }

    for (int y = r.y0; y <= r.y1; ++y, row += p.pitches[0])
        for (int x = r.x1; x >= r.x0; --x)
            if (r.z >= level0[row + x])
                return kVisible;
    return kHidden;
}

} // namespace

std::size_t DepthPyramidBytes(int levelCount) {
    if (levelCount < 1 || levelCount > kDepthPyramidMaxLevelCount)
        return 0;
    std::size_t cells = 0;
    for (int k = 1; k <= levelCount; ++k) {
        const std::size_t side = std::size_t{1} << (levelCount - k);
        cells += side * side;
    }
    return cells * 2 * sizeof(std::uint16_t);
}

bool FillDepthPyramid(DepthPyramid& pyramid, const std::uint16_t* image, int width, int levelCount,
                      const std::uint16_t* levelData, float xScale, float yScale) {
    if (levelCount < kDepthPyramidMinLevelCount || levelCount > kDepthPyramidMaxLevelCount ||
        width != (1 << levelCount))
        return false;
    pyramid = DepthPyramid{};
    pyramid.xScale = xScale;
    pyramid.yScale = yScale;
    pyramid.xMax = static_cast<float>(width - 1);
    pyramid.yMax = static_cast<float>(width - 1);
    pyramid.levelCount = levelCount;
    pyramid.levels[0] = image;
    pyramid.pitches[0] = width;
    pyramid.shifts[0] = static_cast<std::uint8_t>(levelCount);
    const std::uint16_t* next = levelData;
    for (int k = 1; k <= levelCount; ++k) {
        const int side = width >> k;
        pyramid.levels[k] = next;
        pyramid.pitches[k] = side;
        pyramid.shifts[k] = static_cast<std::uint8_t>(levelCount - k);
        next += 2 * static_cast<std::ptrdiff_t>(side) * side;
    }
    return true;
}

int TestDepthRectX87(const DepthPyramid& pyramid, float x0, float y0, float x1, float y1, float depth) {
    CellRect r;
    const double xs = pyramid.xScale, ys = pyramid.yScale;
    if (!ClampRect<double>(pyramid, x0 * xs, y0 * ys, x1 * xs, y1 * ys, r))
        return kVisible;
    r.z = DepthValue<double>(depth);
    return TestCells(pyramid, r);
}

int TestDepthRect3DNow(const DepthPyramid& pyramid, float x0, float y0, float x1, float y1, float depth) {
    CellRect r;
    const float xs = pyramid.xScale, ys = pyramid.yScale;
    if (!ClampRect<float>(pyramid, x0 * xs, y0 * ys, x1 * xs, y1 * ys, r))
        return kVisible;
    r.z = DepthValue<float>(depth);
    return TestCells(pyramid, r);
}

int TestDepthRectSSE(const DepthPyramid& pyramid, float x0, float y0, float x1, float y1, float depth) {
    // (x0, y0, x1, y1) times (xScale, yScale, xScale, yScale) in one step.
    const __m128 scaled =
        _mm_mul_ps(_mm_setr_ps(x0, y0, x1, y1),
                   _mm_setr_ps(pyramid.xScale, pyramid.yScale, pyramid.xScale, pyramid.yScale));
    float s[4];
    _mm_storeu_ps(s, scaled);
    CellRect r;
    if (!ClampRect<float>(pyramid, s[0], s[1], s[2], s[3], r))
        return kVisible;
    r.z = DepthValue<float>(depth);
    return TestCells(pyramid, r);
}
