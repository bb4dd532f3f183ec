// The work buffer of the bulk geometry kernels: arrays of vectors, flag bytes, words and slots on
// 64-byte boundaries, sized by four counts, and the byte-expansion table of the packed kernels.
#pragma once

#include <cstdint>
#include <vector>

#include "raster/geometry/AlignedAllocator64.h"
#include "raster/geometry/Vector4.h"

template <class T>
using AlignedArray64 = std::vector<T, AlignedAllocator64<T>>;

// 34 words; the buffer keeps an array of them sized by its extra count.
struct GeometryExtraRecord {
    std::uint32_t words[34] = {};
};
static_assert(sizeof(GeometryExtraRecord) == 136);

// An 8-byte entry of the slot lists.
using GeometrySlot = std::uint64_t;

// Four groups of arrays, each sized by one count (vertex, index, third, extra). Members are in the
// order the kernels' callers expect; the unnamed ones are kept, zero, for that layout. Nothing
// reads them, nor `tolerance` or the marker words.
class CGeometryBuffer {
public:
    AlignedArray64<CVector4> vertexVectorsA;
    AlignedArray64<CVector4> vertexVectorsB;
    AlignedArray64<std::uint8_t> vertexFlags;
    AlignedArray64<std::uint8_t> indexFlagsA;
    AlignedArray64<std::uint8_t> indexFlagsB;
    std::uint32_t reservedWord = 0;
    AlignedArray64<CVector4> indexVectors;
    std::uint32_t reservedWords6[6] = {};
    AlignedArray64<CVector4> thirdVectors;
    // Never sized.
    std::vector<std::uint32_t> spareListA;
    std::vector<std::uint32_t> spareListB;
    AlignedArray64<GeometryExtraRecord> extraRecords;
    AlignedArray64<std::uint32_t> thirdWordsA;
    std::uint32_t reservedWordA = 0;
    AlignedArray64<std::uint32_t> thirdWordsB;
    std::uint32_t reservedWordB = 0;
    float tolerance = 0.01f;
    std::uint32_t markerPairA[2] = {};
    std::uint32_t markerPairB[2] = {};
    std::uint8_t reservedEntries[2][2][8] = {};
    // 3 x the index count each.
    AlignedArray64<GeometrySlot> slotLists[2];
    std::uint32_t reservedWords2A[2] = {};
    std::uint32_t markerWord = 0;
    std::uint32_t reservedWords3[3] = {};
    std::uint32_t reservedWords2B[2] = {};
    // The counts of the last Resize.
    std::int32_t storedIndexCount = 0;
    std::int32_t storedVertexCount = 0;
    std::int32_t storedExtraCount = 0;
    std::int32_t storedThirdCount = 0;
    std::uint32_t reservedWords4[4] = {};
    std::uint32_t reservedBlock[60] = {};
    std::uint32_t reservedWords6B[6] = {};

    static constexpr std::uint32_t kMarker = 0x10000000;

    // Resize(vertexCount, indexCount, vertexCount, extraCount), then the marker words; with SSE
    // (bit 25 of the processor feature word) also builds BitExpandTable.
    CGeometryBuffer(int vertexCount, int indexCount, int extraCount);
    CGeometryBuffer(const CGeometryBuffer&) = delete;
    CGeometryBuffer& operator=(const CGeometryBuffer&) = delete;

    // Gives each group whose count changed that many elements of its reset value (the extra group
    // only for a count other than 0); a group whose count is unchanged keeps its contents.
    // Storage only grows: an array that fits keeps its block. A negative count is refused with
    // std::invalid_argument before anything changes; a failed allocation throws std::bad_alloc.
    void Resize(int vertexCount, int indexCount, int thirdCount, int extraCount);
};

// Entry b holds the eight bits of b as bytes of 0 or 1, least significant bit first. Zero until
// BuildBitExpandTable runs.
alignas(64) extern std::uint8_t BitExpandTable[256][8];
void BuildBitExpandTable();

// The buffer of the running game and the two words that follow it.
struct GeometryBufferObject {
    CGeometryBuffer buffer;
    std::uint32_t trailingWords[2] = {};

    GeometryBufferObject();
};

// Builds the game's buffer, CGeometryBuffer(2048, 2048, 0), once the processor's feature word is
// known, and registers its destruction for program exit. A second call does nothing. Throws
// std::bad_alloc when memory runs out (nothing is kept then).
void InitGeometryBuffer();
// Frees the game's buffer; the exit routine. Does nothing when there is none.
void DestroyGeometryBuffer();
// The game's buffer object, or null before InitGeometryBuffer and after its destruction.
GeometryBufferObject* GetGeometryBufferObject();
