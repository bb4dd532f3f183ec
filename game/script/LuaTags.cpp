// Tags and tag methods of the 3.2 language on 5.1 metatables.
//
// The methods are kept per tag and event. The operator events (arithmetic, "pow", "unm",
// "concat") are read by the translated code's helpers, so they work on every tag. The others are
// carried by metatables: a user tag's tables and userdata share one, the tags of nil, numbers,
// strings and functions use the type-wide metatables, and "getglobal"/"setglobal" for nil are the
// globals table's __index and __newindex. What 5.1 cannot express is refused with an error:
// order events ("lt", "le", "gt", "ge": comparisons run natively), "gettable"/"settable"/"gc" on
// tables, "getglobal"/"setglobal" for anything but nil, and every event of plain tables beyond the
// operators.
#include <algorithm>

#include "game/script/LuaChunk32.h"
#include "game/script/LuaRuntime.h"

namespace lua32 {

namespace {

char kTagMethodsKey;
char kMetatablesKey;
char kGlobalsMetatableKey;
char kScriptGlobalsKey;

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

bool UsedByTables(int tag) {
    const std::vector<int>& tags = Rt().tableTags;
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

bool Has(lua_State* L, int tag, int event) {
    PushTagMethod(L, tag, event);
    bool has = lua_type(L, -1) != LUA_TNIL;
    Pop(L, 1);
    return has;
}

// The language itself has no "gettable" or "settable" for its plain tables, and no "gc" for
// tables at all.
bool Mappable(int tag, int event) {
    switch (event) {
    case kEventGettable:
    case kEventSettable:
        return tag != kTagTable;
    case kEventGc:
        return (tag == kTagUserdata || IsUserTag(tag)) && !UsedByTables(tag);
    default:
        return true;
    }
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
    lua_call(L, 2, 1);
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
    lua_call(L, 3, 0);
    return 0;
}

int CallDispatch(lua_State* L) {
    PushTagMethod(L, EffectiveTag(L, 1), kEventFunction);
    if (lua_type(L, -1) == LUA_TNIL)
        Raise(L, "call expression not a function");
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

int GcDispatch(lua_State* L) {
    PushTagMethod(L, EffectiveTag(L, 1), kEventGc);
    if (lua_type(L, -1) == LUA_TNIL)
        return 0;
    lua_pushvalue(L, 1);
    RunProtected(L, 1, 0); // a collection must never raise into the code it interrupted
    return 0;
}

int GetGlobalDispatch(lua_State* L) {
    PushTagMethod(L, kTagNil, kEventGetglobal);
    if (lua_type(L, -1) == LUA_TNIL)
        return 1;
    lua_pushvalue(L, 2);
    lua_pushnil(L);
    lua_call(L, 2, 1);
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
    lua_call(L, 3, 0);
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

void SetField(lua_State* L, int table, const char* name, lua_CFunction fn) {
    if (fn)
        lua_pushcclosure(L, fn, 0);
    else
        lua_pushnil(L);
    lua_setfield(L, table, name); // not raw: keeps 5.1's cache of absent metamethods right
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
        lua_pushcclosure(L, GcDispatch, 0);
        break;
    default:
        lua_pushnil(L);
    }
}

void Refresh(lua_State* L, int tag) {
    if (tag == kTagTable || tag > 0)
        return;
    if (tag == kTagUserdata || IsUserTag(tag)) {
        PushMetatable(L, tag);
        int mt = lua_gettop(L);
        bool index = Has(L, tag, kEventIndex) || Has(L, tag, kEventGettable);
        SetField(L, mt, "__index", index ? IndexDispatch : nullptr);
        SetField(L, mt, "__newindex", Has(L, tag, kEventSettable) ? NewIndexDispatch : nullptr);
        SetField(L, mt, "__call", Has(L, tag, kEventFunction) ? CallDispatch : nullptr);
        SetField(L, mt, "__gc", Has(L, tag, kEventGc) ? GcDispatch : nullptr);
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
    SetField(L, mt, "__index", has(kEventGettable) ? IndexDispatch : nullptr);
    SetField(L, mt, "__newindex", has(kEventSettable) ? NewIndexDispatch : nullptr);
    SetField(L, mt, "__call", has(kEventFunction) ? CallDispatch : nullptr);
    PushSample(L, tag);
    lua_pushvalue(L, mt);
    lua_setmetatable(L, -2);
    Pop(L, 2);
    if (tag != kTagNil)
        return;
    PushRegistryTable(L, &kGlobalsMetatableKey);
    int globals = lua_gettop(L);
    SetField(L, globals, "__index", Has(L, kTagNil, kEventGetglobal) ? GetGlobalDispatch : nullptr);
    SetField(L, globals, "__newindex", Has(L, kTagNil, kEventSetglobal) ? SetGlobalDispatch : nullptr);
    lua_setmetatable(L, LUA_GLOBALSINDEX);
}

} // namespace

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
    Pop(L, 2);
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

void SetTagMethod(lua_State* L, int tag, int event, int fnIdx) {
    Runtime& rt = Rt();
    if (!(rt.lastTag <= tag && tag <= 0))
        Raise(L, std::to_string(tag) + " is not a valid tag");
    bool setting = !IsNil(L, fnIdx);
    if (setting && !Mappable(tag, event))
        Raise(L, std::string("tag method `") + EventName(event) + "' for tag " + std::to_string(tag) +
                     " cannot be set");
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
}

void SetTableTag(lua_State* L, int tableIdx, int tag) {
    if (!IsUserTag(tag))
        Raise(L, "tag " + std::to_string(tag) + " was not created by `newtag'");
    for (int event : {kEventGc})
        if (Has(L, tag, event))
            Raise(L, std::string("tag method `") + EventName(event) + "' of tag " + std::to_string(tag) +
                         " is not supported on tables by this interpreter");
    std::vector<int>& tags = Rt().tableTags;
    if (std::find(tags.begin(), tags.end(), tag) == tags.end())
        tags.push_back(tag);
    PushMetatable(L, tag);
    lua_setmetatable(L, tableIdx);
}

} // namespace lua32
