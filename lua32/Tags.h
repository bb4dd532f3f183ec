// Tags and tag methods: newtag, settag, settagmethod and gettagmethod, and finding the method an
// operation calls for.
#pragma once

#include <climits>
#include <cstddef>
#include <vector>

#include "lua32/String.h"
#include "lua32/Table.h"
#include "lua32/Value.h"

namespace lua32 {

struct State;

// The events, in the language's order.
enum Event {
    kEventGettable,
    kEventSettable,
    kEventIndex,
    kEventGetglobal,
    kEventSetglobal,
    kEventAdd,
    kEventSub,
    kEventMul,
    kEventDiv,
    kEventPow,
    kEventUnm,
    kEventLt,
    kEventLe,
    kEventGt,
    kEventGe,
    kEventConcat,
    kEventGc,
    kEventFunction,
    kEventCount
};
const char* EventName(int event);
int EventFromName(const char* name); // -1 when unknown

// The lowest tag a state makes: each tag's methods take kEventCount places of one index, which stays
// within an int.
constexpr int kLowestTag = -(INT_MAX / kEventCount) + 1;

// The methods of every tag: for tag t (0 down to lastTag), methods[-t * kEventCount + event]. The
// vector grows only as far as the lowest tag given a method: a place past its end is nil.
struct TagMethods {
    std::vector<Value> methods;
    int lastTag = kTagNil;
    unsigned eventsWithMethods = 0;             // a bit per event some tag has a method for
    std::size_t methodCounts[kEventCount] = {}; // the methods set for each event
};

// The tag a value shows (`tag`, lua_tag): a table's or a userdata's own, else its type's.
inline int TagOf(const Value& v) {
    switch (v.type) {
    case Type::kNil:
        return kTagNil;
    case Type::kNumber:
        return kTagNumber;
    case Type::kString:
        return kTagString;
    case Type::kTable:
        return v.t->tag;
    case Type::kLuaFunction:
    case Type::kProto:
        return kTagLuaFunction;
    case Type::kCFunction:
        return kTagCFunction;
    case Type::kUserdata:
        return v.u->tag;
    }
    return kTagNil;
}

// The tag whose methods apply to a value: as TagOf, but a userdata of a tag no newtag made (one
// above 0) has the methods of tag 0.
inline int EffectiveTag(const Value& v) {
    int tag = TagOf(v);
    return tag > 0 ? kTagUserdata : tag;
}

// Whether some tag has a method for `event` now: while not, no value's tag needs reading for it.
inline bool SomeTagHasMethod(const TagMethods& tags, int event) {
    return (tags.eventsWithMethods >> event & 1u) != 0;
}

// The method of `tag` (0 down to the last tag) for `event`, or nil.
inline const Value& MethodOf(const TagMethods& tags, int tag, int event) {
    static const Value kNone;
    std::size_t i = static_cast<std::size_t>(-static_cast<long long>(tag)) * kEventCount +
                    static_cast<std::size_t>(event);
    return i < tags.methods.size() ? tags.methods[i] : kNone;
}
const Value& TagMethod(const State& state, int tag, int event);

// A tag newtag made: below the language's own, not below the last one given.
bool IsUserTag(const State& state, int tag);
// Whether the tag takes the event: the language's own tags take only some (a number no "index", a
// string no arithmetic, a plain table no "gettable", ...); nil's and the user tags take them all.
bool ValidEvent(int tag, int event);

// newtag: the next tag, or 0 past the lowest (the built-in raises there, the C interface gives 0).
int NewTag(State& state);
// settagmethod: sets (nil clears) the method and gives the old one. Raises for a tag no newtag made
// nor the language has, and for an event the tag does not take.
Value SetTagMethod(State& state, int tag, int event, const Value& method);
// gettagmethod: raises for a tag that is not valid.
Value GetTagMethod(State& state, int tag, int event);
// copytagmethods: every event `to` takes gets `from`'s method (cleared where `from` has none).
void CopyTagMethods(State& state, int to, int from);
// settag: the table takes a user tag. Raises for a tag no newtag made.
void SetTableTag(State& state, Table* table, int tag);
// Raises "N is not a valid tag" unless 0 >= tag >= the last tag.
void CheckTag(State& state, int tag);

} // namespace lua32
