// Tags and tag methods of the 3.2 language on 5.1 metatables.
//
// The methods are kept per tag and event. The language's own tags take only some events (the
// table in ValidEvent: no "index" for numbers, no arithmetic for strings, no "gettable" for plain
// tables, ...); setting or clearing another is an error, as in the language. Nil's tag and the user
// tags take every event. Every event taken works as in the language. The operator events
// (arithmetic, "pow", "unm", "concat") are read by the translated code's helpers and by the machine.
// The others are carried by metatables where 5.1 can express them: a user tag's tables and userdata
// share one, the tags of nil, numbers, strings and functions use the type-wide metatables, and
// "getglobal"/"setglobal" for nil are the globals table's __index and __newindex. What no metatable
// carries is raised by the machine's own operations, which the translated code reaches through its
// routing flags (see LuaHelpers.cpp): the order events, "gettable"/"settable" on tagged tables,
// "index" and "function" for the tag of all tables, and "getglobal"/"setglobal" for other tags
// (through a stand-in for the globals). "gc" is called for userdata by 5.1; for the tables of a user
// tag, and for the plain tables that chunks' code and the C interface make while the tag of all
// tables has a "gc" method, through an anchor each such table holds; the tables freed in one
// collection oldest first, then nil's method, once at the end of every collection (collectgarbage's
// included, and those a method makes). A table handed to its method is freed: it never reaches a
// method again, whatever tag it is given. The close of the state frees every watched table. A "gc"
// method's error stops collectgarbage's caller; in a collection the script did not ask for it is
// reported only. Inside the limit of nested protected calls a method is not run: "stack overflow"
// is its error. Source scripts' tables are not watched, so a source script may not set "gc" for the
// tag of all tables.
//
// Collections run wherever something allocates, and "gc" methods may set methods and tag tables
// meanwhile: the cost of setting a method does not depend on the tables of its tag, a "gc" method
// set watches each table tagged while there was none once, and a collection walks the watched
// tables once.
#include <algorithm>

#include "game/script/LuaChunk32.h"
#include "game/script/LuaRuntime.h"

namespace lua32 {

namespace {

char kTagMethodsKey;
char kMetatablesKey;
char kGlobalsMetatableKey;
char kScriptGlobalsKey;
char kTaggedTablesKey; // per tag, the tables given it while it had no "gc" method: table -> order (weak keys)
char kAnchorMetatableKey; // the metatable of watched tables' anchors
char kCycleAnchorKey;     // [1]: the anchor that marks the end of a collection for nil's "gc" (weak)
char kCycleMetatableKey;
char kWatchedKey;     // [1]: order -> watched table, [2]: order -> its anchor (both weak values)
char kFreedKey;       // [1]: the tables handed to their "gc" method, never watched again (weak keys)
char kDispatchersKey; // the metamethods below, made once: filling a metatable allocates nothing
const char* const kAnchorField = "__anchor";

const char* const kEventNames[kEventCount] = {
    "gettable", "settable", "index", "getglobal", "setglobal", "add", "sub",    "mul", "div",
    "pow",      "unm",      "lt",    "le",        "gt",        "ge",  "concat", "gc",  "function"};

void PushRegistryTable(lua_State* L, char* key) {
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_type(L, -1) == LUA_TTABLE)
        return;
    Pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, key);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

bool Has(lua_State* L, int tag, int event) {
    PushTagMethod(L, tag, event);
    bool has = lua_type(L, -1) != LUA_TNIL;
    Pop(L, 1);
    return has;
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

// The table under `sub` of the registry's table `key`, made on first use with `mode` as its weak
// mode.
void PushRegistrySet(lua_State* L, char* key, int sub, const char* mode) {
    PushRegistryTable(L, key);
    lua_rawgeti(L, -1, sub);
    if (lua_type(L, -1) != LUA_TTABLE) {
        Pop(L, 1);
        lua_newtable(L);
        lua_newtable(L);
        lua_pushstring(L, mode);
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_pushvalue(L, -1);
        lua_rawseti(L, -3, sub);
    }
    lua_remove(L, -2);
}

// A table's order among the tables tagged or watched, as a key of the lists: a number, exact far
// beyond the count of tables a state makes.
void PushOrder(lua_State* L, lua_Integer order) {
    lua_pushnumber(L, static_cast<lua_Number>(order));
}
lua_Integer ToOrder(lua_State* L, int idx) {
    return static_cast<lua_Integer>(lua_tonumber(L, idx));
}

// The anchor of the table at `t` (from its own metatable) on top, or nothing and false.
bool PushAnchor(lua_State* L, int t) {
    if (!lua_getmetatable(L, t))
        return false;
    lua_getfield(L, -1, kAnchorField);
    lua_remove(L, -2);
    if (lua_type(L, -1) == LUA_TUSERDATA)
        return true;
    Pop(L, 1);
    return false;
}

// The table at `t` no longer waits for its anchor: it was tagged again, or its method has seen it.
// Returns its order, or 0 when it was not watched.
lua_Integer Unwatch(lua_State* L, int t) {
    if (!PushAnchor(L, t))
        return 0;
    lua_getfenv(L, -1);
    lua_rawgeti(L, -1, 2);
    lua_Integer order = ToOrder(L, -1);
    Pop(L, 3);
    for (int which : {1, 2}) {
        PushRegistrySet(L, &kWatchedKey, which, "v");
        PushOrder(L, order);
        lua_pushnil(L);
        lua_rawset(L, -3);
        Pop(L, 1);
    }
    return order;
}

// Whether the table at `t` was handed to its "gc" method.
bool IsFreed(lua_State* L, int t) {
    PushRegistrySet(L, &kFreedKey, 1, "k");
    lua_pushvalue(L, t);
    lua_rawget(L, -2);
    bool freed = lua_toboolean(L, -1) != 0;
    Pop(L, 2);
    return freed;
}

// The table at `t` was handed to its "gc" method: no tag given it later watches it again.
void MarkFreed(lua_State* L, int t) {
    PushRegistrySet(L, &kFreedKey, 1, "k");
    lua_pushvalue(L, t);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    Pop(L, 1);
}

// Takes the table at `t` out of the tables tagged `tag` while it had no "gc" method; returns its
// order there, or 0.
lua_Integer TakeTagged(lua_State* L, int t, int tag) {
    PushRegistryTable(L, &kTaggedTablesKey);
    lua_rawgeti(L, -1, -tag);
    lua_Integer order = 0;
    if (lua_type(L, -1) == LUA_TTABLE) {
        lua_pushvalue(L, t);
        lua_rawget(L, -2);
        order = ToOrder(L, -1);
        Pop(L, 1);
        if (order != 0) {
            lua_pushvalue(L, t);
            lua_pushnil(L);
            lua_rawset(L, -3);
        }
    }
    Pop(L, 2);
    return order;
}

// Sets whether an explicit collection is under way, and gives it and the state the C interface
// works on back at the end of the scope.
struct CCollectionScope {
    Runtime& rt;
    int explicitCollection;
    lua_State* state;
    CCollectionScope(Runtime& runtime, int explicitNow)
        : rt(runtime), explicitCollection(runtime.explicitCollection), state(runtime.L) {
        rt.explicitCollection = explicitNow;
    }
    ~CCollectionScope() {
        rt.explicitCollection = explicitCollection;
        rt.L = state;
    }
};

// The count hook of the "gc" methods' threads, called at every instruction: their instructions
// count together, so that the state's hook sees every `gcHookEvery` of them wherever they ran, as
// it sees the state's own. A count stays due until the hook returns: once it raises (a spent
// budget), every method stops at its first instruction.
void GcThreadHook(lua_State* L, lua_Debug* ar) {
    Runtime& rt = Rt();
    if (ar->event == LUA_HOOKCOUNT && ++rt.gcSteps < rt.gcHookEvery)
        return;
    if (rt.gcHook)
        rt.gcHook(L, ar);
    if (ar->event == LUA_HOOKCOUNT)
        rt.gcSteps = 0;
}

// A method called by a collection. A collectgarbage's own finalisers fail it when they fail; a
// collection the method makes is its own. Under a count hook (a bounded run) the method runs in a
// thread of its own, where the hook reaches it: 5.1 calls no hook in a finaliser.
int CallGcMethod(lua_State* L, int nargs) {
    MakeCallable(L, -(nargs + 1));
    Runtime& rt = Rt();
    CCollectionScope restore(rt, 0);
    int status;
    // Neither the method's error nor the limit of nested protected calls raises into the code the
    // collection interrupted: past the limit the method is not run, and the limit's error is the
    // method's.
    if (rt.depth >= kMaxProtectedDepth) {
        Pop(L, nargs + 1);
        ReportError(L, "stack overflow");
        status = LUA_ERRRUN;
    } else if (lua_gethookmask(L) & LUA_MASKCOUNT) {
        lua_checkstack(L, 2);
        if (lua_gethook(L) != GcThreadHook) { // the state's hook, not a method's thread's
            rt.gcHook = lua_gethook(L);
            rt.gcHookEvery = lua_gethookcount(L);
        }
        lua_State* thread = lua_newthread(L);
        lua_sethook(thread, GcThreadHook, lua_gethookmask(L), 1);
        lua_insert(L, -(nargs + 2));
        lua_xmove(L, thread, nargs + 1);
        rt.L = thread; // the C interface works on the stack the method runs on
        status = RunProtected(thread, nargs, 0);
        rt.L = restore.state;
        Pop(L, 1);
    } else {
        status = RunProtected(L, nargs, 0);
    }
    if (status != 0 && restore.explicitCollection)
        rt.gcFailed = true;
    return status;
}

// The watched tables that a collection frees are handed to their methods together, oldest first,
// when the first of their anchors is finalised (5.1 finalises the newest first): a freed table's
// anchor is gone from the weak list of anchors while the table is still listed. When the state
// closes, every watched table is freed. A table handed over is never watched again.
void RunFreedTables(lua_State* L) {
    lua_checkstack(L, 8);
    Runtime& rt = Rt();
    int top = lua_gettop(L);
    PushRegistrySet(L, &kWatchedKey, 1, "v");
    int tables = lua_gettop(L);
    PushRegistrySet(L, &kWatchedKey, 2, "v");
    int anchors = lua_gettop(L);
    std::vector<lua_Integer> freed; // no collection runs while the lists are read
    bool closing = rt.closing;
    lua_pushnil(L);
    while (lua_next(L, tables)) {
        Pop(L, 1);
        ++rt.tagWork;
        lua_pushvalue(L, -1);
        lua_rawget(L, anchors);
        if (closing || lua_type(L, -1) == LUA_TNIL)
            freed.push_back(ToOrder(L, -2));
        Pop(L, 1);
    }
    std::sort(freed.begin(), freed.end());
    for (lua_Integer order : freed) {
        PushOrder(L, order);
        lua_rawget(L, tables);
        int t = lua_gettop(L);
        if (lua_type(L, t) != LUA_TTABLE) { // seen by a method run meanwhile
            Pop(L, 1);
            continue;
        }
        PushOrder(L, order);
        lua_pushnil(L);
        lua_rawset(L, tables);
        MarkFreed(L, t); // a tag its method gives it watches it no more
        PushTagMethod(L, TagOf(L, t), kEventGc);
        if (lua_type(L, -1) != LUA_TNIL) {
            lua_pushvalue(L, t);
            CallGcMethod(L, 1);
        }
        lua_settop(L, t);
        // Freed: the anchor of its own metatable leads nowhere.
        int tag = TagOf(L, t);
        if (PushAnchor(L, t)) {
            Pop(L, 1);
            Unwatch(L, t);
            if (IsUserTag(tag))
                PushMetatable(L, tag);
            else
                lua_pushnil(L);
            lua_setmetatable(L, t);
        }
        lua_settop(L, anchors);
    }
    lua_settop(L, top);
}

// A table whose anchor was freed with it: the table lives until its method has seen it. An anchor
// left behind by a new tag, or by a method that saw its table, is no longer listed.
int AnchorCollected(lua_State* L) {
    lua_getfenv(L, 1);
    lua_rawgeti(L, -1, 1);
    lua_rawgeti(L, -2, 2);
    lua_Integer order = ToOrder(L, -1);
    PushRegistrySet(L, &kWatchedKey, 1, "v");
    PushOrder(L, order);
    lua_rawget(L, -2);
    bool listed = lua_type(L, -1) == LUA_TTABLE && lua_rawequal(L, -1, -4);
    lua_settop(L, 1);
    if (listed)
        RunFreedTables(L);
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

// Pushes the dispatcher `which` (nil for none); allocates nothing.
void PushDispatcher(lua_State* L, Dispatcher which) {
    PushRegistryTable(L, &kDispatchersKey);
    lua_rawgeti(L, -1, which);
    lua_remove(L, -2);
}

// Sets the field `name` of the table at `table` to the dispatcher `which`, or nil; runs no collection.
void SetField(lua_State* L, int table, const char* name, Dispatcher which) {
    PushDispatcher(L, which);
    lua_setfield(L, table, name); // not raw: keeps 5.1's cache of absent metamethods right
}

// 5.1 finalises userdata only. A table of a tag with a "gc" method gets a metatable of its own, a
// copy of its tag's holding an anchor: a userdata that only the table reaches and that reaches the
// table, so that both are freed in one collection and the anchor's finaliser hands the table to
// the method. The copy dispatches every event the tag's metatable may dispatch, method or not, so
// that setting a method never walks the copies. A plain table's own metatable holds the anchor
// only. `order` is the table's order, 0 for a new one.
void WatchCollection(lua_State* L, int t, int tag, lua_Integer order) {
    if (t < 0)
        t = lua_gettop(L) + 1 + t;
    lua_checkstack(L, 8);
    Runtime& rt = Rt();
    ++rt.tagWork;
    if (PushAnchor(L, t)) {
        Pop(L, 1);
        return;
    }
    if (order == 0)
        order = ++rt.gcSequence;
    lua_newtable(L);
    int own = lua_gettop(L);
    if (tag != kTagTable) {
        PushMetatable(L, tag);
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, own);
        }
        Pop(L, 1);
        SetField(L, own, "__index", kIndexDispatcher);
        SetField(L, own, "__newindex", kNewIndexDispatcher);
        SetField(L, own, "__call", kCallDispatcher);
    }
    lua_newuserdata(L, 1);
    int anchor = lua_gettop(L);
    PushRegistryTable(L, &kAnchorMetatableKey);
    lua_pushcclosure(L, AnchorCollected, 0);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, anchor);
    lua_createtable(L, 2, 0);
    lua_pushvalue(L, t);
    lua_rawseti(L, -2, 1);
    PushOrder(L, order);
    lua_rawseti(L, -2, 2);
    lua_setfenv(L, anchor);
    PushRegistrySet(L, &kWatchedKey, 1, "v");
    PushOrder(L, order);
    lua_pushvalue(L, t);
    lua_rawset(L, -3);
    PushRegistrySet(L, &kWatchedKey, 2, "v");
    PushOrder(L, order);
    lua_pushvalue(L, anchor);
    lua_rawset(L, -3);
    Pop(L, 2);
    lua_setfield(L, own, kAnchorField);
    lua_setmetatable(L, t);
}

// nil's "gc" marks the end of every collection: an anchor that nothing reaches is finalised in each
// one, and leaves the next one's anchor behind while the method is set.
int CycleEnded(lua_State* L);

void PlaceCycleAnchor(lua_State* L) {
    lua_checkstack(L, 6);
    PushRegistryTable(L, &kCycleAnchorKey); // [1] the anchor, held weakly: placed once
    int slot = lua_gettop(L);
    if (!lua_getmetatable(L, slot)) {
        lua_newtable(L);
        lua_pushliteral(L, "v");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, slot);
    } else {
        Pop(L, 1);
    }
    lua_rawgeti(L, slot, 1);
    bool placed = lua_type(L, -1) != LUA_TNIL;
    Pop(L, 1);
    if (!placed) {
        lua_newuserdata(L, 1);
        PushRegistryTable(L, &kCycleMetatableKey);
        lua_pushcclosure(L, CycleEnded, 0);
        lua_setfield(L, -2, "__gc");
        lua_setmetatable(L, -2);
        lua_rawseti(L, slot, 1);
    }
    lua_settop(L, slot - 1);
}

// The tables freed in the collection go first. The next anchor is placed before the method runs,
// so that a collection the method makes ends with it too; not while the state closes, whose
// collections end nothing. collectgarbage calls the method itself when its collection is over:
// the anchor a collection finalises may be an outer one's.
int CycleEnded(lua_State* L) {
    RunFreedTables(L);
    PushTagMethod(L, kTagNil, kEventGc);
    if (lua_type(L, -1) == LUA_TNIL)
        return 0;
    if (!Rt().closing)
        PlaceCycleAnchor(L);
    if (Rt().explicitCollection)
        return 0;
    lua_pushnil(L);
    CallGcMethod(L, 1);
    return 0;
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

int GcDispatch(lua_State* L) {
    PushTagMethod(L, EffectiveTag(L, 1), kEventGc);
    if (lua_type(L, -1) == LUA_TNIL)
        return 0;
    lua_pushvalue(L, 1);
    CallGcMethod(L, 1);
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

int ProxyGet(lua_State* L) {
    lua_settop(L, 2);
    GetGlobalValue(L);
    return 1;
}

int ProxySet(lua_State* L) {
    lua_settop(L, 3);
    SetGlobalValue(L);
    return 0;
}

// Translated code reads and writes its globals natively, which never raises the events of
// values a global holds. The table its functions see becomes an empty stand-in whose accesses all
// go to the methods; the values move to a new table, which C code and the machine keep reading raw
// as the globals.
void MakeGlobalsProxy(lua_State* L) {
    lua_pushlightuserdata(L, &kScriptGlobalsKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool made = lua_type(L, -1) == LUA_TTABLE;
    Pop(L, 1);
    if (made)
        return;
    lua_checkstack(L, 8);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    int proxy = lua_gettop(L);
    lua_newtable(L);
    int values = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, proxy)) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, values);
    }
    lua_pushnil(L);
    while (lua_next(L, values)) {
        Pop(L, 1);
        lua_pushvalue(L, -1);
        lua_pushnil(L);
        lua_rawset(L, proxy);
    }
    if (lua_getmetatable(L, proxy))
        lua_setmetatable(L, values); // the methods of undefined globals stay with the values
    lua_newtable(L);
    lua_pushcclosure(L, ProxyGet, 0);
    lua_setfield(L, -2, "__index");
    lua_pushcclosure(L, ProxySet, 0);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, proxy);
    lua_pushlightuserdata(L, &kScriptGlobalsKey);
    lua_pushvalue(L, proxy);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_replace(L, LUA_GLOBALSINDEX);
    Pop(L, 1);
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
                 Has(L, tag, kEventIndex) || Has(L, tag, kEventGettable) ? kIndexDispatcher : kNoDispatcher);
        SetField(L, mt, "__newindex", Has(L, tag, kEventSettable) ? kNewIndexDispatcher : kNoDispatcher);
        SetField(L, mt, "__call", Has(L, tag, kEventFunction) ? kCallDispatcher : kNoDispatcher);
        SetField(L, mt, "__gc", Has(L, tag, kEventGc) ? kGcDispatcher : kNoDispatcher);
        Pop(L, 1);
        return;
    }
    // nil, numbers, strings and functions: the type's metatable
    bool function = tag == kTagLuaFunction || tag == kTagCFunction;
    auto has = [&](int event) {
        return function ? Has(L, kTagLuaFunction, event) || Has(L, kTagCFunction, event) : Has(L, tag, event);
    };
    PushMetatable(L, function ? kTagLuaFunction : tag);
    int mt = lua_gettop(L);
    PushSample(L, tag);
    lua_pushvalue(L, mt);
    lua_setmetatable(L, -2);
    Pop(L, 1);
    if (tag == kTagNil)
        PushRegistryTable(L, &kGlobalsMetatableKey);
    SetField(L, mt, "__index", has(kEventGettable) ? kIndexDispatcher : kNoDispatcher);
    SetField(L, mt, "__newindex", has(kEventSettable) ? kNewIndexDispatcher : kNoDispatcher);
    SetField(L, mt, "__call", has(kEventFunction) ? kCallDispatcher : kNoDispatcher);
    if (tag != kTagNil) {
        Pop(L, 1);
        return;
    }
    int globals = mt + 1;
    SetField(L, globals, "__index", Has(L, kTagNil, kEventGetglobal) ? kGetGlobalDispatcher : kNoDispatcher);
    SetField(L, globals, "__newindex",
             Has(L, kTagNil, kEventSetglobal) ? kSetGlobalDispatcher : kNoDispatcher);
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

// The nearest script code that called the running built-in, through any built-ins between (call,
// dostring), is translated source (5.1 code) rather than a 3.2 function; the engine calling from C
// is neither.
static bool CalledFromSource(lua_State* L) {
    lua_Debug ar;
    for (int level = 1; lua_getstack(L, level, &ar); ++level) {
        if (!lua_getinfo(L, "Sf", &ar))
            return false;
        const bool chunk = IsFunction32(L, -1);
        Pop(L, 1);
        if (chunk)
            return false;
        if (ar.what && std::string(ar.what) != "C")
            return true;
    }
    return false;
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
    Rt().methodMasks.clear();
    PushRegistryTable(L, &kTagMethodsKey);
    PushRegistryTable(L, &kMetatablesKey);
    PushRegistryTable(L, &kDispatchersKey);
    const lua_CFunction dispatchers[kDispatcherCount] = {nullptr,          IndexDispatch, NewIndexDispatch,
                                                         CallDispatch,     GcDispatch,    GetGlobalDispatch,
                                                         SetGlobalDispatch};
    for (int i = kIndexDispatcher; i < kDispatcherCount; ++i) {
        lua_pushcclosure(L, dispatchers[i], 0);
        lua_rawseti(L, -2, i);
    }
    Pop(L, 3);
}

void PushScriptGlobals(lua_State* L) {
    lua_pushlightuserdata(L, &kScriptGlobalsKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_type(L, -1) == LUA_TTABLE)
        return;
    Pop(L, 1);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
}

void PushMetatable(lua_State* L, int tag) {
    PushRegistryTable(L, &kMetatablesKey);
    lua_rawgeti(L, -1, tag);
    if (lua_type(L, -1) != LUA_TTABLE) {
        Pop(L, 1);
        lua_newtable(L);
        lua_pushinteger(L, tag);
        lua_setfield(L, -2, "__tag");
        lua_pushvalue(L, -1);
        lua_rawseti(L, -3, tag);
    }
    lua_remove(L, -2);
}

void PushTagMethod(lua_State* L, int tag, int event) {
    PushRegistryTable(L, &kTagMethodsKey);
    lua_rawgeti(L, -1, tag);
    if (lua_type(L, -1) == LUA_TTABLE)
        lua_rawgeti(L, -1, event + 1);
    else
        lua_pushnil(L);
    lua_replace(L, -3);
    Pop(L, 1);
}

// Raises for a method of `event` that the tag does not take, or that the caller may not set.
static void CheckSetTagMethod(lua_State* L, int tag, int event, bool setting) {
    if (!(Rt().lastTag <= tag && tag <= 0))
        Raise(L, std::to_string(tag) + " is not a valid tag");
    if (!ValidEvent(tag, event))
        RefuseEvent(L, tag, event);
    // Only the tables that chunks' code and the C interface make are watched for such a method: a
    // source script's tables never reach it, so a source script may not set it.
    if (setting && tag == kTagTable && event == kEventGc && CalledFromSource(L))
        Raise(L, "tag method `gc' for tag " + std::to_string(tag) +
                     " cannot be set by a source script: its tables are not watched");
}

void CheckCopyTagMethods(lua_State* L, int to, int from) {
    for (int event = 0; event < kEventCount; ++event)
        if (ValidEvent(to, event))
            CheckSetTagMethod(L, to, event, Has(L, from, event));
}

void SetTagMethod(lua_State* L, int tag, int event, int fnIdx) {
    Runtime& rt = Rt();
    bool setting = !IsNil(L, fnIdx);
    CheckSetTagMethod(L, tag, event, setting);
    PushRegistryTable(L, &kTagMethodsKey);
    int methods = lua_gettop(L);
    lua_rawgeti(L, methods, tag);
    if (lua_type(L, -1) != LUA_TTABLE) {
        Pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawseti(L, methods, tag);
    }
    int perTag = lua_gettop(L);
    lua_rawgeti(L, perTag, event + 1); // the old method
    if (setting)
        lua_pushvalue(L, fnIdx);
    else
        lua_pushnil(L);
    lua_rawseti(L, perTag, event + 1);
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
    if (setting && tag != kTagNil && (event == kEventGetglobal || event == kEventSetglobal))
        MakeGlobalsProxy(L);
    UpdateRoutingFlags(L);
    Refresh(L, tag);
    if (setting && event == kEventGc && tag == kTagNil)
        PlaceCycleAnchor(L);
    if (setting && event == kEventGc && IsUserTag(tag)) {
        // The tables given the tag while it had no such method, each walked once: the list is
        // taken, and the tables tagged from now on are watched at once or listed anew.
        PushRegistryTable(L, &kTaggedTablesKey);
        int lists = lua_gettop(L);
        lua_rawgeti(L, lists, -tag);
        int tables = lua_gettop(L);
        if (lua_type(L, tables) == LUA_TTABLE) {
            lua_pushnil(L);
            lua_rawseti(L, lists, -tag);
            // Nothing else reaches the list: what the watching allocates may run "gc" methods, but
            // they add no key to it, and its walk stays whole.
            lua_pushnil(L);
            while (lua_next(L, tables)) {
                lua_Integer order = ToOrder(L, -1);
                Pop(L, 1);
                if (TagOf(L, -1) == tag)
                    WatchCollection(L, lua_gettop(L), tag, order);
            }
        }
        lua_settop(L, lists - 1);
    }
}

void WatchPlainTable(lua_State* L, int tableIdx) {
    WatchCollection(L, tableIdx, kTagTable, 0);
}

void SetTableTag(lua_State* L, int tableIdx, int tag) {
    if (!IsUserTag(tag))
        Raise(L, "tag " + std::to_string(tag) + " was not created by `newtag'");
    if (tableIdx < 0)
        tableIdx = lua_gettop(L) + 1 + tableIdx;
    lua_checkstack(L, 8);
    std::vector<int>& tags = Rt().tableTags;
    if (std::find(tags.begin(), tags.end(), tag) == tags.end())
        tags.push_back(tag);
    // Its order goes with it: from its anchor (which leads nowhere now) or its old tag's list.
    int old = TagOf(L, tableIdx);
    lua_Integer order = Unwatch(L, tableIdx);
    if (order == 0 && IsUserTag(old))
        order = TakeTagged(L, tableIdx, old);
    PushMetatable(L, tag);
    lua_setmetatable(L, tableIdx);
    if (IsFreed(L, tableIdx)) // handed to its method already
        return;
    // The list is made before the method is looked at: a collection that making it runs may set
    // the method, whose walk must find the table or leave it to the test below.
    PushRegistrySet(L, &kTaggedTablesKey, -tag, "k");
    if (Has(L, tag, kEventGc)) {
        Pop(L, 1);
        WatchCollection(L, tableIdx, tag, order);
        return;
    }
    lua_pushvalue(L, tableIdx); // for a "gc" method set later
    PushOrder(L, order != 0 ? order : ++Rt().gcSequence);
    lua_rawset(L, -3);
    Pop(L, 1);
}

int CollectExplicitly(lua_State* L) {
    Runtime& rt = Rt();
    int before = lua_gc(L, LUA_GCCOUNT, 0);
    bool failed = false;
    {
        // A collectgarbage inside a method of another one's collection: the outer one's failures
        // stay its own.
        struct FailureScope {
            Runtime& rt;
            bool outer;
            ~FailureScope() { rt.gcFailed = outer; }
        } failures{rt, rt.gcFailed};
        rt.gcFailed = false;
        CCollectionScope scope(rt, 1);
        lua_gc(L, LUA_GCCOLLECT, 0);
        // its end: nil's method, after the freed tables' (a collection while the state closes
        // ends nothing)
        PushTagMethod(L, kTagNil, kEventGc);
        if (lua_type(L, -1) != LUA_TNIL && !rt.closing) {
            PlaceCycleAnchor(L);
            lua_pushnil(L);
            CallGcMethod(L, 1);
        } else {
            Pop(L, 1);
        }
        failed = rt.gcFailed;
    }
    if (failed)
        RaiseSilent(L); // the method's error, reported where it arose, ends the caller
    int after = lua_gc(L, LUA_GCCOUNT, 0);
    return before > after ? before - after : 0;
}

} // namespace lua32
