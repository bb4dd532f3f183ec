/*
 * Walks a polygon's rows between its left and right edges, darkens the pixels a shadow map marks
 * as occluded, and fills depth entries in Z-only spans. The walker and its spans communicate only
 * through gSpanState and gRasterState: for each non-empty row the walker sets the column range,
 * edge and row pointers, then calls SpanRoutine. The shadow spans carry a pixel from its stored Z
 * to light space and then to a map element, so they need the depth row filled beforehand and the
 * map's shift and masks already derived. The Z-only spans read the same column range and take
 * their starting Z from the span's edge.
 */
#include "raster/mmx/Shadow.h"

#include <immintrin.h>

#include <bit>
#include <cstring>

#include "host/FloatToInt.h"
#include "raster/SpanState.h"
#include "raster/core/RasterArithmetic.h"
#include "raster/mmx/SpanStages.h"

namespace {

// A double stored into a float field: under the guard it rounds toward zero.
float Single(double v) {
    return static_cast<float>(v);
}

void StepShadowRow(RasterState& rs) {
    rs.ShadowRow.V = Single(static_cast<double>(rs.ShadowRow.V) + rs.ShadowStepY.V);
    rs.ShadowRow.U = Single(static_cast<double>(rs.ShadowRow.U) + rs.ShadowStepY.U);
    rs.ShadowRow.W = Single(static_cast<double>(rs.ShadowRow.W) + rs.ShadowStepY.W);
}

void StepX(RasterEdge& e) {
    e.X = Single(static_cast<double>(e.X) + e.XStep);
}

// The map element at (row, column), both already inside the masks.
std::uint32_t MapElement(const RasterState& rs, std::int32_t row, std::int32_t column) {
    // The row is shifted into a byte offset and the column doubled because elements are two bytes:
    // with a shift of 6, row 2 and column 3 give 128 + 6 = 134.
    const std::uint8_t* at =
        rs.TextureBase +
        (static_cast<std::size_t>(static_cast<std::uint32_t>(row)) << (rs.ShadowMapPitchShift & 31)) +
        2 * static_cast<std::size_t>(static_cast<std::uint32_t>(column));
    std::uint16_t m;
    std::memcpy(&m, at, 2);
    return m;
}

// m - k compared with the bias as signed 32-bit values, the subtraction wrapping.
bool InShadow(std::uint32_t m, std::int32_t k, std::int32_t bias) {
    // The comparison is strict, so with bias 0 and k = 32767 an element of 32767 leaves the pixel
    // lit and 32768 darkens it.
    return static_cast<std::int32_t>(m - static_cast<std::uint32_t>(k)) > bias;
}

// The mask holds the bits no valid index has, so one test catches both ends. For a width of 8 it
// is 0xFFFFFFF8: 7 passes, while 8 and -1 (all bits set) are rejected.
bool OutsideMap(std::int32_t value, std::uint32_t mask) {
    return (static_cast<std::uint32_t>(value) & mask) != 0;
}

} // namespace

bool ShadowMapAddressingOf(std::int32_t width, std::int32_t height, std::int32_t pitch,
                           ShadowMapAddressing& out) {
    // The sign tests come before the casts, since a negative value such as -2^31 would become a
    // single set bit. On failure `out` is left untouched.
    if (width < 1 || height < 1 || pitch < width || !std::has_single_bit(static_cast<std::uint32_t>(width)) ||
        !std::has_single_bit(static_cast<std::uint32_t>(height)) ||
        !std::has_single_bit(static_cast<std::uint32_t>(pitch)) || pitch > (1 << 30))
        return false;
    // The extra 1 turns elements into bytes: a pitch of 32 gives 5 + 1 = 6, a row of 64 bytes.
    out.PitchShift = static_cast<std::uint32_t>(std::countr_zero(static_cast<std::uint32_t>(pitch))) + 1;
    out.ColumnMask = ~(static_cast<std::uint32_t>(width) - 1);
    out.RowMask = ~(static_cast<std::uint32_t>(height) - 1);
    return true;
}

void EdgePIIShadow() {
    RasterState& rs = gRasterState;
    SpanState& s = gSpanState;
    RasterEdge* left = s.Left;
    RasterEdge* right = s.Right;
    if (left == nullptr || right == nullptr)
        return;

    // The light-space values of the first row.
    const double first = left->YStart;
    // ShadowBase is the value at row 0, so the first row is reached by one multiplication; later
    // rows add ShadowStepY.
    rs.ShadowRow.W = Single(first * rs.ShadowStepY.W + rs.ShadowBase.W);
    rs.ShadowRow.U = Single(first * rs.ShadowStepY.U + rs.ShadowBase.U);
    rs.ShadowRow.V = Single(first * rs.ShadowStepY.V + rs.ShadowBase.V);

    const double clipLo = rs.ClipLeft;
    const double clipHi = rs.ClipRight;
    const bool clipSound = clipLo <= clipHi;
    // PartEndRow is exclusive: a part from row 0 to row 4 draws rows 0 to 3.
    s.RowsLeft = s.PartEndRow - left->YStart;
    for (;;) {
        while (s.RowsLeft > 0) {
            const std::int32_t xs = TruncClamped(left->X, clipLo, clipHi, clipHi);
            const std::int32_t xe = TruncClamped(right->X, clipLo, clipHi, clipLo);
            s.FirstX = xs;
            // An empty row skips only the span. The row pointers, edges and light-space values
            // still advance below, or later rows would be drawn out of place.
            if (clipSound && xs < xe && rs.SpanRoutine != nullptr) {
                s.EndX = xe;
                s.SpanEdge = left;
                rs.SpanRoutine();
            }
            s.PixelRow = OffsetBytes(s.PixelRow, rs.ColorPitch);
            s.DepthRow = OffsetBytes(s.DepthRow, rs.ZPitch);
            // Leaves before stepping, because whether the left edge goes on is decided only after
            // the part ends.
            if (--s.RowsLeft == 0)
                break;
            StepX(*right);
            StepShadowRow(rs);
            StepX(*left);
        }
        // End of a part: the right edge and the light-space values reach the row after it.
        StepX(*right);
        StepShadowRow(rs);
        // A pending edge equal to the left one means the left edge continues and needs the step
        // withheld above; otherwise the pending edge replaces it, used at the X it already holds.
        // NextEdge becomes the right edge in both cases.
        RasterEdge* pending = s.PendingEdge;
        if (pending == nullptr || s.NextEdge == nullptr)
            break;
        if (pending == left)
            StepX(*left);
        else
            left = pending;
        right = s.NextEdge;
        // Clearing this ends the walk after the second part.
        s.PendingEdge = nullptr;
        // Must be computed before PartEndRow is overwritten: an old end of 4 and a YEnd of 7 leave
        // three rows.
        s.RowsLeft = right->YEnd - s.PartEndRow;
        s.PartEndRow = right->YEnd;
    }
    s.Left = left;
    s.Right = right;
}

// Scales the light-space values by d, derived from the stored Z, adds the offset and divides by W
// through r. With d = 1, W = 1, U = 3.5 and zero offsets and origin, the pixel reads column 3, and
// k is ShadowMapScale itself.
void ShadowFlatPII() {
    const SpanState& s = gSpanState;
    const RasterState& rs = gRasterState;
    const std::int32_t xs = s.FirstX;
    const std::int32_t n = s.EndX - xs;
    if (n <= 0)
        return;
    auto* const pixels = reinterpret_cast<std::uint16_t*>(s.PixelRow) + xs;
    const auto* const depths = reinterpret_cast<const std::uint32_t*>(s.DepthRow) + xs;
    const double x = xs;
    // ShadowRow holds the values at column 0, so the start is moved right by xs steps.
    double w = x * rs.ShadowStepX.W + rs.ShadowRow.W;
    double u = x * rs.ShadowStepX.U + rs.ShadowRow.U;
    double v = x * rs.ShadowStepX.V + rs.ShadowRow.V;
    const double stepW = rs.ShadowStepX.W;
    const double stepU = rs.ShadowStepX.U;
    const double stepV = rs.ShadowStepX.V;
    const double offW = rs.ShadowOffset.W;
    const double offU = rs.ShadowOffset.U;
    const double offV = rs.ShadowOffset.V;
    const double originU = rs.ShadowMapOrigin[0];
    const double originV = rs.ShadowMapOrigin[1];
    const std::uint32_t columnMask = rs.ShadowMapColumnMask;
    const std::uint32_t rowMask = rs.ShadowMapRowMask;
    const std::int32_t bias = rs.ShadowDepthBias;
    const std::uint16_t colour = rs.FlatColor;

    // The steps sit in the loop header so that a `continue` for a pixel off the map still advances
    // them.
    for (std::int32_t i = 0; i < n; ++i, w += stepW, u += stepU, v += stepV) {
        // A stored Z of 0 makes d infinite: the coordinates convert to 0x80000000, outside the map.
        const double d = static_cast<double>(SpanState::ShadowDepthScale) /
                         static_cast<double>(static_cast<std::int32_t>(depths[i]));
        const double r = 1.0 / (w * d + offW);
        const std::int32_t column = FloatToInt32((u * d + offU) * r + originU);
        // Both mask tests must precede MapElement, which does no bounds check of its own.
        if (OutsideMap(column, columnMask))
            continue;
        const std::int32_t row = FloatToInt32((v * d + offV) * r + originV);
        if (OutsideMap(row, rowMask))
            continue;
        const std::int32_t k = FloatToInt32(static_cast<double>(SpanState::ShadowMapScale) * r);
        if (InShadow(MapElement(rs, row, column), k, bias))
            pixels[i] = colour;
    }
}

void ShadowFlatPIII() {
    const SpanState& s = gSpanState;
    const RasterState& rs = gRasterState;
    const std::int32_t xs = s.FirstX;
    const std::int32_t n = s.EndX - xs;
    if (n <= 0)
        return;
    auto* const pixels = reinterpret_cast<std::uint16_t*>(s.PixelRow) + xs;
    const auto* const depths = reinterpret_cast<const std::uint32_t*>(s.DepthRow) + xs;
    // Elements in the record's order: W, spare, U, V.
    const __m128 step = _mm_loadu_ps(&rs.ShadowStepX.W);
    // Loads four consecutive floats starting at W, so this relies on the record keeping W, spare,
    // U, V adjacent and in that order.
    const __m128 offset = _mm_loadu_ps(&rs.ShadowOffset.W);
    __m128 p =
        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(static_cast<float>(xs)), step), _mm_loadu_ps(&rs.ShadowRow.W));
    const __m128 depthScale = _mm_set_ss(SpanState::ShadowDepthScale);
    const __m128 mapScale = _mm_set_ss(SpanState::ShadowMapScale);
    const __m128 originU = _mm_set_ss(rs.ShadowMapOrigin[0]);
    const __m128 originV = _mm_set_ss(rs.ShadowMapOrigin[1]);
    const std::uint32_t columnMask = rs.ShadowMapColumnMask;
    const std::uint32_t rowMask = rs.ShadowMapRowMask;
    const std::int32_t bias = rs.ShadowDepthBias;
    const std::uint16_t colour = rs.FlatColor;

    for (std::int32_t i = 0; i < n; ++i, p = _mm_add_ps(p, step)) {
        const __m128 zs = _mm_cvtsi32_ss(_mm_setzero_ps(), static_cast<std::int32_t>(depths[i]));
        // A reciprocal estimate stands in for the division. Its relative error can reach 1.5 *
        // 2^-12, so near k = 32767 a single estimate can shift k by about 12.
        const __m128 d = _mm_mul_ss(_mm_rcp_ss(zs), depthScale);
        // d is copied to all four lanes to transform W, U and V at once; the spare lane is
        // computed too but never read.
        const __m128 q = _mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(d, d, 0), p), offset);
        const __m128 r = _mm_rcp_ss(q); // of Q.W, element 0
        // Moves U, and below it V, into the lowest lane, the only one the scalar operations that
        // follow compute on.
        const __m128 qu = _mm_shuffle_ps(q, q, 2);
        const __m128 qv = _mm_shuffle_ps(q, q, 3);
        // Conversions that truncate; out of range and NaN give 0x80000000, outside the map.
        const std::int32_t column = _mm_cvttss_si32(_mm_add_ss(_mm_mul_ss(qu, r), originU));
        if (OutsideMap(column, columnMask))
            continue;
        const std::int32_t row = _mm_cvttss_si32(_mm_add_ss(_mm_mul_ss(qv, r), originV));
        if (OutsideMap(row, rowMask))
            continue;
        const std::int32_t k = _mm_cvttss_si32(_mm_mul_ss(r, mapScale));
        if (InShadow(MapElement(rs, row, column), k, bias))
            pixels[i] = colour;
    }
}

void Zi32b32AsmMMX3() {
    SpanState& s = gSpanState;
    const std::int32_t xs = s.FirstX;
    const std::int32_t n = s.EndX - xs;
    if (n <= 0 || s.SpanEdge == nullptr)
        return;
    const RasterEdge& edge = *s.SpanEdge;
    std::uint32_t z = span_stages::LinearFirstZ(gRasterState, edge, span_stages::FirstPixelOffset(xs, edge));
    // Stepping in unsigned arithmetic wraps modulo 2^32, so a negative ZStep still counts down: -1
    // becomes 0xFFFFFFFF, and adding it lowers z by one.
    const auto step = static_cast<std::uint32_t>(s.ZStep);
    auto* const entries = reinterpret_cast<std::uint32_t*>(s.DepthRow) + xs;
    for (std::int32_t i = 0; i < n; ++i, z += step) {
        if (z >= entries[i])
            entries[i] = z;
    }
}

// Z is stepped at full 32-bit precision and cut only for the comparison, so small slopes
// accumulate: a step of 0x8000 raises the stored value on every second pixel.
void Zi32b15AsmMMX3() {
    SpanState& s = gSpanState;
    const std::int32_t xs = s.FirstX;
    const std::int32_t n = s.EndX - xs;
    if (n <= 0 || s.SpanEdge == nullptr)
        return;
    const RasterEdge& edge = *s.SpanEdge;
    std::uint32_t z = span_stages::LinearFirstZ(gRasterState, edge, span_stages::FirstPixelOffset(xs, edge));
    const auto step = static_cast<std::uint32_t>(s.ZStep);
    auto* const entries = reinterpret_cast<std::uint16_t*>(s.DepthRow) + xs;
    for (std::int32_t i = 0; i < n; ++i, z += step) {
        // A Z of 0x12345678 compares as 0x1234, so an entry of 0x1235 stays while 0x1233 is
        // replaced.
        const auto upper = static_cast<std::uint16_t>(z >> 16);
        if (upper >= entries[i])
            entries[i] = upper;
    }
}
