// A first cut: memory counted against the state's gate, objects listed and counted. The marking,
// the sweep and the "gc" methods come with the collector's own work.
#include "lua32/Collector.h"

#include <cstdlib>
#include <new>

#include "lua32/State.h"

namespace lua32 {

void* AllocateBytes(State& state, std::size_t size) {
    if (state.gate && !state.gate(state.bytes, size))
        Raise(state, "not enough memory");
    void* block = std::malloc(size ? size : 1);
    if (!block)
        Raise(state, "not enough memory");
    state.bytes += size;
    return block;
}

void FreeBytes(State& state, void* block, std::size_t size) {
    if (!block)
        return;
    state.bytes -= size;
    std::free(block);
}

void CountBlock(State& state) {
    ++state.gc.blocks;
}

void Link(State& state, GcObject* object) {
    GcObject** list = nullptr;
    switch (object->kind) {
    case Kind::kTable:
        list = &state.gc.tables;
        break;
    case Kind::kClosure:
        list = &state.gc.closures;
        break;
    case Kind::kProto:
        list = &state.gc.protos;
        break;
    case Kind::kString:
    case Kind::kUserdata:
        break;
    }
    if (list) {
        object->next = *list;
        *list = object;
    }
    CountBlock(state);
}

void CheckCollection(State&) {}

std::size_t CollectGarbage(State&, std::size_t) {
    return 0;
}

void CollectAll(State&) {}

} // namespace lua32
