// Engine objects that the scripts hold as userdata: a script's `this`, the menu.
//
// A script never receives an object's address. Each object handed to the scripts is entered here
// under its kind and gets a handle, a number that is never given out again; the userdata (tag 0)
// carries that handle. A handle read back from a script names its object only while the object is
// entered and only for the kind asked: a removed object or an object of another kind reads as null,
// and the functions that take it give -1.
#pragma once

#include "lua32/LuaApi.h"

enum class ScriptObjectKind : int {
    Script = 1, // a CScript: the `this` of its table
    Menu = 2,   // the CMenu, as GetMenuPtr gives it
};

// Enters an object (null is ignored); entering it again keeps its handle and sets the kind.
void EnterScriptObject(ScriptObjectKind kind, void* object);
// Forgets an object: its handle names nothing from now on.
void LeaveScriptObject(const void* object);
bool IsScriptObjectEntered(const void* object);

// Pushes the object's userdata: nil for null or for an object that is not entered.
void PushScriptObject(const void* object);
// The object a userdata names, when it is entered and of that kind; null otherwise (not a userdata,
// a userdata of another tag, a removed object, another kind).
void* ScriptObjectFrom(lua_Object object, ScriptObjectKind kind);
