// Values as the 3.2 language sees them on the 5.1 stack: conversions, tags, userdata.
#include <cstring>

#include "game/script/LuaChunk32.h"
#include "game/script/LuaRuntime.h"
#include "lua32/Number.h"

namespace lua32 {

namespace {

char kUserdataCacheKey;
// The tags of the last metatables read: a table's tag is read at every operation that may have a
// method. Only a tag's own metatable is remembered, which the state keeps as long as it lives, so
// that its address names it (a watched table's copy may be freed and its address reused).
struct RememberedTag {
    const void* metatable = nullptr;
    int tag = 0;
};
constexpr int kRememberedTags = 4;
RememberedTag gRememberedTags[kRememberedTags];
int gNextRemembered = 0;

// The tag of the metatable on top.
int MetatableTag(lua_State* L) {
    const void* metatable = lua_topointer(L, -1);
    for (const RememberedTag& r : gRememberedTags)
        if (r.metatable == metatable)
            return r.tag;
    lua_rawgeti(L, -1, kMetatableTagSlot);      // a tag's metatable: the tag; a table's own: its anchor
    if (void* anchor = lua_touserdata(L, -1)) { // only an anchor is a userdata there
        int tag = static_cast<TableAnchor*>(anchor)->tag; // never remembered: it is freed with its table
        Pop(L, 1);
        return tag;
    }
    int tag = lua_type(L, -1) == LUA_TNUMBER ? static_cast<int>(lua_tointeger(L, -1)) : kTagTable;
    Pop(L, 1);
    if (IsUserTag(tag)) {
        PushMetatable(L, tag);
        if (lua_rawequal(L, -1, -2)) {
            gRememberedTags[gNextRemembered] = RememberedTag{metatable, tag};
            gNextRemembered = (gNextRemembered + 1) % kRememberedTags;
        }
        Pop(L, 1);
    }
    return tag;
}

int Absolute(lua_State* L, int idx) {
    return idx < 0 && idx > LUA_REGISTRYINDEX ? lua_gettop(L) + idx + 1 : idx;
}

} // namespace

bool IsNil(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t == LUA_TNONE || t == LUA_TNIL || (t == LUA_TBOOLEAN && !lua_toboolean(L, idx));
}

bool ToNumber(lua_State* L, int idx, double& out) {
    switch (lua_type(L, idx)) {
    case LUA_TNUMBER:
        out = lua_tonumber(L, idx);
        return true;
    case LUA_TSTRING: {
        std::size_t n = 0;
        const char* s = lua_tolstring(L, idx, &n);
        return ScriptTextToNumber(s, n, out);
    }
    case LUA_TBOOLEAN:
        if (!lua_toboolean(L, idx))
            return false;
        out = 1;
        return true;
    default:
        return false;
    }
}

const char* ToText(lua_State* L, int idx, std::size_t* length) {
    idx = Absolute(L, idx);
    switch (lua_type(L, idx)) {
    case LUA_TSTRING:
        return lua_tolstring(L, idx, length);
    case LUA_TNUMBER: {
        char text[kScriptNumberTextSize];
        std::size_t n = ScriptNumberToText(lua_tonumber(L, idx), text);
        lua_pushlstring(L, text, n);
        lua_replace(L, idx);
        return lua_tolstring(L, idx, length);
    }
    case LUA_TBOOLEAN:
        if (!lua_toboolean(L, idx))
            return nullptr;
        lua_pushliteral(L, "1");
        lua_replace(L, idx);
        return lua_tolstring(L, idx, length);
    default:
        return nullptr;
    }
}

void Normalize(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TBOOLEAN)
        return;
    idx = Absolute(L, idx);
    if (lua_toboolean(L, idx))
        lua_pushnumber(L, 1);
    else
        lua_pushnil(L);
    lua_replace(L, idx);
}

UserBox* ToBox(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TUSERDATA || lua_objlen(L, idx) != sizeof(UserBox))
        return nullptr;
    return static_cast<UserBox*>(lua_touserdata(L, idx));
}

int TagOf(lua_State* L, int idx) {
    switch (lua_type(L, idx)) {
    case LUA_TBOOLEAN:
        return lua_toboolean(L, idx) ? kTagNumber : kTagNil;
    case LUA_TNUMBER:
        return kTagNumber;
    case LUA_TSTRING:
        return kTagString;
    case LUA_TTABLE: {
        if (!lua_getmetatable(L, idx))
            return kTagTable;
        int tag = MetatableTag(L);
        Pop(L, 1);
        return tag;
    }
    case LUA_TFUNCTION:
        return lua_iscfunction(L, idx) && !IsFunction32(L, idx) ? kTagCFunction : kTagLuaFunction;
    case LUA_TUSERDATA: {
        UserBox* box = ToBox(L, idx);
        return box ? box->tag : kTagUserdata;
    }
    case LUA_TLIGHTUSERDATA:
    case LUA_TTHREAD:
        return kTagUserdata;
    default:
        return kTagNil;
    }
}

int EffectiveTag(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TUSERDATA)
        return TagOf(L, idx);
    UserBox* box = ToBox(L, idx);
    return box && box->tag < 0 ? box->tag : kTagUserdata;
}

void ForgetRememberedTags() {
    for (RememberedTag& r : gRememberedTags)
        r = RememberedTag{};
    gNextRemembered = 0;
}

bool IsUserTag(int tag) {
    return tag < kTagNil && tag >= Rt().lastTag;
}

void PushUserdata(lua_State* L, void* ptr, int tag) {
    // One userdata per (pointer, tag), as the language's interned userdata: the same pair pushed
    // twice compares equal. The cache holds them weakly.
    lua_pushlightuserdata(L, &kUserdataCacheKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_type(L, -1) != LUA_TTABLE) {
        Pop(L, 1);
        lua_newtable(L);
        lua_pushlightuserdata(L, &kUserdataCacheKey);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    int cache = lua_gettop(L);
    lua_rawgeti(L, cache, tag);
    if (lua_type(L, -1) != LUA_TTABLE) {
        Pop(L, 1);
        lua_newtable(L);
        lua_newtable(L);
        lua_pushliteral(L, "v");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_pushvalue(L, -1);
        lua_rawseti(L, cache, tag);
    }
    int perTag = lua_gettop(L);
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, perTag);
    if (lua_type(L, -1) != LUA_TUSERDATA) {
        Pop(L, 1);
        UserBox* box = static_cast<UserBox*>(lua_newuserdata(L, sizeof(UserBox)));
        box->ptr = ptr;
        box->tag = tag;
        PushMetatable(L, tag >= 0 ? kTagUserdata : tag);
        lua_setmetatable(L, -2);
        lua_pushlightuserdata(L, ptr);
        lua_pushvalue(L, -2);
        lua_rawset(L, perTag);
    }
    lua_replace(L, cache);
    lua_settop(L, cache);
}

} // namespace lua32
