// The 3.2 machine: runs the instructions of precompiled prototypes on the 5.1 stack.
//
// Each activation lies on the stack as [constants][function][LOC[0] ...]: the constants table of
// its prototype, the function value (for its upvalues), then the locals and temporaries. The first
// activation of a RunFunction32 call has no function slot ([constants][LOC[0] ...]) and reads the
// upvalues of the running C closure. A call from 3.2 code to a 3.2 function starts a new
// activation in the same loop; anything else is called through 5.1.
//
// The loop runs the code as it was decoded when its prototype was made (DecodeCode32): whatever
// can be judged from the code alone (operands past the end, jumps out of it, constants past the
// function's) was judged there and left as an instruction that raises where the step did.
#include <cassert>
#include <cstring>
#include <new>
#include <utility>

#include "game/script/LuaChunk32.h"
#include "lua32/Number.h"

namespace lua32 {

namespace {

constexpr int kAll = 255;      // CALL's "every result"
constexpr int kExtraSlots = 8; // free above the top at every instruction: its temporaries and a method call's
constexpr std::size_t kCodeStart = 2; // code[0] and code[1] are the stack size and the parameters
constexpr std::size_t kMaxDecodedCode = std::size_t{1} << 29;
// A fused run's operation (its c) and the mark of a second operand that is a local.
constexpr int kFusedOperation = 0x3f;
constexpr int kFusedSecondLocal = 0x80;
constexpr int kMaxFusedLocal = 0xffff;

// The operand bytes of each opcode: the first operand (0, 1 or 2 bytes), and with the byte that
// follows it in CALL, TAILCALL, SETLIST and CLOSURE. Other bytes are no opcodes.
struct OperandTables {
    unsigned char first[256] = {};
    unsigned char all[256] = {};
};

constexpr OperandTables MakeOperandTables() {
    OperandTables t;
    for (int op :
         {RETCODE,     CALL,      TAILCALL,  PUSHNIL,   POP,       PUSHNUMBER,  PUSHNUMBERNEG, PUSHCONSTANT,
          PUSHUPVALUE, PUSHLOCAL, GETGLOBAL, GETDOTTED, PUSHSELF,  CREATEARRAY, SETLOCAL,      SETGLOBAL,
          SETTABLE,    SETLIST,   SETMAP,    ONTJMP,    ONFJMP,    JMP,         IFFJMP,        IFTUPJMP,
          IFFUPJMP,    CLOSURE,   SETLINE,   LONGARG,   CHECKSTACK})
        t.first[op] = 1;
    for (int op : {PUSHNUMBERW, PUSHNUMBERNEGW, PUSHCONSTANTW, GETGLOBALW, GETDOTTEDW, PUSHSELFW,
                   CREATEARRAYW, SETGLOBALW, SETLISTW, ONTJMPW, ONFJMPW, JMPW, IFFJMPW, IFTUPJMPW, IFFUPJMPW,
                   CLOSUREW, SETLINEW, LONGARGW})
        t.first[op] = 2;
    for (int op = 0; op < 256; ++op)
        t.all[op] = t.first[op];
    for (int op : {CALL, TAILCALL, SETLIST, SETLISTW, CLOSURE, CLOSUREW})
        ++t.all[op];
    return t;
}

constexpr OperandTables kOperandTables = MakeOperandTables();
constexpr const unsigned char* kFirstOperandBytes = kOperandTables.first;
constexpr const unsigned char* kOperandBytes = kOperandTables.all;

// The top of the stack, while it is a number or nil, is held in the machine rather than pushed:
// such values are mostly operands and conditions that the next instruction consumes, and each would
// otherwise cost a push and reads through the 5.1 interface. Instructions that do not work with a
// held top find it pushed.
enum class Held { kNone, kNumber, kNil };

struct Frame {
    const Proto32* proto;
    const Instr32* code;
    const Instr32* ip; // the next instruction, as last stored (for the lines of reports)
    int consts;        // stack index of the constants table
    int func;          // stack index of the function, 0 for the first activation
    int base;          // stack index of LOC[0]
    int wanted;        // results the caller asked for, -1 for all
    int tailRet;       // >= 0: after the pending call returns, return from LOC[tailRet] up
    int resultTo; // >= 0: the pending call is a tag method, whose result goes there (the stack ends there)
    int line;
};

// The state's count hook sees 3.2 code too, so that a run can be bounded as 5.1 code is. No
// instruction runs but after its function was entered or a jump went back over it: each byte of
// code entered or jumped back over counts as an instruction (CountSteps). Only entries and jumps
// back pay for it.
std::size_t gUncounted = 0;
// The hook the count was made for: a hook set anew (or another state's) starts from nothing, as
// setting one does for 5.1 code.
struct CountedHook {
    lua_State* L = nullptr;
    lua_Hook hook = nullptr;
    int every = 0;
} gCountedHook;

[[noreturn]] void BadCode(lua_State* L) {
    Raise(L, "bad code in precompiled function");
}

// An index past the prototype's constants is damaged code, not a nil.
const Constant32& ConstantOf(lua_State* L, const Frame& f, int n) {
    if (static_cast<std::size_t>(n) >= f.proto->constantCount)
        BadCode(L);
    return f.proto->Constants()[n];
}

// CNST[n] on top.
void PushConstant(lua_State* L, const Frame& f, int n) {
    ConstantOf(L, f, n);
    lua_rawgeti(L, f.consts, n + 1);
}

const Proto32* ProtoOf(lua_State* L, int idx) {
    return static_cast<const Proto32*>(lua_touserdata(L, idx));
}

// The type codes of the comparison error.
int TypeCode(lua_State* L, int idx) {
    switch (lua_type(L, idx)) {
    case LUA_TNUMBER:
        return kTagNumber;
    case LUA_TSTRING:
        return kTagString;
    case LUA_TTABLE:
        return kTagTable;
    case LUA_TFUNCTION:
        return -7;
    case LUA_TUSERDATA:
    case LUA_TLIGHTUSERDATA:
        return kTagUserdata;
    case LUA_TBOOLEAN:
        return lua_toboolean(L, idx) ? kTagNumber : kTagNil;
    default:
        return kTagNil;
    }
}

bool IsNumber(lua_State* L, int idx) {
    return lua_type(L, idx) == LUA_TNUMBER;
}

// A text that reads as a number becomes that number in place.
bool MakeNumber(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    if (t == LUA_TNUMBER)
        return true;
    if (t != LUA_TSTRING)
        return false;
    double v = 0;
    if (!ToNumber(L, idx, v))
        return false;
    lua_pushnumber(L, v);
    lua_replace(L, idx);
    return true;
}

bool MakeText(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    if (t == LUA_TSTRING)
        return true;
    if (t != LUA_TNUMBER)
        return false;
    ToText(L, idx, nullptr);
    return true;
}

// A tag method that a machine runs in its own loop: its arguments are on top, the method below them,
// and its one result is to replace the value at `at`, the stack ending there.
struct MethodEntry {
    bool pending = false;
    int at = 0;
    int nargs = 0;
};

// Calls the method below the top `nargs` values for one result, which replaces the value at `at`;
// the stack then ends there. With `entry`, a 3.2 method is left for the machine to enter instead.
void CallMethod(lua_State* L, int at, int nargs, MethodEntry* entry) {
    if (entry && IsFunction32(L, -(nargs + 1))) {
        *entry = MethodEntry{true, at, nargs};
        return;
    }
    CallTagMethod(L, nargs, 1);
    lua_replace(L, at);
    lua_settop(L, at);
}

// The binary method of an event: tag of `a`, else of `b`, else tag 0. Pushes it or returns false.
bool PushBinaryMethod(lua_State* L, int a, int b, int event) {
    if (int tag = EffectiveTag(L, a); HasTagMethod(tag, event)) {
        PushTagMethod(L, tag, event);
        return true;
    }
    if (int tag = EffectiveTag(L, b); HasTagMethod(tag, event)) {
        PushTagMethod(L, tag, event);
        return true;
    }
    if (HasTagMethod(kTagUserdata, event)) {
        PushTagMethod(L, kTagUserdata, event);
        return true;
    }
    return false;
}

// The operations the loop falls back on (methods, conversions, errors) are kept out of it
// (noinline): inlined into Execute they made its common instructions about a tenth slower.

// x y on top -> method(x, y, event) on top, or raises `message`.
[[gnu::noinline]] void BinaryMethod(lua_State* L, int event, const char* message,
                                    MethodEntry* entry = nullptr) {
    int y = lua_gettop(L);
    int x = y - 1;
    if (!PushBinaryMethod(L, x, y, event))
        Raise(L, message);
    lua_pushvalue(L, x);
    lua_pushvalue(L, y);
    lua_pushstring(L, EventName(event));
    CallMethod(L, x, 3, entry);
}

void ComparisonError(lua_State* L, int x, int y) {
    Raise(L, "unexpected type in comparison Ltype=" + std::to_string(TypeCode(L, x)) +
                 " & Rtype=" + std::to_string(TypeCode(L, y)) + " ");
}

int CompareTexts(lua_State* L, int x, int y) {
    std::size_t lx = 0;
    std::size_t ly = 0;
    const char* sx = lua_tolstring(L, x, &lx);
    const char* sy = lua_tolstring(L, y, &ly);
    int c = std::memcmp(sx, sy, lx < ly ? lx : ly);
    if (c != 0)
        return c;
    return lx < ly ? -1 : (lx > ly ? 1 : 0);
}

// The order of two numbers by the sign of their difference, so that NaN is greater.
bool OrderNumbers(int op, float x, float y) {
    float d = x - y;
    bool less = d < 0;
    bool equal = d == 0;
    switch (op) {
    case LTOP:
        return less;
    case LEOP:
        return less || equal;
    case GTOP:
        return !less && !equal;
    default:
        return !less;
    }
}

// x y on top -> 1 or nil (or a method's result).
[[gnu::noinline]] void Order(lua_State* L, int op, MethodEntry* entry = nullptr) {
    int y = lua_gettop(L);
    int x = y - 1;
    bool result = false;
    if (IsNumber(L, x) && IsNumber(L, y)) {
        result =
            OrderNumbers(op, static_cast<float>(lua_tonumber(L, x)), static_cast<float>(lua_tonumber(L, y)));
    } else if (lua_type(L, x) == LUA_TSTRING && lua_type(L, y) == LUA_TSTRING) {
        int c = CompareTexts(L, x, y);
        result = op == LTOP ? c < 0 : op == LEOP ? c <= 0 : op == GTOP ? c > 0 : c >= 0;
    } else {
        int event = op == LTOP ? kEventLt : op == LEOP ? kEventLe : op == GTOP ? kEventGt : kEventGe;
        if (!PushBinaryMethod(L, x, y, event))
            ComparisonError(L, x, y);
        lua_pushvalue(L, x);
        lua_pushvalue(L, y);
        lua_pushstring(L, EventName(event));
        CallMethod(L, x, 3, entry);
        return;
    }
    lua_settop(L, x - 1);
    if (result)
        lua_pushnumber(L, 1);
    else
        lua_pushnil(L);
}

float Apply(int op, float a, float b) {
    switch (op) {
    case ADDOP:
        return a + b;
    case SUBOP:
        return a - b;
    case MULTOP:
        return a * b;
    default:
        return a / b;
    }
}

[[gnu::noinline]] void Arithmetic(lua_State* L, int op, MethodEntry* entry) {
    int y = lua_gettop(L);
    int x = y - 1;
    // The right operand is converted first, and keeps its conversion when the left one fails.
    if (MakeNumber(L, y) && MakeNumber(L, x)) {
        float r = Apply(op, static_cast<float>(lua_tonumber(L, x)), static_cast<float>(lua_tonumber(L, y)));
        lua_settop(L, x - 1);
        lua_pushnumber(L, r);
        return;
    }
    int event = op == ADDOP ? kEventAdd : op == SUBOP ? kEventSub : op == MULTOP ? kEventMul : kEventDiv;
    BinaryMethod(L, event, "unexpected type in arithmetic operation", entry);
}

[[gnu::noinline]] void Concat(lua_State* L, MethodEntry* entry) {
    int y = lua_gettop(L);
    int x = y - 1;
    if (MakeText(L, x) && MakeText(L, y)) {
        lua_concat(L, 2);
        return;
    }
    BinaryMethod(L, kEventConcat, "unexpected type for concatenation", entry);
}

[[gnu::noinline]] void Minus(lua_State* L, MethodEntry* entry) {
    int x = lua_gettop(L);
    if (MakeNumber(L, x)) {
        float r = -static_cast<float>(lua_tonumber(L, x));
        Pop(L, 1);
        lua_pushnumber(L, r);
        return;
    }
    lua_pushnil(L);
    BinaryMethod(L, kEventUnm, "unexpected type in arithmetic operation", entry);
}

// t i on top -> t[i], with "gettable" and "index". `slowPath`: the machine found already that
// the raw read below does not apply.
[[gnu::noinline]] void GetTable(lua_State* L, MethodEntry* entry = nullptr, bool slowPath = false) {
    int i = lua_gettop(L);
    int t = i - 1;
    // A plain table without methods for its tag gives its raw value; a nil key takes the long way.
    if (!slowPath && !HasTagMethod(kTagTable, kEventGettable) && !HasTagMethod(kTagTable, kEventIndex) &&
        lua_type(L, i) != LUA_TNIL && IsPlainTable(L, t)) {
        lua_rawget(L, t); // the key is not needed again
        lua_replace(L, t);
        return;
    }
    if (lua_type(L, t) == LUA_TTABLE) {
        int tag = EffectiveTag(L, t);
        if (!HasTagMethod(tag, kEventGettable)) {
            lua_pushvalue(L, i);
            lua_rawget(L, t);
            if (lua_type(L, -1) == LUA_TNIL && lua_type(L, i) == LUA_TNIL)
                Raise(L, "unexpected type to index table"); // as a store with nil is
            if (lua_type(L, -1) != LUA_TNIL || !HasTagMethod(tag, kEventIndex)) {
                lua_replace(L, t);
                lua_settop(L, t);
                return;
            }
            Pop(L, 1);
            PushTagMethod(L, tag, kEventIndex);
        } else {
            PushTagMethod(L, tag, kEventGettable);
        }
    } else {
        int tag = EffectiveTag(L, t);
        if (!HasTagMethod(tag, kEventGettable))
            Raise(L, "indexed expression not a table");
        PushTagMethod(L, tag, kEventGettable);
    }
    lua_pushvalue(L, t);
    lua_pushvalue(L, i);
    CallMethod(L, t, 2, entry);
}

// t[i] = v for the values at these indices; leaves the stack as it was.
[[gnu::noinline]] void SetTable(lua_State* L, int t, int i, int v) {
    int tag = EffectiveTag(L, t);
    if (HasTagMethod(tag, kEventSettable)) {
        PushTagMethod(L, tag, kEventSettable);
        lua_pushvalue(L, t);
        lua_pushvalue(L, i);
        lua_pushvalue(L, v);
        CallTagMethod(L, 3, 0);
        return;
    }
    if (lua_type(L, t) != LUA_TTABLE)
        Raise(L, "indexed expression not a table");
    if (lua_type(L, i) == LUA_TNIL)
        Raise(L, "unexpected type to index table");
    lua_pushvalue(L, i);
    lua_pushvalue(L, v);
    Normalize(L, -1);
    lua_rawset(L, t);
}

// t i v at t, t + 1 and t + 2, the top -> (t[i] = v), all three popped.
[[gnu::noinline]] void SetTableAndPop(lua_State* L, int t) {
    int i = t + 1;
    if (IsPlainTable(L, t) && !HasTagMethod(kTagTable, kEventSettable)) {
        if (lua_type(L, i) == LUA_TNIL)
            Raise(L, "unexpected type to index table");
        Normalize(L, i + 1);
        lua_rawset(L, t);
    } else {
        SetTable(L, t, i, i + 1);
    }
    lua_settop(L, t - 1);
}

// The global named by the string on top replaces it.
[[gnu::noinline]] void GetGlobal(lua_State* L) {
    int name = lua_gettop(L);
    lua_pushvalue(L, name);
    lua_rawget(L, LUA_GLOBALSINDEX);
    int t = lua_type(L, -1);
    if (t == LUA_TNIL || t == LUA_TTABLE || t == LUA_TUSERDATA) {
        int tag = EffectiveTag(L, -1);
        if (HasTagMethod(tag, kEventGetglobal)) {
            PushTagMethod(L, tag, kEventGetglobal);
            lua_pushvalue(L, name);
            lua_pushvalue(L, -3);
            CallTagMethod(L, 2, 1);
            lua_replace(L, -2);
        }
    }
    lua_replace(L, name);
}

// name x on top -> (global name = x)
[[gnu::noinline]] void SetGlobal(lua_State* L) {
    int x = lua_gettop(L);
    int name = x - 1;
    lua_pushvalue(L, name);
    lua_rawget(L, LUA_GLOBALSINDEX);
    int old = lua_gettop(L);
    int tag = EffectiveTag(L, old);
    if (HasTagMethod(tag, kEventSetglobal)) {
        PushTagMethod(L, tag, kEventSetglobal);
        lua_pushvalue(L, name);
        lua_pushvalue(L, old);
        lua_pushvalue(L, x);
        CallTagMethod(L, 3, 0);
    } else {
        lua_pushvalue(L, name);
        lua_pushvalue(L, x);
        Normalize(L, -1);
        lua_rawset(L, LUA_GLOBALSINDEX);
    }
    lua_settop(L, name - 1);
}

class Machine;

// The machines running now, outermost first: an error report reads their lines.
std::vector<const Machine*> gRunningMachines;

const std::vector<const Machine*>& RunningMachines() {
    return gRunningMachines;
}

// Frame lists of machines that ended, kept with their room so that a call from C into a 3.2
// function allocates nothing. Machines nest, so the list is used as a stack.
std::vector<std::vector<Frame>> gFreeFrameLists;

class Machine {
public:
    explicit Machine(lua_State* L) : L(L) {
        if (!gFreeFrameLists.empty()) {
            m_frames = std::move(gFreeFrameLists.back());
            gFreeFrameLists.pop_back();
        }
        gRunningMachines.push_back(this);
    }
    ~Machine() { // an error unwinds as an exception
        gRunningMachines.pop_back();
        m_frames.clear();
        gFreeFrameLists.push_back(std::move(m_frames));
    }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    void Places(std::vector<ChunkPlace>& out) const {
        for (auto f = m_frames.rbegin(); f != m_frames.rend(); ++f)
            out.push_back({f->proto->Source(), f->line ? f->line : f->proto->LineBefore(f->ip->at)});
    }

    int Run() {
        // The first activation: the arguments are at 1..n; the constants go below them (its
        // function is the running closure, which has no slot).
        int nargs = lua_gettop(L);
        const Proto32* proto = ProtoOf(L, lua_upvalueindex(1));
        if (!proto)
            BadCode(L);
        // Enter's room (its stack above the constants' slot below the arguments) made at once.
        Reserve(1 + proto->Code()[0] + (proto->Code()[1] & 127) + kExtraSlots);
        lua_getfenv(L, lua_upvalueindex(1));
        lua_insert(L, 1);
        Enter(proto, 1, 0, nargs, -1);
        return Execute();
    }

private:
    // Room for `slots` values above the top. The stack size a prototype states is where its stack
    // starts, not a bound its code keeps to (a damaged chunk may lie, a call may bring any number of
    // results): the loop keeps kExtraSlots free at every instruction, calls make room for their
    // results. The state's bound on a C function's stack gives "stack size overflow".
    void Reserve(int slots) { ReserveAbove(lua_gettop(L), slots); }

    // The same above `depth`, which may be above the top by a held value. The state's bound is
    // checked one slot higher, for the function slot the first activation does without: scripts
    // reach "stack size overflow" at the depth they reached with it.
    void ReserveAbove(int depth, int slots) {
        if (depth + slots <= m_reserved)
            return;
        if (slots < 0 || !lua_checkstack(L, depth - lua_gettop(L) + slots + 1))
            Raise(L, "stack size overflow");
        m_reserved = depth + slots;
    }

    // The second operand of a fused run, the number or a local that is one (a local of the frame
    // as it stands before the run).
    bool FusedOperand(const Instr32& in, int base, int top, float& y) {
        if (!(in.c & kFusedSecondLocal)) {
            y = in.number;
            return true;
        }
        const int at = base + static_cast<int>(in.local);
        if (in.local > kMaxFusedLocal || at > top || lua_type(L, at) != LUA_TNUMBER)
            return false;
        y = static_cast<float>(lua_tonumber(L, at));
        return true;
    }

    // After a fused order of numbers (`ip` past its first instruction): the run's conditional jump
    // taken or not. Returns the next instruction.
    const Instr32* CompareJump(const Instr32* ip, bool truth) {
        const Instr32& jump = ip[2];
        if (jump.op == IFTUPJMP ? !truth : truth)
            return ip + 3;
        const Instr32* to = m_frames.back().code + jump.n;
        if (jump.op != IFFJMP) {
            if (jump.c)
                BadCode(L); // before the first instruction: the two bytes of the header
            m_frames.back().ip = to;
            CountSteps(L, jump.back);
        }
        return to;
    }

    // Room for kExtraSlots above `depth`, which the code before `next` reached. A next instruction
    // that finds no code raises before anything else, as when each step made this check.
    [[gnu::noinline]] void Grow(int depth, const Instr32* next) {
        if (next->op == kOpGoto)
            next = m_frames.back().code + next->n;
        if (next->op == kOpBadCode && next->c == 0)
            BadCode(L);
        ReserveAbove(depth, kExtraSlots);
    }

    // An activation whose constants are at `consts`, function at consts + 1 (`func` 0: the running
    // closure, and no slot), `nargs` arguments above them.
    void Enter(const Proto32* p, int consts, int func, int nargs, int wanted) {
        int base = func ? consts + 2 : consts + 1;
        int top = base + nargs - 1;
        int params = p->Code()[1];
        bool vararg = params >= 128;
        if (vararg)
            params -= 128;
        ReserveAbove(top, p->Code()[0] + params + kExtraSlots);
        if (vararg && nargs > params) {
            int extra = nargs - params;
            lua_createtable(L, extra, 1);
            for (int k = 0; k < extra; ++k) {
                lua_pushvalue(L, base + params + k);
                lua_rawseti(L, -2, k + 1);
            }
            lua_pushnumber(L, extra);
            lua_setfield(L, -2, "n");
            WatchNewTable(L, -1);
            lua_replace(L, base + params); // copied already
            lua_settop(L, base + params);
            top = base + params;
        } else {
            if (nargs != params)
                lua_settop(L, base + params - 1);
            top = base + params - 1;
            if (vararg) {
                lua_createtable(L, 0, 1);
                lua_pushnumber(L, 0);
                lua_setfield(L, -2, "n");
                WatchNewTable(L, -1);
                ++top;
            }
        }
        m_frames.push_back(Frame{p, p->Instrs(), p->Instrs(), consts, func, base, wanted, -1, -1, 0});
        CountSteps(L, p->size);
        m_top = top;
    }

    // The function at `fi` with the values above it, up to `top`, as arguments; `wanted` results
    // (-1: all) end at fi. Returns true when a new 3.2 activation was entered instead.
    bool Call(int fi, int top, int wanted) {
        int nargs = top - fi;
        lua_CFunction cf = lua_tocfunction(L, fi); // null for anything but a C function
        if (cf == RunFunction32 || lua_type(L, fi) == LUA_TFUNCTION) {
            if (cf == RunFunction32) {
                lua_getupvalue(L, fi, 1);
                const Proto32* p = ProtoOf(L, -1);
                if (!p)
                    BadCode(L);
                lua_getfenv(L, -1);
                lua_replace(L, -2);
                lua_insert(L, fi);
                Enter(p, fi, fi + 1, nargs, wanted);
                return true;
            }
            if (wanted > nargs + 1)
                ReserveAbove(top, wanted - nargs - 1);
            lua_call(L, nargs, wanted < 0 ? LUA_MULTRET : wanted);
            return false;
        }
        int tag = EffectiveTag(L, fi);
        if (!HasTagMethod(tag, kEventFunction))
            Raise(L, "call expression not a function");
        ReserveAbove(top, 4); // a method may be a callable value in turn: each one stays below the arguments
        PushTagMethod(L, tag, kEventFunction);
        lua_insert(L, fi);
        return Call(fi, top + 1, wanted);
    }

    // Whether any of the `count` values from `first` stores as nil (false does).
    bool HasNil(int first, int count) const {
        for (int k = 0; k < count; ++k)
            if (IsNil(L, first + k))
                return true;
        return false;
    }

    // Returns the values from LOC[from] up to `top`. True when the loop is over (first activation).
    bool Return(int from, int top) {
        Frame& f = m_frames.back();
        int first = f.base + from;
        if (first > top + 1)
            BadCode(L);
        int n = top - first + 1;
        if (m_frames.size() == 1) {
            m_results = n;
            return true;
        }
        int dest = f.consts;
        int wanted = f.wanted;
        if (n == 1 && (wanted == 1 || wanted < 0)) { // the usual case: one value, on top
            lua_replace(L, dest);
            lua_settop(L, dest);
            m_frames.pop_back();
            m_top = dest;
            return false;
        }
        if (dest + wanted - 1 > top)
            Reserve(dest + wanted - 1 - top);
        int keep = wanted < 0 ? n : (n < wanted ? n : wanted);
        for (int k = 0; k < keep; ++k) {
            lua_pushvalue(L, first + k);
            lua_replace(L, dest + k);
        }
        lua_settop(L, dest + keep - 1);
        if (wanted > keep)
            lua_settop(L, dest + wanted - 1); // the missing ones are nil

        m_frames.pop_back();
        m_top = wanted > keep ? dest + wanted - 1 : dest + keep - 1;
        return false;
    }

    // Enters the 3.2 method that CallMethod left pending; its result goes where `entry` says when
    // it returns.
    void EnterMethod(const MethodEntry& entry) {
        m_frames.back().resultTo = entry.at;
        int top = lua_gettop(L);
        Call(top - entry.nargs, top, 1);
    }

    int Execute();

    lua_State* L;
    std::vector<Frame> m_frames;
    int m_results = 0;
    int m_reserved = 0; // the stack index up to which room was made
    int m_top = -1;     // the top as Enter or Return left it, for the loop's resume; -1: unknown
};

int Machine::Execute() {
    for (;;) {
    resume:
        Frame& f = m_frames.back();
        int top = m_top >= 0 ? m_top : lua_gettop(L); // of the 5.1 stack: a held value lies above it
        m_top = -1;
        if (f.resultTo >= 0) {
            lua_replace(L, f.resultTo);
            lua_settop(L, f.resultTo);
            top = f.resultTo;
            f.resultTo = -1;
        }
        if (f.tailRet >= 0) {
            int from = f.tailRet;
            f.tailRet = -1;
            if (Return(from, top))
                return m_results;
            continue;
        }
        const Instr32* const code = f.code;
        const Instr32* ip = f.ip;
        const int base = f.base;
        const Constant32* const constants = f.proto->Constants();
        Held held = Held::kNone;
        lua_Number heldNumber = 0;
        if (top + kExtraSlots > m_reserved)
            Grow(top, ip);

        auto pushHeld = [&] {
            if (held == Held::kNumber)
                lua_pushnumber(L, heldNumber);
            else
                lua_pushnil(L);
            held = Held::kNone;
            ++top;
        };
        // For the instructions that do not work with a held top.
        auto flush = [&] {
            if (held != Held::kNone)
                pushHeld();
        };
        // After an instruction that left one value more than it found.
        auto grown = [&] {
            const int depth = top + (held != Held::kNone ? 1 : 0);
            if (depth + kExtraSlots > m_reserved)
                Grow(depth, ip);
        };
        auto holdTruth = [&](bool truth) {
            held = truth ? Held::kNumber : Held::kNil;
            heldNumber = 1;
        };
        // The values of the activation, the held one included, must be at least k.
        auto need = [&](int k) {
            if (top - base + 1 + (held != Held::kNone ? 1 : 0) < k)
                BadCode(L);
        };
        // Pops the top value, held or not, and says whether it was nil.
        auto popNil = [&] {
            if (held != Held::kNone) {
                bool nil = held == Held::kNil;
                held = Held::kNone;
                return nil;
            }
            bool nil = IsNil(L, top);
            lua_settop(L, --top);
            return nil;
        };
        // The operand of a numeric operation below the held number, or both operands on the stack.
        // Pops them and returns true with their values, or leaves everything as it was.
        auto takeNumbers = [&](float& x, float& y) {
            if (held == Held::kNumber) {
                if (lua_type(L, top) != LUA_TNUMBER)
                    return false;
                x = static_cast<float>(lua_tonumber(L, top));
                y = static_cast<float>(heldNumber);
                held = Held::kNone;
                lua_settop(L, --top);
                return true;
            }
            if (held != Held::kNone || lua_type(L, top - 1) != LUA_TNUMBER || lua_type(L, top) != LUA_TNUMBER)
                return false;
            x = static_cast<float>(lua_tonumber(L, top - 1));
            y = static_cast<float>(lua_tonumber(L, top));
            top -= 2;
            lua_settop(L, top);
            return true;
        };

        for (;;) {
            assert(top == lua_gettop(L));
            const Instr32& in = *ip++;
            const int n = in.n;
            const int op = in.op;

            switch (op) {
            // --- the instructions that work with a held top
            case kOpHoldNumber:
                flush();
                held = Held::kNumber;
                heldNumber = in.number;
                grown();
                continue;
            case PUSHCONSTANT: {
                const Constant32& k = constants[n];
                flush();
                if (k.isNumber) {
                    held = Held::kNumber;
                    heldNumber = k.number;
                } else {
                    lua_rawgeti(L, f.consts, n + 1);
                    ++top;
                }
                grown();
                continue;
            }
            case NEQOP:
            case EQOP: {
                need(2);
                bool equal = false;
                if (held == Held::kNumber)
                    equal = lua_type(L, top) == LUA_TNUMBER && lua_tonumber(L, top) == heldNumber;
                else if (held == Held::kNil)
                    equal = lua_type(L, top) == LUA_TNIL;
                else
                    equal = lua_rawequal(L, top - 1, top) != 0;
                top -= held != Held::kNone ? 1 : 2;
                lua_settop(L, top);
                holdTruth(equal == (op == EQOP));
                continue;
            }
            case LTOP:
            case LEOP:
            case GTOP:
            case GEOP: {
                need(2);
                float x = 0;
                float y = 0;
                if (takeNumbers(x, y)) {
                    holdTruth(OrderNumbers(op, x, y));
                    continue;
                }
                flush();
                f.ip = ip;
                MethodEntry entry;
                Order(L, op, &entry);
                if (entry.pending) {
                    EnterMethod(entry);
                    goto resume;
                }
                break;
            }
            case ADDOP:
            case SUBOP:
            case MULTOP:
            case DIVOP: {
                need(2);
                float x = 0;
                float y = 0;
                if (takeNumbers(x, y)) {
                    held = Held::kNumber;
                    heldNumber = Apply(op, x, y);
                    continue;
                }
                flush();
                f.ip = ip;
                MethodEntry entry;
                Arithmetic(L, op, &entry);
                if (entry.pending) {
                    EnterMethod(entry);
                    goto resume;
                }
                break;
            }
            case NOTOP:
                need(1);
                holdTruth(popNil());
                continue;
            case ONTJMP:
            case ONFJMP: {
                need(1);
                bool nil = held != Held::kNone ? held == Held::kNil : IsNil(L, top);
                if (nil == (op == ONFJMP))
                    ip = code + n; // the value stays
                else
                    popNil();
                continue;
            }
            case JMP:
            case kOpGoto:
                ip = code + n;
                continue;
            case IFFJMP:
                need(1);
                if (popNil())
                    ip = code + n;
                continue;
            case IFTUPJMP:
            case IFFUPJMP: {
                need(1);
                bool nil = popNil();
                bool jump = op == IFTUPJMP ? !nil : nil;
                if (jump) {
                    if (in.c)
                        BadCode(L); // before the first instruction: the two bytes of the header
                    ip = code + n;
                    f.ip = ip;
                    CountSteps(L, in.back);
                }
                continue;
            }
            case SETLINE:
                f.line = n;
                continue;
            case CHECKSTACK:
                continue;
            case kOpBadCode:
                BadCode(L);
            case GETTABLE: {
                need(2);
                f.ip = ip; // for the line of an error
                // A plain table and a key that is not nil: a raw read.
                int t = held != Held::kNone ? top : top - 1;
                if (held != Held::kNil && !HasTagMethod(kTagTable, kEventIndex) && IsPlainTable(L, t)) {
                    if (held == Held::kNumber) {
                        lua_pushnumber(L, heldNumber);
                        held = Held::kNone;
                    } else if (lua_type(L, top) == LUA_TNIL) {
                        GetTable(L); // raises
                        break;
                    }
                    lua_rawget(L, t);
                    lua_replace(L, t);
                    top = t;
                    continue;
                }
                flush();
                MethodEntry entry;
                GetTable(L, &entry, true);
                if (entry.pending) {
                    EnterMethod(entry);
                    goto resume;
                }
                break;
            }
            case SETGLOBAL:
                need(1);
                f.ip = ip; // for the line of an error
                if (!SomeTagHasMethod(kEventSetglobal)) {
                    // No method can see the old value: a raw store.
                    lua_rawgeti(L, f.consts, n + 1);
                    if (held != Held::kNone) {
                        pushHeld();
                    } else {
                        lua_insert(L, top);
                        if (lua_type(L, top + 1) == LUA_TBOOLEAN)
                            Normalize(L, top + 1);
                    }
                    lua_rawset(L, LUA_GLOBALSINDEX);
                    --top;
                    continue;
                }
                flush();
                PushConstant(L, f, n);
                lua_insert(L, top);
                SetGlobal(L);
                break;
            case SETTABLEPOP: {
                need(3);
                f.ip = ip; // for the line of an error
                int t = held != Held::kNone ? top - 1 : top - 2;
                if (IsPlainTable(L, t) && !HasTagMethod(kTagTable, kEventSettable) &&
                    lua_type(L, t + 1) != LUA_TNIL) {
                    if (held != Held::kNone)
                        pushHeld();
                    else if (lua_type(L, top) == LUA_TBOOLEAN)
                        Normalize(L, top);
                    lua_rawset(L, t);
                    top = t - 1;
                    lua_settop(L, top);
                    continue;
                }
                flush();
                SetTableAndPop(L, top - 2);
                break;
            }

            // --- the others, with the held top pushed
            case ENDCODE:
                flush();
                if (Return(top - base + 1, top))
                    return m_results;
                goto resume;
            case RETCODE:
                flush();
                if (Return(n, top))
                    return m_results;
                goto resume;
            case CALL:
            case TAILCALL: {
                flush();
                const int c = in.c;
                need(c + 1);
                f.ip = ip;
                int wanted = op == TAILCALL || n == kAll ? -1 : n;
                if (op == TAILCALL)
                    f.tailRet = n;
                if (Call(top - c, top, wanted))
                    goto resume;
                if (op == TAILCALL)
                    goto resume;
                break;
            }
            case PUSHNIL:
                flush();
                Reserve(n + 1);
                for (int k = 0; k <= n; ++k)
                    lua_pushnil(L);
                break;
            case POP:
                flush();
                need(n);
                lua_settop(L, top - n);
                break;
            case PUSHUPVALUE:
                flush();
                if (f.func) {
                    if (!lua_getupvalue(L, f.func, n + 2))
                        lua_pushnil(L);
                } else if (n + 2 <= 255)
                    lua_pushvalue(L, lua_upvalueindex(n + 2));
                else
                    lua_pushnil(L);
                break;
            case kOpLocalArith:
            case kOpLocalCompare: {
                // The run as it goes when its values are numbers, else its first instruction.
                float y = 0;
                if (held == Held::kNone && base + n <= top && top + 2 + kExtraSlots <= m_reserved &&
                    lua_type(L, base + n) == LUA_TNUMBER && FusedOperand(in, base, top, y)) {
                    const float x = static_cast<float>(lua_tonumber(L, base + n));
                    const int operation = in.c & kFusedOperation;
                    if (op == kOpLocalCompare) {
                        ip = CompareJump(ip, OrderNumbers(operation, x, y));
                        continue;
                    }
                    if (base + in.d <= top) {
                        lua_pushnumber(L, Apply(operation, x, y));
                        lua_replace(L, base + in.d);
                        ip += 3;
                        continue;
                    }
                }
                goto pushLocal;
            }
            case kOpGlobalArith:
            case kOpGlobalCompare: {
                // As the local runs: the global is read raw (a number has no "getglobal" method), a
                // value of another type read again by the run's GETGLOBAL.
                float y = 0;
                if (held == Held::kNone && top + 2 + kExtraSlots <= m_reserved &&
                    (op == kOpGlobalCompare || !SomeTagHasMethod(kEventSetglobal)) &&
                    FusedOperand(in, base, top, y)) {
                    lua_rawgeti(L, f.consts, n + 1);
                    lua_rawget(L, LUA_GLOBALSINDEX);
                    if (lua_type(L, top + 1) == LUA_TNUMBER) {
                        const float x = static_cast<float>(lua_tonumber(L, top + 1));
                        const int operation = in.c & kFusedOperation;
                        lua_settop(L, top);
                        if (op == kOpGlobalCompare) {
                            ip = CompareJump(ip, OrderNumbers(operation, x, y));
                            continue;
                        }
                        ip += 3;
                        f.ip = ip; // the SETGLOBAL's, for the line of an error
                        lua_rawgeti(L, f.consts, in.d + 1);
                        lua_pushnumber(L, Apply(operation, x, y));
                        lua_rawset(L, LUA_GLOBALSINDEX);
                        continue;
                    }
                    lua_settop(L, top);
                }
                goto getGlobal;
            }
            case PUSHLOCAL:
            pushLocal:
                flush();
                if (base + n > top)
                    BadCode(L);
                lua_pushvalue(L, base + n);
                ++top;
                grown();
                continue;
            case GETGLOBAL:
            getGlobal:
                flush();
                // The value as it stands unless its tag may have a "getglobal" method.
                lua_rawgeti(L, f.consts, n + 1);
                lua_rawget(L, LUA_GLOBALSINDEX);
                ++top;
                if (SomeTagHasMethod(kEventGetglobal)) {
                    int t = lua_type(L, top);
                    if (t == LUA_TNIL || t == LUA_TTABLE || t == LUA_TUSERDATA) {
                        lua_settop(L, --top);
                        PushConstant(L, f, n);
                        f.ip = ip;
                        GetGlobal(L);
                        break;
                    }
                }
                grown();
                continue;
            case GETDOTTED:
                flush();
                need(1);
                f.ip = ip; // for the line of an error
                if (!HasTagMethod(kTagTable, kEventIndex) && IsPlainTable(L, top)) {
                    lua_rawgeti(L, f.consts, n + 1); // a constant is never nil
                    lua_rawget(L, top);
                    lua_replace(L, top);
                    continue;
                }
                PushConstant(L, f, n);
                {
                    MethodEntry entry;
                    GetTable(L, &entry, true);
                    if (entry.pending) {
                        EnterMethod(entry);
                        goto resume;
                    }
                }
                break;
            case PUSHSELF:
                flush();
                need(1);
                f.ip = ip; // for the line of an error
                if (!HasTagMethod(kTagTable, kEventIndex) && IsPlainTable(L, top)) {
                    lua_rawgeti(L, f.consts, n + 1);
                    lua_rawget(L, top);
                    lua_insert(L, top);
                    ++top;
                    grown();
                    continue;
                }
                lua_pushvalue(L, top);
                PushConstant(L, f, n);
                GetTable(L, nullptr, true);
                lua_insert(L, top);
                break;
            case CREATEARRAY:
                flush();
                // the operand is only a hint, and a damaged file may lie: room only for a list that
                // SETLIST fills next (a watched table keeps the parts it always had)
                lua_createtable(L, HasTagMethod(kTagTable, kEventGc) ? 0 : in.c, 0);
                WatchNewTable(L, -1);
                break;
            case SETLOCAL:
                flush();
                need(1);
                if (base + n >= top)
                    BadCode(L);
                lua_replace(L, base + n);
                --top;
                continue;
            case SETTABLE:
                flush();
                need(n + 3);
                f.ip = ip; // for the line of an error
                SetTable(L, top - n - 2, top - n - 1, top);
                lua_settop(L, top - 1);
                break;
            case SETLIST: {
                flush();
                const int c = in.c;
                need(c + 1);
                int t = top - c;
                if (lua_type(L, t) != LUA_TTABLE)
                    BadCode(L);
                if (in.d != 0 && HasNil(t + 1, c)) {
                    if (lua_getmetatable(L, t)) { // watched: made without room
                        Pop(L, 1);
                    } else {
                        lua_createtable(L, 0, 0); // unseen yet, and counted already
                        lua_replace(L, t);
                    }
                }
                for (int k = c; k >= 1; --k) {
                    Normalize(L, -1);
                    lua_rawseti(L, t, n * kListBlock + k);
                }
                break;
            }
            case SETMAP: {
                flush();
                need(2 * (n + 1) + 1);
                f.ip = ip; // for the line of an error
                int t = top - 2 * (n + 1);
                if (lua_type(L, t) != LUA_TTABLE)
                    BadCode(L);
                for (int k = 0; k <= n; ++k) {
                    if (lua_type(L, -2) == LUA_TNIL)
                        Raise(L, "unexpected type to index table");
                    Normalize(L, -1);
                    lua_rawset(L, t);
                }
                break;
            }
            case POWOP:
            case CONCOP:
            case MINUSOP: {
                flush();
                need(op == MINUSOP ? 1 : 2);
                f.ip = ip;
                MethodEntry entry;
                if (op == POWOP)
                    BinaryMethod(L, kEventPow, "undefined operation", &entry);
                else if (op == CONCOP)
                    Concat(L, &entry);
                else
                    Minus(L, &entry);
                if (entry.pending) {
                    EnterMethod(entry);
                    goto resume;
                }
                break;
            }
            case CLOSURE: {
                flush();
                const int c = in.c;
                need(c);
                PushConstant(L, f, n);
                if (c == 0)
                    break;
                if (!IsFunction32(L, -1))
                    BadCode(L);
                lua_getupvalue(L, -1, 1);
                lua_replace(L, -2);
                lua_insert(L, top - c + 1);
                lua_pushcclosure(L, RunFunction32, c + 1);
                break;
            }
            default:
                BadCode(L);
            }
            // The stack as the instruction left it: a call's results may pass the room made.
            assert(held == Held::kNone);
            top = lua_gettop(L);
            if (top + kExtraSlots > m_reserved)
                Grow(top, ip);
        }
    }
}

// The short form of each W instruction; the others stand.
constexpr int ShortForm(int op) {
    switch (op) {
    case PUSHNUMBERW:
    case PUSHNUMBERNEGW:
    case PUSHCONSTANTW:
    case GETGLOBALW:
    case GETDOTTEDW:
    case PUSHSELFW:
    case CREATEARRAYW:
    case SETGLOBALW:
    case SETLISTW:
    case ONTJMPW:
    case ONFJMPW:
    case JMPW:
    case IFFJMPW:
    case IFTUPJMPW:
    case IFFUPJMPW:
    case CLOSUREW:
    case SETLINEW:
    case LONGARGW:
        return op + 1;
    default:
        return op;
    }
}

// Decodes the code as the machine would read it step by step. A run of code is decoded from the
// first instruction, and from every place a jump lands that is no instruction's start already
// decoded (a damaged jump may land inside one), until it meets decoded code or a damaged spot.
// Nothing is refused here: what the machine would refuse is an instruction that raises where it did.
class CodeDecoder {
public:
    CodeDecoder(const unsigned char* code, std::size_t size, const Constant32* constants, std::size_t count)
        : m_code(code), m_size(size), m_constants(constants), m_count(count), m_indexAt(size, -1) {}

    std::vector<Instr32> Decode() {
        std::vector<std::size_t> starts{kCodeStart};
        while (!starts.empty()) {
            std::size_t start = starts.back();
            starts.pop_back();
            if (start < m_size && m_indexAt[start] < 0)
                Run(start, starts);
        }
        // Where every jump past the end lands: the next step finds no instruction.
        const auto pastEnd = static_cast<std::int32_t>(m_out.size());
        Instr32 end;
        end.op = kOpBadCode;
        end.at = static_cast<std::uint32_t>(m_size);
        m_out.push_back(end);
        std::vector<bool> landing(m_out.size(), false);
        for (const auto& [index, target] : m_jumps) {
            Instr32& in = m_out[index];
            in.n = target < m_size ? m_indexAt[target] : pastEnd;
            landing[static_cast<std::size_t>(in.n)] = true;
        }
        for (const Instr32& in : m_out)
            if (in.op == kOpGoto)
                landing[static_cast<std::size_t>(in.n)] = true;
        Fuse(landing);
        SizeLists(landing);
        return std::move(m_out);
    }

private:
    void Run(std::size_t pc, std::vector<std::size_t>& starts) {
        for (;;) {
            Instr32 in;
            in.at = static_cast<std::uint32_t>(pc);
            if (pc < m_size && m_indexAt[pc] >= 0) {
                in.op = kOpGoto;
                in.n = m_indexAt[pc];
                m_out.push_back(in);
                return;
            }
            if (pc < m_size)
                m_indexAt[pc] = static_cast<std::int32_t>(m_out.size());
            if (!One(pc, in, starts)) {
                m_out.push_back(in);
                return;
            }
            m_out.push_back(in);
        }
    }

    // The instruction at `pc` (with the LONGARGs before it) into `in`; `pc` moves past it. False
    // when it is damaged: the run ends there.
    bool One(std::size_t& pc, Instr32& in, std::vector<std::size_t>& starts) {
        int pending = 0;
        bool checked = false; // a LONGARG before it made the stack check
        auto bad = [&](bool late) {
            in.op = kOpBadCode;
            in.c = late || checked ? 1 : 0;
            return false;
        };
        for (;;) {
            if (pc >= m_size)
                return bad(false);
            const int op = m_code[pc++];
            const int first = kFirstOperandBytes[op];
            const std::size_t all = kOperandBytes[op];
            if (pc + all > m_size)
                return bad(false);
            const int operand = first == 2 ? m_code[pc] << 8 | m_code[pc + 1] : first == 1 ? m_code[pc] : 0;
            const int n = pending + operand;
            in.c = all > static_cast<std::size_t>(first) ? m_code[pc + static_cast<std::size_t>(first)] : 0;
            pc += all;
            const int shortOp = op < 64 ? ShortForm(op) : op;
            if (shortOp == LONGARG) {
                // The compiler's operands stay below 2^24. A high part of at most 2^24 keeps every
                // operand below 2^25, so that the sums and list indexes made of one stay in range.
                if (n > 0x100)
                    return bad(true);
                pending = n << 16;
                checked = true;
                continue;
            }
            in.op = static_cast<std::uint8_t>(shortOp);
            in.n = n;
            return Operands(pc, in, starts, bad);
        }
    }

    template <typename Bad>
    bool Operands(std::size_t pc, Instr32& in, std::vector<std::size_t>& starts, Bad& bad) {
        const auto n = static_cast<std::size_t>(in.n);
        switch (in.op) {
        case PUSHNUMBER:
        case PUSHNUMBERNEG:
            in.number = in.op == PUSHNUMBER ? static_cast<float>(in.n) : -static_cast<float>(in.n);
            in.op = kOpHoldNumber;
            return true;
        case PUSHCONSTANT:
            if (n >= m_count)
                return bad(true);
            // A number a float holds exactly is held as one; another stays a constant read.
            if (m_constants[n].isNumber) {
                const lua_Number v = m_constants[n].number;
                const auto f = static_cast<float>(v);
                if (static_cast<lua_Number>(f) == v || v != v) {
                    in.number = f;
                    in.op = kOpHoldNumber;
                }
            }
            return true;
        case GETGLOBAL:
        case GETDOTTED:
        case PUSHSELF:
        case SETGLOBAL:
            return n < m_count || bad(true);
        case CLOSURE:
            return (in.c <= 254 && n < m_count) || bad(true);
        case ONTJMP:
        case ONFJMP:
        case JMP:
        case IFFJMP:
            Jump(pc + n, starts);
            return true;
        case IFTUPJMP:
        case IFFUPJMP:
            if (n + kCodeStart > pc) {
                in.c = 1; // raises when it jumps
                return true;
            }
            in.back = static_cast<std::uint32_t>(n);
            Jump(pc - n, starts);
            return true;
        default:
            if (in.op >= 64)
                return bad(true);
            return true;
        }
    }

    // Marks the runs that one instruction does (see DecodedOp32).
    void Fuse(const std::vector<bool>& landing) {
        for (std::size_t i = 0; i + 3 < m_out.size(); ++i) {
            Instr32& first = m_out[i];
            const Instr32& number = m_out[i + 1];
            const Instr32& operation = m_out[i + 2];
            const Instr32& last = m_out[i + 3];
            const bool local = first.op == PUSHLOCAL;
            const bool secondLocal = number.op == PUSHLOCAL && number.n <= kMaxFusedLocal;
            if ((!local && first.op != GETGLOBAL) || (number.op != kOpHoldNumber && !secondLocal) ||
                landing[i + 1] || landing[i + 2] || landing[i + 3])
                continue;
            const int second = secondLocal ? kFusedSecondLocal : 0;
            if (operation.op >= ADDOP && operation.op <= DIVOP && last.op == (local ? SETLOCAL : SETGLOBAL) &&
                last.n <= 0xffff) {
                first.op = local ? kOpLocalArith : kOpGlobalArith;
                first.d = static_cast<std::uint16_t>(last.n);
            } else if (operation.op >= LTOP && operation.op <= GEOP &&
                       (last.op == IFTUPJMP || last.op == IFFUPJMP || last.op == IFFJMP)) {
                first.op = local ? kOpLocalCompare : kOpGlobalCompare;
            } else {
                continue;
            }
            first.c = static_cast<std::uint8_t>(operation.op | second);
            if (secondLocal)
                first.local = static_cast<std::uint32_t>(number.n);
            else
                first.number = number.number;
        }
    }

    // A constructor of a list of single values (`{a, 1, "x"}`: one push each, then their SETLIST,
    // nothing landing in between) makes its table with the list's room (CREATEARRAY's `c`); its
    // SETLIST is marked (`d`) to make it again without room when a value is nil, so that the
    // table's parts are the same as when the values come one by one (5.1 grows the array part
    // on its own only for the keys it holds).
    void SizeLists(const std::vector<bool>& landing) {
        for (std::size_t i = 0; i < m_out.size(); ++i) {
            if (m_out[i].op != CREATEARRAY)
                continue;
            std::size_t j = i + 1;
            while (j < m_out.size() && !landing[j] &&
                   (m_out[j].op == kOpHoldNumber || m_out[j].op == PUSHCONSTANT || m_out[j].op == PUSHLOCAL ||
                    m_out[j].op == GETGLOBAL || m_out[j].op == PUSHUPVALUE))
                ++j;
            const std::size_t count = j - i - 1;
            if (count == 0 || j >= m_out.size() || landing[j] || m_out[j].op != SETLIST || m_out[j].n != 0 ||
                m_out[j].c != count)
                continue;
            m_out[i].c = static_cast<std::uint8_t>(count);
            m_out[j].d = 1;
            i = j;
        }
    }

    void Jump(std::size_t target, std::vector<std::size_t>& starts) {
        m_jumps.emplace_back(m_out.size(), target);
        starts.push_back(target);
    }

    const unsigned char* m_code;
    std::size_t m_size;
    const Constant32* m_constants;
    std::size_t m_count;
    std::vector<std::int32_t> m_indexAt; // the instruction decoded from each place, -1: none
    std::vector<Instr32> m_out;
    std::vector<std::pair<std::size_t, std::size_t>> m_jumps; // (instruction, target place)
};

} // namespace

std::vector<Instr32> DecodeCode32(const unsigned char* code, std::size_t size, const Constant32* constants,
                                  std::size_t constantCount) {
    // Each place of the code starts at most one run and one instruction: the indexes stay in range.
    if (size >= kMaxDecodedCode)
        throw std::bad_alloc();
    return CodeDecoder(code, size, constants, constantCount).Decode();
}

void CountSteps(lua_State* L, std::size_t steps) {
    PaceCollector(L);
    if (!(lua_gethookmask(L) & LUA_MASKCOUNT)) {
        gUncounted = 0;
        return;
    }
    const CountedHook now{L, lua_gethook(L), lua_gethookcount(L)};
    if (now.L != gCountedHook.L || now.hook != gCountedHook.hook || now.every != gCountedHook.every) {
        gCountedHook = now;
        gUncounted = 0;
    }
    gUncounted += steps;
    const std::size_t every = static_cast<std::size_t>(now.every > 0 ? now.every : 1);
    while (gUncounted >= every) {
        gUncounted -= every;
        lua_Debug event{};
        event.event = LUA_HOOKCOUNT;
        lua_gethook(L)(L, &event);
    }
}

void OrderValues(lua_State* L, int event) {
    Order(L, event == kEventLt ? LTOP : event == kEventLe ? LEOP : event == kEventGt ? GTOP : GEOP);
}

void GetGlobalValue(lua_State* L) {
    GetGlobal(L);
}

void SetGlobalValue(lua_State* L) {
    SetGlobal(L);
}

void GetTableValue(lua_State* L) {
    GetTable(L);
}

void SetTableValue(lua_State* L, int t, int i, int v) {
    SetTable(L, t, i, v);
}

bool IsFunction32(lua_State* L, int idx) {
    return lua_type(L, idx) == LUA_TFUNCTION && lua_tocfunction(L, idx) == RunFunction32;
}

std::vector<ChunkPlace> RunningChunkPlaces(int running) {
    std::vector<ChunkPlace> places;
    const std::vector<const Machine*>& machines = RunningMachines();
    if (running >= 0 && running < static_cast<int>(machines.size()))
        machines[machines.size() - 1 - running]->Places(places);
    return places;
}

int RunFunction32(lua_State* L) {
    Machine machine(L);
    return machine.Run();
}

} // namespace lua32
