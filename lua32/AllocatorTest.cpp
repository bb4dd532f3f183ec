// The state's blocks: classes carved from slabs, large blocks apart, what a refusal leaves, what
// freed memory serves and what the close gives back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "lua32/Allocator.h"
#include "lua32/LuaApi.h"
#include "lua32/State.h"
#include "lua32/testing/ScriptTestSupport.h"

namespace lua32 {
namespace {

using test::ScriptScope;

struct Held {
    char* at;
    std::size_t size;
};

// No two blocks share a byte.
void ExpectApart(std::vector<Held> blocks) {
    std::sort(blocks.begin(), blocks.end(), [](const Held& a, const Held& b) { return a.at < b.at; });
    for (std::size_t i = 1; i < blocks.size(); ++i)
        ASSERT_LE(blocks[i - 1].at + blocks[i - 1].size, blocks[i].at)
            << "blocks of " << blocks[i - 1].size << " and " << blocks[i].size << " bytes overlap";
}

// A slab refused when the newest one's rest is too small for the block asked: whatever that rest
// was, each block handed out after it (the rest's own sizes, smaller ones carved from it, further
// refusals) is handed once. Over fills that leave every rest from none to almost a block of 4 KB.
TEST(AllocatorTest, ARefusedSlabLeavesTheRestOfTheLastOneHandedOnce) {
    for (std::size_t fill = 16; fill <= 4096; fill += 16 * 7) {
        bool refuse = false;
        MemoryGate gate(nullptr);
        gate = [&refuse](std::size_t, std::size_t) { return !refuse; };
        Allocator heap(&gate);
        std::vector<Held> held;
        auto take = [&](std::size_t size) {
            // a block handed out again and again would never end the loops
            if (held.size() > Allocator::kFirstSlabBytes / 16)
                return false;
            void* block = heap.Take(size);
            if (block)
                held.push_back({static_cast<char*>(block), size});
            return block != nullptr;
        };
        ASSERT_TRUE(take(fill));
        refuse = true;
        while (take(fill)) {
        }
        while (take(4096)) {
        }
        // the rest, by every size down to the smallest, twice over (a second refusal each time)
        for (int round = 0; round < 2; ++round)
            for (std::size_t size = 4096; size >= 16; size -= 16)
                while (take(size)) {
                }
        ExpectApart(held);
        // the first slab and the reserve's, no other
        EXPECT_EQ(heap.Held(), Allocator::kFirstSlabBytes + Allocator::kReservePages * Allocator::kPageBytes)
            << fill;
    }
}

// Blocks of one class fill megabytes and all go back: the next class, of another size, takes the
// same pages rather than new slabs, in either order of sizes; a page with one block still held
// stays with its class. The close gives back every slab and large block.
TEST(AllocatorTest, PagesFreedByOneClassServeAnother) {
    struct Case {
        std::size_t first, second;
    };
    for (const Case c : {Case{100, 3000}, Case{3000, 100}, Case{16, 4096}, Case{1200, 48}}) {
        Allocator heap;
        constexpr std::size_t kBytes = std::size_t{16} << 20;
        std::vector<Held> held;
        for (std::size_t n = 0; n < kBytes / c.first; ++n)
            held.push_back({static_cast<char*>(heap.Take(c.first)), c.first});
        void* large = heap.Take(100000);
        ASSERT_NE(large, nullptr);
        const std::size_t peak = heap.Held();
        for (std::size_t i = 0; i < held.size(); ++i)
            if (i != held.size() / 2) // one block keeps its page
                heap.Give(held[i].at, held[i].size);
        const Held kept = held[held.size() / 2];
        held.clear();
        for (std::size_t n = 0; n < kBytes / c.second; ++n) {
            held.push_back({static_cast<char*>(heap.Take(c.second)), c.second});
            ASSERT_NE(held.back().at, nullptr);
            std::fill(held.back().at, held.back().at + c.second, 'x');
        }
        held.push_back(kept);
        ExpectApart(held);
        // the pages of the first class, less the kept block's, and at most one slab more
        EXPECT_LE(heap.Held(), peak + Allocator::kMostSlabBytes) << c.first << " then " << c.second;
        heap.GiveBackEverything();
        EXPECT_EQ(heap.Held(), 0u);
        EXPECT_NE(heap.Take(64), nullptr); // and it starts again
    }
}

// How many of the system's pages under `blocks` are resident.
std::size_t ResidentPages(const std::vector<Held>& blocks) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    std::vector<std::uintptr_t> pages;
    for (const Held& h : blocks)
        pages.push_back(reinterpret_cast<std::uintptr_t>(h.at) / page * page);
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    std::size_t resident = 0;
    for (const std::uintptr_t at : pages) {
        unsigned char in = 0;
        if (mincore(reinterpret_cast<void*>(at), page, &in) == 0)
            resident += in & 1;
    }
    return resident;
}

// A state past its peak gives its memory back: blocks of one class fill 24 MB, all go, and after
// the collections that follow, the pages no class took are no longer resident. Taken again (another
// class), they serve it without a new slab, and the pages it took are resident again.
TEST(AllocatorTest, PagesNoClassTakesGoBackToTheSystem) {
    Allocator heap;
    constexpr std::size_t kBytes = std::size_t{24} << 20;
    std::vector<Held> held;
    for (std::size_t n = 0; n < kBytes / 112; ++n) {
        held.push_back({static_cast<char*>(heap.Take(112)), 112});
        std::fill(held.back().at, held.back().at + 112, 'x');
    }
    const std::size_t pages = ResidentPages(held);
    ASSERT_GT(pages, kBytes / sysconf(_SC_PAGESIZE) / 2);
    for (const Held& h : held)
        heap.Give(h.at, h.size);
    heap.AfterCollection(); // the freed pages to the pool
    EXPECT_GT(ResidentPages(held), pages / 2);
    for (std::size_t k = 0; k < Allocator::kIdleCollections; ++k)
        heap.AfterCollection(); // none taken since: back to the system
    EXPECT_LT(ResidentPages(held), pages / 20);
    const std::size_t peak = heap.Held();
    std::vector<Held> again;
    for (std::size_t n = 0; n < kBytes / 2 / 3000; ++n) {
        again.push_back({static_cast<char*>(heap.Take(3000)), 3000});
        std::fill(again.back().at, again.back().at + 3000, 'y');
    }
    EXPECT_EQ(heap.Held(), peak);
    EXPECT_GT(ResidentPages(again), kBytes / 2 / sysconf(_SC_PAGESIZE) * 9 / 10);
    ExpectApart(again);
}

// Under the address sanitiser, a block of every class is addressable for the bytes asked and no
// further, whether carved or taken again from its list, and poisoned once given back; what a slab
// has not given yet is poisoned too. Elsewhere the poisoning is nothing, and there is nothing to see.
TEST(AllocatorTest, BlocksOfEveryClassArePoisonedWhereNoOneMayReadThem) {
#if !defined(LUA32_ASAN)
    GTEST_SKIP() << "no address sanitiser";
#else
    Allocator heap;
    for (int round = 0; round < 2; ++round) { // carved, then from the lists
        std::vector<Held> held;
        for (std::size_t size = 1; size <= Allocator::kSlabMost; size += size < 64 ? 1 : 61) {
            auto* block = static_cast<char*>(heap.Take(size));
            ASSERT_NE(block, nullptr);
            EXPECT_FALSE(__asan_region_is_poisoned(block, size)) << size;
            const std::size_t room = Allocator::ClassBytes(Allocator::ClassOf(size));
            for (std::size_t past = size; past < room; past += 7)
                EXPECT_TRUE(__asan_address_is_poisoned(block + past)) << size << " " << past;
            held.push_back({block, size});
        }
        if (round == 0) {
            char* next = static_cast<char*>(heap.Take(16));
            EXPECT_TRUE(__asan_address_is_poisoned(next + 16)); // the slab's rest
            heap.Give(next, 16);
        }
        for (const Held& h : held) {
            heap.Give(h.at, h.size);
            EXPECT_TRUE(__asan_address_is_poisoned(h.at)) << h.size;
            EXPECT_TRUE(__asan_address_is_poisoned(h.at + h.size - 1)) << h.size;
        }
    }
#endif
}

// The same from a script: after a refused slab ends a run with "not enough memory", the state goes
// on, and two constructors made next are two tables. The call's own garbage is kept, so that the
// constructors take what the refusal left; the fills vary where the last slab ends.
TEST(AllocatorScriptTest, AfterARefusedSlabTwoConstructorsAreTwoTables) {
    for (int pad = 0; pad < 24; ++pad) {
        ScriptScope state;
        std::size_t limit = 0;
        SetScriptMemoryGate(
            [&limit](std::size_t inUse, std::size_t asked) { return !limit || inUse + asked <= limit; });
        const std::string script = "keep = {}  pad = ''  local k = 0  while k < " + std::to_string(pad * 9) +
                                   " do pad = pad .. 'p'  k = k + 1 end\n"
                                   "function fill() local i = 1 while 1 do keep[i] = {i, i, i, i, i, i, i, "
                                   "i}  keep[-i] = pad .. i  i = i + 1 end end\n";
        ASSERT_EQ(state.Run(script), 0);
        limit = std::size_t{3} << 20;
        EXPECT_EQ(state.Run("fill()"), 1);
        EXPECT_EQ(state.Matching("not enough memory").size(), 1u);
        limit = 0;
        ASSERT_EQ(
            state.Run("local i, same = 1, 0\n"
                      "while i <= 2000 do local a, b = {i, i, i, i, i, i, i, i}, {i, i, i, i, i, i, i, i}\n"
                      "  if a == b or keep[1] == a or keep[2] == b then same = same + 1 end\n"
                      "  keep[i] = a  i = i + 1 end\n"
                      "print(same)"),
            0);
        SetScriptMemoryGate({});
        EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"0"}) << pad;
    }
}

std::size_t gHeldSeen = 0;

// Decoded code is memory the state holds as it holds its slabs (the gate sees it): Held() grows by
// it when a function first runs, as source or from a chunk, or as a chunk's main function loads, and
// falls by it when the function is collected.
TEST(AllocatorScriptTest, DecodedCodeCountsAsHeldUntilItsFunctionIsCollected) {
    constexpr std::size_t kStatements = 20000;
    std::string body;
    for (std::size_t i = 0; i < kStatements; ++i)
        body += "x = x + " + std::to_string(i % 7) + "  y = x\n";
    const std::string source = "function f() x = 0\n" + body + "return x end\n";
    const std::string chunk = test::ChunkOfSource(source, "=f");
    const std::string main = test::ChunkOfSource("x = 0\n" + body + "noteheld()\n", "=main");
    // each statement is two instructions at least, of 8 bytes
    constexpr std::size_t kDecoded = kStatements * 2 * 8;
    const auto held = [] { return CurrentState()->heap.Held(); };
    for (const std::string* loaded : {&source, &chunk}) {
        ScriptScope state;
        ASSERT_EQ(state.Run(*loaded), 0);
        ASSERT_EQ(state.Run("collectgarbage()"), 0);
        const std::size_t before = held();
        ASSERT_EQ(state.Run("f()"), 0);
        const std::size_t decoded = held();
        EXPECT_GE(decoded, before + kDecoded);
        ASSERT_EQ(state.Run("f = nil  collectgarbage()"), 0);
        EXPECT_LE(held(), decoded - kDecoded);
    }
    ScriptScope state;
    lua_pushcclosure([] { gHeldSeen = CurrentState()->heap.Held(); }, 0);
    lua_setglobal("noteheld");
    ASSERT_EQ(state.Run("collectgarbage()"), 0);
    const std::size_t before = held();
    // the main function decoded as it loads, then run: held the while, let go once collected
    ASSERT_EQ(state.Run(main, "=main"), 0);
    EXPECT_GE(gHeldSeen, before + kDecoded);
    ASSERT_EQ(state.Run("collectgarbage()"), 0);
    EXPECT_LE(held(), gHeldSeen - kDecoded);
}

// A loop whose garbage comes and goes (records with string keys made, sorted and dropped each turn)
// gives no page back to the system once it runs steadily, and so takes none again: the allocator's
// own counts stay where they were over dozens of collections (nil's "gc" method counts them).
TEST(AllocatorScriptTest, ASteadyLoopOfGarbageGivesNoPageBackAndTakesNoneAgain) {
    ScriptScope state;
    ASSERT_EQ(
        state.Run(
            "seed, collections = 1, 0\n"
            "settagmethod(tag(nil), 'gc', function() collections = collections + 1 end)\n"
            "function rnd() seed = seed * 13 + 7 while seed >= 10007 do seed = seed - 10007 end "
            "return seed end\n"
            "function turns(n) local t = 1 while t <= n do\n"
            "  local list, i = {}, 1\n"
            "  while i <= 4000 do list[i] = {key = rnd(), name = 'item' .. i, count = i} i = i + 1 end\n"
            "  sort(list, function(a, b) return a.key < b.key end)\n"
            "  t = t + 1 end end\n"
            "turns(30)"),
        0);
    const Allocator& heap = CurrentState()->heap;
    const std::size_t given = heap.PagesGivenBack();
    const std::size_t taken = heap.PagesTakenAgain();
    ASSERT_EQ(state.Run("local before = collections  turns(30)  print(collections - before >= 20)"), 0);
    EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"1"});
    EXPECT_EQ(heap.PagesGivenBack() - given, 0u);
    EXPECT_EQ(heap.PagesTakenAgain() - taken, 0u);
}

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

// A mapped block: zeroed, written whole, counted as held until given back, and given back at the
// close when still held; the gate refuses it as any other, with nothing counted, softly or raised.
TEST_F(AllocatorStateTest, AMappedBlockIsZeroedAndCountedUntilGivenBack) {
    constexpr std::size_t kSize = (std::size_t{5} << 20) + 24;
    Root(Value::Str(Intern(m_state, "_ERRORMESSAGE"))); // the error's report reads it
    const std::size_t held = m_state.heap.Held();
    const std::size_t bytes = m_state.bytes;
    auto* block = static_cast<unsigned char*>(AllocateMappedBytes(m_state, kSize, false));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(Value), 0u);
    EXPECT_TRUE(std::all_of(block, block + kSize, [](unsigned char c) { return c == 0; }));
    std::fill(block, block + kSize, 0x5a);
    EXPECT_GE(m_state.heap.Held(), held + kSize);
    EXPECT_EQ(m_state.bytes, bytes + kSize);
    FreeBytes(m_state, block, kSize);
    EXPECT_EQ(m_state.heap.Held(), held);
    EXPECT_EQ(m_state.bytes, bytes);

    m_state.gate = [](std::size_t, std::size_t asked) { return asked < kSize; };
    EXPECT_EQ(AllocateMappedBytes(m_state, kSize, true), nullptr);
    EXPECT_THROW(AllocateMappedBytes(m_state, kSize, false), ErrorUnwind);
    EXPECT_EQ(m_state.heap.Held(), held);
    EXPECT_EQ(m_state.bytes, bytes);
    m_state.gate = nullptr;

    Allocator heap;
    auto* kept = static_cast<unsigned char*>(heap.TakeMapped(kSize));
    ASSERT_NE(kept, nullptr);
    kept[kSize - 1] = 1;
    heap.GiveBackEverything();
    EXPECT_EQ(heap.Held(), 0u);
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
