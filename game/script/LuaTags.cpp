// Tags and tag methods of the 3.2 language on 5.1 metatables.
//
// The methods are kept per tag and event. The language's own tags take only some events (the
// table in ValidEvent: no "index" for numbers, no arithmetic for strings, no "gettable" for plain
// tables, ...); setting or clearing another is an error, as in the language. Nil's tag and the user
// tags take every event. Every event taken works as in the language. The operator events
// (arithmetic, "pow", "unm", "concat") are read by the machine.
// The others are carried by metatables where 5.1 can express them: a user tag's userdata share one,
// the tags of nil, numbers, strings and functions use the type-wide metatables, and
// "getglobal"/"setglobal" for nil are the globals table's __index and __newindex. What no metatable
// carries is raised by the machine's own operations and the C interface's: the order events,
// "gettable"/"settable" on tagged tables, "index" for the tag of all tables, "function" for every
// table (MakeCallable), and "getglobal"/"setglobal" for other tags.
//
// "gc" methods. 5.1's collector never runs script code: it only finds what died. Every table given
// a user tag, and every plain table that chunks' code or the C interface makes while the tag of all
// tables has a "gc" method, holds an anchor in a metatable of its own: a userdata that only the
// table reaches and that reaches the table, so both die together; the anchor's finaliser puts the
// (resurrected) table on a pending list, as 5.1's __gc of a tagged userdata puts the userdata on
// another. The script's collections run only where the script alone decides: collectgarbage(), and
// where the count of blocks the script made (tables of the machine's constructor and of the C
// interface) passes a threshold that follows 3.2's rhythm. Such a
// collection makes a full 5.1 collection, so that the pending lists hold what is unreachable now,
// takes them, and hands their tables oldest first (in the order they were anchored), each to the
// method its tag has at its turn, then the userdata, then calls nil's method. While it runs the
// threshold is four times higher, so only a collectgarbage() inside a method collects (what died
// since). A table is handed once; a method's error raises where the collection was, as the
// language's does, and past the depth limit a collection is "stack size overflow". When the state
// closes every anchored table still waiting is handed, oldest first, without nil's method.
#include <algorithm>

#include "game/script/LuaChunk32.h"
#include "game/script/LuaRuntime.h"

namespace lua32 {

namespace {

// The registry's tables of the tag machinery, each at a whole-number reference made when the state
// opens (Runtime::tagTables): reaching one is one indexed read.
enum TagTable {
    kMethodsTable,     // the methods, each at its place (MethodPlace)
    kMetatablesTable,  // the metatable of each tag, at the tag
    kGlobalsMetatable, // the globals table's
    kPendingTable,     // [2]: tagged userdata finalised (the anchors' list is their finaliser's upvalue)
    kDispatchersTable, // the metamethods below, the keys of own metatables, the anchors' metatable and
                       // finaliser, made once
};
static_assert(kDispatchersTable + 1 == Runtime::kTagTableCount);
char kCloseKey; // a userdata made before any anchor: 5.1 finalises it last at the close

const char* const kEventNames[kEventCount] = {
    "gettable", "settable", "index", "getglobal", "setglobal", "add", "sub",    "mul", "div",
    "pow",      "unm",      "lt",    "le",        "gt",        "ge",  "concat", "gc",  "function"};

void PushRegistryTable(lua_State* L, TagTable which) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, Rt().tagTables[which]);
}

// The place in the methods table of a tag's (at most 0) method for an event, 0 before it was first
// set. Places are given in the order methods are first set, so the table keeps them in its array
// part, read by index without hashing.
std::size_t MethodIndex(int tag, int event) {
    return static_cast<std::size_t>(-static_cast<long long>(tag)) * kEventCount +
           static_cast<std::size_t>(event);
}
int MethodPlace(int tag, int event) {
    const std::vector<int>& places = Rt().methodPlaces;
    std::size_t i = MethodIndex(tag, event);
    return i < places.size() ? places[i] : 0;
}

// The events each of the language's own tags takes, a bit per event (kEventGettable first); nil's
// and the user tags take them all. Setting or clearing any other is an error.
constexpr unsigned Events(const char* bits) {
    unsigned mask = 0;
    for (int i = 0; bits[i]; ++i)
        mask |= (bits[i] == '1' ? 1u : 0u) << i;
    return mask;
}
// In the events' order: gettable settable index getglobal setglobal add sub mul div pow unm lt le gt
// ge concat gc function.
constexpr unsigned kUserdataEvents = Events("110001111111111101");
constexpr unsigned kNumberEvents = Events("110000000100000001");
constexpr unsigned kStringEvents = Events("110000000000000001");
constexpr unsigned kTableEvents = Events("001001111111111111");
constexpr unsigned kFunctionEvents = Events("110011111111111100");

using Anchor = TableAnchor;
enum AnchorState {
    kArmed = TableAnchor::kArmed,
    kPending = TableAnchor::kPending,
    kHanded = TableAnchor::kHanded
};

// Appends the value on top to the pending list `which` (2: userdata) of `count` entries.
void AppendPending(lua_State* L, int which, int& count) {
    PushRegistryTable(L, kPendingTable);
    lua_rawgeti(L, -1, which);
    if (lua_type(L, -1) != LUA_TTABLE) {
        Pop(L, 1);
        lua_createtable(L, Rt().gc.pendingHint, 0); // as long as the last list taken: no regrowth
        lua_pushvalue(L, -1);
        lua_rawseti(L, -3, which);
        count = 0;
    }
    lua_pushvalue(L, -3);
    lua_rawseti(L, -2, ++count);
    Pop(L, 3);
}

// Calls the method below its `nargs` arguments, protected; a failure is reported where it arose.
int CallGcMethod(lua_State* L, int nargs) {
    MakeCallable(L, -(nargs + 1));
    return RunProtected(L, nargs, 0);
}

// The finaliser of an anchor: its table died with it (or the state closes). No script code runs
// inside 5.1's collector: the table waits for the script's next collection, or the close's.
int AnchorCollected(lua_State* L) {
    Runtime& rt = Rt();
    Anchor* anchor = static_cast<Anchor*>(lua_touserdata(L, 1));
    if (!anchor || anchor->state != kArmed)
        return 0;
    if (rt.gc.live > 0)
        --rt.gc.live;
    anchor->state = kPending;
    // the anchor (its environment is the table) joins the list, its upvalue, and its order the
    // list's copy here
    auto& pending = rt.gc.pendingTables;
    if (pending.size() == pending.capacity())
        pending.reserve(2 * pending.size() + 64);
    lua_pushvalue(L, 1);
    lua_rawseti(L, lua_upvalueindex(1), static_cast<int>(pending.size()) + 1);
    pending.emplace_back(anchor->order, anchor);
    return 0;
}

// Whether any tag but nil's has a "gc" method.
bool AnyGcMethod() {
    const std::vector<unsigned>& masks = Rt().methodMasks;
    for (std::size_t i = 0; i < masks.size(); ++i)
        if (i != static_cast<std::size_t>(-kTagNil) && (masks[i] >> kEventGc & 1u))
            return true;
    return false;
}

// Takes the pending list `which` off the registry onto the stack (nil when empty); returns its count.
int TakePending(lua_State* L, int which, int& count) {
    PushRegistryTable(L, kPendingTable);
    lua_rawgeti(L, -1, which);
    lua_pushnil(L);
    lua_rawseti(L, -3, which);
    lua_remove(L, -2);
    int taken = lua_type(L, -1) == LUA_TTABLE ? count : 0;
    count = 0;
    return taken;
}

// The slots of the registry's table of dispatchers after the dispatchers (in its array part): the
// anchors' metatable, their finaliser.
constexpr int kAnchorMetatable = 7;
constexpr int kAnchorFinaliser = 8;

// A pending table: its anchor's order and the anchor, marked handed.
struct TakenTable {
    lua_Number order;
    Anchor* anchor;
    int place; // in the list taken
    bool operator<(const TakenTable& other) const { return order < other.order; }
};

// Takes the pending list of tables (the anchors' finaliser's upvalue, a new list in its place) onto
// the stack, and its anchors still waiting, oldest first, each marked handed.
std::vector<TakenTable> TakeTablesOldestFirst(lua_State* L) {
    Runtime& rt = Rt();
    std::vector<std::pair<lua_Number, Anchor*>> pending;
    pending.swap(rt.gc.pendingTables);
    PushRegistryTable(L, kDispatchersTable);
    lua_rawgeti(L, -1, kAnchorFinaliser);
    lua_getupvalue(L, -1, 1);
    if (!pending.empty()) {
        // as long as this one: no regrowth
        lua_createtable(L, static_cast<int>(std::min<std::size_t>(pending.size(), 1 << 16)), 0);
        lua_setupvalue(L, -3, 1);
    }
    lua_replace(L, -3);
    Pop(L, 1);
    std::vector<TakenTable> order;
    order.reserve(pending.size());
    for (std::size_t i = 0; i < pending.size(); ++i) {
        Anchor* anchor = pending[i].second;
        if (anchor->state == kPending) {
            anchor->state = kHanded;
            order.push_back({pending[i].first, anchor, static_cast<int>(i) + 1});
        }
    }
    // each batch 5.1 finalised comes newest first
    if (std::is_sorted(order.rbegin(), order.rend()))
        std::reverse(order.begin(), order.end());
    else
        std::sort(order.begin(), order.end());
    return order;
}

// Pushes the table of a taken anchor (from the list at `list`) and the "gc" method of its tag now,
// from the table of methods at `methods`; nothing when its tag has none.
bool PushTakenTable(lua_State* L, int list, int methods, const TakenTable& taken) {
    int tag = taken.anchor->tag;
    if (!HasTagMethod(tag, kEventGc))
        return false;
    lua_rawgeti(L, list, taken.place);
    lua_getfenv(L, -1);
    lua_replace(L, -2);
    lua_rawgeti(L, methods, MethodPlace(tag, kEventGc));
    return true;
}

// 3.2 counts its blocks and collects when the count passes twice what the last collection left. Ours
// counts the script's tables, and takes as left what a small script holds besides its tables in 3.2
// (some 90 blocks) plus the anchored tables alive, whatever else the heap holds: the game's state
// and scriptrun collect at the same points. A collection makes a full 5.1 collection only while a
// "gc" method is set for a tag other than nil's.
constexpr std::size_t kBaseBlocks = 90;

// Collections nested inside methods, each some C levels deep: well inside 5.1's 200 nested C calls
// and the limit of nested protected calls. 3.2 nests some 2000 before its stack overflows.
constexpr int kMaxNestedCollections = 50;

// A collection under way; its end sets the next threshold, also when a method's error ends it.
struct CollectionScope {
    Runtime& rt;
    explicit CollectionScope(Runtime& runtime) : rt(runtime) {
        ++rt.gc.collecting;
        // 3.2 raises its threshold fourfold while its methods run
        rt.gc.threshold = rt.gc.threshold > (SIZE_MAX >> 3) ? SIZE_MAX : 4 * rt.gc.threshold;
    }
    ~CollectionScope() {
        --rt.gc.collecting;
        rt.gc.blocks = kBaseBlocks + rt.gc.live;
        rt.gc.threshold = 2 * rt.gc.blocks;
    }
};

// Calls the method on top with the value at `arg`, unprotected: its error raises where the
// collection is, as the language's does (reported once, where it arose).
void HandOver(lua_State* L, int arg) {
    Runtime& rt = Rt();
    if (rt.gc.collecting > kMaxNestedCollections || rt.depth + rt.gc.collecting >= kMaxProtectedDepth)
        Raise(L, "stack size overflow");
    lua_pushvalue(L, arg);
    CallTagMethod(L, 1, 0);
}

// Takes the tables and userdata that died: with `hand`, gives each whose tag has a "gc" method to
// it through `handOver` (the method on top, the value at `arg`), the tables oldest first, each
// once even when a method's error ends the walk; without, they are only freed. The stack stays.
void HandTheDead(lua_State* L, bool hand, void (*handOver)(lua_State* L, int arg)) {
    Runtime& rt = Rt();
    const int top = lua_gettop(L);
    std::vector<TakenTable> order = TakeTablesOldestFirst(L);
    int list = lua_gettop(L);
    PushRegistryTable(L, kMethodsTable);
    int methodTable = lua_gettop(L);
    int users = TakePending(L, 2, rt.gc.pendingUser);
    int userList = lua_gettop(L);
    if (hand) {
        for (const TakenTable& taken : order) {
            ++rt.tagWork;
            if (PushTakenTable(L, list, methodTable, taken))
                handOver(L, userList + 1);
            lua_settop(L, userList);
        }
        for (int i = 1; i <= users; ++i) {
            lua_rawgeti(L, userList, i);
            int u = lua_gettop(L);
            PushTagMethod(L, EffectiveTag(L, u), kEventGc);
            if (lua_type(L, -1) != LUA_TNIL)
                handOver(L, u);
            lua_settop(L, userList);
        }
    }
    lua_settop(L, top);
}

// 5.1's collector paces itself by its estimate of what a cycle left alive, from which it takes
// what finalisers keep and a cost for each finaliser run: after a cycle that found many dead
// anchors the estimate is next to nothing and it starts cycle after cycle, or it wraps past zero and
// the collector stops for good. It is stopped for the state's whole life and steps at the script's
// pace instead (PaceCollector): a cycle starts when the state's bytes reach twice what the last one
// left (at least kLeastCycleBytes), or at once when it found dead anchors that wait for the script's
// next collection (the count of tables alive that sets the collection's rhythm is right only when
// they were found), and goes on by kStepKilobytes of its work for each as many kilobytes made.
constexpr std::size_t kLeastCycleBytes = 64 * 1024;
constexpr int kStepKilobytes = 16;
constexpr std::size_t kStepBytes = static_cast<std::size_t>(kStepKilobytes) * 1024;

void PaceAfterCycle(Runtime& rt, lua_State* L, bool deadWaiting) {
    lua_gc(L, LUA_GCSTOP, 0); // the cycle just ended set 5.1's own mark again
    rt.gc.midCycle = false;
    std::size_t bytes = rt.allocator->Bytes();
    if (deadWaiting)
        rt.gc.collectAt = bytes + kStepBytes;
    else
        rt.gc.collectAt = std::max(bytes > SIZE_MAX / 2 ? SIZE_MAX : 2 * bytes, kLeastCycleBytes);
}

// A collection of the script's. `full`: collectgarbage's, which makes 5.1's full collection
// whatever the methods.
void Collect(lua_State* L, bool full) {
    Runtime& rt = Rt();
    lua_checkstack(L, 8);
    const int top = lua_gettop(L);
    CollectionScope scope(rt);
    const bool methods = AnyGcMethod();
    if (full || methods) {
        // what died is pending now, whatever 5.1 did before: a whole cycle from its start, or a
        // full collection that first ends the one under way; what it finds is taken below
        if (rt.gc.midCycle)
            lua_gc(L, LUA_GCCOLLECT, 0);
        else
            lua_gc(L, LUA_GCSTEP, 1 << 30);
        PaceAfterCycle(rt, L, false);
    }
    HandTheDead(L, methods, HandOver);
    lua_pushnil(L); // nil's method ends it (the close calls it once, at its end)
    PushTagMethod(L, kTagNil, kEventGc);
    if (lua_type(L, -1) != LUA_TNIL && !rt.closing)
        HandOver(L, top + 1);
    lua_settop(L, top);
}

// A method called from the close's finaliser, protected. 5.1 calls no hook in a finaliser: under a
// count hook (a bounded run) the method runs in a thread of its own that has the state's hook, so
// that a spent budget stops it too. The C interface works on that thread meanwhile.
void CallAtClose(lua_State* L, int nargs) {
    if (!(lua_gethookmask(L) & LUA_MASKCOUNT)) {
        CallGcMethod(L, nargs);
        return;
    }
    MakeCallable(L, -(nargs + 1));
    Runtime& rt = Rt();
    lua_checkstack(L, 2);
    lua_State* thread = lua_newthread(L);
    lua_sethook(thread, lua_gethook(L), lua_gethookmask(L), lua_gethookcount(L));
    lua_insert(L, -(nargs + 2));
    lua_xmove(L, thread, nargs + 1);
    lua_State* state = rt.L;
    rt.L = thread;
    RunProtected(thread, nargs, 0);
    rt.L = state;
    Pop(L, 1);
}

// The close: 5.1 finalises every userdata with a finaliser, newest first, so every anchor (and
// tagged userdata) is pending when this one, made before them all, is finalised. Every table not
// yet handed goes to its method, oldest first, then the userdata, then nil's method runs once;
// errors are reported and the close goes on (a collection inside calls no nil's method).
int CloseCollection(lua_State* L) {
    lua_checkstack(L, 8);
    const int top = lua_gettop(L);
    HandTheDead(L, true, [](lua_State* L, int arg) {
        lua_pushvalue(L, arg);
        CallAtClose(L, 1);
    });
    PushTagMethod(L, kTagNil, kEventGc);
    if (lua_type(L, -1) != LUA_TNIL) {
        lua_pushnil(L);
        CallAtClose(L, 1);
    }
    lua_settop(L, top);
    return 0;
}

// The metamethods, in the registry's table of them.
enum Dispatcher {
    kNoDispatcher,
    kIndexDispatcher,
    kNewIndexDispatcher,
    kCallDispatcher,
    kGcDispatcher,
    kGetGlobalDispatcher,
    kSetGlobalDispatcher,
    kDispatcherCount
};
static_assert(kAnchorMetatable == kDispatcherCount);

// Pushes the dispatcher `which` (nil for none); allocates nothing.
void PushDispatcher(lua_State* L, Dispatcher which) {
    PushRegistryTable(L, kDispatchersTable);
    lua_rawgeti(L, -1, which);
    lua_remove(L, -2);
}

// Sets the field `name` of the table at `table` to the dispatcher `which`, or nil; runs no collection.
void SetField(lua_State* L, int table, const char* name, Dispatcher which) {
    PushDispatcher(L, which);
    lua_setfield(L, table, name); // not raw: keeps 5.1's cache of absent metamethods right
}

// 5.1 finalises userdata only: the table at `t` gets a metatable of its own whose tag slot holds an
// anchor, which holds the tag, for `tag` (a user tag, or the tag of all tables), and nothing else:
// reads, stores and calls of tables never reach 5.1's metamethods, the machine and the C interface
// raise the events themselves. A table anchored already only takes the tag. Returns whether it was
// anchored now.
bool AnchorTable(lua_State* L, int t, int tag) {
    lua_checkstack(L, 8);
    Runtime& rt = Rt();
    ++rt.tagWork;
    const int top = lua_gettop(L);
    PushRegistryTable(L, kDispatchersTable);
    const int dispatchers = top + 1;
    if (lua_getmetatable(L, t)) {
        lua_rawgeti(L, top + 2, kMetatableTagSlot); // a number in a tag's metatable
        if (lua_type(L, -1) == LUA_TUSERDATA) {
            static_cast<Anchor*>(lua_touserdata(L, -1))->tag = tag;
            lua_settop(L, top);
            return false;
        }
        lua_settop(L, dispatchers);
    }
    lua_createtable(L, 1, 0);
    const int mt = top + 2;
    Anchor* anchor = static_cast<Anchor*>(lua_newuserdata(L, sizeof(Anchor)));
    anchor->order = ++rt.gc.sequence;
    anchor->state = kArmed;
    anchor->tag = tag;
    lua_rawgeti(L, dispatchers, kAnchorMetatable);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, t);
    lua_setfenv(L, -2);
    lua_rawseti(L, mt, kMetatableTagSlot);
    lua_setmetatable(L, t);
    lua_settop(L, top);
    ++rt.gc.live;
    return true;
}

int IndexDispatch(lua_State* L) {
    bool table = lua_type(L, 1) == LUA_TTABLE;
    PushTagMethod(L, EffectiveTag(L, 1), table ? kEventIndex : kEventGettable);
    if (lua_type(L, -1) == LUA_TNIL) {
        if (table)
            return 1;
        Raise(L, "indexed expression not a table");
    }
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    CallTagMethod(L, 2, 1);
    return 1;
}

int NewIndexDispatch(lua_State* L) {
    PushTagMethod(L, EffectiveTag(L, 1), kEventSettable);
    if (lua_type(L, -1) == LUA_TNIL) {
        if (lua_type(L, 1) != LUA_TTABLE)
            Raise(L, "indexed expression not a table");
        Pop(L, 1);
        lua_rawset(L, 1);
        return 0;
    }
    lua_insert(L, 1);
    CallTagMethod(L, 3, 0);
    return 0;
}

int CallDispatch(lua_State* L) {
    PushTagMethod(L, EffectiveTag(L, 1), kEventFunction);
    if (lua_type(L, -1) == LUA_TNIL)
        Raise(L, "call expression not a function");
    lua_insert(L, 1);
    CallTagMethod(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// A tagged userdata died (or the state closes): it waits for the script's next collection, or the
// close's.
int GcDispatch(lua_State* L) {
    lua_pushvalue(L, 1);
    AppendPending(L, 2, Rt().gc.pendingUser);
    return 0;
}

int GetGlobalDispatch(lua_State* L) {
    PushTagMethod(L, kTagNil, kEventGetglobal);
    if (lua_type(L, -1) == LUA_TNIL)
        return 1;
    lua_pushvalue(L, 2);
    lua_pushnil(L);
    CallTagMethod(L, 2, 1);
    return 1;
}

int SetGlobalDispatch(lua_State* L) {
    PushTagMethod(L, kTagNil, kEventSetglobal);
    if (lua_type(L, -1) == LUA_TNIL) {
        Pop(L, 1);
        lua_rawset(L, 1);
        return 0;
    }
    lua_pushvalue(L, 2);
    lua_pushnil(L);
    lua_pushvalue(L, 3);
    CallTagMethod(L, 3, 0);
    return 0;
}

// A value of a type whose metatable is type-wide.
void PushSample(lua_State* L, int tag) {
    switch (tag) {
    case kTagNumber:
        lua_pushnumber(L, 0);
        break;
    case kTagString:
        lua_pushliteral(L, "");
        break;
    case kTagLuaFunction:
    case kTagCFunction:
        PushDispatcher(L, kGcDispatcher);
        break;
    default:
        lua_pushnil(L);
    }
}

// Sets the metamethods of the tag's metatable from its methods. What may allocate (and so run a
// collection, whose "gc" methods may set methods) comes first: each field is written from the
// methods as they are when it is written. The copies of the tag's metatable that watched tables
// hold dispatch every event anyway: the cost does not depend on the tables of the tag.
void Refresh(lua_State* L, int tag) {
    if (tag == kTagTable || tag > 0)
        return;
    lua_checkstack(L, 8);
    ++Rt().tagWork;
    if (tag == kTagUserdata || IsUserTag(tag)) {
        PushMetatable(L, tag);
        int mt = lua_gettop(L);
        SetField(L, mt, "__index",
                 HasTagMethod(tag, kEventIndex) || HasTagMethod(tag, kEventGettable) ? kIndexDispatcher
                                                                                     : kNoDispatcher);
        SetField(L, mt, "__newindex",
                 HasTagMethod(tag, kEventSettable) ? kNewIndexDispatcher : kNoDispatcher);
        SetField(L, mt, "__call", HasTagMethod(tag, kEventFunction) ? kCallDispatcher : kNoDispatcher);
        SetField(L, mt, "__gc", HasTagMethod(tag, kEventGc) ? kGcDispatcher : kNoDispatcher);
        Pop(L, 1);
        return;
    }
    // nil, numbers, strings and functions: the type's metatable
    bool function = tag == kTagLuaFunction || tag == kTagCFunction;
    auto has = [&](int event) {
        return function ? HasTagMethod(kTagLuaFunction, event) || HasTagMethod(kTagCFunction, event)
                        : HasTagMethod(tag, event);
    };
    PushMetatable(L, function ? kTagLuaFunction : tag);
    int mt = lua_gettop(L);
    PushSample(L, tag);
    lua_pushvalue(L, mt);
    lua_setmetatable(L, -2);
    Pop(L, 1);
    if (tag == kTagNil)
        PushRegistryTable(L, kGlobalsMetatable);
    SetField(L, mt, "__index", has(kEventGettable) ? kIndexDispatcher : kNoDispatcher);
    SetField(L, mt, "__newindex", has(kEventSettable) ? kNewIndexDispatcher : kNoDispatcher);
    SetField(L, mt, "__call", has(kEventFunction) ? kCallDispatcher : kNoDispatcher);
    if (tag != kTagNil) {
        Pop(L, 1);
        return;
    }
    int globals = mt + 1;
    SetField(L, globals, "__index",
             HasTagMethod(kTagNil, kEventGetglobal) ? kGetGlobalDispatcher : kNoDispatcher);
    SetField(L, globals, "__newindex",
             HasTagMethod(kTagNil, kEventSetglobal) ? kSetGlobalDispatcher : kNoDispatcher);
    lua_setmetatable(L, LUA_GLOBALSINDEX);
    Pop(L, 1);
}

} // namespace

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

[[noreturn]] static void RefuseEvent(lua_State* L, int tag, int event) {
    static const char* const kTypes[] = {"userdata", "number", "string", "table", "function", "function"};
    Raise(L, std::string("cannot change tag method `") + EventName(event) + "' for type `" + kTypes[-tag] +
                 "'" + (tag == kTagUserdata || tag == kTagTable ? " with default tag" : ""));
}

const char* EventName(int event) {
    return event >= 0 && event < kEventCount ? kEventNames[event] : "?";
}

int EventFromName(const char* name) {
    for (int i = 0; i < kEventCount; ++i)
        if (std::string(name) == kEventNames[i])
            return i;
    return -1;
}

void OpenTags(lua_State* L) {
    Runtime& rt = Rt();
    rt.methodMasks.clear();
    rt.methodPlaces.clear();
    rt.methodPlaceCount = 0;
    for (int i = 0; i < Runtime::kTagTableCount; ++i) {
        lua_createtable(L, i == kMethodsTable ? 32 : 0, 0);
        rt.tagTables[i] = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    PushRegistryTable(L, kDispatchersTable);
    const lua_CFunction dispatchers[kDispatcherCount] = {nullptr,          IndexDispatch, NewIndexDispatch,
                                                         CallDispatch,     GcDispatch,    GetGlobalDispatch,
                                                         SetGlobalDispatch};
    for (int i = kIndexDispatcher; i < kDispatcherCount; ++i) {
        lua_pushcclosure(L, dispatchers[i], 0);
        lua_rawseti(L, -2, i);
    }
    // the anchors' finaliser, whose upvalue is the pending list of tables
    lua_newtable(L);
    lua_createtable(L, 0, 0);
    lua_pushcclosure(L, AnchorCollected, 1);
    lua_pushvalue(L, -1);
    lua_rawseti(L, -4, kAnchorFinaliser);
    lua_setfield(L, -2, "__gc");
    lua_rawseti(L, -2, kAnchorMetatable);
    Pop(L, 1);
    // before any anchor, so that it is finalised after them all
    lua_pushlightuserdata(L, &kCloseKey);
    lua_newuserdata(L, 1);
    lua_newtable(L);
    lua_pushcclosure(L, CloseCollection, 0);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void PushMetatable(lua_State* L, int tag) {
    PushRegistryTable(L, kMetatablesTable);
    lua_rawgeti(L, -1, tag);
    if (lua_type(L, -1) != LUA_TTABLE) {
        Pop(L, 1);
        lua_newtable(L);
        lua_pushinteger(L, tag);
        lua_rawseti(L, -2, kMetatableTagSlot);
        lua_pushvalue(L, -1);
        lua_rawseti(L, -3, tag);
    }
    lua_remove(L, -2);
}

void PushTagMethod(lua_State* L, int tag, int event) {
    if (!HasTagMethod(tag, event)) { // the masks follow every method set
        lua_pushnil(L);
        return;
    }
    PushRegistryTable(L, kMethodsTable);
    lua_rawgeti(L, -1, MethodPlace(tag, event));
    lua_remove(L, -2);
}

// Raises for a method of `event` that the tag does not take.
static void CheckSetTagMethod(lua_State* L, int tag, int event) {
    if (!(Rt().lastTag <= tag && tag <= 0))
        Raise(L, std::to_string(tag) + " is not a valid tag");
    if (!ValidEvent(tag, event))
        RefuseEvent(L, tag, event);
}

void SetTagMethod(lua_State* L, int tag, int event, int fnIdx) {
    Runtime& rt = Rt();
    bool setting = !IsNil(L, fnIdx);
    CheckSetTagMethod(L, tag, event);
    PushRegistryTable(L, kMethodsTable);
    int methods = lua_gettop(L);
    std::vector<int>& places = rt.methodPlaces;
    const std::size_t index = MethodIndex(tag, event);
    if (places.size() <= index)
        places.resize(index + kEventCount - static_cast<std::size_t>(event), 0);
    if (places[index] == 0) {
        ++rt.methodPlaceCount;
        places[index] = rt.methodPlaceCount;
    }
    lua_rawgeti(L, methods, places[index]); // the old method
    if (setting)
        lua_pushvalue(L, fnIdx);
    else
        lua_pushnil(L);
    lua_rawseti(L, methods, places[index]);
    std::vector<unsigned>& masks = rt.methodMasks;
    std::size_t slot = static_cast<std::size_t>(-tag);
    if (masks.size() <= slot)
        masks.resize(slot + 1, 0);
    if (setting)
        masks[slot] |= 1u << event;
    else
        masks[slot] &= ~(1u << event);
    lua_replace(L, methods);
    lua_settop(L, methods);
    UpdateRoutingFlags(L);
    Refresh(L, tag);
}

void WatchPlainTable(lua_State* L, int tableIdx) {
    if (tableIdx < 0)
        tableIdx = lua_gettop(L) + 1 + tableIdx;
    AnchorTable(L, tableIdx, kTagTable);
}

void SetTableTag(lua_State* L, int tableIdx, int tag) {
    if (!IsUserTag(tag))
        Raise(L, "tag " + std::to_string(tag) + " was not created by `newtag'");
    if (tableIdx < 0)
        tableIdx = lua_gettop(L) + 1 + tableIdx;
    std::vector<int>& tags = Rt().tableTags;
    if (std::find(tags.begin(), tags.end(), tag) == tags.end())
        tags.push_back(tag);
    // Every tagged table is anchored, so that a "gc" method its tag gets later, even in the
    // collection that frees it, sees it. Its maker counted it.
    AnchorTable(L, tableIdx, tag);
}

void StepCollector(lua_State* L) {
    Runtime& rt = Rt();
    if (rt.closing) // the close frees everything; its finalisers run methods that come here
        return;
    if (lua_gc(L, LUA_GCSTEP, kStepKilobytes)) {
        PaceAfterCycle(rt, L, !rt.gc.pendingTables.empty());
        return;
    }
    lua_gc(L, LUA_GCSTOP, 0);
    rt.gc.midCycle = true;
    rt.gc.collectAt = rt.allocator->Bytes() + kStepBytes;
}

void StopCollector(lua_State* L) {
    PaceAfterCycle(Rt(), L, false);
}

void CollectAtThreshold(lua_State* L) {
    Collect(L, false);
}

int CollectExplicitly(lua_State* L) {
    int before = lua_gc(L, LUA_GCCOUNT, 0);
    Collect(L, true);
    int after = lua_gc(L, LUA_GCCOUNT, 0);
    return before > after ? before - after : 0;
}

} // namespace lua32
