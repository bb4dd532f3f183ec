/*
 * Fills rectangles and draws one-pixel lines straight into image memory. The CImage entry points
 * pack the colour once, then branch on bits per pixel to code whose pixel size is a template
 * argument, so the inner loops do no format checks. Everything passes through ClipToImage before a
 * byte is written, because the row and plot loops do no bounds checks of their own. Lines are
 * clipped as well by ClipLine and then stepped with integers. Fills take the image lock
 * themselves, while lines need it held already.
 */
#include "engine/image/Draw.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/image/PixelAccess.h"
#include "host/FloatToInt.h"

namespace {

// The rectangle clipped to the image; false when nothing of it lies inside.
bool ClipToImage(const CImage& image, const CImageRect& rect, CImageRect& out) {
    // The size test must come first: the dimensions are unsigned, so a width of 0 would wrap when
    // 1 is subtracted below.
    if (image.pixels == nullptr || image.width == 0 || image.height == 0)
        return false;
    CImageRect whole;
    whole.Set(0, 0, static_cast<std::int32_t>(image.width - 1), static_cast<std::int32_t>(image.height - 1));
    return out.Intersect(whole, rect) && out.left <= out.right && out.top <= out.bottom;
}

// Bounds are inclusive and must already lie in the image. The 64-bit counters keep x * Bytes and
// the row offset from overflowing.
template <int Bytes>
void FillRows(CImage& image, const CImageRect& area, std::uint32_t value) {
    for (std::int64_t y = area.top; y <= area.bottom; ++y) {
        std::uint8_t* row = image.Row(y);
        for (std::int64_t x = area.left; x <= area.right; ++x)
            WritePixel<Bytes>(row + x * Bytes, value);
    }
}

// One bit per side, so two codes can be combined: OR gives 0 when both ends are inside, AND is
// nonzero when both lie beyond the same side. A corner region sets two bits.
enum Outcode : unsigned {
    OutRight = 1,
    OutLeft = 2,
    OutTop = 4,
    OutBottom = 8,
};

unsigned ComputeOutcode(const CImageRect& r, std::int32_t x, std::int32_t y) {
    unsigned code = 0;
    if (x > r.right)
        code |= OutRight;
    if (x < r.left)
        code |= OutLeft;
    if (y < r.top)
        code |= OutTop;
    if (y > r.bottom)
        code |= OutBottom;
    return code;
}

std::int32_t RoundCrossing(float v) {
    return FloatToInt32(static_cast<double>(v + 0.5f));
}

// Moves the end (mx, my) onto the rectangle along the line from (ox, oy). Both crossings are taken
// from the unmoved end; the horizontal edge wins when both are accepted. False when neither is.
bool MoveEnd(const CImageRect& r, std::int32_t ox, std::int32_t oy, std::int32_t& mx, std::int32_t& my) {
    const float fx = static_cast<float>(ox);
    const float fy = static_cast<float>(oy);
    const float dx = static_cast<float>(mx) - fx;
    const float dy = static_cast<float>(my) - fy;

    bool vertical = false;
    std::int32_t edgeX = 0;
    std::int32_t crossY = 0;
    // ClipLine has ruled out ends beyond the same side, so ox and mx differ here. For the box
    // 0..99 and the line (50,50) to (150,100), crossY is 50 + 49 * 50 / 100 = 74.5, rounded to 75
    // and accepted. The bottom edge gives crossX 148, which is rejected, so the end becomes
    // (99,75).
    if (mx > r.right || mx < r.left) {
        edgeX = mx > r.right ? r.right : r.left;
        crossY = RoundCrossing(fy + (static_cast<float>(edgeX) - fx) * dy / dx);
        vertical = crossY >= r.top && crossY <= r.bottom;
    }
    bool horizontal = false;
    std::int32_t edgeY = 0;
    std::int32_t crossX = 0;
    if (my > r.bottom || my < r.top) {
        edgeY = my > r.bottom ? r.bottom : r.top;
        crossX = RoundCrossing(fx + (static_cast<float>(edgeY) - fy) * dx / dy);
        horizontal = crossX >= r.left && crossX <= r.right;
    }
    if (vertical) {
        mx = edgeX;
        my = crossY;
    }
    if (horizontal) {
        mx = crossX;
        my = edgeY;
    }
    return vertical || horizontal;
}

bool Inside(const CImageRect& r, std::int32_t x, std::int32_t y) {
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

template <int Bytes>
void DrawLineMember(CImage& image, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                    const CImageRect& clip, std::uint32_t value) {
    if (image.format.bitsPerPixel != Bytes * 8)
        return;
    CImageRect area;
    if (!ClipToImage(image, clip, area) || !ClipLine(area, x0, y0, x1, y1))
        return;
    // plot does not check bounds. With both ends inside, every stepped pixel stays in the box they
    // span, and the differences below cannot overflow.
    if (!Inside(area, x0, y0) || !Inside(area, x1, y1))
        return;
    auto plot = [&image, value](std::int32_t x, std::int32_t y) {
        WritePixel<Bytes>(image.Row(y) + static_cast<std::int64_t>(x) * Bytes, value);
    };
    // The longer axis drives the loop, giving one pixel per step without gaps. Equal lengths take
    // the else branch.
    if (std::abs(x1 - x0) < std::abs(y1 - y0)) {
        // Always walking downwards makes a line light the same pixels whichever end is given
        // first.
        if (y0 > y1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        const std::int32_t xstep = x1 > x0 ? 1 : -1;
        const std::int32_t a = std::abs(x1 - x0);
        const std::int32_t b = y1 - y0;
        // The sign of d decides whether x moves along with y. From (0,0) to (2,5), a is 2, b is 5
        // and d starts at -1. It then runs 3, -3, 1, -5, -1, so x steps at y = 2 and y = 4. A
        // vertical line keeps d at -b and never steps.
        std::int32_t d = 2 * a - b;
        std::int32_t x = x0;
        plot(x0, y0);
        for (std::int32_t y = y0 + 1; y <= y1; ++y) {
            if (d >= 0) {
                x += xstep;
                d += 2 * (a - b);
            } else {
                d += 2 * a;
            }
            plot(x, y);
        }
    } else {
        if (x0 > x1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        const std::int32_t ystep = y1 > y0 ? 1 : -1;
        const std::int32_t a = std::abs(y1 - y0);
        const std::int32_t b = x1 - x0;
        // The same decision with the axes exchanged. For a single point a and b are both 0, and
        // the loop does not run.
        std::int32_t d = 2 * a - b;
        std::int32_t y = y0;
        plot(x0, y0);
        for (std::int32_t x = x0 + 1; x <= x1; ++x) {
            if (d >= 0) {
                y += ystep;
                d += 2 * (a - b);
            } else {
                d += 2 * a;
            }
            plot(x, y);
        }
    }
}

} // namespace

void CImage::FillRect(CImage& image, const CImageRect& rect, const CColor* colour) {
    // The lock comes before any member is read, since Lock may change the size, pitch and pixels.
    // Its destructor releases it on every return path.
    CImageLock lock(image, true);
    const std::uint32_t value = image.format.PackColor(colour);
    CImageRect area;
    if (!ClipToImage(image, rect, area))
        return;
    if (image.format.flags & PixelFormatPalette) {
        if (image.format.bitsPerPixel == 8)
            FillRows<1>(image, area, value);
        else if (image.format.bitsPerPixel == 16)
            FillRows<2>(image, area, value);
        return;
    }
    switch (image.format.bitsPerPixel) {
    case 8:
        FillRows<1>(image, area, value);
        break;
    case 16:
        FillRows<2>(image, area, value);
        break;
    case 24:
        FillRows<3>(image, area, value);
        break;
    case 32:
        FillRect32(image, area, value);
        break;
    default:
        break;
    }
}

void CImage::Fill(CImage& image, const CColor* colour) {
    CImageLock lock(image, true);
    // One memset is right only when rows are contiguous. A wider pitch would have its padding
    // cleared, and with a negative pitch the later rows lie below pixels in memory, so both go
    // through FillRect.
    if (colour->value == 0 && image.pitch >= 0 && static_cast<std::uint32_t>(image.pitch) == image.width) {
        if (image.pixels != nullptr)
            std::memset(image.pixels, 0,
                        static_cast<std::size_t>(image.width) * image.format.BytesPerPixel() * image.height);
        return;
    }
    CImageRect whole;
    whole.Set(0, 0, static_cast<std::int32_t>(image.width) - 1, static_cast<std::int32_t>(image.height) - 1);
    // The lock held here leaves a lock bit set, so the guard inside FillRect takes no second one.
    FillRect(image, whole, colour);
}

void CImage::DrawLine(CImage& image, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                      const CImageRect& clip, const CColor* colour) {
    const std::uint32_t value = image.format.PackColor(colour);
    if (image.format.flags & PixelFormatPalette) {
        if (image.format.bitsPerPixel == 8)
            DrawLine8(image, x0, y0, x1, y1, clip, value);
        else if (image.format.bitsPerPixel == 16)
            DrawLine16(image, x0, y0, x1, y1, clip, value);
        return;
    }
    switch (image.format.bitsPerPixel) {
    case 8:
        DrawLine8(image, x0, y0, x1, y1, clip, value);
        break;
    case 16:
        DrawLine16(image, x0, y0, x1, y1, clip, value);
        break;
    case 24:
        DrawLine24(image, x0, y0, x1, y1, clip, value);
        break;
    case 32:
        DrawLine32(image, x0, y0, x1, y1, clip, value);
        break;
    default:
        break;
    }
}

void FillRect32(CImage& image, const CImageRect& rect, std::uint32_t value) {
    if (image.format.bitsPerPixel != 32)
        return;
    CImageRect area;
    if (ClipToImage(image, rect, area))
        FillRows<4>(image, area, value);
}

bool ClipLine(const CImageRect& rect, std::int32_t& x0, std::int32_t& y0, std::int32_t& x1,
              std::int32_t& y1) {
    const unsigned code0 = ComputeOutcode(rect, x0, y0);
    const unsigned code1 = ComputeOutcode(rect, x1, y1);
    if ((code0 | code1) == 0)
        return true;
    if (code0 & code1)
        return false;
    // With both ends out, the second is moved first and the first is then aimed at its new place.
    // In the box 0..99, (-10,-10) to (200,100) becomes (99,47) and then (9,0). If the second move
    // fails, x1 and y1 stay changed although the result is false.
    const bool bothOutside = code0 != 0 && code1 != 0;
    if ((code0 == 0 || bothOutside) && !MoveEnd(rect, x0, y0, x1, y1))
        return false;
    if ((code1 == 0 || bothOutside) && !MoveEnd(rect, x1, y1, x0, y0))
        return false;
    return true;
}

// This and the three wrappers after it take a packed value and return without drawing when the
// image has another pixel size.
void DrawLine8(CImage& image, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
               const CImageRect& clip, std::uint32_t value) {
    DrawLineMember<1>(image, x0, y0, x1, y1, clip, value);
}

void DrawLine16(CImage& image, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                const CImageRect& clip, std::uint32_t value) {
    DrawLineMember<2>(image, x0, y0, x1, y1, clip, value);
}

void DrawLine24(CImage& image, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                const CImageRect& clip, std::uint32_t value) {
    DrawLineMember<3>(image, x0, y0, x1, y1, clip, value);
}

void DrawLine32(CImage& image, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                const CImageRect& clip, std::uint32_t value) {
    DrawLineMember<4>(image, x0, y0, x1, y1, clip, value);
}
