/*
 * Adds a fixed colour level to 16-bit pixels by table lookup, with a separate arithmetic form for
 * 32-bit pixels. Create derives the levels, sizes the working buffer and builds the tables for the
 * back buffer's layout; ApplyToSurface then copies rows in, tints them and copies them back. The
 * tables are shared by all filters, so the last BuildTables call decides the layout for every one
 * of them.
 */
#include "scene/effects/ColorFilter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/display/DirectDrawSurface.h"

#include "engine/image/Image.h"
#include "engine/image/PixelFormat.h"
#include "scene/base/SceneServices.h"

namespace {

// All zero until the first BuildTables call; Apply before that would turn its pixels to 0.
TintTables gTintTables{};

// The green mask of a 5-5-5 pixel.
constexpr std::uint32_t kGreenMask555 = 0x03E0;

} // namespace

CColorFilter::~CColorFilter() {
    Destroy();
}

bool CColorFilter::Create(const std::uint32_t* colour) {
    // Done before any check, so a Create that fails leaves an empty buffer and ApplyToSurface then
    // refuses.
    Destroy();
    if (!colour)
        return false;
    int width = 0;
    int height = 0;
    // Without a usable screen size the earlier dimensions stay. In a new filter they are 0, which
    // leaves the buffer empty.
    if (SceneGame().GetScreenSize(width, height) && width > 0 && height > 0) {
        m_width = width;
        m_height = height;
    }
    // Shifting by 19 skips the 16 lower bits and the channel's own low three. 0x123456 gives 0x12
    // >> 3 = 2, 0x34 >> 3 = 6 and 0x56 >> 3 = 10.
    m_red = static_cast<std::uint8_t>((*colour >> 19) & 31);
    m_green = static_cast<std::uint8_t>((*colour >> 11) & 31);
    m_blue = static_cast<std::uint8_t>((*colour & 255) >> 3);

    // Multiplied in 64 bits so the size check sees the true product; a pixel takes two bytes.
    std::uint64_t pixels = static_cast<std::uint64_t>(m_width) * static_cast<std::uint64_t>(m_height);
    if (pixels * 2 > kMaxImageBytes)
        return false;
    try {
        m_buffer.assign(pixels, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }

    // A 15-bit display gets the 5-5-5 tables: the 5-6-5 ones would move green into red.
    CPixelFormat format;
    bool is555 = SceneGame().GetBackBufferFormat(format) && format.bitsPerPixel == 16 &&
                 format.greenMask == kGreenMask555;
    BuildTables(is555 ? 15 : 16);
    return true;
}

void CColorFilter::Destroy() {
    // Swapping with an empty vector releases the memory, which clear() would keep as capacity.
    std::vector<std::uint16_t>().swap(m_buffer);
}

bool CColorFilter::ApplyToSurface(CDirectDrawSurface& surface) {
    if (m_buffer.empty() || m_width <= 0 || m_height <= 0)
        return false;
    surface.LockFlags(ImageLockWrite, 0);
    bool done = false;
    if (surface.pixels && surface.format.BytesPerPixel() == 2) {
        // A surface smaller than the buffer (a window resized, a mode left) is copied only as far as
        // it reaches, and a larger one only as far as the buffer does.
        const int rows = static_cast<int>(std::min<std::int64_t>(m_height, surface.height));
        const int columns = static_cast<int>(std::min<std::int64_t>(m_width, surface.width));
        // A negative column count must not reach the unsigned conversion, where it would become a
        // huge copy length.
        const std::size_t rowBytes = static_cast<std::size_t>(std::max(columns, 0)) * 2;
        // Copied row by row because the surface's rows may be spaced differently from the
        // buffer's, which are m_width pixels apart.
        for (int y = 0; y < rows; ++y)
            std::memcpy(&m_buffer[static_cast<std::size_t>(y) * m_width], surface.Row(y), rowBytes);
        Apply(m_buffer.data(), m_red, m_green, m_blue, columns, rows, m_width);
        for (int y = 0; y < rows; ++y)
            std::memcpy(surface.Row(y), &m_buffer[static_cast<std::size_t>(y) * m_width], rowBytes);
        done = rows > 0 && columns > 0;
    }
    // Runs for a surface of the wrong format too, so the lock above is always paired with an
    // unlock.
    surface.flags &= ImageUnlockKeep;
    surface.Unlock();
    return done;
}

void CColorFilter::BuildTables(int bits) {
    std::uint32_t greenMax = 0;
    int greenShift = 0;
    int redIn = 0;
    int redOut = 0;
    if (bits == 16) {
        greenMax = 63;
        // Green has six bits here, so a five-bit level is doubled: level 31 adds 62.
        greenShift = 1;
        redIn = 3;
        redOut = 11;
    } else if (bits == 15) {
        greenMax = 31;
        greenShift = 0;
        redIn = 2;
        redOut = 10;
    } else {
        return;
    }
    // The index c is a byte cut from the pixel, not a clean channel value, so neighbouring bits
    // are masked off first. Clamping before the shift keeps a sum such as 30 + 2 from spilling out
    // of its field.
    for (std::uint32_t i = 0; i < TintTables::kLevels; ++i) {
        for (std::uint32_t c = 0; c < 256; ++c) {
            std::size_t at = i * 256 + c;
            gTintTables.blue[at] = std::min<std::uint32_t>(31, (c & 31) + i);
            gTintTables.green[at] = std::min<std::uint32_t>(greenMax, (c & greenMax) + (i << greenShift))
                                    << 5;
            gTintTables.red[at] = std::min<std::uint32_t>(31, ((c >> redIn) & 31) + i) << redOut;
        }
    }
}

const TintTables& CColorFilter::GetTintTables() {
    return gTintTables;
}

void CColorFilter::Apply(std::uint16_t* pixels, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                         int width, int height, int pitch) {
    if (!pixels || width <= 0 || height <= 0)
        return;
    // Levels index 32 rows of the tables.
    const std::uint32_t* redRow = &gTintTables.red[(red & 31u) * 256];
    const std::uint32_t* greenRow = &gTintTables.green[(green & 31u) * 256];
    const std::uint32_t* blueRow = &gTintTables.blue[(blue & 31u) * 256];
    for (int y = 0; y < height; ++y) {
        std::uint16_t* row = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
        for (int x = 0; x < width; ++x) {
            std::uint32_t p = row[x];
            // The three entries occupy separate bits, so adding them joins them. In 5-6-5, pixel
            // 0x0821 (1, 1, 1) with levels 2, 6, 10 becomes red 3, green 1 + 12 = 13 and blue 11.
            row[x] = static_cast<std::uint16_t>(blueRow[p & 255] + redRow[p >> 8] + greenRow[(p >> 5) & 255]);
        }
    }
}

void CColorFilter::Apply32(std::uint32_t* pixels, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                           int width, int height, int pitch) {
    if (!pixels || width <= 0 || height <= 0)
        return;
    // Blue comes first so that the index matches the byte order from the lowest bits up. The
    // largest level, 31, adds 248.
    const std::uint8_t tint[3] = {static_cast<std::uint8_t>(blue << 3), static_cast<std::uint8_t>(green << 3),
                                  static_cast<std::uint8_t>(red << 3)};
    int pairs = width / 2;
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
        for (int x = 0; x < pairs * 2; ++x) {
            std::uint32_t p = row[x];
            std::uint32_t out = p & 0xFF000000u;
            for (int channel = 0; channel < 3; ++channel) {
                // Held in 32 bits, since 255 + 248 = 503 would wrap in a byte before the clamp.
                std::uint32_t value = ((p >> (8 * channel)) & 0xFF) + tint[channel];
                out |= std::min<std::uint32_t>(value, 255) << (8 * channel);
            }
            row[x] = out;
        }
    }
}
