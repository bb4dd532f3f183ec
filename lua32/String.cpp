#include "lua32/String.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>

#include <sys/random.h>

#include "lua32/Collector.h"
#include "lua32/State.h"
#include "lua32/SystemMemory.h"

namespace lua32 {

namespace {

constexpr std::uint32_t kFirstBuckets = 64;

// The slots and buckets lie in order, their strings anywhere: a walk fetches the string of a slot,
// or a bucket's first, this many places ahead (a table made anew is half full: some sixteen strings
// are placed while one comes from memory; at eight, a large load's rebuilds waited on each).
constexpr std::uint32_t kFetchAhead = 32;

// The string slots: a search reads slots from its hash's on to an empty one; the slots are made anew
// when strings and those left would fill more than half of them (fuller, the runs a search passes
// grow long: at 3/4, a script's few hot names took 4 to 5 slots a search), at a size the strings
// fill less than half of.
static_assert(sizeof(void*) == 8, "a slot holds an address in 48 bits");
constexpr std::uint64_t kEmpty = 0;
constexpr std::uint64_t kLeft = 1;
constexpr int kTagShift = 48;
constexpr std::uint64_t kAddressMask = (std::uint64_t{1} << kTagShift) - 1;
constexpr std::uint32_t kFirstSlots = 128;
constexpr std::uint32_t kMostSlots = 1u << 31;

std::uint64_t TagOf(std::uint32_t hash) {
    return static_cast<std::uint64_t>(hash >> 16) << kTagShift;
}
bool HoldsString(std::uint64_t slot) {
    return slot > kLeft;
}
String* StringIn(std::uint64_t slot) {
    return reinterpret_cast<String*>(static_cast<std::uintptr_t>(slot & kAddressMask));
}
// The first free slot from `hash`'s on (the slots hold none left: made anew).
std::uint64_t* FreeSlot(const StringTable::Slots& t, std::uint32_t hash) {
    const std::uint32_t mask = t.size - 1;
    std::uint32_t i = hash & mask;
    while (t.slots[i] != kEmpty)
        i = (i + 1) & mask;
    return &t.slots[i];
}

// The end of every globals list: never a string of any state.
String gGlobalsEnd;

// A string's head and its bytes with their terminating zero (GCC and Clang lay String out as a
// plain struct; its GcObject base only makes offsetof "conditionally supported").
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr std::size_t kStringHead = offsetof(String, data);
#pragma GCC diagnostic pop

std::size_t StringBytes(std::size_t length) {
    return kStringHead + length + 1;
}

std::uint32_t UserdataHash(const void* pointer, int tag) {
    std::uint64_t x = reinterpret_cast<std::uintptr_t>(pointer) ^
                      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(tag)) << 32);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return static_cast<std::uint32_t>(x);
}

std::uint32_t HashOf(const GcObject* o) {
    return o->kind == Kind::kString ? static_cast<const String*>(o)->hash
                                    : static_cast<const Userdata*>(o)->hash;
}

// Doubles the buckets (or makes the first ones).
void Grow(State& state, StringTable& table, StringTable::Buckets& b) {
    table.owner = &state;
    const std::uint32_t newSize = b.size ? b.size * 2 : kFirstBuckets;
    auto** heads = static_cast<GcObject**>(AllocateBytes(state, sizeof(GcObject*) * newSize));
    std::memset(heads, 0, sizeof(GcObject*) * newSize);
    for (std::uint32_t i = 0; i < b.size; ++i) {
        GcObject* o = b.heads[i];
        while (o) {
            GcObject* next = o->next;
            GcObject*& head = heads[HashOf(o) & (newSize - 1)];
            o->next = head;
            head = o;
            o = next;
        }
    }
    FreeBytes(state, b.heads, sizeof(GcObject*) * b.size);
    b.heads = heads;
    b.size = newSize;
}

// Zeros a block of slots. A large one's whole pages are given back and made anew in one call each
// (the system makes them zeroed), rather than written through and faulted in a page at a time: a
// large file's load makes its table anew at sizes of megabytes.
void ZeroSlots(std::uint64_t* slots, std::size_t bytes) {
    constexpr std::size_t kLarge = std::size_t{1} << 18;
    char* const from = reinterpret_cast<char*>(slots);
    char* const to = from + bytes;
    if (bytes >= kLarge) {
        char* first;
        char* last;
        if (GiveBackPages(from, to, first, last)) {
            std::memset(from, 0, static_cast<std::size_t>(first - from));
            std::memset(last, 0, static_cast<std::size_t>(to - last));
            MakePagesReady(first, last);
            return;
        }
    }
    std::memset(from, 0, bytes);
}

// Room for `bytes` of slots, zeroed; null where refused and `soft`. From a huge page on, the slots
// are a mapping of their own on huge pages: a large load's new strings each look in a slot at
// random, and a rebuild writes every slot; with small pages most of those first waited for the
// page's address (a rebuild took three times as long for each string it placed).
std::uint64_t* NewSlots(State& state, std::size_t bytes, bool soft) {
    if (bytes >= kHugePageBytes) {
        auto* slots = static_cast<std::uint64_t*>(AllocateMappedBytes(state, bytes, soft));
        if (slots)
            MakePagesReady(reinterpret_cast<char*>(slots), reinterpret_cast<char*>(slots) + bytes);
        return slots;
    }
    auto* slots =
        static_cast<std::uint64_t*>(soft ? TryAllocateBytes(state, bytes) : AllocateBytes(state, bytes));
    if (slots)
        ZeroSlots(slots, bytes);
    return slots;
}

// Makes the slots anew, at their size or larger so that `strings` fill less than half, without the
// strings left. `soft`: a refused block returns false, nothing raised.
bool Rebuild(State& state, StringTable& table, StringTable::Slots& t, std::uint32_t strings,
             bool soft = false) {
    table.owner = &state;
    std::uint32_t newSize = t.size ? t.size : kFirstSlots;
    while (static_cast<std::uint64_t>(strings) * 2 >= newSize) {
        if (newSize >= kMostSlots)
            Raise(state, "not enough memory");
        newSize *= 2;
    }
    const std::size_t bytes = sizeof(std::uint64_t) * newSize;
    std::uint64_t* slots = NewSlots(state, bytes, soft);
    if (!slots)
        return false;
    StringTable::Slots made{slots, newSize, t.count, t.count};
    for (std::uint32_t i = 0; i < t.size; ++i) {
        if (i + kFetchAhead < t.size && HoldsString(t.slots[i + kFetchAhead]))
            __builtin_prefetch(StringIn(t.slots[i + kFetchAhead]));
        const std::uint64_t e = t.slots[i];
        if (HoldsString(e))
            *FreeSlot(made, StringIn(e)->hash) = e;
    }
    FreeBytes(state, t.slots, sizeof(std::uint64_t) * t.size);
    t = made;
    return true;
}

void Visit(StringTable::Slots& t, void (*fn)(void*, GcObject*), void* context) {
    for (std::uint32_t i = 0; i < t.size; ++i)
        if (HoldsString(t.slots[i]))
            fn(context, StringIn(t.slots[i]));
}

void Visit(StringTable::Buckets& b, void (*fn)(void*, GcObject*), void* context) {
    for (std::uint32_t i = 0; i < b.size; ++i) {
        for (GcObject* o = b.heads[i]; o;) {
            GcObject* next = o->next;
            fn(context, o);
            o = next;
        }
    }
}

bool Leaves(const GcObject* o) {
    return (o->marked & kZombie) || !(o->marked & (kMarked | kFixed));
}

// Backwards, so that the slots left at the end of a run become empty: a search that reaches one
// would stop at the empty slot after it all the same.
void Sweep(StringTable::Slots& t, void (*dead)(void*, GcObject*), void* context) {
    for (std::uint32_t i = t.size; i-- > 0;) {
        if (i >= kFetchAhead && HoldsString(t.slots[i - kFetchAhead]))
            __builtin_prefetch(StringIn(t.slots[i - kFetchAhead]));
        const std::uint64_t e = t.slots[i];
        if (e == kEmpty)
            continue;
        if (HoldsString(e)) {
            String* s = StringIn(e);
            if (!Leaves(s)) {
                s->marked &= static_cast<std::uint8_t>(~kMarked);
                continue;
            }
            t.slots[i] = kLeft;
            --t.count;
            dead(context, s);
        }
        if (i + 1 < t.size && t.slots[i + 1] == kEmpty) {
            t.slots[i] = kEmpty;
            --t.used;
        }
    }
}

void Sweep(StringTable::Buckets& b, void (*dead)(void*, GcObject*), void* context) {
    for (std::uint32_t i = 0; i < b.size; ++i) {
        if (i + kFetchAhead < b.size)
            __builtin_prefetch(b.heads[i + kFetchAhead]);
        GcObject** link = &b.heads[i];
        while (GcObject* o = *link) {
            if (Leaves(o)) {
                *link = o->next;
                o->next = nullptr;
                --b.count;
                dead(context, o);
            } else {
                o->marked &= static_cast<std::uint8_t>(~kMarked);
                link = &o->next;
            }
        }
    }
}

} // namespace

namespace {

std::uint64_t Load64(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

std::uint64_t Load32(const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

constexpr std::uint64_t Rotl(std::uint64_t x, int bits) {
    return (x << bits) | (x >> (64 - bits));
}

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void Round() {
        v0 += v1;
        v1 = Rotl(v1, 13);
        v1 ^= v0;
        v0 = Rotl(v0, 32);
        v2 += v3;
        v3 = Rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = Rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = Rotl(v1, 17);
        v1 ^= v2;
        v2 = Rotl(v2, 32);
    }

    template <int Rounds>
    void Absorb(std::uint64_t m) {
        v3 ^= m;
        for (int i = 0; i < Rounds; ++i)
            Round();
        v0 ^= m;
    }
};

// The last word: the bytes after the whole words, little-endian, and the length's low byte on top.
std::uint64_t LastWord(const char* p, std::size_t length) {
    const std::size_t rest = length & 7;
    std::uint64_t b = static_cast<std::uint64_t>(length) << 56;
    if (rest >= 4) {
        // two loads that overlap: the first four bytes, then the last ones shifted into place
        const std::uint64_t high = Load32(p + rest - 4) >> (8 * (8 - rest));
        return b | Load32(p) | (high << 32);
    }
    switch (rest) {
    case 3:
        b |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[2])) << 16;
        [[fallthrough]];
    case 2:
        b |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[1])) << 8;
        [[fallthrough]];
    case 1:
        b |= static_cast<unsigned char>(p[0]);
        break;
    default:
        break;
    }
    return b;
}

// A fixed seed's 64 bits spread over a key's 128 (splitmix64): two calls, two words.
std::uint64_t SpreadSeed(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

std::optional<std::uint64_t> gSeed;

} // namespace

template <int C, int D>
std::uint64_t SipHash(const HashKey& key, std::string_view text) {
    SipState s{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull, key.k0 ^ 0x6c7967656e657261ull,
               key.k1 ^ 0x7465646279746573ull};
    const char* p = text.data();
    const std::size_t length = text.size();
    const char* wordsEnd = p + (length & ~std::size_t{7});
    for (; p != wordsEnd; p += 8)
        s.Absorb<C>(Load64(p));
    s.Absorb<C>(LastWord(p, length));
    s.v2 ^= 0xff;
    for (int i = 0; i < D; ++i)
        s.Round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

template std::uint64_t SipHash<1, 3>(const HashKey& key, std::string_view text);
template std::uint64_t SipHash<2, 4>(const HashKey& key, std::string_view text);

std::uint32_t HashBytes(const HashKey& key, std::string_view text) {
    return static_cast<std::uint32_t>(SipHash<1, 3>(key, text));
}

void SetHashSeed(std::optional<std::uint64_t> seed) {
    gSeed = seed;
}

HashKey NewHashKey() {
    HashKey key;
    if (gSeed) {
        std::uint64_t x = *gSeed;
        key.k0 = SpreadSeed(x);
        key.k1 = SpreadSeed(x);
        return key;
    }
    std::uint64_t words[2];
    if (getrandom(words, sizeof words, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof words)) {
        // no system entropy yet (early boot) or no call: the C++ library's source
        std::random_device device;
        for (std::uint64_t& w : words)
            w = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }
    key.k0 = words[0];
    key.k1 = words[1];
    return key;
}

StringTable::StringTable() : globals_(&gGlobalsEnd) {}

StringTable::~StringTable() {
    if (!owner)
        return;
    FreeBytes(*owner, strings_.slots, sizeof(std::uint64_t) * strings_.size);
    FreeBytes(*owner, userdata_.heads, sizeof(GcObject*) * userdata_.size);
}

String* StringTable::GlobalsEnd() {
    return &gGlobalsEnd;
}

namespace {

// Intern's body, given the text's hash: Intern's own calls take no extra call.
[[gnu::always_inline]] inline String* InternWith(State& state, std::string_view text, const std::uint32_t h) {
    StringTable& table = *state.strings;
    StringTable::Slots& t = table.Strings();
    const std::uint64_t tag = TagOf(h);
    std::uint64_t* slot = nullptr; // the first slot left on the way, taken for a new string
    if (t.size) {
        const std::uint32_t mask = t.size - 1;
        for (std::uint32_t i = h & mask;; i = (i + 1) & mask) {
            const std::uint64_t e = t.slots[i];
            if (e == kEmpty) {
                if (!slot)
                    slot = &t.slots[i];
                break;
            }
            if (e == kLeft) {
                if (!slot)
                    slot = &t.slots[i];
                continue;
            }
            if ((e ^ tag) >> kTagShift)
                continue;
            String* s = StringIn(e);
            if (s->hash == h && s->length == text.size() &&
                (text.empty() || std::memcmp(s->data, text.data(), text.size()) == 0))
                return s;
        }
    }
    if (text.size() > 0xffffffffu)
        Raise(state, "not enough memory");
    if (!slot || (*slot == kEmpty &&
                  2 * (static_cast<std::uint64_t>(t.used) + 1) > static_cast<std::uint64_t>(t.size))) {
        // Refused room for larger slots, the string goes in these while an empty one stays: the
        // memory's error, and its handler's strings, need no more.
        const bool room = slot && static_cast<std::uint64_t>(t.used) + 2 < t.size;
        if (Rebuild(state, table, t, t.count + 1, room))
            slot = FreeSlot(t, h);
    }
    void* memory = AllocateBytes(state, StringBytes(text.size()));
    if (reinterpret_cast<std::uintptr_t>(memory) > kAddressMask) {
        FreeBytes(state, memory, StringBytes(text.size()));
        Raise(state, "not enough memory");
    }
    auto* s = new (memory) String();
    s->hash = h;
    s->length = static_cast<std::uint32_t>(text.size());
    if (!text.empty())
        std::memcpy(s->data, text.data(), text.size());
    s->data[text.size()] = '\0';
    if (*slot == kEmpty)
        ++t.used;
    *slot = tag | reinterpret_cast<std::uintptr_t>(s);
    ++t.count;
    Link(state, s);
    return s;
}

} // namespace

String* Intern(State& state, std::string_view text) {
    return InternWith(state, text, HashBytes(state.strings->key, text));
}

String* InternHashed(State& state, std::string_view text, std::uint32_t hash) {
    return InternWith(state, text, hash);
}

void ReserveStrings(State& state, std::size_t strings) {
    StringTable& table = *state.strings;
    StringTable::Slots& t = table.Strings();
    strings = std::max<std::size_t>(strings, t.count);
    if (strings >= kMostSlots / 2 || strings * 2 < t.size)
        return; // room enough, or more than the table can hold: the strings' own growth decides
    Rebuild(state, table, t, static_cast<std::uint32_t>(strings));
}

std::uint32_t PrefetchIntern(State& state, std::string_view text) {
    StringTable& table = *state.strings;
    const StringTable::Slots& t = table.Strings();
    const std::uint32_t h = HashBytes(table.key, text);
    if (t.size)
        __builtin_prefetch(&t.slots[h & (t.size - 1)]);
    return h;
}

Userdata* InternUserdata(State& state, void* pointer, int tag) {
    StringTable& table = *state.strings;
    StringTable::Buckets& b = table.UserdataBuckets();
    const std::uint32_t h = UserdataHash(pointer, tag);
    if (b.size) {
        for (GcObject* o = b.heads[h & (b.size - 1)]; o; o = o->next) {
            auto* u = static_cast<Userdata*>(o);
            if (u->pointer == pointer && u->tag == tag)
                return u;
        }
    }
    if (b.count >= b.size)
        Grow(state, table, b);
    void* memory = AllocateBytes(state, sizeof(Userdata));
    auto* u = new (memory) Userdata();
    u->pointer = pointer;
    u->tag = tag;
    u->hash = h;
    GcObject*& head = b.heads[h & (b.size - 1)];
    u->next = head;
    head = u;
    ++b.count;
    Link(state, u);
    return u;
}

String* NextGlobal(State& state, const String* after) {
    String* s = after ? after->nextGlobal : state.strings->FirstGlobalName();
    const String* end = StringTable::GlobalsEnd();
    std::int64_t passed = 0; // names of nil globals: a step for each kNodesPerStep
    for (; s && s != end && s->global.IsNil(); s = s->nextGlobal)
        ++passed;
    CountSteps(state, passed / static_cast<std::int64_t>(kNodesPerStep));
    return s && s != end ? s : nullptr;
}

void ForEachString(State& state, void (*fn)(void* context, GcObject* object), void* context) {
    StringTable& table = *state.strings;
    Visit(table.Strings(), fn, context);
    Visit(table.UserdataBuckets(), fn, context);
}

void LeaveGlobals(State& state) {
    StringTable& table = *state.strings;
    const String* end = StringTable::GlobalsEnd();
    String** link = &table.GlobalsHead();
    while (*link != end) {
        String* s = *link;
        if (Leaves(s)) {
            *link = s->nextGlobal;
            s->nextGlobal = nullptr;
            --table.GlobalsCountRef();
        } else {
            link = &s->nextGlobal;
        }
    }
}

void SweepStrings(State& state, void (*dead)(void* context, GcObject* object), void* context) {
    StringTable& table = *state.strings;
    table.ForgetJoined();
    Sweep(table.Strings(), dead, context);
    Sweep(table.UserdataBuckets(), dead, context);
}

void FreeEveryString(State& state) {
    StringTable& table = *state.strings;
    table.ForgetJoined();
    StringTable::Slots& t = table.Strings();
    for (std::uint32_t i = 0; i < t.size; ++i) {
        if (i + kFetchAhead < t.size && HoldsString(t.slots[i + kFetchAhead]))
            __builtin_prefetch(StringIn(t.slots[i + kFetchAhead]));
        if (HoldsString(t.slots[i]))
            FreeString(state, StringIn(t.slots[i]));
    }
    FreeBytes(state, t.slots, sizeof(std::uint64_t) * t.size);
    t = StringTable::Slots{};
    for (StringTable::Buckets* b : {&table.UserdataBuckets()}) {
        for (std::uint32_t i = 0; i < b->size; ++i) {
            if (i + kFetchAhead < b->size)
                __builtin_prefetch(b->heads[i + kFetchAhead]);
            GcObject* o = b->heads[i];
            b->heads[i] = nullptr;
            while (o) {
                GcObject* next = o->next;
                if (o->kind == Kind::kString)
                    FreeString(state, static_cast<String*>(o));
                else
                    FreeUserdata(state, static_cast<Userdata*>(o));
                o = next;
            }
        }
        b->count = 0;
        FreeBytes(state, b->heads, sizeof(GcObject*) * b->size);
        b->heads = nullptr;
        b->size = 0;
    }
    table.GlobalsHead() = StringTable::GlobalsEnd();
    table.GlobalsCountRef() = 0;
}

void ForgetEveryString(State& state) {
    StringTable& table = *state.strings;
    table.Strings() = StringTable::Slots{};
    table.UserdataBuckets() = StringTable::Buckets{};
    table.GlobalsHead() = StringTable::GlobalsEnd();
}

void FreeString(State& state, String* s) {
    const std::size_t bytes = StringBytes(s->length);
    s->~String();
    FreeBytes(state, s, bytes);
}

void FreeUserdata(State& state, Userdata* u) {
    u->~Userdata();
    FreeBytes(state, u, sizeof(Userdata));
}

} // namespace lua32
