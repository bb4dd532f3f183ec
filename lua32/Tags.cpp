// Tags and their methods. The methods are plain values in one vector indexed by tag and event, which
// the machine reads on its hot paths (MethodOf); a bit per event says whether any tag has a method
// for it, so that operations on values of no tag with methods never read a tag.
#include "lua32/Tags.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "lua32/State.h"

namespace lua32 {

namespace {

const char* const kEventNames[kEventCount] = {
    "gettable", "settable", "index", "getglobal", "setglobal", "add", "sub",    "mul", "div",
    "pow",      "unm",      "lt",    "le",        "gt",        "ge",  "concat", "gc",  "function"};

// The events each of the language's own tags takes, a bit per event (kEventGettable first), in the
// events' order: gettable settable index getglobal setglobal add sub mul div pow unm lt le gt ge
// concat gc function.
constexpr unsigned Events(const char* bits) {
    unsigned mask = 0;
    for (int i = 0; bits[i]; ++i)
        mask |= (bits[i] == '1' ? 1u : 0u) << i;
    return mask;
}
constexpr unsigned kUserdataEvents = Events("110001111111111101");
constexpr unsigned kNumberEvents = Events("110000000100000001");
constexpr unsigned kStringEvents = Events("110000000000000001");
constexpr unsigned kTableEvents = Events("001001111111111111");
constexpr unsigned kFunctionEvents = Events("110011111111111100");

std::size_t MethodIndex(int tag, int event) {
    return static_cast<std::size_t>(-static_cast<long long>(tag)) * kEventCount +
           static_cast<std::size_t>(event);
}

[[noreturn]] void RefuseEvent(State& state, int tag, int event) {
    static const char* const kTypes[] = {"userdata", "number", "string", "table", "function", "function"};
    Raise(state, std::string("cannot change tag method `") + EventName(event) + "' for type `" +
                     kTypes[-tag] + "'" +
                     (tag == kTagUserdata || tag == kTagTable ? " with default tag" : ""));
}

} // namespace

const char* EventName(int event) {
    return event >= 0 && event < kEventCount ? kEventNames[event] : "?";
}

int EventFromName(const char* name) {
    for (int i = 0; i < kEventCount; ++i)
        if (std::strcmp(name, kEventNames[i]) == 0)
            return i;
    return -1;
}

const Value& TagMethod(const State& state, int tag, int event) {
    return MethodOf(state.tags, tag, event);
}

bool IsUserTag(const State& state, int tag) {
    return tag < kTagNil && tag >= state.tags.lastTag;
}

bool ValidEvent(int tag, int event) {
    unsigned events = ~0u;
    switch (tag) {
    case kTagUserdata:
        events = kUserdataEvents;
        break;
    case kTagNumber:
        events = kNumberEvents;
        break;
    case kTagString:
        events = kStringEvents;
        break;
    case kTagTable:
        events = kTableEvents;
        break;
    case kTagLuaFunction:
    case kTagCFunction:
        events = kFunctionEvents;
        break;
    default:
        break;
    }
    return (events >> event & 1u) != 0;
}

int NewTag(State& state) {
    if (state.tags.lastTag <= kLowestTag)
        return 0;
    return --state.tags.lastTag;
}

void CheckTag(State& state, int tag) {
    if (!(state.tags.lastTag <= tag && tag <= 0))
        Raise(state, std::to_string(tag) + " is not a valid tag");
}

Value SetTagMethod(State& state, int tag, int event, const Value& method) {
    CheckTag(state, tag);
    if (!ValidEvent(tag, event))
        RefuseEvent(state, tag, event);
    TagMethods& tags = state.tags;
    const std::size_t i = MethodIndex(tag, event);
    if (i >= tags.methods.size()) {
        if (method.IsNil())
            return Value();
        // whole tags at a time, and room for a few more, so that a run of newtag and settagmethod
        // grows it as a vector grows
        std::size_t size = i - static_cast<std::size_t>(event) + kEventCount;
        if (size > tags.methods.capacity())
            tags.methods.reserve(std::max(size, 2 * tags.methods.capacity()));
        tags.methods.resize(size);
    }
    Value old = tags.methods[i];
    tags.methods[i] = method;
    std::size_t& count = tags.methodCounts[event];
    if (!old.IsNil())
        --count;
    if (!method.IsNil())
        ++count;
    if (count > 0)
        tags.eventsWithMethods |= 1u << event;
    else
        tags.eventsWithMethods &= ~(1u << event);
    return old;
}

Value GetTagMethod(State& state, int tag, int event) {
    CheckTag(state, tag);
    return MethodOf(state.tags, tag, event);
}

void CopyTagMethods(State& state, int to, int from) {
    CheckTag(state, to);
    CheckTag(state, from);
    for (int event = 0; event < kEventCount; ++event) {
        if (!ValidEvent(to, event))
            continue;
        Value method = MethodOf(state.tags, from, event);
        SetTagMethod(state, to, event, method);
    }
}

void SetTableTag(State& state, Table* table, int tag) {
    if (!IsUserTag(state, tag))
        Raise(state, "tag " + std::to_string(tag) + " was not created by `newtag'");
    table->tag = tag;
}

} // namespace lua32
