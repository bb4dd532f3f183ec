// The state's blocks: classes carved from slabs, large blocks apart, what a refusal leaves, what
// freed memory serves and what the close gives back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "lua32/Allocator.h"
#include "lua32/LuaApi.h"
#include "lua32/State.h"

namespace lua32 {
namespace {

class AllocatorStateTest : public ::testing::Test {
protected:
    AllocatorStateTest() : m_state(*OpenState()) {}
    ~AllocatorStateTest() override { CloseState(&m_state); }
    void Root(const Value& v) { Push(m_state, v); }

    State& m_state;
};

TEST_F(AllocatorStateTest, ARefusedBlockRaisesAndCountsNothing) {
    Root(Value::Str(Intern(m_state, "_ERRORMESSAGE"))); // the error's report reads it
    const std::size_t bytes = m_state.bytes;
    m_state.gate = [](std::size_t, std::size_t asked) { return asked < 1000; };
    EXPECT_THROW(AllocateBytes(m_state, 4000), ErrorUnwind);
    EXPECT_EQ(m_state.bytes, bytes);
    void* small = AllocateBytes(m_state, 100);
    EXPECT_EQ(m_state.bytes, bytes + 100);
    FreeBytes(m_state, small, 100);
    EXPECT_EQ(m_state.bytes, bytes);
    m_state.gate = nullptr;
}

// Blocks of every size, small, middling (to 4 KB) and large, counted, raw and apart, taken and freed
// in turns, over more slabs than the first few (the larger ones made ahead, a huge one): each keeps
// what was written into it while the others come and go (no two overlap, a freed block serves only
// a later one), each is aligned for a value, and the count of bytes follows the counted ones only.
TEST_F(AllocatorStateTest, BlocksOfEverySizeKeepTheirBytesWhileOthersComeAndGo) {
    enum class Kind { kCounted, kRaw, kApart };
    struct Held {
        unsigned char* block;
        std::size_t size;
        Kind kind;
        unsigned char fill;
    };
    std::vector<Held> held;
    const std::size_t bytes0 = m_state.bytes;
    std::size_t counted = 0;
    unsigned char fill = 0;
    auto take = [&](std::size_t size, Kind kind) {
        void* block = kind == Kind::kRaw     ? AllocateRaw(m_state, size)
                      : kind == Kind::kApart ? AllocateApart(m_state, size)
                                             : AllocateBytes(m_state, size);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(Value), 0u) << size;
        auto* bytes = static_cast<unsigned char*>(block);
        std::fill(bytes, bytes + size, ++fill);
        held.push_back({bytes, size, kind, fill});
        counted += kind == Kind::kCounted ? size : 0;
    };
    auto give = [&](std::size_t i) {
        const Held h = held[i];
        for (std::size_t b = 0; b < h.size; ++b)
            ASSERT_EQ(h.block[b], h.fill) << "size " << h.size << " byte " << b;
        if (h.kind == Kind::kRaw)
            FreeRaw(m_state, h.block, h.size);
        else if (h.kind == Kind::kApart)
            FreeApart(m_state, h.block);
        else
            FreeBytes(m_state, h.block, h.size);
        counted -= h.kind == Kind::kCounted ? h.size : 0;
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
    };
    for (int round = 0; round < 3; ++round) {
        for (std::size_t size = 1; size <= 5000; size += 1 + size / 16)
            for (int copies = 0; copies < 40; ++copies)
                take(size + static_cast<std::size_t>(round), copies % 4 == 0   ? Kind::kRaw
                                                             : copies % 4 == 1 ? Kind::kApart
                                                                               : Kind::kCounted);
        EXPECT_EQ(m_state.bytes, bytes0 + counted);
        // every other block goes, then the ones of this round's sizes come again in the gaps
        for (std::size_t i = held.size(); i-- > 0;)
            if (i % 2 == static_cast<std::size_t>(round % 2))
                give(i);
        EXPECT_EQ(m_state.bytes, bytes0 + counted);
    }
    while (!held.empty())
        give(held.size() - 1);
    EXPECT_EQ(m_state.bytes, bytes0);
}

} // namespace
} // namespace lua32
