/*
 * Keeps two hash maps in one process-wide registry: address to handle, and handle to address with
 * kind. Entering and leaving change both maps together, pushing looks up by address, and reading
 * back looks up by handle and then compares the kind. Objects are neither owned nor dereferenced,
 * so an owner must call LeaveScriptObject before it frees one, or a new object at that address
 * would take over the old handle.
 */
#include "game/script/ScriptObjects.h"

#include <cstdint>
#include <unordered_map>

namespace {

struct Entry {
    ScriptObjectKind kind;
    void* object;
};

struct Registry {
    std::unordered_map<std::uintptr_t, Entry> byHandle;
    std::unordered_map<const void*, std::uintptr_t> byObject;
    // Handles count up from 1 and are never reused, so a stale userdata never names a new object.
    std::uintptr_t next = 1;
};

Registry& Objects() {
    static Registry registry;
    return registry;
}

} // namespace

void EnterScriptObject(ScriptObjectKind kind, void* object) {
    if (!object)
        return;
    Registry& r = Objects();
    auto found = r.byObject.find(object);
    if (found != r.byObject.end()) {
        // Userdata already pushed stays valid, but from now on answers only to the new kind.
        r.byHandle[found->second].kind = kind;
        return;
    }
    std::uintptr_t handle = r.next++;
    r.byObject.emplace(object, handle);
    r.byHandle.emplace(handle, Entry{kind, object});
}

void LeaveScriptObject(const void* object) {
    Registry& r = Objects();
    auto found = r.byObject.find(object);
    if (found == r.byObject.end())
        return;
    // The handle is read through `found`, so this erase has to come before the one that
    // invalidates it.
    r.byHandle.erase(found->second);
    r.byObject.erase(found);
}

bool IsScriptObjectEntered(const void* object) {
    return object && Objects().byObject.count(object) != 0;
}

void PushScriptObject(const void* object) {
    Registry& r = Objects();
    auto found = object ? r.byObject.find(object) : r.byObject.end();
    if (found == r.byObject.end()) {
        lua_pushnil();
        return;
    }
    // The number itself travels as the pointer value: handle 1 is pushed as address 1, which
    // nothing may dereference.
    lua_pushusertag(reinterpret_cast<void*>(found->second), 0);
}

void* ScriptObjectFrom(lua_Object object, ScriptObjectKind kind) {
    if (object == LUA_NOOBJECT || !lua_isuserdata(object) || lua_tag(object) != 0)
        return nullptr;
    auto handle = reinterpret_cast<std::uintptr_t>(lua_getuserdata(object));
    Registry& r = Objects();
    auto found = r.byHandle.find(handle);
    if (found == r.byHandle.end() || found->second.kind != kind)
        return nullptr;
    return found->second.object;
}
