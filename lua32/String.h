// Strings, interned once: equal texts are one object, compared by address. Each string keeps the
// global variable of its name, as the language keeps its globals. Userdata are interned beside them
// by their pointer and tag, so that the same pair always gives the same value.
//
// The globals walk (nextvar, foreachvar) follows the list of names that were ever given a global:
// a name joins it at its front the first time a global of that name is set (even to nil), and
// leaves it only when the collector frees the string. The walk skips names whose global is nil.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "lua32/Value.h"

namespace lua32 {

struct State;

struct String : GcObject {
    std::uint32_t hash = 0;
    std::uint32_t length = 0;
    Value global;                 // the global variable of this name; nil when unset
    String* nextGlobal = nullptr; // the globals list; null while the name is not in it
    char data[1];                 // `length` bytes and a terminating zero

    String() : GcObject(Kind::kString) {}
    std::string_view Text() const { return std::string_view(data, length); }
};

struct Userdata : GcObject {
    void* pointer = nullptr;
    int tag = kTagUserdata;
    std::uint32_t hash = 0;

    Userdata() : GcObject(Kind::kUserdata) {}
};

// The key of a state's string hash. Strings are placed in the string table and among a table's
// keys by a keyed hash of their text, so that nobody who lacks the key can choose texts that share
// a place: without it, any number of keys could be made to collide and cost quadratic time.
struct HashKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// SipHash-C-D of `text` under `key`: C rounds a word, D to finish (1-3 and 2-4 are made).
template <int C, int D>
std::uint64_t SipHash(const HashKey& key, std::string_view text);

// The hash of a string's bytes under `key` (SipHash-1-3, cut to 32 bits).
std::uint32_t HashBytes(const HashKey& key, std::string_view text);

// The key of the states opened from now on: drawn from the system for each state (nullopt, the
// default), or made from `seed`, the same at every run (tests, fuzzers, replays).
void SetHashSeed(std::optional<std::uint64_t> seed);
// The key a state opened now takes.
HashKey NewHashKey();

// The table of every string and userdata of the state, and the list of global names. Strings lie in
// an open table of slots (linear probing): each slot holds a string's address and the top 16 bits
// of its hash, so that a search reads the strings whose hash may match and no others (a chain
// would read each string on it: a wait for memory each). Userdata lie in buckets, each a chain
// through GcObject::next. The collector visits and sweeps them through ForEachString and
// SweepStrings (Collector.h), strings first by slot, then userdata by bucket and along its chain.
class StringTable {
public:
    StringTable();
    ~StringTable();
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    // The end of the globals list (a name not in it has nextGlobal null).
    static String* GlobalsEnd();

    // Puts `s` at the front of the globals list unless it is there.
    void EnterGlobal(String* s) {
        if (s->nextGlobal)
            return;
        s->nextGlobal = globals_;
        globals_ = s;
        ++globalsCount_;
    }
    String* FirstGlobalName() const { return globals_; }
    // The names on the globals list.
    std::size_t GlobalsCount() const { return globalsCount_; }

    std::size_t StringCount() const { return strings_.count; }
    std::size_t UserdataCount() const { return userdata_.count; }

    // --- for String.cpp
    // A slot: 0 empty, 1 a string's that left (the search goes on past it), else the string's
    // address in the low 48 bits and its hash's top 16 bits above.
    struct Slots {
        std::uint64_t* slots = nullptr;
        std::uint32_t size = 0;  // a power of two, or 0 before the first string
        std::uint32_t count = 0; // strings
        std::uint32_t used = 0;  // slots not empty: strings and those left
    };
    struct Buckets {
        GcObject** heads = nullptr;
        std::uint32_t size = 0; // a power of two, or 0 before the first entry
        std::uint32_t count = 0;
    };
    Slots& Strings() { return strings_; }
    Buckets& UserdataBuckets() { return userdata_; }
    String*& GlobalsHead() { return globals_; }
    std::size_t& GlobalsCountRef() { return globalsCount_; }
    State* owner = nullptr; // the state whose memory holds the buckets
    HashKey key = NewHashKey();

    // Concatenations met lately: two strings and the string of their texts joined, found by the two
    // strings' addresses, so that a script that builds the same texts again and again finds each
    // without hashing or reading it. Null when none is kept. Forgotten whenever strings are swept,
    // so that every string kept is alive.
    String* FindJoined(const String* a, const String* b) const {
        const Joined& j = joined_[JoinedIndex(a, b)];
        return j.a == a && j.b == b ? j.joined : nullptr;
    }
    void KeepJoined(const String* a, const String* b, String* joined) {
        joined_[JoinedIndex(a, b)] = {a, b, joined};
    }
    void ForgetJoined() { joined_ = {}; }

private:
    struct Joined {
        const String* a = nullptr;
        const String* b = nullptr;
        String* joined = nullptr;
    };
    static constexpr std::size_t kJoinedCount = 256; // the index is a hash's top 8 bits
    static std::size_t JoinedIndex(const String* a, const String* b) {
        const auto x = reinterpret_cast<std::uintptr_t>(a) >> 4;
        const auto y = reinterpret_cast<std::uintptr_t>(b) >> 4;
        return (((x * 0x9e3779b97f4a7c15ull) ^ y) * 0xff51afd7ed558ccdull) >> 56;
    }

    std::array<Joined, kJoinedCount> joined_{};
    Slots strings_;
    Buckets userdata_;
    String* globals_;
    std::size_t globalsCount_ = 0;
};

// The string of these bytes, made when it does not exist yet (a new string counts its blocks).
String* Intern(State& state, std::string_view text);
// Makes room for at least `strings` strings in all at once, for a load about to make them: the
// table then grows once, not once for each doubling on the way.
void ReserveStrings(State& state, std::size_t strings);
inline String* Intern(State& state, const char* text) {
    return Intern(state, std::string_view(text));
}
// Fetches ahead the slot where Intern of `text` looks first: a loader that knows its next text while
// it interns this one overlaps their waits for memory in a large table. Gives the text's hash, for
// InternHashed of the same text.
std::uint32_t PrefetchIntern(State& state, std::string_view text);
// Intern of a text whose hash PrefetchIntern gave, not hashed again.
String* InternHashed(State& state, std::string_view text, std::uint32_t hash);
// The userdata of this pointer and tag, made when it does not exist yet.
Userdata* InternUserdata(State& state, void* pointer, int tag);

// Sets the global of `s` (setglobal, rawsetglobal, the machine's SETGLOBAL): the name joins the
// globals list the first time.
inline void SetGlobal(StringTable& table, String* s, const Value& v) {
    table.EnterGlobal(s);
    s->global = v;
}
// Whether `s` is in the globals list: nextvar of a name that is not raises "bad argument #1 to
// function `nextvar' (variable name expected)".
inline bool InGlobals(const String* s) {
    return s->nextGlobal != nullptr;
}

// The globals walk: the first name after `after` (null: the first of all) whose global is not nil;
// null at the end. `after` must be in the list (InGlobals).
String* NextGlobal(State& state, const String* after);

} // namespace lua32
