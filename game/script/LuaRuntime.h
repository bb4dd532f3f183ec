// Inside of the 3.2 interface on Lua 5.1: the one state and the bookkeeping around it. Only the
// files of this folder include it; it brings in Lua 5.1's headers.
#pragma once

#include <limits>

#include <lua.hpp>

// Lua 5.1 macros that carry the names of 3.2 functions.
#undef lua_open
#undef lua_getglobal
#undef lua_setglobal
#undef lua_isfunction
#undef lua_isnil
#undef lua_istable
#undef lua_pushcfunction
#undef lua_pop
#undef lua_strlen
#undef lua_ref
#undef lua_getref
#undef lua_unref

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/script/LuaApi.h"
#include "game/script/ScriptAllocator.h"

namespace lua32 {

// The tags the language gives its own types.
constexpr int kTagUserdata = 0;
constexpr int kTagNumber = -1;
constexpr int kTagString = -2;
constexpr int kTagTable = -3;
constexpr int kTagLuaFunction = -4;
constexpr int kTagCFunction = -5;
constexpr int kTagNil = -6;

// The tag-method events, in the language's order.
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
// The lowest tag a state makes: each tag takes kEventCount entries of the index of method places,
// which stays within an int.
constexpr int kLowestTag = -(std::numeric_limits<int>::max() / kEventCount) + 1;

// Where the objects of the current C function lie on the 5.1 stack (indices from 1):
// parameters or results at lua2C+1 .. lua2C+num, objects made by the API up to `base`, and
// pushed values above.
struct CStack {
    int base = 0;
    int lua2C = 0;
    int num = 0;
};

struct TableAnchor;

struct Runtime {
    lua_State* L = nullptr;
    std::unique_ptr<CScriptAllocator> allocator; // the state's blocks; outlives the state
    CStack cs;
    std::vector<CStack> blocks;
    std::size_t blockFloor = 0; // blocks of outer C functions lie below
    int depth = 0;              // protected calls under way
    bool reporting = false;     // an error is being reported
    bool debug = false;         // source compiles with line records ($debug, $nodebug)
    int lastTag = kTagNil;
    int lowestTag = kLowestTag;        // where newtag stops: kLowestTag, set anew at each open
    std::vector<int> tableTags;        // user tags given to tables
    std::vector<unsigned> methodMasks; // per tag (index -tag), a bit per event that has a method
    // per tag and event (index -tag * kEventCount + event), the method's place in the registry's
    // table of methods, given at its first setting (0: never set): the places are dense
    std::vector<int> methodPlaces;
    int methodPlaceCount = 0;
    ScriptFileLoader loader = nullptr;
    ScriptPrintSink print;
    // "gc" methods: the orders given to anchored tables, the blocks the script made as 3.2 counts
    // them and the count at which its next collection runs (3.2's rhythm), the anchored tables not
    // yet dead, the pending lists' lengths, the collections under way.
    struct Gc {
        lua_Number sequence = 0;
        std::size_t blocks = 0;
        std::size_t threshold = 100;
        std::size_t live = 0;
        // the anchors on the pending list of tables, in the list's order (place i + 1)
        std::vector<std::pair<lua_Number, TableAnchor*>> pendingTables;
        int pendingUser = 0;
        int pendingHint = 0; // the length of the last list of tables taken
        int collecting = 0;
        // the state's bytes at which 5.1's collector next takes a step (PaceCollector)
        std::size_t collectAt = SIZE_MAX;
        bool midCycle = false; // a cycle of those steps is under way
    } gc;
    bool closing = false;
    // The tag bookkeeping's work: metatables filled and tables walked or watched (for the tests).
    std::size_t tagWork = 0;
    // The registry's references to the tag machinery's tables (LuaTags.cpp).
    static constexpr int kTagTableCount = 5;
    int tagTables[kTagTableCount] = {};
};
// The one runtime: a plain global so that the hot paths read it without a guard.
extern Runtime gRuntime;
inline Runtime& Rt() {
    return gRuntime;
}

// A metatable's place for its tag: a tag's metatable holds the tag there, an anchored table's own
// metatable its anchor. A whole-number key, read without hashing a name at every operation.
constexpr int kMetatableTagSlot = 1;

// What an anchored table's own metatable holds in its tag slot: the table's tag, its order among the
// anchored tables, and whether it is alive, waits for its "gc" method or was handed to it.
struct TableAnchor {
    enum State { kArmed, kPending, kHanded };
    lua_Number order;
    int state;
    int tag;
};

// The payload of every userdata: the pointer and the tag it was pushed with.
struct UserBox {
    void* ptr;
    int tag;
};
UserBox* ToBox(lua_State* L, int idx);

// --- values
inline void Pop(lua_State* L, int n) {
    lua_settop(L, -n - 1);
}
bool IsNil(lua_State* L, int idx); // nil, none or false
// A table without a metatable, that is of the plain table tag: indexing it can only be a raw access.
inline bool IsPlainTable(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TTABLE)
        return false;
    if (!lua_getmetatable(L, idx))
        return true;
    Pop(L, 1);
    return false;
}
// Numbers, texts that read as numbers, and true (1).
bool ToNumber(lua_State* L, int idx, double& out);
// Texts and numbers (converted in place); null for anything else.
const char* ToText(lua_State* L, int idx, std::size_t* length);
// A 5.1 boolean becomes 1 or nil in place.
void Normalize(lua_State* L, int idx);
int TagOf(lua_State* L, int idx);        // as lua_tag
int EffectiveTag(lua_State* L, int idx); // the tag whose methods apply
void PushUserdata(lua_State* L, void* ptr, int tag);
bool IsUserTag(int tag);

// --- tag methods
void PushTagMethod(lua_State* L, int tag, int event); // the method or nil
inline bool HasTagMethod(int tag, int event) {
    const std::vector<unsigned>& masks = Rt().methodMasks;
    std::size_t i = static_cast<std::size_t>(-tag);
    return tag <= 0 && i < masks.size() && (masks[i] >> event & 1u) != 0;
}
// A table whose tag has a "function" method: it is called through that method, with itself as the
// first argument (no table has a metatable whose __call could). Its tag, or 0 (no user or own tag
// is 0).
inline int CalledThroughTableMethod(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TTABLE)
        return 0;
    int tag = TagOf(L, idx);
    return HasTagMethod(tag, kEventFunction) ? tag : 0;
}
// Whether the tag takes the event: the language's own tags take only some.
bool ValidEvent(int tag, int event);
// The value at `idx` as 5.1 can call it: a table whose tag has a "function" method becomes a
// stand-in that calls that method with the table first.
void MakeCallable(lua_State* L, int idx);
// lua_call of a tag method below its `nargs` arguments: a method may be any callable value, a
// table included.
inline void CallTagMethod(lua_State* L, int nargs, int nresults) {
    MakeCallable(L, -(nargs + 1));
    lua_call(L, nargs, nresults);
}
// Sets the method at `fnIdx` (nil clears); pushes the old one. Raises for an event the tag does not
// take.
void SetTagMethod(lua_State* L, int tag, int event, int fnIdx);
void SetTableTag(lua_State* L, int tableIdx, int tag);
// A plain table made while a "gc" method is set for the tag of all tables: its method will see it
// when it is freed.
void WatchPlainTable(lua_State* L, int tableIdx);
// The script's collection that the count of its blocks calls for.
void CollectAtThreshold(lua_State* L);
// One block the script made (a table): past the threshold, the script's collection runs here, and
// its "gc" methods with it; their errors raise from here.
inline void CountBlock(lua_State* L) {
    Runtime& rt = Rt();
    if (++rt.gc.blocks >= rt.gc.threshold)
        CollectAtThreshold(L);
}
// A plain table just made by chunk code: watched while such a method is set, and counted.
inline void WatchNewTable(lua_State* L, int tableIdx) {
    if (HasTagMethod(kTagTable, kEventGc))
        WatchPlainTable(L, tableIdx);
    CountBlock(L);
}
// A plain table the C interface made: watched and counted, but no collection runs inside the
// engine's call; the script's next count passes the threshold.
inline void WatchApiTable(lua_State* L, int tableIdx) {
    if (HasTagMethod(kTagTable, kEventGc))
        WatchPlainTable(L, tableIdx);
    ++Rt().gc.blocks;
}
// collectgarbage: a full collection; the "gc" methods' errors stop the caller. Returns the memory
// freed, in kilobytes.
int CollectExplicitly(lua_State* L);
// 5.1's collector is stopped when the state opens (StopCollector) and steps here, where code is
// entered or jumped back to, once the state's bytes reach the mark that its last cycle set
// (LuaTags.cpp). It only ever frees: the script's collections hand the dead.
void StopCollector(lua_State* L);
void StepCollector(lua_State* L);
inline void PaceCollector(lua_State* L) {
    Runtime& rt = Rt();
    if (rt.allocator->Bytes() >= rt.gc.collectAt)
        StepCollector(L);
}
// The metatable shared by the tables and userdata of a tag, made on first use.
void PushMetatable(lua_State* L, int tag);
void OpenTags(lua_State* L);

// --- chunks and protected calls
// Keeps the events some tag has a method for (SomeTagHasMethod) from the methods now set;
// SetTagMethod calls it.
void UpdateRoutingFlags(lua_State* L);
// Compiles or undumps a chunk and pushes its function; reports the error and returns non-zero.
int LoadChunk(lua_State* L, const char* buffer, std::size_t size, const char* name);
// Nested protected calls, kept well below 5.1's limit of nested C calls (200), at which an error
// raised while unwinding would be reported a second time.
constexpr int kMaxProtectedDepth = 120;
// Calls the function below the top `nargs` values, protected and with the error path. Leaves
// the results (all of them for LUA_MULTRET), or nothing on an error. Raises "stack overflow" in
// place of the call beyond kMaxProtectedDepth.
int RunProtected(lua_State* L, int nargs, int nresults, std::string* message = nullptr);
// Runs `op` on the top `nargs` values, leaving `nresults`. Inside a protected call its errors
// go to that call; outside they are reported and thrown as CScriptError.
void RunOp(lua_State* L, lua_CFunction op, int nargs, int nresults);
// Counts steps of work for the state's count hook, which is called every "count" of them, as for
// 5.1 instructions: the 3.2 machine's code, and the built-ins' loops whose length a script gives.
// Paces 5.1's collector too (PaceCollector).
void CountSteps(lua_State* L, std::size_t steps);

// --- errors
void OpenErrors(lua_State* L);
void PushErrorHandler(lua_State* L);
[[noreturn]] void Raise(lua_State* L, const std::string& message); // inside a protected call
[[noreturn]] void RaiseSilent(lua_State* L);                       // an error already reported
// The 3.2 lua_error: raises inside a protected call, else reports and throws.
[[noreturn]] void ApiError(const std::string& message);
void ReportError(lua_State* L, const std::string& message);
[[noreturn]] void Unrecoverable(const std::string& message);
[[noreturn]] void ArgError(lua_State* L, int arg, const char* function, const char* problem);

// --- built-ins
void OpenBuiltins(lua_State* L);
// A 3.2 C function as a 5.1 closure; the top `n` values become its upvalues.
void PushHandler(lua_State* L, lua_CFunction32 fn, int n);

} // namespace lua32
