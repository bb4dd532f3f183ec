// The collector: every collected object lives on the list of its kind and counts as one block. A
// collection marks from the roots without recursion on the C stack, sweeps what is unmarked, and
// hands dead tables and userdata whose tag has a "gc" method to that method.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lua32/Value.h"

namespace lua32 {

struct State;

struct Collector {
    GcObject* tables = nullptr;
    GcObject* closures = nullptr;
    GcObject* protos = nullptr;
    std::size_t blocks = 0;    // objects alive, as the language counts them
    std::size_t threshold = 0; // the count at which the next collection comes
    int depth = 0;             // collections under way (a "gc" method may collect)
};

// Puts a new object on its kind's list and counts its block. Never collects: the object is not
// reachable yet. Strings and userdata are listed by the string table, and counted here too.
void Link(State& state, GcObject* object);
void CountBlock(State& state);

// Where values are all reachable from the roots (the stack, the globals, the tag methods, the
// references): collects when the count of blocks has reached the threshold.
void CheckCollection(State& state);

// collectgarbage(limit): a whole collection; returns what the language returns (the blocks freed).
// The next collection comes when the count reaches `limit` (0: the usual rhythm).
std::size_t CollectGarbage(State& state, std::size_t limit);

// Frees every object and hands the tables and userdata still alive to their "gc" methods, as the
// state's close does.
void CollectAll(State& state);

// The bytes of an object of `size`, counted against the state's memory (an allocator that refuses
// raises "not enough memory").
void* AllocateBytes(State& state, std::size_t size);
void FreeBytes(State& state, void* block, std::size_t size);

} // namespace lua32
