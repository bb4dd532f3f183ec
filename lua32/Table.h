// Tables: one hash part of key and value pairs, laid out as the language lays them out, so that
// `next`, `foreach` and their kin visit number keys in the same order.
//
// The layout: a node array whose size is one of kTableSizes (primes). A key's first node is its
// hash modulo the size; on a collision the search steps on by (hash & (size - 2)) + 1, wrapping
// around. A node keeps its key once given one: setting a value to nil leaves the key in place
// (so a walk goes on past it), and only a rehash drops it. Before a new key is placed in a table
// whose nodes in use (cleared ones too) are more than two thirds of its size, the table is rebuilt
// at the first size above twice its live keys plus one, the old nodes placed again in their order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lua32/String.h"
#include "lua32/Value.h"

namespace lua32 {

struct State;

struct Node {
    Value key;
    Value value;
};

struct Table : GcObject {
    Node* nodes = nullptr;
    std::uint32_t size = 0;     // nodes
    std::uint32_t count = 0;    // nodes holding a key, those whose value was cleared included
    int tag = kTagTable;        // a table's tag: kTagTable, or the user tag settag gave it
    std::uint8_t sizeIndex = 0; // size == kTableSizes[sizeIndex]
    // The head's block has room for nodes of the smallest size right after the head: a table made
    // at that size takes one block (its nodes may move out when it grows, and back when it
    // shrinks).
    bool roomForNodes = false;

    Table() : GcObject(Kind::kTable) {}
};

// The node array sizes, smallest first.
inline constexpr std::uint32_t kTableSizes[] = {
    5,     11,    23,    47,     97,     197,    397,    797,     1597,    3203,    6421,
    12853, 25717, 51437, 102811, 205619, 411233, 822433, 1644817, 3289613, 6579211, 13158023};

inline constexpr std::size_t kTableSizeCount = sizeof(kTableSizes) / sizeof(kTableSizes[0]);

// The size of a new table with room for `hint` keys: the first above 3/2 of it.
std::uint32_t TableSizeForHint(std::size_t hint);

// A new empty table with room for about `hint` keys (a constructor's size, 0 for none). It counts
// its blocks and lives on the collector's list of tables (FreeTable, in Collector.h, frees it).
Table* NewTable(State& state, std::size_t hint);

// --- hashing: where a key's search starts and how it steps
namespace table_detail {

// A number's hash: its value truncated to a 64-bit integer (out of range and NaN give the smallest
// one), negatives folded onto the non-negatives as -(h + 1).
inline std::int64_t NumberHash(Number x) {
    std::int64_t h;
    if (x >= -9223372036854775808.0f && x < 9223372036854775808.0f)
        h = static_cast<std::int64_t>(x);
    else
        h = INT64_MIN;
    return h >= 0 ? h : -(h + 1);
}

// x % size for each size, by a multiplication (x below 2^32).
struct ModMagic {
    std::uint64_t m[kTableSizeCount];
    constexpr ModMagic() : m() {
        for (std::size_t i = 0; i < kTableSizeCount; ++i)
            m[i] = UINT64_C(0xffffffffffffffff) / kTableSizes[i] + 1;
    }
};
inline constexpr ModMagic kModMagic;

// Where the search for a key of hash `h` starts.
inline std::uint32_t Home(std::int64_t h, const Table* t) {
    const auto u = static_cast<std::uint64_t>(h);
    if (u <= 0xffffffffu) {
        const std::uint64_t low = kModMagic.m[t->sizeIndex] * static_cast<std::uint32_t>(u);
        return static_cast<std::uint32_t>((static_cast<unsigned __int128>(low) * t->size) >> 64);
    }
    return static_cast<std::uint32_t>(u % t->size);
}

inline std::int64_t ObjectHash(const GcObject* o) {
    return static_cast<std::int64_t>((reinterpret_cast<std::uintptr_t>(o) >> 3) & 0x7fffffffffffffffu);
}

inline std::int64_t KeyHash(const Value& key) {
    switch (key.type) {
    case Type::kNumber:
        return NumberHash(key.n);
    case Type::kString:
        return key.s->hash;
    default:
        return ObjectHash(key.gc);
    }
}

inline std::uint32_t Step(std::int64_t h, std::uint32_t size) {
    return static_cast<std::uint32_t>(h & (size - 2)) + 1;
}

inline std::uint32_t NextIndex(std::uint32_t i, std::uint32_t step, std::uint32_t size) {
    i += step;
    return i >= size ? i - size : i;
}

extern const Value kNilValue;

// A search that passes many nodes: keys that follow one another fill runs of nodes, and a search
// whose steps are short can pass a run of thousands. It costs the running state a step for each
// kNodesPerStep nodes it passed, counted without running the step hook (a search is never left
// half-done): the hook runs at the machine's next step.
constexpr std::uint32_t kFarSearch = 64;
[[gnu::noinline]] void CountFarSearch(std::uint32_t nodes);

// The node of a key of hash `h` that `same` accepts, or the empty node where it would go (whose
// value is nil).
template <class Same>
inline Node* FindNode(const Table* t, std::int64_t h, Same same) {
    const std::uint32_t size = t->size;
    std::uint32_t i = Home(h, t);
    Node* n = t->nodes + i;
    if (n->key.type == Type::kNil || same(n->key))
        return n;
    const std::uint32_t step = Step(h, size);
    for (std::uint32_t probes = 2;; ++probes) {
        i = NextIndex(i, step, size);
        n = t->nodes + i;
        if (n->key.type == Type::kNil || same(n->key)) {
            if (probes >= kFarSearch) [[unlikely]]
                CountFarSearch(probes);
            return n;
        }
    }
}

inline Node* FindNumber(const Table* t, Number x) {
    return FindNode(t, NumberHash(x), [x](const Value& k) { return k.type == Type::kNumber && k.n == x; });
}

inline Node* FindString(const Table* t, const String* s) {
    return FindNode(t, s->hash, [s](const Value& k) { return k.type == Type::kString && k.s == s; });
}

// Keys other than numbers and strings (tables, functions, userdata: by identity).
Node* FindObject(const Table* t, const Value& key);

inline Node* Find(const Table* t, const Value& key) {
    switch (key.type) {
    case Type::kNumber:
        return FindNumber(t, key.n);
    case Type::kString:
        return FindString(t, key.s);
    default:
        return FindObject(t, key);
    }
}

} // namespace table_detail

// The value at `key`, or a nil that must not be written; never raises.
inline const Value& GetNumber(const Table* t, Number key) {
    return table_detail::FindNumber(t, key)->value;
}
inline const Value& GetString(const Table* t, const String* key) {
    return table_detail::FindString(t, key)->value;
}
inline const Value& Get(const Table* t, const Value& key) {
    if (key.type == Type::kNil)
        return table_detail::kNilValue;
    return table_detail::Find(t, key)->value;
}

// Places a new key (the table may grow first); its value is nil.
Value& SetNew(State& state, Table* t, const Value& key);

// The slot of `key`, made (nil) when absent; the table may grow. A key made for a nil value stays
// as a cleared key, as the language's tables keep it. Callers check nil keys before.
inline Value& Set(State& state, Table* t, const Value& key) {
    Node* n = table_detail::Find(t, key);
    if (n->key.type != Type::kNil)
        return n->value;
    return SetNew(state, t, key);
}

// The table walk: the key after `key` (nil: the first) with its value. False at the end. A key
// that is not in the table or whose value is nil (a NaN, a key cleared during the walk) raises
// "bad argument #2 to function `next' (key not found)" through `state`.
bool Next(State& state, const Table* t, const Value& key, Value& nextKey, Value& nextValue);
// The same by node index, for foreach and the collector: the first node at or after `index` with
// a non-nil value, or t->size.
inline std::uint32_t NextLive(const Table* t, std::uint32_t index) {
    while (index < t->size && t->nodes[index].value.type == Type::kNil)
        ++index;
    return index;
}

// Keys with a non-nil value (foreach's and getn's own counts are the built-ins').
std::size_t CountKeys(const Table* t);

} // namespace lua32
