// The flat fill and the Z-only spans of 15/16-bit targets. Their Z test is strict: a pixel whose Z
// equals the stored entry is left, unlike the textured Z spans.
#include <cstdint>

#include "engine/image/PixelAccess.h"
#include "host/FloatToInt.h"
#include "raster/RasterState.h"
#include "raster/portable/PortableSpans.h"

namespace {

// Z of the first pixel, taken at its centre: E.X carries the setup's + 0.5.
std::uint32_t FirstZ(const RasterState& s) {
    const RasterEdge& e = *s.SpanEdge;
    return TruncLow32((static_cast<double>(s.SpanStartX) + 1.0 - e.X) * s.ZStepX + e.InvZ);
}

} // namespace

void FlatC() {
    const RasterState& s = gRasterState;
    std::uint8_t* row = s.ColorRow;
    for (std::int32_t x = s.SpanStartX; x < s.SpanEndX; ++x)
        WritePixel<2>(row + static_cast<std::int64_t>(x) * 2, s.FlatColor);
}

void Zi32FlatC() {
    const RasterState& s = gRasterState;
    std::uint8_t* row = s.ColorRow;
    std::uint8_t* zRow = s.ZRow;
    std::uint32_t z = FirstZ(s);
    for (std::int32_t x = s.SpanStartX; x < s.SpanEndX; ++x) {
        std::uint8_t* entry = zRow + static_cast<std::int64_t>(x) * 4;
        if (z > ReadPixel<4>(entry)) {
            WritePixel<2>(row + static_cast<std::int64_t>(x) * 2, s.FlatColor);
            WritePixel<4>(entry, z);
        }
        z += s.ZStepXFixed;
    }
}

void Zi32b32C() {
    const RasterState& s = gRasterState;
    std::uint8_t* zRow = s.ZRow;
    std::uint32_t z = FirstZ(s);
    for (std::int32_t x = s.SpanStartX; x < s.SpanEndX; ++x) {
        std::uint8_t* entry = zRow + static_cast<std::int64_t>(x) * 4;
        if (z > ReadPixel<4>(entry))
            WritePixel<4>(entry, z);
        z += s.ZStepXFixed;
    }
}

void Zi32b15C() {
    const RasterState& s = gRasterState;
    std::uint8_t* zRow = s.ZRow;
    std::uint32_t z = FirstZ(s);
    for (std::int32_t x = s.SpanStartX; x < s.SpanEndX; ++x) {
        std::uint8_t* entry = zRow + static_cast<std::int64_t>(x) * 2;
        const std::uint32_t high = z >> 16;
        if (high > ReadPixel<2>(entry))
            WritePixel<2>(entry, high);
        z += s.ZStepXFixed;
    }
}
