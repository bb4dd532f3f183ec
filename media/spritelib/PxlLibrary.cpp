/*
 * Draws sprite frames and animation faces into a 16-bit image, converts palettes and pixels to the
 * display's format, reads and changes frame placement, and tests points against opaque pixels.
 * Draws and conversions depend on the format that SprDll_Init puts in one shared state and return
 * 0 until it has succeeded; lookups and hit tests work without it. Conversions rewrite the
 * caller's bytes in place and belong before the first draw, because drawing copies 16-bit values
 * unchanged. PxlExports pairs the functions with their export names, and PxlRegister offers that
 * table to the host under two library names.
 */
#include "media/spritelib/PxlLibrary.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "media/spritelib/PxlData.h"

namespace {

// Room for 19 characters and the terminating zero.
constexpr int kCpuNameSize = 20;
constexpr std::int8_t kInitBadFormat = 6;

// What SprDll_Init was given; the library does nothing useful before it.
struct PxlState {
    // Cleared at the start of each SprDll_Init and by SprDll_Free; the other fields keep their old
    // contents then, so they mean nothing while this is false.
    bool ready = false;
    SprChannelFormat format;
    char cpuName[kCpuNameSize] = {};
    std::int32_t value = 0;
};

PxlState& State() {
    static PxlState state;
    return state;
}

// Draws and conversions need a display of at most 16 bits per pixel.
bool DisplayReady() {
    // The deep mode is accepted by SprDll_Init but stops here, since the drawing code writes
    // std::uint16_t pixels.
    const PxlState& s = State();
    return s.ready && (s.format.mode == kSprMode565 || s.format.mode == kSprMode555);
}

// Fits an 8-bit channel into its place in the pixel: loss drops the low bits the mask has no room
// for, shift moves the rest up. For a 5-bit red at bit 11, 255 becomes 255 >> 3 = 31, then 31 <<
// 11 = 0xF800.
unsigned Channel(unsigned value8, std::uint8_t shift, std::uint8_t loss) {
    // A mask longer than 8 bits gives a negative loss: keep all 8 bits.
    int l = static_cast<std::int8_t>(loss);
    // A stored loss of 0xFF reads as -1 and becomes 0. Clamping also keeps the shift count below
    // within the range the language defines.
    l = std::clamp(l, 0, 8);
    // A channel that starts at bit 16 or above has no place in a 16-bit pixel and adds nothing.
    if (shift >= 16)
        return 0;
    return (value8 >> l) << shift;
}

std::uint16_t PackDisplay(unsigned r8, unsigned g8, unsigned b8) {
    const SprChannelFormat& f = State().format;
    return static_cast<std::uint16_t>(Channel(r8, f.redShift, f.redLoss) |
                                      Channel(g8, f.greenShift, f.greenLoss) |
                                      Channel(b8, f.blueShift, f.blueLoss));
}

unsigned Expand5(unsigned v5) {
    // Repeating the top three bits at the bottom makes the range reach both ends: 0 stays 0 and 31
    // becomes 248 | 7 = 255, where a plain shift would stop at 248.
    return (v5 << 3) | (v5 >> 2);
}

// Red sits in bits 10 to 14, green in 5 to 9, blue in 0 to 4. On a 5-6-5 display this must run
// once per value: pure red 0x7C00 becomes 0xF800, and a second pass would read that as 5-5-5 and
// give 0xF000.
std::uint16_t Convert555(std::uint16_t v) {
    return PackDisplay(Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
}

// Going byte by byte keeps the low byte first on any machine and allows odd addresses, which the
// data may contain.
std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// An empty rectangle passes and simply draws nothing. The number of rows behind the pixel pointer
// cannot be seen here, so bottom is the caller's promise; right is held to pitch so that a row
// cannot spill into the next.
bool TargetUsable(const SprTarget* t) {
    return t && t->pixels && t->left >= 0 && t->top >= 0 && t->left <= t->right && t->top <= t->bottom &&
           t->right <= t->pitch;
}

// Asked before a draw starts, so that indexed data without a palette is refused before any pixel
// is written.
bool HasPixelSource(const CPxlData& d) {
    return d.IsDirect() || (d.Flags() & (kPxlShortPalette | kPxlLongPalette)) != 0;
}

// Where a picture's left (or top) edge lands for a draw position: the fixed-place value means the
// offset alone. 64-bit, so that no position can overflow.
std::int64_t Place(std::int32_t coordinate, int hot) {
    const std::int64_t base = coordinate == kSprFixedPlace ? 0 : coordinate;
    // A position of 100 with a hot spot of 12 puts the edge at 88; with the fixed-place value the
    // edge is at -12.
    return base - hot;
}

// Copies the opaque runs of the rows that fall inside the target and leaves the gaps between runs
// untouched. Rows are checked as they are drawn, so a false result can leave earlier rows, and
// earlier runs of the failing row, in the image. A picture wholly above or below the target has no
// rows to visit and counts as drawn.
bool DrawPicture(const CPxlData& d, const PxlPicture& p, const SprTarget& t, std::int64_t left,
                 std::int64_t top) {
    // With the top edge at -5 and the target starting at row 0, drawing begins at picture row 5.
    const std::int64_t rowBegin = std::max<std::int64_t>(0, t.top - top);
    const std::int64_t rowEnd = std::min<std::int64_t>(p.height, t.bottom - top);
    auto* pixels = static_cast<std::uint16_t*>(t.pixels);
    const int bytesPerPixel = d.BytesPerPixel();
    for (std::int64_t r = rowBegin; r < rowEnd; ++r) {
        // Points at column 0 of the target row, not at the picture's edge, so the x values below
        // are target columns.
        std::uint16_t* line = pixels + (top + r) * t.pitch;
        bool pixelsOk = true;
        const bool rowOk = d.ForEachRun(p, static_cast<int>(r), [&](const PxlRun& run) {
            // Clips the run to the target's columns. A run of 10 starting at column -3 with left
            // at 0 skips 3 pixels, which is 3 bytes of indices or 6 bytes of direct pixels.
            const std::int64_t x0 = left + run.column;
            const std::int64_t from = std::max<std::int64_t>(x0, t.left);
            const std::int64_t to = std::min<std::int64_t>(x0 + run.count, t.right);
            // The whole run at once; where that fails, pixel by pixel up to the one that fails.
            if (from >= to ||
                d.PixelValues(run.pixels + static_cast<std::uint32_t>((from - x0) * bytesPerPixel),
                              static_cast<std::uint64_t>(to - from), line + from))
                return;
            for (std::int64_t x = from; x < to; ++x) {
                std::uint16_t v = 0;
                if (!d.PixelValue(run.pixels + static_cast<std::uint32_t>((x - x0) * bytesPerPixel), &v)) {
                    pixelsOk = false;
                    // Leaves the callback for this run alone; ForEachRun goes on with the rest of
                    // the row, and the flag makes the draw fail afterwards.
                    return;
                }
                line[x] = v;
            }
        });
        if (!rowOk || !pixelsOk)
            return false;
    }
    return true;
}

bool Hit(const CPxlData& d, const PxlPicture& p, std::int64_t left, std::int64_t top, SprPoint point) {
    const std::int64_t fx = point.x - left;
    const std::int64_t fy = point.y - top;
    // The box test comes first because it also guarantees that fy is an existing row that fits an
    // int.
    if (fx < 0 || fy < 0 || fx >= p.width || fy >= p.height)
        return false;
    bool hit = false;
    const bool ok = d.ForEachRun(p, static_cast<int>(fy), [&](const PxlRun& run) {
        if (fx >= run.column && fx < run.column + run.count)
            hit = true;
    });
    // The row is walked to its end even after a match, so a row that breaks the layout further on
    // gives no hit.
    return ok && hit;
}

using ByteRange = std::pair<std::uint64_t, std::uint64_t>; // [first, last)

// Whether a range of `a` shares a byte with a range of `b`.
bool AnyOverlap(std::vector<ByteRange> a, std::vector<ByteRange> b) {
    // Both lists are private copies, so sorting them leaves the caller's order alone. Sorted by
    // start, they need one pass together instead of a comparison of each pair.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::size_t j = 0;
    std::uint64_t reach = 0; // the furthest end among the ranges of b that start before the current a
    for (const ByteRange& r : a) {
        while (j < b.size() && b[j].first < r.second)
            reach = std::max(reach, b[j++].second);
        // Ranges that merely touch do not overlap: with a = [10, 14) and b = [0, 10), [14, 20),
        // reach is 10, the second b is not taken in, and 10 > 10 is false.
        if (reach > r.first)
            return true;
    }
    return false;
}

// Every picture of the data, each once; false when one does not hold together.
bool CollectPictures(const CPxlData& d, std::vector<PxlPicture>* out) {
    for (int frame = 0; frame < d.FrameCount(); ++frame) {
        if (!d.IsAnimation()) {
            PxlPicture p;
            if (!d.SpritePicture(frame, &p))
                return false;
            out->push_back(p);
            continue;
        }
        for (int face = 0; face < kPxlFaceCount; ++face) {
            PxlPicture p;
            bool present = false;
            if (!d.FacePicture(frame, face, &p, &present))
                return false;
            if (present)
                out->push_back(p);
        }
    }
    // Frames may lead to the same picture. Sorting by offset puts the repeats side by side, which
    // std::unique needs to drop them.
    std::sort(out->begin(), out->end(),
              [](const PxlPicture& a, const PxlPicture& b) { return a.offset < b.offset; });
    out->erase(std::unique(out->begin(), out->end(),
                           [](const PxlPicture& a, const PxlPicture& b) { return a.offset == b.offset; }),
               out->end());
    return true;
}

void ClearPair(std::int32_t* out) {
    if (out) {
        out[0] = 0;
        out[1] = 0;
    }
}

} // namespace

namespace pxl {

// Returns 0 on success and a nonzero code for a null format or an unknown mode. It may be called
// again to change the format, but data converted earlier keeps the pixel layout of the old one.
std::int8_t SprDll_Init(const char* cpuName, const SprChannelFormat* format, std::int32_t value) {
    PxlState& s = State();
    // Cleared before the checks, so a failed call leaves draws and conversions switched off even
    // if an earlier call had succeeded.
    s.ready = false;
    if (!format || format->mode > kSprModeDeep)
        return kInitBadFormat;
    s.format = *format;
    std::memset(s.cpuName, 0, sizeof s.cpuName);
    // Copying one character less than the cleared buffer holds keeps the terminating zero, which
    // std::strncpy does not add to a name that is too long.
    if (cpuName)
        std::strncpy(s.cpuName, cpuName, kCpuNameSize - 1);
    s.value = value;
    s.ready = true;
    return 0;
}

// There is nothing to release: the state is static and the views live only during a call. Draws
// and conversions return 0 until the next SprDll_Init.
void SprDll_Free() {
    State().ready = false;
}

std::int8_t AFF_SPR(const void* data, const SprTarget* target, std::int32_t x, std::int32_t y,
                    std::int32_t frame) {
    if (!DisplayReady() || !TargetUsable(target))
        return 0;
    const CPxlData d(data);
    PxlPicture p;
    if (!d.SpritePicture(frame, &p) || !HasPixelSource(d))
        return 0;
    // The result is 1 when the rows inside the target were read without error, even if clipping
    // left no pixel to write.
    return DrawPicture(d, p, *target, Place(x, p.hotX), Place(y, p.hotY)) ? 1 : 0;
}

std::int8_t AFF_SPW(const void* data, const SprTarget* target, std::int32_t frame, std::int32_t face) {
    if (!DisplayReady() || !TargetUsable(target))
        return 0;
    const CPxlData d(data);
    PxlPicture p;
    bool present = false;
    if (!d.FacePicture(frame, face, &p, &present) || !HasPixelSource(d))
        return 0;
    // A face the frame does not touch is a finished draw, not an error.
    if (!present)
        return 1;
    // Faces take no position from the caller; the negated hot spot is the place in the target.
    return DrawPicture(d, p, *target, -std::int64_t{p.hotX}, -std::int64_t{p.hotY}) ? 1 : 0;
}

// Converts the 256 two-byte colours that start 8 bytes after block, so the caller must provide 520
// writable bytes. The size cannot be checked here, because no CPxlData is made from the pointer.
std::int32_t SPR_CONVPAL32(void* block) {
    if (!DisplayReady() || !block)
        return 0;
    std::uint8_t* entry = static_cast<std::uint8_t*>(block) + kPxlHeaderSize;
    for (std::uint32_t i = 0; i < kPxlPaletteEntries; ++i, entry += 2)
        Put16(entry, Convert555(Get16(entry)));
    return 1;
}

// Converts 256 four-byte colours that start 8 bytes after block, 1032 bytes in all. When a short
// palette comes first, the long one starts at 520, so block has to point 512 bytes past the start
// of the data.
std::int32_t SPR_CONVPAL16(void* block) {
    if (!DisplayReady() || !block)
        return 0;
    std::uint8_t* entry = static_cast<std::uint8_t*>(block) + kPxlHeaderSize;
    for (std::uint32_t i = 0; i < kPxlPaletteEntries; ++i, entry += 4) {
        // The pixel is computed before anything is stored, because it replaces the blue and green
        // bytes. Entries stay 4 bytes apart, as PaletteLayout expects: pure red 00 00 FF 00
        // becomes 00 F8 00 00 on a 5-6-5 display.
        const std::uint16_t pixel = PackDisplay(entry[2], entry[1], entry[0]);
        Put16(entry, pixel);
        entry[2] = 0;
        entry[3] = 0;
    }
    return 1;
}

std::int32_t GET_SPRT(const void* data, std::int32_t frame, std::int32_t* out) {
    // Zeroed first, so a failed call leaves 0, 0 and not old values.
    ClearPair(out);
    if (!out)
        return 0;
    const CPxlData d(data);
    PxlPicture p;
    bool found = false;
    if (!d.IsAnimation()) {
        found = d.SpritePicture(frame, &p);
    } else {
        // An animation frame has no size of its own, so the first face it touches supplies it. A
        // bad face met before that one fails the call, and so does a frame that touches no face.
        for (int face = 0; face < kPxlFaceCount && !found; ++face) {
            bool present = false;
            if (!d.FacePicture(frame, face, &p, &present))
                return 0;
            found = present;
        }
    }
    if (!found)
        return 0;
    out[0] = p.width;
    out[1] = p.height;
    return 1;
}

// Changes the picture's header in the caller's data, so other frames that lead to the same picture
// move too. An x of 10 is stored as -10, which Place subtracts to shift the frame 10 to the right.
std::int32_t MOD_SPROFF(void* data, std::int32_t x, std::int32_t y, std::int32_t frame) {
    const CPxlData d(data);
    PxlPicture p;
    if (!d.SpritePicture(frame, &p))
        return 0;
    // The offset is kept as the negated 16-bit hot spot.
    const std::int64_t hotX = -std::int64_t{x}, hotY = -std::int64_t{y};
    // Negating in 64 bits lets INT32_MIN through to this test without overflow. Offsets from
    // -32767 to 32768 fit, and both are tested before either is written.
    if (hotX < INT16_MIN || hotX > INT16_MAX || hotY < INT16_MIN || hotY > INT16_MAX)
        return 0;
    // SpritePicture has checked this header against the data, so the writes at 4 and 6 stay inside
    // it.
    std::uint8_t* picture = static_cast<std::uint8_t*>(data) + p.offset;
    Put16(picture + 4, static_cast<std::uint16_t>(hotX));
    Put16(picture + 6, static_cast<std::uint16_t>(hotY));
    return 1;
}

std::int32_t GET_SPROFF(const void* data, std::int32_t frame, std::int32_t* out) {
    ClearPair(out);
    const CPxlData d(data);
    PxlPicture p;
    if (!out || !d.SpritePicture(frame, &p))
        return 0;
    // Undoes the negation of MOD_SPROFF, so the pair can be passed back to it unchanged.
    out[0] = -p.hotX;
    out[1] = -p.hotY;
    return 1;
}

std::int32_t GET_NBSPR(const void* data) {
    const CPxlData d(data);
    return d.Valid() ? d.FrameCount() : 0;
}

// Converts the direct 5-5-5 pixels of a whole sprite or animation in place. Checks finish before
// the first write, so a result of 0 leaves the data as it was. Indexed data is refused, since its
// colours are converted through the palette. A second call would convert the pixels again.
std::int32_t CONV_SPR32_64(void* data) {
    const CPxlData d(data);
    if (!DisplayReady() || !d.Valid() || !d.IsDirect())
        return 0;
    std::vector<PxlPicture> pictures;
    if (!CollectPictures(d, &pictures))
        return 0;
    // Runs as byte ranges, merged, so that pixels that two rows share are converted once; and what
    // leads to them (frame records, picture headers, row tables, run counts and run headers), which
    // the pixels must not lie over: converting would change what was just checked.
    std::vector<ByteRange> ranges;
    std::vector<ByteRange> layout;
    for (int frame = 0; d.IsAnimation() && frame < d.FrameCount(); ++frame) {
        std::uint64_t record = 0;
        if (d.FrameRecord(frame, &record))
            layout.emplace_back(record, record + 4ull * kPxlFaceCount);
    }
    // The header, palettes and frame table need no range here: pictures start at or after the end
    // of the table, and row offsets only lead forward from there.
    for (const PxlPicture& p : pictures) {
        layout.emplace_back(p.offset,
                            p.offset + kPxlPictureHeaderSize + 4ull * static_cast<unsigned>(p.height));
        for (int row = 0; row < p.height; ++row) {
            if (!d.ForEachRun(
                    p, row,
                    [&](const PxlRun& run) {
                        ranges.emplace_back(run.pixels, run.pixels + 2ull * static_cast<unsigned>(run.count));
                    },
                    [&](std::uint64_t from, std::uint64_t to) { layout.emplace_back(from, to); }))
                return 0;
        }
    }
    if (AnyOverlap(ranges, layout))
        return 0;
    // AnyOverlap sorted its own copies, so the order has to be made here too.
    std::sort(ranges.begin(), ranges.end());
    std::uint8_t* bytes = static_cast<std::uint8_t*>(data);
    std::uint64_t done = 0; // everything below has been converted
    for (auto [from, to] : ranges) {
        // Starting at done skips what an earlier range covered: after [100, 108), the range [104,
        // 112) begins at 108.
        for (std::uint64_t at = std::max(from, done); at + 2 <= to; at += 2)
            Put16(bytes + at, Convert555(Get16(bytes + at)));
        done = std::max(done, to);
    }
    return 1;
}

std::int8_t SPR_COLLISION(const void* data, SprPoint point, std::int32_t x, std::int32_t y,
                          std::int32_t frame) {
    const CPxlData d(data);
    PxlPicture p;
    if (!d.SpritePicture(frame, &p))
        return 0;
    // Uses the same placement as AFF_SPR, so passing the x and y of the draw tests the pixels
    // where they were drawn. No target is involved, so a point that the draw clipped can still
    // hit.
    return Hit(d, p, Place(x, p.hotX), Place(y, p.hotY), point) ? 1 : 0;
}

std::int8_t SPW_COLLISION(const void* data, SprPoint point, std::int32_t frame, std::int32_t face) {
    const CPxlData d(data);
    PxlPicture p;
    bool present = false;
    // An absent face has no pixels to hit, so here it gives 0, while AFF_SPW counts it as success.
    if (!d.FacePicture(frame, face, &p, &present) || !present)
        return 0;
    return Hit(d, p, -std::int64_t{p.hotX}, -std::int64_t{p.hotY}, point) ? 1 : 0;
}

std::int8_t AFF_SPRZOOM(const void*, const SprTarget*, std::int32_t, std::int32_t, std::int32_t,
                        std::int32_t) {
    return 0;
}
std::int8_t AFF_SPRTRS50(const void*, const SprTarget*, std::int32_t, std::int32_t, std::int32_t,
                         std::int32_t) {
    return 0;
}
std::int8_t AFF_SPRTRS(const void*, const SprTarget*, std::int32_t, std::int32_t, std::int32_t,
                       std::int32_t) {
    return 0;
}
std::int8_t AFF_SPRALPHA(const void*, const SprTarget*, std::int32_t, std::int32_t, std::int32_t,
                         std::int32_t) {
    return 0;
}
std::int8_t AFF_SPRECL(const void*, const SprTarget*, std::int32_t, std::int32_t, std::int32_t,
                       std::int32_t) {
    return 0;
}
std::int8_t AFF_SPROMB(const void*, const SprTarget*, std::int32_t, std::int32_t, std::int32_t,
                       std::int32_t) {
    return 0;
}
std::int32_t GET_SPRZ(const void*, std::int32_t) {
    return 0;
}
std::int32_t SPR_RESTOPAL(void*) {
    return 0;
}
std::int32_t SPR_SAVPAL(void*) {
    return 0;
}
std::int32_t SPR_OMBREPAL(void*) {
    return 0;
}
std::int32_t SPR_REPAL(void*) {
    return 0;
}

} // namespace pxl

// The order must follow SprExport, because names and functions are joined by index alone. The
// casts cannot notice two swapped entries of one type, such as AFF_SPRTRS and AFF_SPRALPHA, and a
// missing entry at the end would become a null pointer without a compile error.
HostLibraryExports PxlExports() {
    // Each cast states the binding's type for the export, so a mismatch does not compile.
    const FARPROC procs[kSprExportCount] = {
        HostExport(static_cast<SprDllInitProc>(&pxl::SprDll_Init)),
        HostExport(static_cast<SprDllFreeProc>(&pxl::SprDll_Free)),
        HostExport(static_cast<SprAffProc>(&pxl::AFF_SPR)),
        HostExport(static_cast<SprAffZoomProc>(&pxl::AFF_SPRZOOM)),
        HostExport(static_cast<SpwAffProc>(&pxl::AFF_SPW)),
        HostExport(static_cast<SprAffLevelProc>(&pxl::AFF_SPRTRS50)),
        HostExport(static_cast<SprAffLevelProc>(&pxl::AFF_SPRTRS)),
        HostExport(static_cast<SprAffLevelProc>(&pxl::AFF_SPRALPHA)),
        HostExport(static_cast<SprAffLevelProc>(&pxl::AFF_SPRECL)),
        HostExport(static_cast<SprAffLevelProc>(&pxl::AFF_SPROMB)),
        HostExport(static_cast<SprConvPalProc>(&pxl::SPR_CONVPAL32)),
        HostExport(static_cast<SprConvPalProc>(&pxl::SPR_CONVPAL16)),
        HostExport(static_cast<SprGetzProc>(&pxl::GET_SPRZ)),
        HostExport(static_cast<SprGetPairProc>(&pxl::GET_SPRT)),
        HostExport(static_cast<SprModoffProc>(&pxl::MOD_SPROFF)),
        HostExport(static_cast<SprGetPairProc>(&pxl::GET_SPROFF)),
        HostExport(static_cast<SprGetNbProc>(&pxl::GET_NBSPR)),
        HostExport(static_cast<SprConvDataProc>(&pxl::CONV_SPR32_64)),
        HostExport(static_cast<SprPaletteProc>(&pxl::SPR_RESTOPAL)),
        HostExport(static_cast<SprPaletteProc>(&pxl::SPR_SAVPAL)),
        HostExport(static_cast<SprPaletteProc>(&pxl::SPR_OMBREPAL)),
        HostExport(static_cast<SprPaletteProc>(&pxl::SPR_REPAL)),
        HostExport(static_cast<SprCollisionProc>(&pxl::SPR_COLLISION)),
        HostExport(static_cast<SpwCollisionProc>(&pxl::SPW_COLLISION)),
    };
    HostLibraryExports exports;
    // Index 2, for example, joins the name AFF_SPR to pxl::AFF_SPR; the recorded name Spr_Aff
    // plays no part in the lookup.
    for (int i = 0; i < kSprExportCount; ++i)
        exports.push_back({kSprExportNames[i].exportName, procs[i]});
    return exports;
}

// Both names lead to the same functions and so to the same state: a SprDll_Init or SprDll_Free
// made through one also counts for the other.
void PxlRegister() {
    HostRegisterLibraryIfAbsent(kPxlLibraryP6, PxlExports());
    HostRegisterLibraryIfAbsent(kPxlLibraryP5, PxlExports());
}
