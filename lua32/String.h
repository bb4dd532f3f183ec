// Strings, interned once: equal texts are one object, compared by address. Each string keeps the
// global variable of its name, as the language keeps its globals. Userdata are interned beside them
// by their pointer and tag, so that the same pair always gives the same value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lua32/Value.h"

namespace lua32 {

struct State;

struct String : GcObject {
    std::uint32_t hash = 0;
    std::uint32_t length = 0;
    Value global; // the global variable of this name; nil when unset
    char data[1]; // `length` bytes and a terminating zero

    String() : GcObject(Kind::kString) {}
    std::string_view Text() const { return std::string_view(data, length); }
};

struct Userdata : GcObject {
    void* pointer = nullptr;
    int tag = kTagUserdata;
    std::uint32_t hash = 0;

    Userdata() : GcObject(Kind::kUserdata) {}
};

// The table of every string and userdata of the state. Its layout (sizes, growth, where an entry
// lies) sets the order in which the globals are walked and userdata are handed to "gc" methods.
class StringTable {
public:
    StringTable();
    ~StringTable();
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;
    // The interning and the walk below are free functions of the state; the collector sweeps the
    // entries and frees those left unmarked, through the members it needs.
};

// The string of these bytes, made when it does not exist yet (a new string counts as a block).
String* Intern(State& state, std::string_view text);
inline String* Intern(State& state, const char* text) {
    return Intern(state, std::string_view(text));
}
// The userdata of this pointer and tag, made when it does not exist yet.
Userdata* InternUserdata(State& state, void* pointer, int tag);

// The globals walk: the first string after `after` (null: the first of all) whose global is not
// nil, in the state's walk order; null at the end.
String* NextGlobal(State& state, const String* after);

} // namespace lua32
