#include "engine/image/PixelFormat.h"

#include <array>

namespace {

// First character in the lowest byte, as DirectDraw stores a FourCC.
constexpr std::uint32_t MakeFourCC(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}

constexpr PixelFormatRow Row(PixelFormatId id, const char* name, std::uint32_t flags, std::uint32_t bits,
                             std::uint32_t fourCC, std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                             std::uint32_t alpha) {
    return PixelFormatRow{id, name, CPixelFormat{flags, bits, fourCC, red, green, blue, alpha}};
}

using Id = PixelFormatId;

constexpr std::array<PixelFormatRow, 49> kPixelFormatTable = {{
    Row(Id::Unknown, "unknown", 0x0, 0, 0, 0x0, 0x0, 0x0, 0x0),
    Row(Id::Palette1, "palette1", 0x40, 1, 0, 0x0, 0x0, 0x0, 0x0),
    Row(Id::Palette2, "palette2", 0x40, 2, 0, 0x0, 0x0, 0x0, 0x0),
    Row(Id::Palette4, "palette4", 0x40, 4, 0, 0x0, 0x0, 0x0, 0x0),
    Row(Id::Palette8, "palette8", 0x40, 8, 0, 0x0, 0x0, 0x0, 0x0),
    Row(Id::Palette16, "palette16", 0x40, 16, 0, 0x0, 0x0, 0x0, 0x0),
    Row(Id::R3G3B2, "r3g3b2", 0x1, 8, 0, 0xE0, 0x1C, 0x3, 0x0),
    Row(Id::B3G3R2, "b3g3r2", 0x1, 8, 0, 0x3, 0x1C, 0xE0, 0x0),
    Row(Id::R5G5B5, "r5g5b5", 0x1, 16, 0, 0x7C00, 0x3E0, 0x1F, 0x0),
    Row(Id::B5G5R5, "b5g5r5", 0x1, 16, 0, 0x1F, 0x3E0, 0x7C00, 0x0),
    Row(Id::R5G6B5, "r5g6b5", 0x1, 16, 0, 0xF800, 0x7E0, 0x1F, 0x0),
    Row(Id::B5G6R5, "b5g6r5", 0x1, 16, 0, 0x1F, 0x7E0, 0xF800, 0x0),
    Row(Id::A4R4G4B4, "a4r4g4b4", 0x5, 16, 0, 0xF00, 0xF0, 0xF, 0xF000),
    Row(Id::R4G4B4A4, "r4g4b4a4", 0x5, 16, 0, 0xF000, 0xF00, 0xF0, 0xF),
    Row(Id::A1R5G5B5, "a1r5g5b5", 0x5, 16, 0, 0x7C00, 0x3E0, 0x1F, 0x8000),
    Row(Id::R8G8B8, "r8g8b8", 0x1, 24, 0, 0xFF0000, 0xFF00, 0xFF, 0x0),
    Row(Id::B8G8R8, "b8g8r8", 0x1, 24, 0, 0xFF, 0xFF00, 0xFF0000, 0x0),
    Row(Id::X8R8G8B8, "x8r8g8b8", 0x1, 32, 0, 0xFF0000, 0xFF00, 0xFF, 0x0),
    Row(Id::X8B8G8R8, "x8b8g8r8", 0x1, 32, 0, 0xFF, 0xFF00, 0xFF0000, 0x0),
    Row(Id::R8G8B8X8, "r8g8b8x8", 0x1, 32, 0, 0xFF000000, 0xFF0000, 0xFF00, 0x0),
    Row(Id::B8G8R8X8, "b8g8r8x8", 0x1, 32, 0, 0xFF00, 0xFF0000, 0xFF000000, 0x0),
    Row(Id::A8R8G8B8, "a8r8g8b8", 0x5, 32, 0, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
    Row(Id::A8B8G8R8, "a8b8g8r8", 0x5, 32, 0, 0xFF, 0xFF00, 0xFF0000, 0xFF000000),
    Row(Id::R8G8B8A8, "r8g8b8a8", 0x5, 32, 0, 0xFF000000, 0xFF0000, 0xFF00, 0xFF),
    Row(Id::B8G8R8A8, "b8g8r8a8", 0x5, 32, 0, 0xFF00, 0xFF0000, 0xFF000000, 0xFF),
    Row(Id::L8, "l8", 0x100, 8, 0, 0x0, 0x0, 0xFF, 0x0),
    Row(Id::A8L8, "a8l8", 0x104, 16, 0, 0x0, 0x0, 0xFF, 0xFF00),
    Row(Id::L8A8, "l8a8", 0x104, 16, 0, 0x0, 0x0, 0xFF00, 0xFF),
    Row(Id::D16, "d16", 0x8, 16, 0, 0x0, 0x0, 0x0, 0xFFFF),
    Row(Id::D24, "d24", 0x8, 24, 0, 0x0, 0x0, 0x0, 0xFFFFFF),
    Row(Id::D24X8, "d24x8", 0x8, 32, 0, 0x0, 0x0, 0x0, 0xFFFFFF00),
    Row(Id::X8D24, "x8d24", 0x8, 32, 0, 0x0, 0x0, 0x0, 0xFFFFFF),
    Row(Id::D32, "d32", 0x8, 32, 0, 0x0, 0x0, 0x0, 0xFFFFFFFF),
    Row(Id::Z16, "z16", 0x808, 16, 0, 0x0, 0x0, 0x0, 0xFFFF),
    Row(Id::Z24, "z24", 0x808, 24, 0, 0x0, 0x0, 0x0, 0xFFFFFF),
    Row(Id::Z32, "z32", 0x808, 32, 0, 0x0, 0x0, 0x0, 0xFFFFFFFF),
    Row(Id::S8, "s8", 0x200, 8, 0, 0xFF, 0x0, 0x0, 0x0),
    Row(Id::S16, "s16", 0x200, 16, 0, 0xFFFF, 0x0, 0x0, 0x0),
    Row(Id::S24, "s24", 0x200, 24, 0, 0xFFFFFF, 0x0, 0x0, 0x0),
    Row(Id::S32, "s32", 0x200, 32, 0, 0xFFFFFFFF, 0x0, 0x0, 0x0),
    Row(Id::D24S8, "d24s8", 0x208, 32, 0, 0xFF, 0x0, 0x0, 0xFFFFFF00),
    Row(Id::S8D24, "s8d24", 0x208, 32, 0, 0xFF000000, 0x0, 0x0, 0xFFFFFF),
    Row(Id::S1D15, "s1d15", 0x208, 16, 0, 0x8000, 0x0, 0x0, 0x7FFF),
    Row(Id::D15S1, "d15s1", 0x208, 16, 0, 0x1, 0x0, 0x0, 0xFFFE),
    Row(Id::Dxt1, "dxt1", 0x20, 0, MakeFourCC('D', 'X', 'T', '1'), 0x0, 0x0, 0x0, 0x0),
    Row(Id::Dxt2, "dxt2", 0x20, 0, MakeFourCC('D', 'X', 'T', '2'), 0x0, 0x0, 0x0, 0x0),
    Row(Id::Dxt3, "dxt3", 0x20, 0, MakeFourCC('D', 'X', 'T', '3'), 0x0, 0x0, 0x0, 0x0),
    Row(Id::Dxt4, "dxt4", 0x20, 0, MakeFourCC('D', 'X', 'T', '4'), 0x0, 0x0, 0x0, 0x0),
    Row(Id::Dxt5, "dxt5", 0x20, 0, MakeFourCC('D', 'X', 'T', '5'), 0x0, 0x0, 0x0, 0x0),
}};

// One channel byte (0-255) cut or widened to the mask's width and moved to its place. Masks wider
// than 8 bits widen the byte with zeros below, the same rule read the other way.
std::uint32_t PackChannel(std::uint32_t channelByte, std::uint32_t mask) {
    const std::uint32_t bits = MaskBitCount(mask);
    const std::uint32_t shift = MaskShift(mask);
    std::uint64_t v = channelByte;
    if (bits < 8)
        v >>= 8 - bits;
    else
        v <<= bits - 8;
    return static_cast<std::uint32_t>(v << shift) & mask;
}

} // namespace

std::span<const PixelFormatRow> PixelFormatTable() {
    return kPixelFormatTable;
}

std::uint32_t MaskShift(std::uint32_t mask) {
    if (mask == 0)
        return 0;
    std::uint32_t shift = 0;
    while ((mask & 1u) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

std::uint32_t MaskBitCount(std::uint32_t mask) {
    if (mask == 0)
        return 0;
    mask >>= MaskShift(mask);
    std::uint32_t count = 0;
    while (mask & 1u) {
        mask >>= 1;
        ++count;
    }
    return count;
}

CPixelFormat& CPixelFormat::Clear() {
    *this = CPixelFormat{};
    return *this;
}

CPixelFormat& CPixelFormat::FromId(PixelFormatId id) {
    for (const PixelFormatRow& row : kPixelFormatTable) {
        if (row.id == id) {
            *this = row.format;
            break;
        }
    }
    return *this;
}

CPixelFormat& CPixelFormat::Set(std::uint32_t bits, std::uint32_t kindFlags, std::uint32_t code,
                                std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                                std::uint32_t alpha) {
    *this = CPixelFormat{kindFlags, bits, code, red, green, blue, alpha};
    return *this;
}

bool CPixelFormat::Equals(const CPixelFormat& other) const {
    return flags == other.flags && bitsPerPixel == other.bitsPerPixel && fourCC == other.fourCC &&
           redMask == other.redMask && greenMask == other.greenMask && blueMask == other.blueMask &&
           alphaMask == other.alphaMask;
}

PixelFormatId CPixelFormat::GetId() const {
    for (const PixelFormatRow& row : kPixelFormatTable) {
        if (row.format.Equals(*this))
            return row.id;
    }
    return PixelFormatId::Unknown;
}

std::uint32_t CPixelFormat::PackColor(const CColor* colour) const {
    const std::uint32_t c = colour->value;
    if (flags & PixelFormatPalette)
        return c;
    if (!(flags & PixelFormatRgb))
        return 0;
    return PackChannel(c >> 16 & 0xFF, redMask) | PackChannel(c >> 8 & 0xFF, greenMask) |
           PackChannel(c & 0xFF, blueMask);
}
