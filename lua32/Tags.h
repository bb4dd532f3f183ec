// Tags and tag methods: newtag, settag, settagmethod and gettagmethod, and finding the method an
// operation calls for.
#pragma once

#include <cstddef>
#include <vector>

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

// The methods of every tag: for tag t (0 down to lastTag), methods[-t * kEventCount + event].
struct TagMethods {
    std::vector<Value> methods;
    int lastTag = kTagNil;
    unsigned eventsWithMethods = 0; // a bit per event some tag has a method for
};

// The tag whose methods apply to a value: a table's own, a userdata's, else its type's.
int EffectiveTag(const Value& v);
// The method of `tag` for `event`, or nil.
const Value& TagMethod(const State& state, int tag, int event);

} // namespace lua32
