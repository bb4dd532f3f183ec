/*
 * Creates, resets and frees a set of 64-byte-aligned arrays sized by four counts. Resize compares
 * each count with the stored one and refills a group only when they differ; the constructor starts
 * from stored counts of zero. InitGeometryBuffer publishes one heap instance through gGameBuffer,
 * which DestroyGeometryBuffer clears and deletes.
 */
#include "raster/geometry/GeometryBuffer.h"

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "engine/platform/Processor.h"

alignas(64) std::uint8_t BitExpandTable[256][8];

namespace {

// The counts of the game's buffer.
constexpr int kGameVertexCount = 2048;
constexpr int kGameIndexCount = 2048;
constexpr int kGameExtraCount = 0;

// Each index owns three slots in each slot list.
constexpr std::size_t kSlotsPerIndex = 3;

const CVector4 kZeroVector(0.0f, 0.0f, 0.0f, 0.0f);
const CVector4 kIndexVectorReset(0.0f, 0.0f, 1.0f, 0.0f);

// Assigns n copies of value. When n exceeds the capacity, a block of exactly n elements is built
// first and the old one released after, so a failed allocation leaves the array as it was.
template <class T>
void Refill(AlignedArray64<T>& array, std::size_t n, const T& value) {
    // Capacity decides, not size: with capacity 100, n = 40 refills in place, while n = 300 takes
    // a new block and makes earlier data() pointers stale.
    if (n > array.capacity()) {
        AlignedArray64<T> fresh(n, value);
        array.swap(fresh);
    } else {
        array.assign(n, value);
    }
}

// Owned here; freed by DestroyGeometryBuffer, which InitGeometryBuffer registers with atexit.
constinit GeometryBufferObject* gGameBuffer = nullptr;
constinit bool gExitRoutineRegistered = false;

} // namespace

CGeometryBuffer::CGeometryBuffer(int vertexCount, int indexCount, int extraCount) {
    // The vertex count is passed twice, so the third group starts at the vertex group's size.
    Resize(vertexCount, indexCount, vertexCount, extraCount);
    markerPairA[0] = 0;
    markerPairA[1] = kMarker;
    markerPairB[0] = 0;
    markerPairB[1] = 0;
    markerWord = kMarker;
    if (ProcessorFeatureWord() & kCpuSse)
        BuildBitExpandTable();
}

void CGeometryBuffer::Resize(int vertexCount, int indexCount, int thirdCount, int extraCount) {
    // Checked before the casts below, which would turn -1 into a huge size_t.
    if (vertexCount < 0 || indexCount < 0 || thirdCount < 0 || extraCount < 0)
        throw std::invalid_argument("CGeometryBuffer::Resize: negative count");

    if (vertexCount != storedVertexCount) {
        const std::size_t n = static_cast<std::size_t>(vertexCount);
        Refill(vertexVectorsA, n, kZeroVector);
        Refill(vertexVectorsB, n, kZeroVector);
        Refill(vertexFlags, n, std::uint8_t{0});
    }
    if (indexCount != storedIndexCount) {
        const std::size_t n = static_cast<std::size_t>(indexCount);
        Refill(indexFlagsA, n, std::uint8_t{0});
        Refill(indexFlagsB, n, std::uint8_t{0});
        Refill(indexVectors, n, kIndexVectorReset);
        for (AlignedArray64<GeometrySlot>& list : slotLists)
            Refill(list, kSlotsPerIndex * n, GeometrySlot{0});
    }
    if (thirdCount != storedThirdCount) {
        const std::size_t n = static_cast<std::size_t>(thirdCount);
        Refill(thirdWordsA, n, std::uint32_t{0});
        Refill(thirdWordsB, n, std::uint32_t{0});
        Refill(thirdVectors, n, kZeroVector);
    }
    // A count of 0 keeps the old records but is still stored, so going 4, 0, 4 rebuilds them on
    // the last step.
    if (extraCount != 0 && extraCount != storedExtraCount)
        Refill(extraRecords, static_cast<std::size_t>(extraCount), GeometryExtraRecord{});

    // Stored last: if a Refill throws, the old counts remain and a retry with the same new counts
    // fills every changed group again.
    storedIndexCount = indexCount;
    storedExtraCount = extraCount;
    storedVertexCount = vertexCount;
    storedThirdCount = thirdCount;
}

void BuildBitExpandTable() {
    for (int b = 0; b < 256; ++b)
        for (int k = 0; k < 8; ++k)
            BitExpandTable[b][k] = static_cast<std::uint8_t>((b >> k) & 1);
}

GeometryBufferObject::GeometryBufferObject() : buffer(kGameVertexCount, kGameIndexCount, kGameExtraCount) {
    trailingWords[0] = 0;
    trailingWords[1] = 0;
}

void InitGeometryBuffer() {
    if (gGameBuffer)
        return;
    // The constructor reads the feature word: classify the processor first.
    ProcessorFeatureWord();
    std::unique_ptr<GeometryBufferObject> object = std::make_unique<GeometryBufferObject>();
    // The flag outlives DestroyGeometryBuffer, so building the buffer again does not register the
    // routine twice. If registration fails, the unique_ptr frees the object and gGameBuffer stays
    // null.
    if (!gExitRoutineRegistered) {
        if (std::atexit(DestroyGeometryBuffer) != 0)
            throw std::bad_alloc();
        gExitRoutineRegistered = true;
    }
    gGameBuffer = object.release();
}

void DestroyGeometryBuffer() {
    // Cleared before the delete, so the getter never returns a dying object; deleting null does
    // nothing.
    GeometryBufferObject* object = gGameBuffer;
    gGameBuffer = nullptr;
    delete object;
}

GeometryBufferObject* GetGeometryBufferObject() {
    return gGameBuffer;
}
