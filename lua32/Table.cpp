#include "lua32/Table.h"

#include <new>

#include "lua32/Collector.h"
#include "lua32/State.h"

namespace lua32 {

namespace table_detail {
const Value kNilValue;
} // namespace table_detail

// A table takes what 3.2.2's takes: a 40-byte head and 32-byte nodes.
static_assert(sizeof(Table) <= 40 && sizeof(Node) <= 32);

using table_detail::Find;
using table_detail::KeyHash;

namespace {

// The index of the first size above `n`.
std::uint8_t SizeAbove(std::size_t n, State* state) {
    for (std::size_t i = 0; i < kTableSizeCount; ++i) {
        if (kTableSizes[i] > n)
            return static_cast<std::uint8_t>(i);
    }
    if (state)
        Raise(*state, "tableEM"); // the words the language raises past its last size
    return static_cast<std::uint8_t>(kTableSizeCount - 1);
}

Node* NewNodes(State& state, std::uint32_t size) {
    auto* nodes = static_cast<Node*>(AllocateBytes(state, sizeof(Node) * size));
    for (std::uint32_t i = 0; i < size; ++i)
        new (nodes + i) Node();
    return nodes;
}

// The nodes of the smallest size that a head made with room for them has after it.
constexpr std::uint32_t kRoomNodes = kTableSizes[0];
constexpr std::size_t kRoomBytes = sizeof(Node) * kRoomNodes;
static_assert(sizeof(Table) % alignof(Node) == 0);

Node* Room(Table* t) {
    return reinterpret_cast<Node*>(reinterpret_cast<char*>(t) + sizeof(Table));
}

bool NodesInRoom(Table* t) {
    return t->roomForNodes && t->nodes == Room(t);
}

bool SameKey(const Value& a, const Value& b) {
    if (a.type != b.type)
        return false;
    if (a.type == Type::kNumber)
        return a.n == b.n;
    return a.gc == b.gc;
}

// Rebuilds the nodes at the size the live keys call for; cleared keys go.
void Rehash(State& state, Table* t) {
    std::uint32_t live = 0;
    for (std::uint32_t i = 0; i < t->size; ++i) {
        if (t->nodes[i].value.type != Type::kNil)
            ++live;
    }
    const std::uint8_t index = SizeAbove(2 * (static_cast<std::size_t>(live) + 1), &state);
    const std::uint32_t newSize = kTableSizes[index];
    Node* old = t->nodes;
    const std::uint32_t oldSize = t->size;
    const bool oldInRoom = NodesInRoom(t);
    Node saved[kRoomNodes];
    if (newSize == kRoomNodes && t->roomForNodes) {
        // back into the head's room; nodes that lie there already are moved aside first
        if (oldInRoom) {
            for (std::uint32_t i = 0; i < oldSize; ++i)
                saved[i] = old[i];
            old = saved;
        }
        t->nodes = Room(t);
        for (std::uint32_t i = 0; i < newSize; ++i)
            new (t->nodes + i) Node();
    } else {
        t->nodes = NewNodes(state, newSize);
    }
    t->size = newSize;
    t->sizeIndex = index;
    t->count = 0;
    for (std::uint32_t i = 0; i < oldSize; ++i) {
        const Node& o = old[i];
        if (o.key.type != Type::kNil && o.value.type != Type::kNil) {
            *Find(t, o.key) = o;
            ++t->count;
        }
    }
    if (!oldInRoom)
        FreeBytes(state, old, sizeof(Node) * oldSize);
    CountTableResize(state, t, oldSize);
}

} // namespace

std::uint32_t TableSizeForHint(std::size_t hint) {
    return kTableSizes[SizeAbove(hint * 3 / 2, nullptr)];
}

Table* NewTable(State& state, std::size_t hint) {
    const std::uint8_t index = SizeAbove(hint * 3 / 2, &state);
    const std::uint32_t size = kTableSizes[index];
    if (size == kRoomNodes) {
        // the commonest table, head and nodes in one block: one allocation, no allocator's
        // overhead for a second block
        void* memory = AllocateBytes(state, sizeof(Table) + kRoomBytes);
        Table* t = new (memory) Table();
        t->roomForNodes = true;
        t->nodes = Room(t);
        for (std::uint32_t i = 0; i < size; ++i)
            new (t->nodes + i) Node();
        t->size = size;
        t->sizeIndex = index;
        Link(state, t);
        return t;
    }
    void* memory = AllocateBytes(state, sizeof(Table));
    Table* t = new (memory) Table();
    try {
        t->nodes = NewNodes(state, size);
    } catch (...) {
        FreeBytes(state, memory, sizeof(Table));
        throw;
    }
    t->size = size;
    t->sizeIndex = index;
    Link(state, t);
    return t;
}

void FreeTable(State& state, Table* t) {
    if (!NodesInRoom(t))
        FreeBytes(state, t->nodes, sizeof(Node) * t->size);
    const std::size_t bytes = sizeof(Table) + (t->roomForNodes ? kRoomBytes : 0);
    t->~Table();
    FreeBytes(state, t, bytes);
}

namespace table_detail {

void CountFarSearch(std::uint32_t nodes) {
    if (State* state = CurrentState())
        CountStepsLater(*state, nodes / kNodesPerStep);
}

Node* FindObject(const Table* t, const Value& key) {
    return FindNode(t, KeyHash(key), [&key](const Value& k) { return SameKey(k, key); });
}

} // namespace table_detail

Value& SetNew(State& state, Table* t, const Value& key) {
    Node* n = Find(t, key);
    if (static_cast<std::uint64_t>(t->count) * 3 > static_cast<std::uint64_t>(t->size) * 2) {
        Rehash(state, t);
        n = Find(t, key);
    }
    ++t->count;
    n->key = key;
    return n->value;
}

bool Next(State& state, const Table* t, const Value& key, Value& nextKey, Value& nextValue) {
    std::uint32_t i = 0;
    if (!key.IsNil()) {
        const Node* n = Find(t, key);
        // a key whose value was cleared keeps its node but is no longer found
        if (n->key.type == Type::kNil || n->value.type == Type::kNil)
            Raise(state, "bad argument #2 to function `next' (key not found)");
        i = static_cast<std::uint32_t>(n - t->nodes) + 1;
    }
    const std::uint32_t from = i;
    i = NextLive(t, i);
    CountSteps(state, (i - from) / kNodesPerStep); // a walk over cleared nodes finds nothing for long
    if (i >= t->size)
        return false;
    nextKey = t->nodes[i].key;
    nextValue = t->nodes[i].value;
    return true;
}

std::size_t CountKeys(const Table* t) {
    std::size_t n = 0;
    for (std::uint32_t i = 0; i < t->size; ++i) {
        if (t->nodes[i].value.type != Type::kNil)
            ++n;
    }
    return n;
}

} // namespace lua32
