// The 3.2 C interface on the language's own state.
//
// A lua_Object is a place of the stack counted from 1 (stack[o - 1]). The objects of the running C
// function (or of the engine, outside any call) lie from cs.lua2C (its arguments, or the results of
// its last call) up to cs.base (the objects it made since); values it pushes lie above, for the
// next call, assignment or result.
//
// The engine's calls run outside every protected call, where an error is reported, logged as
// unrecoverable and thrown as CScriptError. Those that may run script code (a tag method) run
// inside a protected call of their own, so that the state is whole again when the error leaves.
#include "lua32/LuaApi.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "lua32/Api.h"
#include "lua32/Chunk.h"
#include "lua32/Machine.h"
#include "lua32/Number.h"
#include "lua32/State.h"

using namespace lua32;

namespace {

constexpr std::size_t kMaxBlocks = 1000;
constexpr const char* kUnrecoverable = "throw ( 0 ). Unable to recover.";

State* S() {
    return CurrentState();
}

bool Valid(const State& s, lua_Object o) {
    return o != LUA_NOOBJECT && o <= static_cast<std::size_t>(s.top - s.stack);
}

Value& At(State& s, lua_Object o) {
    return s.stack[o - 1];
}

// The value of an object, or null for a missing one.
Value* Object(lua_Object o) {
    State* s = S();
    return s && Valid(*s, o) ? &At(*s, o) : nullptr;
}

[[noreturn]] void ApiError(State& s, const std::string& message) {
    Raise(s, message);
}

void CheckCParams(State& s, std::size_t n) {
    if (static_cast<std::size_t>(s.top - s.stack) < s.cs.base + n)
        ApiError(s, "API error - wrong number of arguments in C2lua stack");
}

// Moves the value on top below the pushed values and makes it an object of the current block.
lua_Object PutOnTop(State& s) {
    Value v = s.top[-1];
    Value* place = s.stack + s.cs.base;
    for (Value* p = s.top - 1; p > place; --p)
        *p = p[-1];
    *place = v;
    return static_cast<lua_Object>(++s.cs.base);
}

// Where the engine's calls are unprotected, an operation that may run a method runs in a protected
// call: an error leaves the state whole, then ends the engine's call as every unprotected one does.
// `op` takes its operands from the top `n` values and leaves its result (if any) on top.
template <class Op>
void RunOp(State& s, std::size_t n, Op op) {
    if (s.protectedDepth > 0) {
        op();
        return;
    }
    if (!RunProtected(s, s.top - n, op))
        ScriptUnrecoverable("script error");
}

[[noreturn]] void Unprotected(State&, std::string_view message) {
    ScriptUnrecoverable(std::string(message));
}

// The language's reserved words live as long as the state, as its lexer's own strings: they count
// among the state's blocks from the start, and `tostring(nil)` finds "nil" made.
void InternReservedWords(State& s) {
    for (const char* word : {"and", "do", "else", "elseif", "end", "function", "if", "local", "nil", "not",
                             "or", "repeat", "return", "then", "until", "while"})
        Intern(s, word)->marked |= kFixed;
}

} // namespace

namespace lua32 {

Seams& GameSeams() {
    static Seams seams;
    return seams;
}

void WriteLog(std::string_view line) {
    const ScriptLogSink& sink = GameSeams().log;
    if (!sink)
        return;
    if (State* s = S())
        CallOut(*s, [&] { sink(std::string(line)); });
    else
        sink(std::string(line));
}

} // namespace lua32

bool lua_open() {
    if (S())
        return true;
    State* s = nullptr;
    bool opened = false;
    try {
        s = OpenState();
        // Until the state is whole nothing reports: a refusal is logged once, below.
        s->reporting = true;
        s->gate = GameSeams().gate;
        InternReservedWords(*s);
        SetStepHook(*s, GameSeams().stepEvery, GameSeams().stepHook);
        s->writeLog = WriteLog;
        OpenBuiltins(*s);
        s->unprotected = Unprotected;
        s->reporting = false;
        opened = true;
    } catch (const std::bad_alloc&) {
    } catch (const ErrorUnwind&) {
    }
    if (opened)
        return true;
    // A block refused by the C library, the state's slabs or its gate: nothing has run and no "gc"
    // method exists, so the close frees everything made.
    if (s)
        CloseState(s);
    WriteLog("lua error: not enough memory");
    return false;
}

void lua_close() {
    State* s = S();
    if (!s)
        return;
    CloseState(s);
}

bool lua_isopen() {
    return S() != nullptr;
}

void lua_beginblock() {
    State* s = S();
    if (!s)
        return;
    if (s->blocks.size() >= kMaxBlocks)
        ApiError(*s, "too many nested blocks");
    s->blocks.push_back(s->cs);
}

void lua_endblock() {
    State* s = S();
    if (!s || s->blocks.size() <= s->blockFloor)
        return;
    s->cs = s->blocks.back();
    s->blocks.pop_back();
    s->top = s->stack + s->cs.base;
}

lua_Object lua_lua2C(int number) {
    State* s = S();
    if (!s || number <= 0 || static_cast<std::size_t>(number) > s->cs.num)
        return LUA_NOOBJECT;
    return static_cast<lua_Object>(s->cs.lua2C + static_cast<std::size_t>(number));
}

lua_Object lua_getparam(int number) {
    return lua_lua2C(number);
}

lua_Object lua_getresult(int number) {
    return lua_lua2C(number);
}

int lua_isnil(lua_Object o) {
    Value* v = Object(o);
    return !v || v->IsNil();
}

int lua_istable(lua_Object o) {
    Value* v = Object(o);
    return v && v->IsTable();
}

int lua_isuserdata(lua_Object o) {
    Value* v = Object(o);
    return v && v->type == Type::kUserdata;
}

int lua_iscfunction(lua_Object o) {
    Value* v = Object(o);
    return v && v->type == Type::kCFunction;
}

int lua_isfunction(lua_Object o) {
    Value* v = Object(o);
    return v && v->IsFunction();
}

int lua_isnumber(lua_Object o) {
    Value* v = Object(o);
    Number n;
    return v && ToNumber(*v, n);
}

int lua_isstring(lua_Object o) {
    Value* v = Object(o);
    return v && (v->IsString() || v->IsNumber());
}

int lua_tag(lua_Object o) {
    Value* v = Object(o);
    return v ? TagOf(*v) : kTagNil;
}

float lua_getnumber(lua_Object o) {
    Value* v = Object(o);
    Number n = 0;
    if (!v || !ToNumber(*v, n))
        return 0;
    return n;
}

const char* lua_getstring(lua_Object o) {
    Value* v = Object(o);
    if (!v)
        return nullptr;
    String* text = ToText(*S(), *v);
    return text ? text->data : nullptr;
}

long lua_strlen(lua_Object o) {
    Value* v = Object(o);
    if (!v)
        return 0;
    String* text = ToText(*S(), *v);
    return text ? static_cast<long>(text->length) : 0;
}

void* lua_getuserdata(lua_Object o) {
    Value* v = Object(o);
    return v && v->type == Type::kUserdata ? v->u->pointer : nullptr;
}

void lua_pushnil() {
    State* s = S();
    if (!s)
        return;
    CheckStack(*s, 1);
    Push(*s, Value());
}

void lua_pushnumber(float n) {
    State* s = S();
    if (!s)
        return;
    CheckStack(*s, 1);
    Push(*s, Value::Num(n));
}

void lua_pushlstring(const char* text, long length) {
    State* s = S();
    if (!s)
        return;
    CheckStack(*s, 1);
    if (!text || length < 0) {
        Push(*s, Value());
        return;
    }
    Push(*s, Value::Str(Intern(*s, std::string_view(text, static_cast<std::size_t>(length)))));
    CheckCollection(*s);
}

void lua_pushstring(const char* text) {
    lua_pushlstring(text, text ? static_cast<long>(std::strlen(text)) : 0);
}

void lua_pushcclosure(lua_CFunction32 fn, int n) {
    State* s = S();
    if (!s)
        return;
    if (!fn)
        ApiError(*s, "API error - attempt to push a NULL Cfunction");
    std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
    CheckCParams(*s, count);
    CheckStack(*s, 1);
    Closure* c = NewCClosure(*s, fn, static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i)
        c->upvalues[i] = s->top[static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(count)];
    s->top -= count;
    Push(*s, FunctionValue(c));
    CheckCollection(*s);
}

void lua_pushusertag(void* u, int tag) {
    State* s = S();
    if (!s)
        return;
    if (tag < 0 && !IsUserTag(*s, tag))
        ApiError(*s, "tag " + std::to_string(tag) + " was not created by `newtag'");
    CheckStack(*s, 1);
    Push(*s, Value::User(InternUserdata(*s, u, tag)));
    CheckCollection(*s);
}

void lua_pushobject(lua_Object o) {
    State* s = S();
    if (!s)
        return;
    if (!Valid(*s, o))
        ApiError(*s, "API error - attempt to push a NOOBJECT");
    CheckStack(*s, 1);
    Push(*s, At(*s, o));
}

lua_Object lua_pop() {
    State* s = S();
    if (!s)
        return LUA_NOOBJECT;
    CheckCParams(*s, 1);
    return PutOnTop(*s);
}

lua_Object lua_getglobal(const char* name) {
    State* s = S();
    if (!s || !name)
        return LUA_NOOBJECT;
    CheckStack(*s, 2);
    String* key = Intern(*s, name);
    Push(*s, Value::Str(key)); // kept for the collector while a method runs
    RunOp(*s, 1, [s, key] { s->top[-1] = GetGlobal(*s, key); });
    return PutOnTop(*s);
}

lua_Object lua_rawgetglobal(const char* name) {
    State* s = S();
    if (!s || !name)
        return LUA_NOOBJECT;
    CheckStack(*s, 1);
    Push(*s, Intern(*s, name)->global);
    return PutOnTop(*s);
}

void lua_setglobal(const char* name) {
    State* s = S();
    if (!s)
        return;
    CheckCParams(*s, 1);
    if (!name)
        ApiError(*s, "API error - attempt to set a global without a name");
    CheckStack(*s, 1);
    String* key = Intern(*s, name);
    Push(*s, Value::Str(key));
    RunOp(*s, 2, [s, key] {
        SetGlobal(*s, key, s->top[-2]);
        s->top -= 2;
    });
}

void lua_rawsetglobal(const char* name) {
    State* s = S();
    if (!s)
        return;
    CheckCParams(*s, 1);
    if (!name)
        ApiError(*s, "API error - attempt to set a global without a name");
    SetGlobal(*s->strings, Intern(*s, name), s->top[-1]);
    --s->top;
}

void lua_settable() {
    State* s = S();
    if (!s)
        return;
    CheckCParams(*s, 3);
    RunOp(*s, 3, [s] {
        SetTable(*s, s->top[-3], s->top[-2], s->top[-1]);
        s->top -= 3;
    });
}

void lua_rawsettable() {
    State* s = S();
    if (!s)
        return;
    CheckCParams(*s, 3);
    Value* args = s->top - 3;
    if (!args[0].IsTable())
        ApiError(*s, "indexed expression not a table");
    if (args[1].IsNil())
        ApiError(*s, "unexpected type to index table");
    Set(*s, args[0].t, args[1]) = args[2];
    s->top = args;
}

lua_Object lua_gettable() {
    State* s = S();
    if (!s)
        return LUA_NOOBJECT;
    CheckCParams(*s, 2);
    RunOp(*s, 2, [s] {
        Value v = GetTable(*s, s->top[-2], s->top[-1]);
        s->top[-2] = v;
        --s->top;
    });
    return PutOnTop(*s);
}

lua_Object lua_rawgettable() {
    State* s = S();
    if (!s)
        return LUA_NOOBJECT;
    CheckCParams(*s, 2);
    Value* args = s->top - 2;
    if (!args[0].IsTable())
        ApiError(*s, "indexed expression not a table in rawgettable");
    args[0] = Get(args[0].t, args[1]);
    s->top = args + 1;
    return PutOnTop(*s);
}

lua_Object lua_createtable() {
    State* s = S();
    if (!s)
        return LUA_NOOBJECT;
    CheckStack(*s, 1);
    Push(*s, Value::Tab(NewTable(*s, 0)));
    CheckCollection(*s);
    return PutOnTop(*s);
}

namespace {

// The values above cs.base become the results the engine reads with lua_getresult.
void TakeResults(State& s, std::size_t base) {
    s.cs.lua2C = base;
    s.cs.num = static_cast<std::size_t>(s.top - s.stack) - base;
    s.cs.base = base + s.cs.num;
}

} // namespace

int lua_callfunction(lua_Object function) {
    State* s = S();
    if (!s || !Valid(*s, function))
        return 1;
    CheckStack(*s, 1);
    // the function goes below the pushed arguments
    std::size_t base = s->cs.base;
    Value f = At(*s, function);
    Value* place = s->stack + base;
    for (Value* p = s->top; p > place; --p)
        *p = p[-1];
    *place = f;
    ++s->top;
    if (ProtectedCall(*s, place, kMultipleResults) != 0) {
        s->top = s->stack + base;
        TakeResults(*s, base);
        return 1;
    }
    TakeResults(*s, base);
    return 0;
}

int lua_dobuffer(const char* buffer, int size, const char* name) {
    State* s = S();
    if (!s || !buffer || size < 0)
        return 1;
    std::size_t base = s->cs.base;
    s->top = s->stack + base;
    int status = 1;
    try {
        status = RunBuffer(*s, std::string_view(buffer, static_cast<std::size_t>(size)), name ? name : "?");
    } catch (const std::bad_alloc&) {
        s->top = s->stack + base; // the name's text refused (the loads run under protection)
        status = RefusedLoad();
    }
    TakeResults(*s, base);
    return status;
}

int lua_dostring(const char* string) {
    if (!string)
        return 1;
    return lua_dobuffer(string, static_cast<int>(std::strlen(string)), string);
}

void lua_error(const char* message) {
    State* s = S();
    if (!s)
        throw CScriptError(message ? message : "");
    if (message)
        Raise(*s, message);
    RaiseSilently(*s);
}

bool ScriptCallRunning() {
    State* s = S();
    return s && s->protectedDepth > 0;
}

void ScriptUnrecoverable(const std::string& message) {
    lua32::WriteLog(kUnrecoverable);
    throw CScriptError(message);
}

int lua_newtag() {
    State* s = S();
    return s ? NewTag(*s) : 0;
}

bool ScriptCheckChunk(std::string_view buffer, const std::string& name, std::string& result) {
    result.clear();
    // The open state, whose globals `$if` lines read, or one of its own.
    State* scratch = nullptr;
    State* s = S();
    if (!s) {
        try {
            s = scratch = new State();
        } catch (const std::bad_alloc&) {
            result = "not enough memory";
            return false;
        }
    }
    Value* top = s->top;
    const bool debug = s->debug; // `$debug` lines of a chunk only checked change nothing
    bool loaded = true;
    try {
        if (!buffer.empty() && buffer[0] == 27) {
            ChunkInput in{buffer};
            for (int first; loaded && (first = in.Next()) != -1; s->top = top) {
                if (first != 27) {
                    result = name + " is not a Lua binary file";
                    loaded = false;
                } else {
                    loaded = LoadChunk(*s, in, name, result);
                }
            }
        } else {
            loaded = LoadSource(*s, buffer, name, result);
        }
    } catch (const ErrorUnwind&) {
        result = "not enough memory";
        loaded = false;
    } catch (const CScriptError&) {
        result = "not enough memory";
        loaded = false;
    }
    s->top = top;
    s->debug = debug;
    if (scratch)
        CloseState(scratch);
    if (loaded)
        result.clear();
    return loaded;
}

void SetScriptFileLoader(ScriptFileLoader loader) {
    GameSeams().loader = loader;
}

void SetScriptPrintSink(ScriptPrintSink sink) {
    GameSeams().print = std::move(sink);
}

void SetScriptLogSink(ScriptLogSink sink) {
    GameSeams().log = std::move(sink);
}

void SetScriptMemoryGate(ScriptMemoryGate gate) {
    GameSeams().gate = gate;
    if (State* s = S())
        s->gate = std::move(gate);
}

void SetScriptHashSeed(std::optional<std::uint64_t> seed) {
    lua32::SetHashSeed(seed);
}

void SetScriptStepHook(int every, ScriptStepHook hook) {
    GameSeams().stepEvery = every;
    GameSeams().stepHook = hook;
    if (State* s = S())
        SetStepHook(*s, every, hook);
}

namespace lua32 {

bool ToNumber(const Value& v, Number& out) {
    if (v.IsNumber()) {
        out = v.n;
        return true;
    }
    return v.IsString() && TextToNumber(v.s->Text(), out);
}

String* ToText(State& state, Value& v) {
    if (v.IsString())
        return v.s;
    if (!v.IsNumber())
        return nullptr;
    char text[kScriptNumberTextSize];
    std::size_t n = NumberToText(v.n, text);
    String* s = Intern(state, std::string_view(text, n));
    v = Value::Str(s);
    return s;
}

int RunBuffer(State& state, std::string_view bytes, const std::string& name) {
    CountLoad(state, bytes.size());
    if (!bytes.empty() && bytes[0] == 27) {
        ChunkInput in{bytes};
        return RunChunks(state, in, name);
    }
    return RunSource(state, WholeText(bytes), name);
}

int RefusedLoad() {
    if (State* s = CurrentState()) {
        try {
            ReportError(*s, "not enough memory");
        } catch (const std::bad_alloc&) {
            // the report's own text refused: nothing more to say it with
        }
    }
    return 1;
}

namespace {

int ReadAndRun(const SourceReader& reader, const std::string& name, bool textMode) {
    State* s = CurrentState();
    if (!s)
        return 1;
    const std::size_t base = s->cs.base;
    s->top = s->stack + base;
    int status = 0;
    std::size_t uncounted = 0; // bytes read short of a step
    SourceReader counted = [&]() {
        const std::string_view block = CallOut(*s, reader);
        uncounted += block.size();
        CountLoad(*s, uncounted);
        uncounted %= kLoadBytesPerStep;
        return block;
    };
    std::string_view first = counted();
    if (!first.empty() && first[0] == 27) {
        // Precompiled chunks: the loader reads each function's code where it lies, so they are
        // gathered whole first.
        // A room refused for the bytes ends as any block refused as a file loads.
        ChunkInput in;
        const bool gathered = RunProtected(*s, s->top, [&] {
            try {
                in.Gather(first, counted);
            } catch (const std::bad_alloc&) {
                in.Release();
                RaiseRefused(*s);
            }
        });
        status = gathered ? RunChunks(*s, in, name) : 1;
    } else {
        // Source: the block already read goes first, then the reader's next ones (none after an
        // empty one).
        bool given = false;
        SourceReader bytes = [&]() {
            if (given)
                return first.empty() ? std::string_view() : counted();
            given = true;
            return first;
        };
        status = textMode ? RunSource(*s, TextModeReader(bytes), name) : RunSource(*s, bytes, name);
    }
    TakeResults(*s, base);
    return status;
}

} // namespace

int DoReader(const SourceReader& reader, const std::string& name, bool textMode) {
    try {
        return ReadAndRun(reader, name, textMode);
    } catch (const std::bad_alloc&) {
        // the readers' own room, the first block read (the loads run under protection)
        if (State* s = CurrentState())
            s->top = s->stack + s->cs.base;
        return RefusedLoad();
    }
}

} // namespace lua32
