// The scripts' hot paths: arithmetic through the single-precision helpers (beside the same loop
// on Lua 5.1's own doubles), table-heavy loops, tag-method dispatch, a call from the engine into a
// script function, and translation.
#include <benchmark/benchmark.h>

#include <string>

#include "game/script/LuaApi.h"
#include "game/script/LuaRuntime.h"
#include "game/script/ScriptTranslator.h"

namespace {

const char* const kLoop = "function Loop(n)\n"
                          "  local i, s = 0, 0\n"
                          "  while i < n do\n"
                          "    s = s + i * 0.5 - 1\n"
                          "    i = i + 1\n"
                          "  end\n"
                          "  return s\n"
                          "end\n";

// Runs the script's function of one count, 1000, from the engine each iteration: the items are the
// function's 1000 turns.
void RunScriptLoop(benchmark::State& state, const char* script, const char* function) {
    lua_open();
    lua_dostring(script);
    for (auto _ : state) {
        lua_beginblock();
        lua_Object f = lua_getglobal(function);
        lua_pushnumber(1000);
        lua_callfunction(f);
        benchmark::DoNotOptimize(lua_getnumber(lua_getresult(1)));
        lua_endblock();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    lua_close();
}

// One loop iteration: three operators (the chain s + a - 1 is two helper calls), a comparison.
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

void BM_Translate(benchmark::State& state) {
    std::string source;
    for (int i = 0; i < 100; ++i)
        source += std::string(kLoop) + "t = {'x'; a = 1} if t.a > 1 and not t[1] then t.b = t.a .. 'y' end\n";
    CScriptTranslator translator;
    if (!translator.Translate(source, "@Bench.scp", {}))
        state.SkipWithError(translator.Error().c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(translator.Translate(source, "@Bench.scp", {}));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_Translate);

} // namespace
