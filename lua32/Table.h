// Tables: one hash part of key and value pairs, laid out as the language lays them out, so that
// `next`, `foreach` and their kin visit string and number keys in the same order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lua32/Value.h"

namespace lua32 {

struct State;

struct Node {
    Value key;
    Value value;
};

struct Table : GcObject {
    Node* nodes = nullptr;
    std::uint32_t size = 0;  // nodes
    std::uint32_t count = 0; // keys in use
    int tag = kTagTable;     // a table's tag: kTagTable, or the user tag settag gave it

    Table() : GcObject(Kind::kTable) {}
};

// A new empty table with room for about `hint` keys (a constructor's size, 0 for none). It counts
// as a block and lives on the collector's list of tables.
Table* NewTable(State& state, std::size_t hint);

// The value at `key`, or a nil that must not be written; never raises.
const Value& Get(const Table* t, const Value& key);
const Value& GetNumber(const Table* t, Number key);
const Value& GetString(const Table* t, const String* key);

// The slot of `key`, made (nil) when absent; the table may grow. A nil key raises "unexpected type
// to index table"-style errors in the caller's words: callers check nil keys before.
Value& Set(State& state, Table* t, const Value& key);

// The table walk: the key after `key` (nil: the first) with its value. False at the end. Raises
// through `state` what the language raises for a key it cannot find.
bool Next(State& state, const Table* t, const Value& key, Value& nextKey, Value& nextValue);

// Keys with a non-nil value (foreach's and getn's own counts are the built-ins').
std::size_t CountKeys(const Table* t);

} // namespace lua32
