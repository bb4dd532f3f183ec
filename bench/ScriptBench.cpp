// The scripts' hot paths: arithmetic on the machine (beside the same loop on Lua 5.1's own
// doubles), table-heavy loops, tag-method dispatch, a call from the engine into a script function,
// and compiling source.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/script/LuaApi.h"
#include "game/script/LuaCompile32.h"
#include "game/script/LuaRuntime.h"

namespace {

const char* const kLoop = "function Loop(n)\n"
                          "  local i, s = 0, 0\n"
                          "  while i < n do\n"
                          "    s = s + i * 0.5 - 1\n"
                          "    i = i + 1\n"
                          "  end\n"
                          "  return s\n"
                          "end\n";

// Source text, or a precompiled chunk (first byte 27).
bool LoadScript(const std::string& script) {
    if (!script.empty() && script[0] == '\x1b')
        return lua_dobuffer(script.data(), static_cast<int>(script.size()), "@Bench.luc") == 0;
    return lua_dostring(script.c_str()) == 0;
}

float CallWithThousand(const char* function) {
    lua_beginblock();
    lua_Object f = lua_getglobal(function);
    lua_pushnumber(1000);
    lua_callfunction(f);
    float result = lua_getnumber(lua_getresult(1));
    lua_endblock();
    return result;
}

// Runs the script's function of one count, 1000, from the engine each iteration: the items are the
// function's 1000 turns. `setup` is source run after the script.
void RunScriptLoop(benchmark::State& state, const std::string& script, const char* function,
                   const char* setup = nullptr) {
    lua_open();
    if (!LoadScript(script) || (setup && lua_dostring(setup) != 0))
        state.SkipWithError("the script does not load");
    for (auto _ : state)
        benchmark::DoNotOptimize(CallWithThousand(function));
    state.SetItemsProcessed(state.iterations() * 1000);
    lua_close();
}

// One loop iteration: three operators and a comparison.
void BM_ArithmeticDialect(benchmark::State& state) {
    RunScriptLoop(state, kLoop, "Loop");
}
BENCHMARK(BM_ArithmeticDialect);

void BM_ArithmeticNative51(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_dostring(L, kLoop);
    for (auto _ : state) {
        lua_getfield(L, LUA_GLOBALSINDEX, "Loop");
        lua_pushnumber(L, 1000);
        lua_call(L, 1, 1);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_settop(L, 0);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    lua_close(L);
}
BENCHMARK(BM_ArithmeticNative51);

// Fills a table and sums it: per item a store, a load, comparisons and arithmetic.
const char* const kTables = "function Tables(n)\n"
                            "  local t, i = {}, 1\n"
                            "  while i <= n do t[i] = i * 2  i = i + 1 end\n"
                            "  local p, j, s = {x = 0, y = 0}, 1, 0\n"
                            "  while j <= n do s = s + t[j]  p.x = p.x + t[j]  p.y = p.x - s  j = j + 1 end\n"
                            "  return s + p.y\n"
                            "end\n";

void BM_TableLoop(benchmark::State& state) {
    RunScriptLoop(state, kTables, "Tables");
}
BENCHMARK(BM_TableLoop);

// --- the same loops from precompiled chunks, through the 3.2 machine, written here as the 3.2
// compiler writes them with native numbers (a function's constants begin with the names of its
// parameters and locals, which the compiler interns and the code never reads)

std::string Long(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

std::string Text(const std::string& s) {
    return Long(static_cast<std::uint32_t>(s.size() + 1)) + s + std::string(1, '\0');
}

std::string TextConstant(const std::string& s) {
    std::string constant(1, '\x02');
    return constant + Text(s);
}

// A prototype defined at `line`, without local records.
std::string Proto(int line, const std::string& code, int constantCount, const std::string& constants) {
    return Long(static_cast<std::uint32_t>(line)) + Text("@Bench.lua") +
           Long(static_cast<std::uint32_t>(code.size())) + code + Long(0) +
           Long(static_cast<std::uint32_t>(constantCount)) + constants;
}

// The file of a script that only defines global functions, each (name, prototype) as PUSHCONSTANT
// 2k + 1, SETGLOBAL 2k.
std::string FunctionsChunk(const std::vector<std::pair<std::string, std::string>>& functions) {
    const std::string header("\x1bLua\x32\x04\x85\xcd\x95\x4d", 10);
    std::string code("\x01\x00", 2); // stack size 1, no parameters
    std::string constants;
    int k = 0;
    for (const auto& [name, function] : functions) {
        code += {'\x0b', static_cast<char>(2 * k + 1), '\x19', static_cast<char>(2 * k)};
        constants += TextConstant(name) + std::string(1, '\x04') + function;
        ++k;
    }
    code += std::string(1, '\x00');
    return header + Proto(0, code, 2 * k, constants);
}

std::string FunctionChunk(const std::string& name, const std::string& function) {
    return FunctionsChunk({{name, function}});
}

// kLoop. Locals n i s; CNST[3] = 0.5.
std::string LoopChunk() {
    const std::string code("\x06\x01" // stack size 6, 1 parameter
                           "\x07\x00" //  2 PUSHNUMBER 0       i
                           "\x07\x00" //  4 PUSHNUMBER 0       s
                           "\x32\x14" //  6 JMP 20             to 28
                           "\x0d\x02" //  8 PUSHLOCAL 2        s
                           "\x0d\x01" // 10 PUSHLOCAL 1        i
                           "\x0b\x03" // 12 PUSHCONSTANT 3     0.5
                           "\x27"     // 14 MULTOP
                           "\x25"     // 15 ADDOP
                           "\x07\x01" // 16 PUSHNUMBER 1
                           "\x26"     // 18 SUBOP
                           "\x17\x02" // 19 SETLOCAL 2         s
                           "\x0d\x01" // 21 PUSHLOCAL 1        i
                           "\x07\x01" // 23 PUSHNUMBER 1
                           "\x25"     // 25 ADDOP
                           "\x17\x01" // 26 SETLOCAL 1         i
                           "\x0d\x01" // 28 PUSHLOCAL 1        i
                           "\x0d\x00" // 30 PUSHLOCAL 0        n
                           "\x21"     // 32 LTOP
                           "\x36\x1b" // 33 IFTUPJMP 27        to 8
                           "\x0d\x02" // 35 PUSHLOCAL 2        s
                           "\x01\x03" // 37 RETCODE 3
                           "\x00",    // 39 ENDCODE
                           40);
    const std::string half("\x01\x00\x00\x00\x3f", 5); // 0.5 as the writer's float
    return FunctionChunk("Loop",
                         Proto(1, code, 4, TextConstant("n") + TextConstant("i") + TextConstant("s") + half));
}

// kTables. Locals n t i p j s; CNST[6] = "x", CNST[7] = "y".
std::string TablesChunk() {
    const std::string code("\x0b\x01" // stack size 11, 1 parameter
                           "\x16\x00" //   2 CREATEARRAY 0      t
                           "\x07\x01" //   4 PUSHNUMBER 1       i
                           "\x32\x11" //   6 JMP 17             to 25
                           "\x0d\x01" //   8 PUSHLOCAL 1        t
                           "\x0d\x02" //  10 PUSHLOCAL 2        i
                           "\x0d\x02" //  12 PUSHLOCAL 2        i
                           "\x07\x02" //  14 PUSHNUMBER 2
                           "\x27"     //  16 MULTOP
                           "\x1a"     //  17 SETTABLEPOP
                           "\x0d\x02" //  18 PUSHLOCAL 2        i
                           "\x07\x01" //  20 PUSHNUMBER 1
                           "\x25"     //  22 ADDOP
                           "\x17\x02" //  23 SETLOCAL 2         i
                           "\x0d\x02" //  25 PUSHLOCAL 2        i
                           "\x0d\x00" //  27 PUSHLOCAL 0        n
                           "\x22"     //  29 LEOP
                           "\x36\x18" //  30 IFTUPJMP 24        to 8
                           "\x16\x02" //  32 CREATEARRAY 2      p
                           "\x0b\x06" //  34 PUSHCONSTANT 6     "x"
                           "\x07\x00" //  36 PUSHNUMBER 0
                           "\x0b\x07" //  38 PUSHCONSTANT 7     "y"
                           "\x07\x00" //  40 PUSHNUMBER 0
                           "\x1e\x01" //  42 SETMAP 1
                           "\x07\x01" //  44 PUSHNUMBER 1       j
                           "\x07\x00" //  46 PUSHNUMBER 0       s
                           "\x32\x2c" //  48 JMP 44             to 94
                           "\x0d\x05" //  50 PUSHLOCAL 5        s
                           "\x0d\x01" //  52 PUSHLOCAL 1        t
                           "\x0d\x04" //  54 PUSHLOCAL 4        j
                           "\x10"     //  56 GETTABLE
                           "\x25"     //  57 ADDOP
                           "\x17\x05" //  58 SETLOCAL 5         s
                           "\x0d\x03" //  60 PUSHLOCAL 3        p
                           "\x0b\x06" //  62 PUSHCONSTANT 6     "x"
                           "\x0d\x03" //  64 PUSHLOCAL 3        p
                           "\x12\x06" //  66 GETDOTTED 6        "x"
                           "\x0d\x01" //  68 PUSHLOCAL 1        t
                           "\x0d\x04" //  70 PUSHLOCAL 4        j
                           "\x10"     //  72 GETTABLE
                           "\x25"     //  73 ADDOP
                           "\x1a"     //  74 SETTABLEPOP
                           "\x0d\x03" //  75 PUSHLOCAL 3        p
                           "\x0b\x07" //  77 PUSHCONSTANT 7     "y"
                           "\x0d\x03" //  79 PUSHLOCAL 3        p
                           "\x12\x06" //  81 GETDOTTED 6        "x"
                           "\x0d\x05" //  83 PUSHLOCAL 5        s
                           "\x26"     //  85 SUBOP
                           "\x1a"     //  86 SETTABLEPOP
                           "\x0d\x04" //  87 PUSHLOCAL 4        j
                           "\x07\x01" //  89 PUSHNUMBER 1
                           "\x25"     //  91 ADDOP
                           "\x17\x04" //  92 SETLOCAL 4         j
                           "\x0d\x04" //  94 PUSHLOCAL 4        j
                           "\x0d\x00" //  96 PUSHLOCAL 0        n
                           "\x22"     //  98 LEOP
                           "\x36\x33" //  99 IFTUPJMP 51        to 50
                           "\x0d\x05" // 101 PUSHLOCAL 5        s
                           "\x0d\x03" // 103 PUSHLOCAL 3        p
                           "\x12\x07" // 105 GETDOTTED 7        "y"
                           "\x25"     // 107 ADDOP
                           "\x01\x06" // 108 RETCODE 6
                           "\x00",    // 110 ENDCODE
                           111);
    std::string constants;
    for (const char* name : {"n", "t", "i", "p", "j", "s", "x", "y"})
        constants += TextConstant(name);
    return FunctionChunk("Tables", Proto(1, code, 8, constants));
}

// The chunk's function must give what its source gives.
void RunChunkLoop(benchmark::State& state, const char* source, const std::string& chunk, const char* function,
                  const char* setup = nullptr) {
    float results[2] = {};
    for (int k = 0; k < 2; ++k) {
        lua_open();
        LoadScript(k == 0 ? std::string(source) : chunk);
        if (setup)
            lua_dostring(setup);
        results[k] = CallWithThousand(function);
        lua_close();
    }
    if (results[0] != results[1] || results[0] == 0)
        state.SkipWithError("the chunk does not give what its source gives");
    RunScriptLoop(state, chunk, function, setup);
}

void BM_ArithmeticChunk(benchmark::State& state) {
    RunChunkLoop(state, kLoop, LoopChunk(), "Loop");
}
BENCHMARK(BM_ArithmeticChunk);

void BM_TableLoopChunk(benchmark::State& state) {
    RunChunkLoop(state, kTables, TablesChunk(), "Tables");
}
BENCHMARK(BM_TableLoopChunk);

// A table and its index in globals: per item four global reads, a global store, a table read or
// store.
const char* const kGlobals = "function Globals(n)\n"
                             "  gt, gi = {}, 1\n"
                             "  while gi <= n do gt[gi] = gi  gi = gi + 1 end\n"
                             "  gi, gs = 1, 0\n"
                             "  while gi <= n do gs = gs + gt[gi]  gi = gi + 1 end\n"
                             "  return gs\n"
                             "end\n";

// kGlobals. Local n; CNST[1..3] = "gt", "gi", "gs".
std::string GlobalsChunk() {
    const std::string code("\x04"     // stack size 4
                           "\x01"     // 1 parameter
                           "\x16\x00" //   2 CREATEARRAY 0
                           "\x07\x01" //   4 PUSHNUMBER 1
                           "\x19\x02" //   6 SETGLOBAL 2 "gi"
                           "\x19\x01" //   8 SETGLOBAL 1 "gt"
                           "\x32\x0e" //  10 JMP 14 to 26
                           "\x0f\x01" //  12 GETGLOBAL 1 "gt"
                           "\x0f\x02" //  14 GETGLOBAL 2 "gi"
                           "\x0f\x02" //  16 GETGLOBAL 2 "gi"
                           "\x1a"     //  18 SETTABLEPOP
                           "\x0f\x02" //  19 GETGLOBAL 2 "gi"
                           "\x07\x01" //  21 PUSHNUMBER 1
                           "\x25"     //  23 ADDOP
                           "\x19\x02" //  24 SETGLOBAL 2 "gi"
                           "\x0f\x02" //  26 GETGLOBAL 2 "gi"
                           "\x0d\x00" //  28 PUSHLOCAL 0
                           "\x22"     //  30 LEOP
                           "\x36\x15" //  31 IFTUPJMP 21 to 12
                           "\x07\x01" //  33 PUSHNUMBER 1
                           "\x07\x00" //  35 PUSHNUMBER 0
                           "\x19\x03" //  37 SETGLOBAL 3 "gs"
                           "\x19\x02" //  39 SETGLOBAL 2 "gi"
                           "\x32\x11" //  41 JMP 17 to 60
                           "\x0f\x03" //  43 GETGLOBAL 3 "gs"
                           "\x0f\x01" //  45 GETGLOBAL 1 "gt"
                           "\x0f\x02" //  47 GETGLOBAL 2 "gi"
                           "\x10"     //  49 GETTABLE
                           "\x25"     //  50 ADDOP
                           "\x19\x03" //  51 SETGLOBAL 3 "gs"
                           "\x0f\x02" //  53 GETGLOBAL 2 "gi"
                           "\x07\x01" //  55 PUSHNUMBER 1
                           "\x25"     //  57 ADDOP
                           "\x19\x02" //  58 SETGLOBAL 2 "gi"
                           "\x0f\x02" //  60 GETGLOBAL 2 "gi"
                           "\x0d\x00" //  62 PUSHLOCAL 0
                           "\x22"     //  64 LEOP
                           "\x36\x18" //  65 IFTUPJMP 24 to 43
                           "\x0f\x03" //  67 GETGLOBAL 3 "gs"
                           "\x01\x01" //  69 RETCODE 1
                           "\x00",    //  71 ENDCODE
                           72);
    std::string constants;
    for (const char* name : {"n", "gt", "gi", "gs"})
        constants += TextConstant(name);
    return FunctionChunk("Globals", Proto(1, code, 4, constants));
}

void BM_GlobalLoop(benchmark::State& state) {
    RunScriptLoop(state, kGlobals, "Globals");
}
BENCHMARK(BM_GlobalLoop);

void BM_GlobalLoopChunk(benchmark::State& state) {
    RunChunkLoop(state, kGlobals, GlobalsChunk(), "Globals");
}
BENCHMARK(BM_GlobalLoopChunk);

// Three method calls an item, each a function of the script: "function" (the object called),
// "index" (a missing field) and "add"; the tag is set by source in both forms.
const char* const kMethods = "function Call(self, x) return x end\n"
                             "function Index(t, k) return 1 end\n"
                             "function Add(a, b) return 2 end\n"
                             "function Methods(n)\n"
                             "  local i, s, o = 0, 0, object\n"
                             "  while i < n do s = s + o(1) + o.x + (o + 1)  i = i + 1 end\n"
                             "  return s\n"
                             "end\n";
const char* const kMethodsSetup = "local tg = newtag()\n"
                                  "settagmethod(tg, 'function', Call)\n"
                                  "settagmethod(tg, 'index', Index)\n"
                                  "settagmethod(tg, 'add', Add)\n"
                                  "object = settag({}, tg)\n";

// A method of two parameters whose code is one instruction, then RETCODE 2.
std::string MethodProto(int line, const std::string& instruction, const char* a, const char* b) {
    const std::string code = std::string("\x03\x02", 2) + instruction + std::string("\x01\x02\x00", 3);
    return Proto(line, code, 2, TextConstant(a) + TextConstant(b));
}

// kMethods. Methods: locals n i s o; CNST[4] = "object", CNST[5] = "x".
std::string MethodsChunk() {
    const std::string code("\x07"         // stack size 7
                           "\x01"         // 1 parameter
                           "\x07\x00"     //   2 PUSHNUMBER 0
                           "\x07\x00"     //   4 PUSHNUMBER 0
                           "\x0f\x04"     //   6 GETGLOBAL 4 "object"
                           "\x32\x1e"     //   8 JMP 30 to 40
                           "\x0d\x02"     //  10 PUSHLOCAL 2
                           "\x0d\x03"     //  12 PUSHLOCAL 3
                           "\x07\x01"     //  14 PUSHNUMBER 1
                           "\x02\x01\x01" //  16 CALL 1 1
                           "\x25"         //  19 ADDOP
                           "\x0d\x03"     //  20 PUSHLOCAL 3
                           "\x12\x05"     //  22 GETDOTTED 5 "x"
                           "\x25"         //  24 ADDOP
                           "\x0d\x03"     //  25 PUSHLOCAL 3
                           "\x07\x01"     //  27 PUSHNUMBER 1
                           "\x25"         //  29 ADDOP
                           "\x25"         //  30 ADDOP
                           "\x17\x02"     //  31 SETLOCAL 2
                           "\x0d\x01"     //  33 PUSHLOCAL 1
                           "\x07\x01"     //  35 PUSHNUMBER 1
                           "\x25"         //  37 ADDOP
                           "\x17\x01"     //  38 SETLOCAL 1
                           "\x0d\x01"     //  40 PUSHLOCAL 1
                           "\x0d\x00"     //  42 PUSHLOCAL 0
                           "\x21"         //  44 LTOP
                           "\x36\x25"     //  45 IFTUPJMP 37 to 10
                           "\x0d\x02"     //  47 PUSHLOCAL 2
                           "\x01\x04"     //  49 RETCODE 4
                           "\x00",        //  51 ENDCODE
                           52);
    std::string constants;
    for (const char* name : {"n", "i", "s", "o", "object", "x"})
        constants += TextConstant(name);
    return FunctionsChunk({{"Call", MethodProto(1, std::string("\x0d\x01", 2), "self", "x")}, // PUSHLOCAL 1
                           {"Index", MethodProto(2, std::string("\x07\x01", 2), "t", "k")},   // PUSHNUMBER 1
                           {"Add", MethodProto(3, std::string("\x07\x02", 2), "a", "b")},     // PUSHNUMBER 2
                           {"Methods", Proto(4, code, 6, constants)}});
}

void BM_MethodCalls(benchmark::State& state) {
    RunScriptLoop(state, kMethods, "Methods", kMethodsSetup);
}
BENCHMARK(BM_MethodCalls);

void BM_MethodCallsChunk(benchmark::State& state) {
    RunChunkLoop(state, kMethods, MethodsChunk(), "Methods", kMethodsSetup);
}
BENCHMARK(BM_MethodCallsChunk);

// An object of a user tag: a missing field through "index", arithmetic and concatenation through
// their methods, a method call.
const char* const kDispatch =
    "tg = newtag()\n"
    "settagmethod(tg, 'index', function(t, k) return 1 end)\n"
    "settagmethod(tg, 'add', function(a, b) return 2 end)\n"
    "settagmethod(tg, 'concat', function(a, b) return 3 end)\n"
    "function Dispatch(n)\n"
    "  local o = settag({}, tg)\n"
    "  o.Get = function(self) return self.missing end\n"
    "  local i, s = 0, 0\n"
    "  while i < n do s = s + o.missing + (o + 1) + (o .. 'x') + o:Get()  i = i + 1 end\n"
    "  return s\n"
    "end\n";

void BM_TagMethodDispatch(benchmark::State& state) {
    RunScriptLoop(state, kDispatch, "Dispatch");
}
BENCHMARK(BM_TagMethodDispatch);

// Calls in code: each one reads the flag that makes plain tables callable first.
const char* const kCalls = "function Add(a, b) return a end\n"
                           "function Calls(n)\n"
                           "  local i, s, o = 0, 0, {f = Add}\n"
                           "  while i < n do s = Add(s, i)  s = o.f(s, 1)  i = i + 1 end\n"
                           "  return s\n"
                           "end\n";

void BM_CallLoop(benchmark::State& state) {
    RunScriptLoop(state, kCalls, "Calls");
}
BENCHMARK(BM_CallLoop);

// A notification as the engine sends it: look the function up, push three arguments, call.
void BM_NotifyCall(benchmark::State& state) {
    lua_open();
    lua_dostring(
        "SCENE = {}  function SCENE.SpriteNotify(item, over, down) if over == 1 then n = item end end");
    for (auto _ : state) {
        lua_beginblock();
        lua_pushobject(lua_getglobal("SCENE"));
        lua_pushstring("SpriteNotify");
        lua_Object f = lua_gettable();
        lua_pushstring("Door");
        lua_pushnumber(1);
        lua_pushnumber(0);
        benchmark::DoNotOptimize(lua_callfunction(f));
        lua_endblock();
    }
    lua_close();
}
BENCHMARK(BM_NotifyCall);

// Tagging tables for a tag with a "gc" method, against the same loop for a tag without one: each
// turn tags a new table, and a collection ends each call, handing the thousand tables to the
// counting method (the goal: at most twice the loop without a method).
const char* const kTagging = "T = newtag()  n = 0\n"
                             "function Tag(count)\n"
                             "  local i = 1\n"
                             "  while i <= count do settag({i}, T)  i = i + 1 end\n"
                             "  collectgarbage()\n"
                             "  return n\n"
                             "end\n";

void BM_TaggingWithoutGcMethod(benchmark::State& state) {
    RunScriptLoop(state, kTagging, "Tag");
}
BENCHMARK(BM_TaggingWithoutGcMethod);

void BM_TaggingWithGcMethod(benchmark::State& state) {
    RunScriptLoop(state, std::string(kTagging) + "settagmethod(T, 'gc', function(t) n = n + 1 end)\n", "Tag");
}
BENCHMARK(BM_TaggingWithGcMethod);

// The same two loops in one state, taking turns, the method set and cleared between them: `ratio`
// is the time tagging with the counting method takes over the time without (the goal: at most 2).
void BM_TaggingGcMethodRatio(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    lua_open();
    if (!LoadScript(kTagging) || lua_dostring("function Count(t) n = n + 1 end") != 0)
        state.SkipWithError("the script does not load");
    CallWithThousand("Tag"); // the state's stack and tables grown before the first turn is timed
    Clock::duration with{}, without{};
    for (auto _ : state) {
        lua_dostring("settagmethod(T, 'gc', nil)");
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(CallWithThousand("Tag"));
        const Clock::time_point middle = Clock::now();
        lua_dostring("settagmethod(T, 'gc', Count)");
        const Clock::time_point restart = Clock::now();
        benchmark::DoNotOptimize(CallWithThousand("Tag"));
        with += Clock::now() - restart;
        without += middle - start;
    }
    if (without.count() > 0)
        state.counters["ratio"] = static_cast<double>(with.count()) / static_cast<double>(without.count());
    state.SetItemsProcessed(state.iterations() * 2000);
    lua_close();
}
BENCHMARK(BM_TaggingGcMethodRatio);

// Compiling source to the machine's instructions, as loading does (the chunk's bytes and lines).
void BM_Compile(benchmark::State& state) {
    std::string source;
    for (int i = 0; i < 100; ++i)
        source += std::string(kLoop) + "t = {'x'; a = 1} if t.a > 1 and not t[1] then t.b = t.a .. 'y' end\n";
    auto none = [](const std::string&) { return false; };
    lua32::Compiled32 out;
    std::string error;
    bool debug = false;
    if (!lua32::CompileSource32(source, "@Bench.scp", debug, none, out, error))
        state.SkipWithError(error.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(lua32::CompileSource32(source, "@Bench.scp", debug, none, out, error));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_Compile);

} // namespace
