// Small helpers the rasterizer's setups, walkers and spans share: row addressing and the clamped
// conversions of columns.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "host/FloatToInt.h"
#include "raster/RasterState.h"

// p + bytes without pointer arithmetic: the row pointers of the walkers advance past buffers they
// never read (a Z row in a mode without Z buffer, the row after the last), and may start out null.
inline std::uint8_t* OffsetBytes(std::uint8_t* p, std::int64_t bytes) {
    return reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(p) +
                                           static_cast<std::uintptr_t>(bytes));
}

// The column of x, truncated toward zero after clamping to [lo, hi] in floating point, so that a
// huge or infinite x converts to the clip's border; NaN becomes nanValue.
inline std::int32_t TruncClamped(float x, double lo, double hi, double nanValue) {
    double v = x;
    if (std::isnan(v))
        v = nanValue;
    else if (lo <= hi)
        v = std::clamp(v, lo, hi);
    return FloatToInt32(v);
}

// The number of vertices VertexEnd marks, 0 to 64; 0 when it lies before the buffer.
inline std::size_t RasterVertexCount(const RasterState& s) {
    const auto begin = reinterpret_cast<std::uintptr_t>(&s.Vertices[0]);
    const auto end = reinterpret_cast<std::uintptr_t>(s.VertexEnd);
    if (end < begin)
        return 0;
    return std::min<std::size_t>((end - begin) / sizeof(RasterVertex), kRasterMaxVertices);
}
