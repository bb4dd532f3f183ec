// The collector: every collected object lives on the list of its kind (strings and userdata in the
// string table) and counts its blocks, the language's measure of memory. A collection marks from the
// roots without recursion on the C stack, frees what is unmarked, and hands dead tables and userdata
// to their tag's "gc" method, tables in the order they were made, then nil's "gc" method once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lua32/Allocator.h"
#include "lua32/Value.h"

namespace lua32 {

struct State;
struct Table;

// The bits of GcObject::marked.
constexpr std::uint8_t kMarked = 1; // reached by the collection under way
// Freed in the language's books (it counts no blocks) and never handed to a "gc" method again, but
// still in memory, off its kind's list: a dead table and its contents while a "gc" method may read
// them, a table a method kept, the garbage of collections made while others still have objects to
// hand. Freed for good by a later collection that finds nothing reaching it.
constexpr std::uint8_t kZombie = 2;
constexpr std::uint8_t kFixed = 4; // never collected

// A string of `length` bytes counts 1 + length/64 blocks; a userdata 1; a prototype 5; a closure
// with upvalues 1 and a function without (made once with its prototype) none.
constexpr std::size_t kProtoBlocks = 5;
inline std::size_t StringBlocks(std::size_t length) {
    return 1 + length / 64;
}
inline std::size_t ClosureBlocks(std::uint32_t upvalues) {
    return upvalues > 0 ? 1 : 0;
}
// A table counts by the nodes of its hash part.
std::size_t TableBlocks(std::uint32_t nodes);
// The blocks an object counts now (zombies none).
std::size_t BlocksOf(const GcObject* object);

// An object the mark still has to visit, from `slot` on (a table's: two a node, its key then its
// value).
struct MarkItem {
    GcObject* object;
    std::uint32_t slot;
};

struct Collector {
    GcObject* tables = nullptr; // oldest first: dead tables go to their "gc" methods in this order
    GcObject* tablesTail = nullptr;
    GcObject* closures = nullptr;
    GcObject* protos = nullptr;
    std::size_t blocks = 0;     // blocks alive, as the language counts them
    std::size_t threshold = 0;  // the count at which the next collection comes
    int depth = 0;              // collections under way (a "gc" method may collect)
    std::vector<MarkItem> work; // the mark's objects still to visit
    // Dead tables and userdata of the collections under way, each null once handed to its method.
    std::vector<GcObject*> pending;
    std::size_t unhanded = 0; // the entries of `pending` not handed yet
    // Every zombie, linked through `next` (a zombie is on no other list): a sweep makes zombies
    // without asking for memory.
    GcObject* zombies = nullptr;
    std::size_t zombieCount = 0;
    std::vector<GcObject*> zombiesReached; // the zombies the mark under way reached
    // While collections under way have objects to hand, a collection frees no memory (what the objects
    // reach must stay) until the zombies number this many.
    std::size_t zombiesDue = 0;
    bool collected = false; // a collection has come: the state's first leaves 8 blocks more room
    bool closing = false;
    bool inPlace = false; // the close hands its objects without a list: no collection runs

    Collector() = default;
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;
};

// Puts a new object on its kind's list and counts its blocks. Never collects: the object is not
// reachable yet. Strings and userdata are listed by the string table, and counted here too; a
// table counts by its `size`, so link it once its nodes are made or count a later change with
// CountTableResize.
void Link(State& state, GcObject* object);
// After a table's nodes changed from `oldNodes` to t->size.
void CountTableResize(State& state, const Table* t, std::uint32_t oldNodes);

// Where every value is reachable from the roots (the stack up to its top, the globals, the tag
// methods, the references, the running functions): collects when the count of blocks has reached
// the threshold. The machine and the C interface call it before they make objects; a hot path may
// test CollectionDue itself and call FullCollection.
void CheckCollection(State& state);
inline bool CollectionDue(const Collector& gc) {
    return gc.blocks >= gc.threshold;
}
// A collection now, at the usual rhythm after it.
void FullCollection(State& state);

// While a chunk just loaded runs, its load's blocks put the next collection twice their count later;
// the threshold drops back by as much when the chunk returns (so a check then may collect). Made
// after the load, with the count taken before it.
struct LoadRoom {
    State& state;
    std::size_t room;
    LoadRoom(State& s, std::size_t blocksBefore);
    ~LoadRoom();
    LoadRoom(const LoadRoom&) = delete;
    LoadRoom& operator=(const LoadRoom&) = delete;
};

// collectgarbage(limit): a whole collection; returns the blocks counted before it less those counted
// after (what it freed, less what the "gc" methods it called made: below zero when they made more).
// The next collection comes after `limit` more blocks (0: twice what is left).
std::ptrdiff_t CollectGarbage(State& state, std::size_t limit);

// The state's close: hands every table (oldest first) and userdata, alive or not, to its "gc"
// method, then calls nil's; a method's error is reported and the close goes on. Then frees every
// object.
void CollectAll(State& state);

// --- what the string table and the tables give the collector (String.cpp, Table.cpp)
// Every string and userdata, in the string table's order.
void ForEachString(State& state, void (*fn)(void* context, GcObject* object), void* context);
// Unlinks from the globals list every name that leaves the string table (as SweepStrings decides), so
// that the list never holds a freed string. Before anything is freed.
void LeaveGlobals(State& state);
// Unlinks every string and userdata that leaves the table and hands it to `dead`, in the string
// table's order: those whose `marked` has neither kMarked nor kFixed, and those with kZombie (the
// collector keeps them in memory a while, out of the table). Clears kMarked on those that stay.
void SweepStrings(State& state, void (*dead)(void* context, GcObject* object), void* context);
// Frees every string and userdata of the string table, whatever its marks, and empties the table
// and the globals list (the state's close, once nothing runs any more).
void FreeEveryString(State& state);
// Empties the string table and the globals list without freeing anything: the close, whose slabs and
// large blocks are given back whole.
void ForgetEveryString(State& state);
void FreeString(State& state, String* s);
void FreeUserdata(State& state, Userdata* u);
void FreeTable(State& state, Table* t);
// Function.cpp
void FreeProto(State& state, Proto* p);
void FreeClosure(State& state, Closure* c);

} // namespace lua32
