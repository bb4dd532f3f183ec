/*
 * Checks the buffer's sizes, reset values, alignment and storage reuse, the expansion table with
 * and without SSE, and the life of the game's single instance. The fixture isolates the
 * process-wide state: each test starts with a zeroed table, may override the feature word before
 * constructing a buffer, and has both put right afterwards. Tests that write marker values into
 * arrays use them to tell a refilled group, where they vanish, from one that was left alone.
 */
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "engine/platform/Processor.h"
#include "raster/geometry/GeometryBuffer.h"
#include "raster/geometry/GeometryKernelForms.h"

namespace {

bool Aligned64(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) % 64 == 0;
}

// Compares bytes, not floats: 0.0 and -0.0 count as different, and a NaN equals an identical NaN.
bool Equal(const CVector4& a, const CVector4& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The value must have the array's element type, since sizeof value bytes are compared; hence the
// explicit std::uint8_t{0} and GeometrySlot{0} at the calls. An empty array passes, so sizes are
// checked separately.
template <class Array, class T>
bool AllEqual(const Array& array, const T& value) {
    for (const auto& e : array)
        if (std::memcmp(&e, &value, sizeof value) != 0)
            return false;
    return true;
}

// Runs each test with a chosen feature word and the expansion table cleared, and restores both.
class GeometryBufferTest : public ::testing::Test {
protected:
    // Any earlier CGeometryBuffer in this process may have filled the table. Without the clearing,
    // the test without SSE could see old entries and the test with SSE could pass on them.
    void SetUp() override {
        m_features = ProcessorFeatures();
        std::memset(BitExpandTable, 0, sizeof BitExpandTable);
    }
    // The table is rebuilt whatever the feature word says, so later tests in the process find it
    // filled.
    void TearDown() override {
        OverrideProcessorFeatures(m_features);
        BuildBitExpandTable();
    }

    std::uint32_t m_features = 0;
};

TEST_F(GeometryBufferTest, GameBufferHasItsCountsAndResetValues) {
    CGeometryBuffer b(2048, 2048, 0);
    EXPECT_EQ(b.vertexVectorsA.size(), 2048u);
    EXPECT_EQ(b.vertexVectorsB.size(), 2048u);
    EXPECT_EQ(b.vertexFlags.size(), 2048u);
    EXPECT_EQ(b.indexFlagsA.size(), 2048u);
    EXPECT_EQ(b.indexFlagsB.size(), 2048u);
    EXPECT_EQ(b.indexVectors.size(), 2048u);
    EXPECT_EQ(b.thirdVectors.size(), 2048u);
    EXPECT_EQ(b.thirdWordsA.size(), 2048u);
    EXPECT_EQ(b.thirdWordsB.size(), 2048u);
    EXPECT_TRUE(b.extraRecords.empty());
    EXPECT_TRUE(b.spareListA.empty());
    EXPECT_TRUE(b.spareListB.empty());
    for (const auto& list : b.slotLists) {
        // Three slots for each of the 2048 indices: 3 x 2048 = 6144.
        EXPECT_EQ(list.size(), 6144u);
        EXPECT_TRUE(AllEqual(list, GeometrySlot{0}));
        EXPECT_TRUE(Aligned64(list.data()));
    }
    EXPECT_TRUE(AllEqual(b.indexVectors, CVector4(0.0f, 0.0f, 1.0f, 0.0f)));
    EXPECT_TRUE(AllEqual(b.vertexVectorsA, CVector4()));
    EXPECT_TRUE(AllEqual(b.vertexVectorsB, CVector4()));
    EXPECT_TRUE(AllEqual(b.thirdVectors, CVector4()));
    EXPECT_TRUE(AllEqual(b.vertexFlags, std::uint8_t{0}));
    EXPECT_TRUE(AllEqual(b.thirdWordsA, std::uint32_t{0}));
    for (const void* p :
         {static_cast<const void*>(b.vertexVectorsA.data()), static_cast<const void*>(b.vertexFlags.data()),
          static_cast<const void*>(b.indexFlagsB.data()), static_cast<const void*>(b.indexVectors.data()),
          static_cast<const void*>(b.thirdWordsB.data())})
        EXPECT_TRUE(Aligned64(p));

    EXPECT_EQ(b.markerPairA[0], 0u);
    EXPECT_EQ(b.markerPairA[1], 0x10000000u);
    EXPECT_EQ(b.markerPairB[0], 0u);
    EXPECT_EQ(b.markerPairB[1], 0u);
    EXPECT_EQ(b.markerWord, 0x10000000u);
    // Compared as bits to pin the exact float: 0x3C23D70A is 0.01 rounded to single precision.
    std::uint32_t toleranceBits;
    std::memcpy(&toleranceBits, &b.tolerance, sizeof toleranceBits);
    EXPECT_EQ(toleranceBits, 0x3C23D70Au);
    EXPECT_EQ(b.storedVertexCount, 2048);
    EXPECT_EQ(b.storedIndexCount, 2048);
    EXPECT_EQ(b.storedThirdCount, 2048);
    EXPECT_EQ(b.storedExtraCount, 0);
}

TEST_F(GeometryBufferTest, WithSseTheExpansionTableIsBuiltAndMxcsrKept) {
    OverrideProcessorFeatures(m_features | kCpuSse);
    // The mask drops the six sticky exception flags, which ordinary arithmetic may set between the
    // two reads.
    const unsigned int mxcsr = _mm_getcsr() & kMxcsrControl;
    CGeometryBuffer b(16, 16, 0);
    EXPECT_EQ(_mm_getcsr() & kMxcsrControl, mxcsr);
    // 0xA5 is 1010 0101 in binary; read from the lowest bit up it gives 1, 0, 1, 0, 0, 1, 0, 1.
    // The pattern is not a palindrome of its halves alone, so the full loop below checks each bit
    // as well.
    const std::uint8_t a5[8] = {1, 0, 1, 0, 0, 1, 0, 1};
    EXPECT_EQ(std::memcmp(BitExpandTable[0xA5], a5, 8), 0);
    for (int v = 0; v < 256; ++v)
        for (int k = 0; k < 8; ++k)
            ASSERT_EQ(BitExpandTable[v][k], (v >> k) & 1) << v << " bit " << k;
    EXPECT_TRUE(Aligned64(BitExpandTable));
}

TEST_F(GeometryBufferTest, WithoutSseTheExpansionTableStaysZero) {
    // Must come before the constructor, which reads the feature word once to decide whether to
    // build the table.
    OverrideProcessorFeatures(m_features & ~kCpuSse);
    CGeometryBuffer b(16, 16, 0);
    for (const auto& entry : BitExpandTable)
        for (std::uint8_t byte : entry)
            ASSERT_EQ(byte, 0);
}

TEST_F(GeometryBufferTest, ResizeWithTheStoredCountsChangesNothing) {
    // The third count becomes 64 as well, so the Resize below must pass 64, 32, 64, 3 to match all
    // four stored counts. Slot 90 is in range because each list holds 3 x 32 = 96.
    CGeometryBuffer b(64, 32, 3);
    b.vertexVectorsA[5] = CVector4(1, 2, 3, 4);
    b.indexVectors[7] = CVector4(5, 6, 7, 8);
    b.slotLists[1][90] = 0x1234;
    b.thirdWordsB[9] = 77;
    b.extraRecords[2].words[0] = 99;
    const CVector4* vertexData = b.vertexVectorsA.data();
    const std::size_t capacity = b.slotLists[0].capacity();
    b.Resize(64, 32, 64, 3);
    EXPECT_EQ(b.vertexVectorsA.data(), vertexData);
    EXPECT_EQ(b.slotLists[0].capacity(), capacity);
    EXPECT_TRUE(Equal(b.vertexVectorsA[5], CVector4(1, 2, 3, 4)));
    EXPECT_TRUE(Equal(b.indexVectors[7], CVector4(5, 6, 7, 8)));
    EXPECT_EQ(b.slotLists[1][90], 0x1234u);
    EXPECT_EQ(b.thirdWordsB[9], 77u);
    EXPECT_EQ(b.extraRecords[2].words[0], 99u);
}

TEST_F(GeometryBufferTest, ShrinkingKeepsStorageAndGrowingReallocatesExactly) {
    CGeometryBuffer b(100, 10, 0);
    b.vertexVectorsB[3] = CVector4(1, 1, 1, 1);
    b.vertexFlags[3] = 0x80;
    b.thirdWordsA[4] = 5;
    const CVector4* data = b.vertexVectorsB.data();

    // Only the vertex group changes; the third group keeps its contents.
    b.Resize(40, 10, 100, 0);
    // 40 fits the capacity of 100, so the block stays and only the size drops; the value written
    // at index 3 is gone because the whole group is reset.
    EXPECT_EQ(b.vertexVectorsB.data(), data);
    EXPECT_EQ(b.vertexVectorsB.capacity(), 100u);
    EXPECT_EQ(b.vertexVectorsB.size(), 40u);
    EXPECT_TRUE(AllEqual(b.vertexVectorsB, CVector4()));
    EXPECT_TRUE(AllEqual(b.vertexFlags, std::uint8_t{0}));
    EXPECT_EQ(b.thirdWordsA[4], 5u);

    // 300 exceeds 100, so each vertex array gets a new block of exactly 300 elements, with no
    // growth margin.
    b.Resize(300, 10, 100, 0);
    EXPECT_EQ(b.vertexVectorsA.capacity(), 300u);
    EXPECT_EQ(b.vertexVectorsB.capacity(), 300u);
    EXPECT_EQ(b.vertexFlags.capacity(), 300u);
    EXPECT_EQ(b.vertexVectorsB.size(), 300u);
    EXPECT_TRUE(Aligned64(b.vertexVectorsB.data()));

    // The slot lists follow the index count three to one.
    b.Resize(300, 50, 100, 0);
    // 50 indices give 150 slots, above the 30 held for 10 indices, so the capacity is exact here
    // too.
    EXPECT_EQ(b.slotLists[0].size(), 150u);
    EXPECT_EQ(b.slotLists[1].capacity(), 150u);
    EXPECT_TRUE(AllEqual(b.indexVectors, CVector4(0.0f, 0.0f, 1.0f, 0.0f)));
}

TEST_F(GeometryBufferTest, ExtraCountZeroLeavesRecordsButIsStored) {
    CGeometryBuffer b(8, 8, 4);
    ASSERT_EQ(b.extraRecords.size(), 4u);
    b.extraRecords[1].words[5] = 42;

    // Only the extra count differs from the stored ones, so the other groups are not touched.
    b.Resize(8, 8, 8, 0);
    EXPECT_EQ(b.storedExtraCount, 0);
    EXPECT_EQ(b.extraRecords.size(), 4u);
    EXPECT_EQ(b.extraRecords[1].words[5], 42u);

    // The same nonzero count again now differs from the stored 0: the records are rebuilt.
    b.Resize(8, 8, 8, 4);
    EXPECT_EQ(b.storedExtraCount, 4);
    EXPECT_EQ(b.extraRecords.size(), 4u);
    EXPECT_EQ(b.extraRecords[1].words[5], 0u);
}

TEST_F(GeometryBufferTest, NegativeCountsAreRefusedBeforeAnythingChanges) {
    CGeometryBuffer b(8, 8, 2);
    b.vertexFlags[1] = 3;
    // Each row puts the negative count in a different position. The 16s differ from the stored 8,
    // so a check made after any refill would show up as a changed size or a lost flag value.
    const int cases[][4] = {{-1, 16, 16, 2}, {16, -1, 16, 2}, {16, 16, -1, 2}, {16, 16, 16, -5}};
    for (const auto& c : cases) {
        EXPECT_THROW(b.Resize(c[0], c[1], c[2], c[3]), std::invalid_argument);
        EXPECT_EQ(b.vertexFlags.size(), 8u);
        EXPECT_EQ(b.vertexFlags[1], 3);
        EXPECT_EQ(b.indexVectors.size(), 8u);
        EXPECT_EQ(b.storedVertexCount, 8);
        EXPECT_EQ(b.storedExtraCount, 2);
    }
    // The constructor goes through Resize, so it refuses negative counts in the same way and no
    // object comes into being.
    EXPECT_THROW(CGeometryBuffer(-2048, 2048, 0), std::invalid_argument);
}

TEST_F(GeometryBufferTest, GameBufferIsBuiltOnceAndFreedByItsExitRoutine) {
    InitGeometryBuffer();
    GeometryBufferObject* object = GetGeometryBufferObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->buffer.slotLists[0].size(), 6144u);
    EXPECT_EQ(object->trailingWords[0], 0u);
    EXPECT_EQ(object->trailingWords[1], 0u);
    // The second call must keep the first object, so pointers already handed out stay valid.
    InitGeometryBuffer();
    EXPECT_EQ(GetGeometryBufferObject(), object);

    DestroyGeometryBuffer();
    EXPECT_EQ(GetGeometryBufferObject(), nullptr);
    // Destroying twice must be harmless: the exit routine registered by InitGeometryBuffer still
    // runs at process exit, after this test has already freed the buffer.
    DestroyGeometryBuffer();
    EXPECT_EQ(GetGeometryBufferObject(), nullptr);
}

} // namespace
