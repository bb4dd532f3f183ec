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
#include "game/script/LuaRuntime.h"
#include "lua32/Compiler.h"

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

// --- the same loops from precompiled chunks, through the 3.2 machine: the chunk of the source as
// the 3.2 compiler writes it (native numbers), which loading then reads back

std::string ChunkOf(const char* source) {
    lua32::Compiled32 out;
    std::string error;
    bool debug = false;
    if (!lua32::CompileSource32(
            source, "@Bench.lua", debug, [](const std::string&) { return false; }, out, error))
        return {};
    return out.chunk;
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
    RunChunkLoop(state, kLoop, ChunkOf(kLoop), "Loop");
}
BENCHMARK(BM_ArithmeticChunk);

void BM_TableLoopChunk(benchmark::State& state) {
    RunChunkLoop(state, kTables, ChunkOf(kTables), "Tables");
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

void BM_GlobalLoop(benchmark::State& state) {
    RunScriptLoop(state, kGlobals, "Globals");
}
BENCHMARK(BM_GlobalLoop);

void BM_GlobalLoopChunk(benchmark::State& state) {
    RunChunkLoop(state, kGlobals, ChunkOf(kGlobals), "Globals");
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

void BM_MethodCalls(benchmark::State& state) {
    RunScriptLoop(state, kMethods, "Methods", kMethodsSetup);
}
BENCHMARK(BM_MethodCalls);

void BM_MethodCallsChunk(benchmark::State& state) {
    RunChunkLoop(state, kMethods, ChunkOf(kMethods), "Methods", kMethodsSetup);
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
