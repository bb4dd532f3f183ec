#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "raster/geometry/AlignedAllocator64.h"
#include "raster/geometry/GeometryBuffer.h"
#include "raster/geometry/Vector4.h"

namespace {

template <class T>
class AlignedAllocator64Test : public ::testing::Test {};

using ElementTypes =
    ::testing::Types<std::uint8_t, std::uint32_t, GeometrySlot, CVector4, GeometryExtraRecord>;
TYPED_TEST_SUITE(AlignedAllocator64Test, ElementTypes);

// Every block starts on a 64-byte boundary at most 63 bytes past the raw address, and the whole
// of it can be written (the sanitizer sees a write past the block or into the kept address), for
// counts that put the kept address on any byte boundary.
TYPED_TEST(AlignedAllocator64Test, BlocksAreAlignedAndRoundTrip) {
    AlignedAllocator64<TypeParam> allocator;
    for (std::size_t n : {0, 1, 2, 3, 5, 7, 17, 64, 1000}) {
        TypeParam* p = allocator.allocate(n);
        ASSERT_NE(p, nullptr);
        const auto aligned = reinterpret_cast<std::uintptr_t>(p);
        const auto raw = reinterpret_cast<std::uintptr_t>(AlignedAllocator64<TypeParam>::RawAddress(p, n));
        EXPECT_EQ(aligned % 64, 0u) << n;
        EXPECT_LE(raw, aligned) << n;
        EXPECT_LT(aligned - raw, 64u) << n;
        if (n > 0)
            std::memset(static_cast<void*>(p), 0x5A, n * sizeof(TypeParam));
        EXPECT_EQ(AlignedAllocator64<TypeParam>::RawAddress(p, n), reinterpret_cast<const void*>(raw));
        allocator.deallocate(p, n);
    }
}

// The slack is the fewest elements that hold 63 bytes of rounding and a whole pointer.
TYPED_TEST(AlignedAllocator64Test, SlackIsTheFewestElementsThatFit) {
    constexpr std::size_t need = 63 + sizeof(void*);
    constexpr std::size_t slack = AlignedAllocator64<TypeParam>::kSlackElements;
    EXPECT_GE(slack * sizeof(TypeParam), need);
    EXPECT_LT((slack - 1) * sizeof(TypeParam), need);
}

TYPED_TEST(AlignedAllocator64Test, OversizedCountsThrowBadAlloc) {
    AlignedAllocator64<TypeParam> allocator;
    const std::size_t tooMany = AlignedAllocator64<TypeParam>::max_size() + 1;
    EXPECT_THROW(allocator.allocate(tooMany), std::bad_alloc);
    EXPECT_THROW(allocator.allocate(std::numeric_limits<std::size_t>::max()), std::bad_alloc);
}

TEST(AlignedAllocator64NullTest, DeallocatingNullDoesNothing) {
    AlignedAllocator64<CVector4> allocator;
    allocator.deallocate(nullptr, 0);
    allocator.deallocate(nullptr, 10);
}

} // namespace
