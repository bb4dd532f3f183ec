// The script state's allocator: blocks keep their contents through every resize, freed small
// blocks are used again, and a state lives and closes on it.
#include "game/script/ScriptAllocator.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <lua.hpp>

namespace {

using lua32::CScriptAllocator;

void Fill(void* block, std::size_t size, unsigned seed) {
    auto* bytes = static_cast<std::uint8_t*>(block);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
}

bool Holds(const void* block, std::size_t size, unsigned seed) {
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != static_cast<std::uint8_t>(seed + i * 7))
            return false;
    return true;
}

// Within a class, across classes, between the classes and malloc's blocks, both ways; each block
// among others, so that a block handed out twice would be overwritten.
TEST(ScriptAllocatorTest, ResizesKeepTheContentsUpToTheSmallerSize) {
    const std::pair<std::size_t, std::size_t> kResizes[] = {
        {1, 16},    {16, 17},   {17, 16},   {40, 200},  {200, 40},    {250, 256},
        {256, 257}, {257, 256}, {24, 4000}, {4000, 24}, {3000, 9000}, {9000, 3000},
    };
    CScriptAllocator allocator;
    unsigned seed = 1;
    for (const auto& [from, to] : kResizes) {
        SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
        std::vector<std::pair<void*, std::size_t>> others;
        for (std::size_t size : {from, to, std::size_t{48}}) {
            void* other = CScriptAllocator::Alloc(&allocator, nullptr, 0, size);
            ASSERT_NE(other, nullptr);
            Fill(other, size, seed + 100);
            others.emplace_back(other, size);
        }
        void* block = CScriptAllocator::Alloc(&allocator, nullptr, 0, from);
        ASSERT_NE(block, nullptr);
        Fill(block, from, seed);
        block = CScriptAllocator::Alloc(&allocator, block, from, to);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(Holds(block, from < to ? from : to, seed));
        Fill(block, to, seed);
        for (const auto& [other, size] : others) {
            EXPECT_TRUE(Holds(other, size, seed + 100));
            EXPECT_EQ(CScriptAllocator::Alloc(&allocator, other, size, 0), nullptr);
        }
        EXPECT_EQ(CScriptAllocator::Alloc(&allocator, block, to, 0), nullptr);
        ++seed;
    }
}

// A state that makes and drops small blocks over and over holds no more than its most at once.
TEST(ScriptAllocatorTest, FreedSmallBlocksAreUsedAgain) {
    CScriptAllocator allocator;
    std::vector<void*> blocks;
    std::size_t held = 0;
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 20000; ++i)
            blocks.push_back(CScriptAllocator::Alloc(&allocator, nullptr, 0, 16 + (i % 15) * 16));
        for (int i = 0; i < 20000; ++i)
            CScriptAllocator::Alloc(&allocator, blocks[i], 16 + (i % 15) * 16, 0);
        blocks.clear();
        if (round == 0)
            held = allocator.SlabBytes();
        EXPECT_EQ(allocator.SlabBytes(), held) << "round " << round;
    }
    EXPECT_GT(held, 0u);
}

// Tables with array and hash parts and texts, half of them dropped and collected, the rest read
// back: the state's blocks of every size go through the allocator.
TEST(ScriptAllocatorTest, AStateRunsAndClosesOnIt) {
    CScriptAllocator allocator;
    lua_State* L = lua_newstate(CScriptAllocator::Alloc, &allocator);
    ASSERT_NE(L, nullptr);
    constexpr int kCount = 20000;
    lua_createtable(L, 0, 0);
    for (int i = 1; i <= kCount; ++i) {
        lua_createtable(L, 0, 0);
        for (int j = 1; j <= i % 40; ++j) {
            lua_pushinteger(L, i + j);
            lua_rawseti(L, -2, j);
        }
        lua_pushfstring(L, "text %d", i);
        lua_setfield(L, -2, "name");
        lua_rawseti(L, -2, i);
    }
    for (int i = 1; i <= kCount; i += 2) {
        lua_pushnil(L);
        lua_rawseti(L, -2, i);
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    for (int i = 2; i <= kCount; i += 2) {
        lua_rawgeti(L, -1, i);
        ASSERT_EQ(static_cast<int>(lua_objlen(L, -1)), i % 40);
        for (int j = 1; j <= i % 40; ++j) {
            lua_rawgeti(L, -1, j);
            ASSERT_EQ(lua_tointeger(L, -1), i + j);
            lua_pop(L, 1);
        }
        lua_getfield(L, -1, "name");
        ASSERT_EQ(std::string(lua_tostring(L, -1)), "text " + std::to_string(i));
        lua_pop(L, 2);
    }
    lua_close(L);
}

} // namespace
