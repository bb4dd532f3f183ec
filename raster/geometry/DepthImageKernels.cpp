// Reduction of the Z buffer to the depth image, the pyramid build and the clear, in an MMX form
// (64-bit packed words; minima and maxima from compare masks) and an integer-SSE form (128-bit
// words, the processor's signed 16-bit minimum and maximum). Both give the same bytes.
#include <emmintrin.h>
#include <mmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cstring>

#include "raster/geometry/OcclusionKernels.h"

namespace {

// Source columns of one reduction step, and the block edge.
constexpr int kReduceStep = 16;
// One reduction step of 16 columns yields four blocks, so four 16-bit results, which is exactly
// one 64-bit store. The two constants and the store width therefore have to change together.
constexpr int kBlock = 4;

// Whether rows of rowBytes, pitch bytes apart, fit in capacity bytes.
bool RegionFits(std::size_t rows, std::ptrdiff_t pitch, std::size_t rowBytes, std::size_t capacity) {
    // A pitch shorter than a row would make rows overlap, and a negative one would walk below the
    // base, so both are refused before any conversion to unsigned can hide the sign.
    if (rows == 0 || pitch < 0 || static_cast<std::size_t>(pitch) < rowBytes || capacity < rowBytes)
        return false;
    // The last row needs only rowBytes, not a whole pitch. Dividing instead of multiplying rows by
    // pitch keeps the check free of overflow: 32 rows of 128 bytes at pitch 128 in 4096 bytes give
    // 31 <= 3968 / 128 = 31, while 4092 bytes give 30 and fail. A zero pitch gets this far only
    // with zero-byte rows, and is let through before the division.
    return pitch == 0 || rows - 1 <= (capacity - rowBytes) / static_cast<std::size_t>(pitch);
}

bool ReduceArgumentsValid(std::ptrdiff_t sourcePitch, std::size_t sourceBytes, int width,
                          std::ptrdiff_t destinationPitch, std::size_t destinationBytes) {
    // A multiple of 16 lets the column loops run without a tail, and also makes the row count a
    // multiple of the block edge.
    if (width <= 0 || width % kReduceStep != 0)
        return false;
    const std::size_t w = static_cast<std::size_t>(width);
    // The source is square, width rows of width 32-bit depths, and the destination is a quarter of
    // that on each side with 16-bit values. Both pitches are in bytes.
    return RegionFits(w, sourcePitch, w * sizeof(std::uint32_t), sourceBytes) &&
           RegionFits(w / kBlock, destinationPitch, w / kBlock * sizeof(std::uint16_t), destinationBytes);
}

bool PyramidArgumentsValid(int width, int levelCount, std::size_t destinationBytes) {
    // The level count is range-checked first, so the shift below it is evaluated only for an
    // accepted count. The width must be exactly that power of two, because each level halves the
    // one before down to a single cell.
    return levelCount >= kDepthPyramidMinLevelCount && levelCount <= kDepthPyramidMaxLevelCount &&
           width == (1 << levelCount) && destinationBytes >= DepthPyramidBytes(levelCount);
}

bool ClearArgumentsValid(std::size_t byteCount, std::size_t destinationBytes) {
    // Multiples of 16 let both the 8-byte and the 16-byte store loops end exactly on the count.
    // Zero is accepted and clears nothing.
    return byteCount % 16 == 0 && byteCount <= destinationBytes;
}

const std::uint8_t* RowAt(const void* base, std::ptrdiff_t pitch, int row) {
    return static_cast<const std::uint8_t*>(base) + pitch * row;
}

// The levels whose children are too few for a vector step: each cell the element-wise signed
// maximum of its four children (max, and the complement of min).
void CombineLevelScalar(const std::uint16_t* children, int childWidth, std::uint16_t* cells) {
    const int width = childWidth / 2;
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) {
            // A cell is two 16-bit values, hence the factor 2 in every offset. a is the upper left
            // child, a + 2 its right neighbour, and b the child below a.
            const std::uint16_t* a = children + 2 * ((2 * y) * childWidth + 2 * x);
            const std::uint16_t* b = a + 2 * childWidth;
            for (int h = 0; h < 2; ++h) {
                // One signed maximum serves both halves. Complements of values up to 32767 are
                // negative as signed numbers and order in reverse: children with minima 100 and
                // 200 hold -101 and -201, the maximum is -101, and that is the complement of 100.
                std::int16_t m = static_cast<std::int16_t>(a[h]);
                for (const std::uint16_t* c : {a + 2 + h, b + h, b + 2 + h})
                    m = std::max(m, static_cast<std::int16_t>(*c));
                cells[2 * (y * width + x) + h] = static_cast<std::uint16_t>(m);
            }
        }
    }
}

// ---- MMX ----

__m64 Load64(const void* p) {
    // Copying through an integer allows any address, so callers need no alignment for the image,
    // the Z buffer or the levels.
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return _mm_cvtsi64_m64(static_cast<long long>(v));
}

void Store64(void* p, __m64 v) {
    const std::uint64_t bits = static_cast<std::uint64_t>(_mm_cvtm64_si64(v));
    std::memcpy(p, &bits, sizeof bits);
}

__m64 Min16(__m64 a, __m64 b) {
    // The comparison yields 0xFFFF or 0 for each lane, and the mask then picks b where a is
    // greater and a elsewhere. For a = 5 and b = 3 the mask is all ones and 3 comes out. Lanes
    // compare as signed numbers.
    const __m64 aGreater = _mm_cmpgt_pi16(a, b);
    return _mm_or_si64(_mm_and_si64(aGreater, b), _mm_andnot_si64(aGreater, a));
}

__m64 Max16(__m64 a, __m64 b) {
    const __m64 aGreater = _mm_cmpgt_pi16(a, b);
    return _mm_or_si64(_mm_and_si64(aGreater, a), _mm_andnot_si64(aGreater, b));
}

// Four 32-bit depths (two words) to four signed 16-bit values, the high halves saturated to 32767.
__m64 HighHalves(const std::uint8_t* p) {
    // The shift must be the logical one. It leaves 0 to 65535 in each 32-bit lane, so the signed
    // pack turns 0x9000 into 0x7FFF and keeps 0x1234; an arithmetic shift would make 0x9000
    // negative and let it win every minimum.
    return _mm_packs_pi32(_mm_srli_pi32(Load64(p), 16), _mm_srli_pi32(Load64(p + 8), 16));
}

// The even and the odd 16-bit lanes of a and b, each as four lanes.
void SplitPairs(__m64 a, __m64 b, __m64& even, __m64& odd) {
    // Shifting up and arithmetically back sign-extends the low lane of each pair, so the pack
    // never saturates and the bits survive. With lanes a0 to a3 and b0 to b3, even becomes a0 a2
    // b0 b2 and odd a1 a3 b1 b3, which puts horizontal neighbours in the same lane.
    even = _mm_packs_pi32(_mm_srai_pi32(_mm_slli_pi32(a, 16), 16), _mm_srai_pi32(_mm_slli_pi32(b, 16), 16));
    odd = _mm_packs_pi32(_mm_srai_pi32(a, 16), _mm_srai_pi32(b, 16));
}

// ---- integer SSE ----

__m128i HighHalves128(const std::uint8_t* p) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    return _mm_packs_epi32(_mm_srli_epi32(a, 16), _mm_srli_epi32(b, 16));
}

void SplitPairs128(__m128i a, __m128i b, __m128i& even, __m128i& odd) {
    even =
        _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
    odd = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
}

} // namespace

bool ReduceDepthBufferMMX(const void* source, std::ptrdiff_t sourcePitch, std::size_t sourceBytes, int width,
                          std::uint16_t* destination, std::ptrdiff_t destinationPitch,
                          std::size_t destinationBytes) {
    if (!ReduceArgumentsValid(sourcePitch, sourceBytes, width, destinationPitch, destinationBytes))
        return false;
    for (int oy = 0; oy < width / kBlock; ++oy) {
        // The pitch counts bytes, so the row address is formed on a byte pointer before any 16-bit
        // value is written.
        std::uint8_t* out = reinterpret_cast<std::uint8_t*>(destination) + destinationPitch * oy;
        for (int x = 0; x < width; x += kReduceStep) {
            // Four blocks of four columns, each the minimum over the four rows.
            __m64 blocks[4];
            for (int b = 0; b < 4; ++b) {
                const int column = x + kBlock * b;
                __m64 m = HighHalves(RowAt(source, sourcePitch, kBlock * oy) + 4 * column);
                // Only the rows are folded here; the four columns of a block stay in separate
                // lanes until the transpose.
                for (int r = 1; r < kBlock; ++r)
                    m = Min16(m, HighHalves(RowAt(source, sourcePitch, kBlock * oy + r) + 4 * column));
                blocks[b] = m;
            }
            // Transpose the four blocks' lanes, then the minimum down the columns.
            const __m64 t01lo = _mm_unpacklo_pi16(blocks[0], blocks[1]);
            const __m64 t01hi = _mm_unpackhi_pi16(blocks[0], blocks[1]);
            const __m64 t23lo = _mm_unpacklo_pi16(blocks[2], blocks[3]);
            const __m64 t23hi = _mm_unpackhi_pi16(blocks[2], blocks[3]);
            // c0 now holds lane 0 of blocks 0 to 3 in that order, c1 lane 1, and so on. A
            // lane-wise minimum of the four words thus gives one result per block, already in
            // output order.
            const __m64 c0 = _mm_unpacklo_pi32(t01lo, t23lo);
            const __m64 c1 = _mm_unpackhi_pi32(t01lo, t23lo);
            const __m64 c2 = _mm_unpacklo_pi32(t01hi, t23hi);
            const __m64 c3 = _mm_unpackhi_pi32(t01hi, t23hi);
            Store64(out + 2 * (x / kBlock), Min16(Min16(c0, c1), Min16(c2, c3)));
        }
    }
    // MMX registers share the x87 register state, so it has to be released before any x87
    // arithmetic runs. The early return above needs no such step because no MMX instruction has
    // run by then.
    _mm_empty();
    return true;
}

bool ReduceDepthBufferSSE(const void* source, std::ptrdiff_t sourcePitch, std::size_t sourceBytes, int width,
                          std::uint16_t* destination, std::ptrdiff_t destinationPitch,
                          std::size_t destinationBytes) {
    if (!ReduceArgumentsValid(sourcePitch, sourceBytes, width, destinationPitch, destinationBytes))
        return false;
    for (int oy = 0; oy < width / kBlock; ++oy) {
        std::uint8_t* out = reinterpret_cast<std::uint8_t*>(destination) + destinationPitch * oy;
        // Requests the start of each of the next four source rows while the present ones are
        // reduced. The last block row has no successor and is skipped.
        if (oy + 1 < width / kBlock)
            for (int r = 0; r < kBlock; ++r)
                _mm_prefetch(reinterpret_cast<const char*>(RowAt(source, sourcePitch, kBlock * (oy + 1) + r)),
                             _MM_HINT_NTA);
        for (int x = 0; x < width; x += kReduceStep) {
            // Blocks 0 and 1 in lo, 2 and 3 in hi: eight lanes each, the minimum over the rows.
            const std::uint8_t* row = RowAt(source, sourcePitch, kBlock * oy) + 4 * x;
            __m128i lo = HighHalves128(row);
            __m128i hi = HighHalves128(row + 32);
            for (int r = 1; r < kBlock; ++r) {
                row = RowAt(source, sourcePitch, kBlock * oy + r) + 4 * x;
                // The signed minimum is right here because the pack has already limited each lane
                // to 0 to 32767.
                lo = _mm_min_epi16(lo, HighHalves128(row));
                hi = _mm_min_epi16(hi, HighHalves128(row + 32));
            }
            // The minimum of each group of four lanes into its lane 0.
            auto fold = [](__m128i v) {
                // The shifts stay inside each 64-bit half and bring in zeros, so only lanes 0 and
                // 4 are meaningful afterwards. Lanes 7 5 9 3 become 7 3 0 0 after the first
                // minimum and 3 0 0 0 after the second.
                v = _mm_min_epi16(v, _mm_srli_epi64(v, 32));
                return _mm_min_epi16(v, _mm_srli_epi64(v, 16));
            };
            lo = fold(lo);
            hi = fold(hi);
            // Lanes 0 and 4 of each: the four results.
            const std::uint64_t result =
                static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_extract_epi16(lo, 0))) |
                static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_extract_epi16(lo, 4))) << 16 |
                static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_extract_epi16(hi, 0))) << 32 |
                static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_extract_epi16(hi, 4))) << 48;
            std::uint8_t* target = out + 2 * (x / kBlock);
            // Alignment is tested at each store because it can differ from row to row: with a
            // pitch of 30 bytes and an aligned base, row 0 is streamed and row 1 is copied. The
            // bytes written are the same either way.
            if ((reinterpret_cast<std::uintptr_t>(target) & 7) == 0)
                _mm_stream_si64(reinterpret_cast<long long*>(target), static_cast<long long>(result));
            else
                std::memcpy(target, &result, sizeof result);
        }
    }
    // Streamed stores are weakly ordered. The fence makes them visible before any store that
    // follows, such as a flag telling another thread that the image is ready.
    _mm_sfence();
    return true;
}

bool BuildDepthPyramidMMX(const std::uint16_t* image, int width, int levelCount, std::uint16_t* destination,
                          std::size_t destinationBytes) {
    if (!PyramidArgumentsValid(width, levelCount, destinationBytes))
        return false;
    // Level 1: from two rows of sixteen values, eight cells a step.
    const int side1 = width / 2;
    std::uint16_t* cells = destination;
    for (int y = 0; y < side1; ++y) {
        const std::uint16_t* r0 = image + static_cast<std::ptrdiff_t>(2 * y) * width;
        const std::uint16_t* r1 = r0 + width;
        std::uint16_t* out = cells + 2 * static_cast<std::ptrdiff_t>(y) * side1;
        // Eight columns of two rows make four cells of two values each, so the output advances by
        // the same x as the input. Comparisons are signed, so image values must not exceed 32767,
        // a limit the reduction's output keeps.
        for (int x = 0; x < width; x += 8) {
            const __m64 a0 = Load64(r0 + x), a1 = Load64(r0 + x + 4);
            const __m64 b0 = Load64(r1 + x), b1 = Load64(r1 + x + 4);
            __m64 maxEven, maxOdd, minEven, minOdd;
            SplitPairs(Max16(a0, b0), Max16(a1, b1), maxEven, maxOdd);
            SplitPairs(Min16(a0, b0), Min16(a1, b1), minEven, minOdd);
            const __m64 max = Max16(maxEven, maxOdd);
            // Flipping all bits stores the minimum as its complement, 100 as 0xFF9B. The levels
            // above can then treat both halves of a cell with the same maximum.
            const __m64 notMin = _mm_xor_si64(Min16(minEven, minOdd), _mm_set1_pi16(-1));
            Store64(out + x, _mm_unpacklo_pi16(max, notMin));
            Store64(out + x + 4, _mm_unpackhi_pi16(max, notMin));
        }
    }
    // Levels 2 up: each cell the element-wise maximum of its four children, four cells a step
    // while the children's rows hold eight cells.
    std::uint16_t* children = cells;
    int childWidth = side1;
    for (int k = 2; k <= levelCount; ++k) {
        // Levels lie end to end without padding, so the next one starts after two values for each
        // child cell. For a width of 16, level 1 has 8 x 8 cells and level 2 begins at element
        // 128.
        std::uint16_t* level = children + 2 * static_cast<std::ptrdiff_t>(childWidth) * childWidth;
        const int side = childWidth / 2;
        // The vector loop consumes eight children of a row at a time, so child rows of 4 and 2
        // cells go to the scalar routine.
        if (childWidth < 8) {
            CombineLevelScalar(children, childWidth, level);
        } else {
            for (int y = 0; y < side; ++y) {
                const std::uint16_t* r0 = children + 2 * static_cast<std::ptrdiff_t>(2 * y) * childWidth;
                const std::uint16_t* r1 = r0 + 2 * childWidth;
                std::uint16_t* out = level + 2 * static_cast<std::ptrdiff_t>(y) * side;
                for (int x = 0; x < childWidth; x += 8) {
                    __m64 four[4];
                    for (int j = 0; j < 4; ++j) {
                        // Two children of each row in one word: maximum down, then across.
                        const __m64 v = Max16(Load64(r0 + 2 * (x + 2 * j)), Load64(r1 + 2 * (x + 2 * j)));
                        // The shift lays the right child over the left one. Only the low 32 bits
                        // are a finished cell, and the unpacks below keep just those.
                        four[j] = Max16(v, _mm_srli_si64(v, 32));
                    }
                    Store64(out + x, _mm_unpacklo_pi32(four[0], four[1]));
                    Store64(out + x + 4, _mm_unpacklo_pi32(four[2], four[3]));
                }
            }
        }
        children = level;
        childWidth = side;
    }
    _mm_empty();
    return true;
}

bool BuildDepthPyramidSSE(const std::uint16_t* image, int width, int levelCount, std::uint16_t* destination,
                          std::size_t destinationBytes) {
    if (!PyramidArgumentsValid(width, levelCount, destinationBytes))
        return false;
    auto load = [](const std::uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    auto store = [](std::uint16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
    const int side1 = width / 2;
    std::uint16_t* cells = destination;
    for (int y = 0; y < side1; ++y) {
        const std::uint16_t* r0 = image + static_cast<std::ptrdiff_t>(2 * y) * width;
        const std::uint16_t* r1 = r0 + width;
        if (y + 1 < side1)
            _mm_prefetch(reinterpret_cast<const char*>(r1 + width), _MM_HINT_T0);
        std::uint16_t* out = cells + 2 * static_cast<std::ptrdiff_t>(y) * side1;
        // Sixteen columns a step need a width of at least 16, which the argument check has to
        // guarantee since there is no tail loop.
        for (int x = 0; x < width; x += 16) {
            const __m128i a0 = load(r0 + x), a1 = load(r0 + x + 8);
            const __m128i b0 = load(r1 + x), b1 = load(r1 + x + 8);
            __m128i maxEven, maxOdd, minEven, minOdd;
            SplitPairs128(_mm_max_epi16(a0, b0), _mm_max_epi16(a1, b1), maxEven, maxOdd);
            SplitPairs128(_mm_min_epi16(a0, b0), _mm_min_epi16(a1, b1), minEven, minOdd);
            const __m128i max = _mm_max_epi16(maxEven, maxOdd);
            const __m128i notMin = _mm_xor_si128(_mm_min_epi16(minEven, minOdd), _mm_set1_epi16(-1));
            store(out + x, _mm_unpacklo_epi16(max, notMin));
            store(out + x + 8, _mm_unpackhi_epi16(max, notMin));
        }
    }
    std::uint16_t* children = cells;
    int childWidth = side1;
    for (int k = 2; k <= levelCount; ++k) {
        std::uint16_t* level = children + 2 * static_cast<std::ptrdiff_t>(childWidth) * childWidth;
        const int side = childWidth / 2;
        if (childWidth < 8) {
            CombineLevelScalar(children, childWidth, level);
        } else {
            for (int y = 0; y < side; ++y) {
                const std::uint16_t* r0 = children + 2 * static_cast<std::ptrdiff_t>(2 * y) * childWidth;
                const std::uint16_t* r1 = r0 + 2 * childWidth;
                std::uint16_t* out = level + 2 * static_cast<std::ptrdiff_t>(y) * side;
                for (int x = 0; x < childWidth; x += 8) {
                    // Four children a word: maximum down, then across each pair.
                    const __m128i v0 = _mm_max_epi16(load(r0 + 2 * x), load(r1 + 2 * x));
                    const __m128i v1 = _mm_max_epi16(load(r0 + 2 * x + 8), load(r1 + 2 * x + 8));
                    // The 64-bit shift acts on each half separately, so the right child of both
                    // pairs meets its left neighbour, and the finished cells stand in 32-bit lanes
                    // 0 and 2.
                    const __m128i m0 = _mm_max_epi16(v0, _mm_srli_epi64(v0, 32));
                    const __m128i m1 = _mm_max_epi16(v1, _mm_srli_epi64(v1, 32));
                    // Cells in 32-bit lanes 0 and 2 of each.
                    const __m128i packed = _mm_castps_si128(
                        _mm_shuffle_ps(_mm_castsi128_ps(m0), _mm_castsi128_ps(m1), _MM_SHUFFLE(2, 0, 2, 0)));
                    // The float shuffle only moves bits, so the integer cells pass unchanged: two
                    // from m0, then two from m1.
                    store(out + x, packed);
                }
            }
        }
        children = level;
        childWidth = side;
    }
    return true;
}

bool ClearDepthImageMMX(void* destination, std::size_t byteCount, std::size_t destinationBytes) {
    if (!ClearArgumentsValid(byteCount, destinationBytes))
        return false;
    auto* p = static_cast<std::uint8_t*>(destination);
    // An unaligned start takes the plain path before any MMX register is used, so that return
    // needs no _mm_empty.
    if ((reinterpret_cast<std::uintptr_t>(p) & 7) != 0) {
        std::memset(p, 0, byteCount);
        return true;
    }
    const __m64 zero = _mm_setzero_si64();
    for (std::size_t i = 0; i < byteCount; i += 8)
        _mm_stream_pi(reinterpret_cast<__m64*>(p + i), zero);
    _mm_sfence();
    _mm_empty();
    return true;
}

bool ClearDepthImageSSE(void* destination, std::size_t byteCount, std::size_t destinationBytes) {
    if (!ClearArgumentsValid(byteCount, destinationBytes))
        return false;
    auto* p = static_cast<std::uint8_t*>(destination);
    // The streaming store below faults on an address that is not a multiple of 16, so such a start
    // is cleared with memset instead.
    if ((reinterpret_cast<std::uintptr_t>(p) & 15) != 0) {
        std::memset(p, 0, byteCount);
        return true;
    }
    const __m128 zero = _mm_setzero_ps();
    for (std::size_t i = 0; i < byteCount; i += 16)
        _mm_stream_ps(reinterpret_cast<float*>(p + i), zero);
    _mm_sfence();
    return true;
}
