// The scripts' hot paths on the language's own runtime, through the C interface the engine uses:
// arithmetic (beside the same loop in C++ floats), table-heavy loops, tag-method dispatch, a
// notification from the engine into a script function, one case per shape of game script (source
// and chunk), compiling source, and loading: a level's scripts as source and as a chunk, and
// dostring in a loop. Those link the runtime alone; a level's script loaded through the game's
// script manager and file manager, as entering a level loads it, links the game too.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "game/script/ScriptManager.h"
#include "lua32/Compiler.h"
#include "lua32/LuaApi.h"
#include "media/files/FileManager.h"
#include "media/files/GameServices.h"
#include "tools/archive/BigFileWriter.h"
#include "tools/files/InstallListWriter.h"
#include "tools/lua32/CollidingKeys.h"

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

float CallWithCount(const char* function, int count) {
    lua_beginblock();
    lua_Object f = lua_getglobal(function);
    lua_pushnumber(static_cast<float>(count));
    lua_callfunction(f);
    float result = lua_getnumber(lua_getresult(1));
    lua_endblock();
    return result;
}

float CallWithThousand(const char* function) {
    return CallWithCount(function, 1000);
}

// Runs the script's function of one count from the engine each iteration: the items are the
// function's turns. `setup` is source run after the script.
void RunScriptLoop(benchmark::State& state, const std::string& script, const char* function,
                   const char* setup = nullptr, int count = 1000) {
    lua_open();
    if (!LoadScript(script) || (setup && lua_dostring(setup) != 0))
        state.SkipWithError("the script does not load");
    for (auto _ : state)
        benchmark::DoNotOptimize(CallWithCount(function, count));
    state.SetItemsProcessed(state.iterations() * count);
    lua_close();
}

// One side of a ratio: `prepare` runs untimed before each turn, `run` is timed.
struct Turn {
    std::function<void()> prepare;
    std::function<void()> run;
};

// Two loops in turns, each timed alone: `ratio` is the time `measured` takes over the time
// `reference` takes. Each runs once before the first turn (stacks and tables grown).
void RunRatio(benchmark::State& state, const Turn& measured, const Turn& reference, int64_t itemsPerTurn) {
    using Clock = std::chrono::steady_clock;
    Clock::duration measuredTime{}, referenceTime{};
    auto timed = [](const Turn& turn, Clock::duration& total) {
        if (turn.prepare)
            turn.prepare();
        const Clock::time_point start = Clock::now();
        turn.run();
        total += Clock::now() - start;
    };
    Clock::duration untimed{};
    timed(reference, untimed);
    timed(measured, untimed);
    for (auto _ : state) {
        timed(reference, referenceTime);
        timed(measured, measuredTime);
    }
    if (referenceTime.count() > 0)
        state.counters["ratio"] =
            static_cast<double>(measuredTime.count()) / static_cast<double>(referenceTime.count());
    state.SetItemsProcessed(state.iterations() * itemsPerTurn);
}

// One loop iteration: three operators and a comparison.
void BM_Arithmetic(benchmark::State& state) {
    RunScriptLoop(state, kLoop, "Loop");
}
BENCHMARK(BM_Arithmetic);

// The script's loop in C++ floats, as the compiler makes it: the cost of the same operations done
// natively.
float NativeLoop(float n) {
    float i = 0, s = 0;
    while (i < n) {
        s = s + i * 0.5f - 1;
        i = i + 1;
    }
    return s;
}

// The count's address goes to the optimiser's barrier, so the count is unknown to the compiler and
// the loop runs.
float NativeThousand() {
    float n = 1000;
    benchmark::DoNotOptimize(&n);
    return NativeLoop(n);
}

void BM_ArithmeticNative(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(NativeThousand());
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ArithmeticNative);

// The script's loop against the native one in the same run: `ratio` is what the machine takes per
// operation, in native operations (the goal: at most 40, what the layer it replaces took).
void BM_ArithmeticRatio(benchmark::State& state) {
    lua_open();
    if (!LoadScript(kLoop))
        state.SkipWithError("the script does not load");
    RunRatio(state, {nullptr, [] { benchmark::DoNotOptimize(CallWithThousand("Loop")); }},
             {nullptr, [] { benchmark::DoNotOptimize(NativeThousand()); }}, 1000);
    lua_close();
}
BENCHMARK(BM_ArithmeticRatio);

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

// --- the same loops from precompiled chunks: the chunk of the source as the 3.2 compiler writes it
// (native numbers), which loading then reads back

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
                  const char* setup = nullptr, int count = 1000) {
    float results[2] = {};
    for (int k = 0; k < 2; ++k) {
        lua_open();
        LoadScript(k == 0 ? std::string(source) : chunk);
        if (setup)
            lua_dostring(setup);
        results[k] = CallWithCount(function, count);
        lua_close();
    }
    if (results[0] != results[1] || results[0] == 0)
        state.SkipWithError("the chunk does not give what its source gives");
    RunScriptLoop(state, chunk, function, setup, count);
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

// Runtime errors caught by call with a handler, an item each: the machine's own (arithmetic on nil,
// a call of nil two Lua calls down), error's, and a built-in's bad argument.
const char* const kRuntimeErrors = "count = 0\n"
                                   "function Handler(m) count = count + 1 end\n"
                                   "function Inner(t) return t.x + nothing() end\n"
                                   "function Outer(t) return Inner(t) + 1 end\n"
                                   "Kinds = {\n"
                                   "  function(i) local t = nil return t + i end,\n"
                                   "  function(i) error('failed') end,\n"
                                   "  function(i) return Outer({x = i}) end,\n"
                                   "  function(i) return foreach(i, print) end,\n"
                                   "}\n"
                                   "function Errors(n)\n"
                                   "  local i, k = 0, 1\n"
                                   "  while i < n do\n"
                                   "    call(Kinds[k], {i}, 'x', Handler)\n"
                                   "    k = k + 1  if k > 4 then k = 1 end\n"
                                   "    i = i + 1\n"
                                   "  end\n"
                                   "  return count\n"
                                   "end\n";

void BM_RuntimeErrors(benchmark::State& state) {
    RunScriptLoop(state, kRuntimeErrors, "Errors", nullptr, 100);
}
BENCHMARK(BM_RuntimeErrors);

void BM_RuntimeErrorsChunk(benchmark::State& state) {
    RunChunkLoop(state, kRuntimeErrors, ChunkOf(kRuntimeErrors), "Errors", nullptr, 100);
}
BENCHMARK(BM_RuntimeErrorsChunk);

// dostring of texts with syntax errors, an item each: found at once, inside nested blocks and
// functions, at the text's end, by the lexer.
const char* const kSyntaxErrors =
    "count = 0\n"
    "_ERRORMESSAGE = function(m) count = count + 1 end\n"
    "Texts = {\n"
    "  'x = = ',\n"
    "  'function f(x) local t = {1, 2; n = x} while x do if x > 1 then return t[1] + end end end',\n"
    "  'function g(x) return function(y) return {a = {b = y *}} end end',\n"
    "  'while 1 do x = x + 1 if x then y = 2',\n"
    "  \"y = 'unfinished\",\n"
    "}\n"
    "function SyntaxErrors(n)\n"
    "  local i, k = 0, 1\n"
    "  while i < n do\n"
    "    dostring(Texts[k])\n"
    "    k = k + 1  if k > 5 then k = 1 end\n"
    "    i = i + 1\n"
    "  end\n"
    "  return count\n"
    "end\n";

void BM_SyntaxErrors(benchmark::State& state) {
    RunScriptLoop(state, kSyntaxErrors, "SyntaxErrors", nullptr, 100);
}
BENCHMARK(BM_SyntaxErrors);

// A notification as the engine sends it: the script's table from the globals, its function from
// the table, three arguments, the call, its result read, all in one block.
void BM_NotifyCall(benchmark::State& state) {
    lua_open();
    if (lua_dostring("SCENE = {}\n"
                     "function SCENE.SpriteNotify(item, over, down)\n"
                     "  if over == 1 then last = item end\n"
                     "  return down\n"
                     "end\n") != 0)
        state.SkipWithError("the script does not load");
    for (auto _ : state) {
        lua_beginblock();
        lua_Object scene = lua_getglobal("SCENE");
        if (lua_istable(scene)) {
            lua_pushobject(scene);
            lua_pushstring("SpriteNotify");
            lua_Object f = lua_gettable();
            if (lua_isfunction(f)) {
                lua_pushstring("Door");
                lua_pushnumber(1);
                lua_pushnumber(0);
                if (lua_callfunction(f) == 0)
                    benchmark::DoNotOptimize(lua_getnumber(lua_getresult(1)));
            }
        }
        lua_endblock();
    }
    lua_close();
}
BENCHMARK(BM_NotifyCall);

// Tagging tables for a tag with a "gc" method, against the same loop for a tag without one: each
// turn tags a new table, and a collection ends each call, handing the thousand tables to the
// counting method.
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
    lua_open();
    if (!LoadScript(kTagging) || lua_dostring("function Count(t) n = n + 1 end") != 0)
        state.SkipWithError("the script does not load");
    RunRatio(state,
             {[] { lua_dostring("settagmethod(T, 'gc', Count)"); },
              [] { benchmark::DoNotOptimize(CallWithThousand("Tag")); }},
             {[] { lua_dostring("settagmethod(T, 'gc', nil)"); },
              [] { benchmark::DoNotOptimize(CallWithThousand("Tag")); }},
             2000);
    lua_close();
}
BENCHMARK(BM_TaggingGcMethodRatio);

// --- string keys that all shared one hash under the former fixed string hash, against random ones:
// `ratio` is the time a table takes to be filled with 40,000 of the first over 40,000 of the
// second (the goal: at most 3; the fixed hash took over a hundred times).
const char* const kFillKeys = "function Fill(keys)\n"
                              "  local t, i, n = {}, 1, getn(keys)\n"
                              "  while i <= n do t[keys[i]] = i  i = i + 1 end\n"
                              "  return n\n"
                              "end\n";

void SetKeysGlobal(const char* name, const std::vector<std::string>& keys) {
    lua_beginblock();
    lua_Object list = lua_createtable();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        lua_pushobject(list);
        lua_pushnumber(static_cast<float>(i + 1));
        lua_pushlstring(keys[i].data(), static_cast<long>(keys[i].size()));
        lua_rawsettable();
    }
    lua_pushobject(list);
    lua_setglobal(name);
    lua_endblock();
}

void FillWith(const char* keys) {
    lua_beginblock();
    lua_Object f = lua_getglobal("Fill");
    lua_pushobject(lua_getglobal(keys));
    lua_callfunction(f);
    lua_endblock();
}

void BM_CollidingKeysRatio(benchmark::State& state) {
    constexpr std::size_t kKeys = 40000;
    lua_open();
    if (!LoadScript(kFillKeys))
        state.SkipWithError("the script does not load");
    SetKeysGlobal("Colliding", lua32tools::KeysOfOneFixedHash(kKeys, 0x1234567));
    SetKeysGlobal("Random", lua32tools::RandomKeys(kKeys, 1));
    RunRatio(state, {nullptr, [] { FillWith("Colliding"); }}, {nullptr, [] { FillWith("Random"); }}, kKeys);
    lua_close();
}
BENCHMARK(BM_CollidingKeysRatio)->Unit(benchmark::kMillisecond);

// --- the shapes game scripts have: each a function the engine calls with a count of turns, run as
// source and as its chunk. The state of each lives in globals where a game script keeps it.

struct Shape {
    const char* name;
    const char* source; // defines `Shape(n)`, which gives a number other than 0
    int count;
};

const Shape kShapes[] = {
    // a table of records by name, each turn filled with 200 new ones and then cleared
    {"string_keyed_tables",
     "objects = {}\n"
     "function Shape(n)\n"
     "  local step = 0\n"
     "  while step < n do\n"
     "    local i = 1\n"
     "    while i <= 200 do objects['obj' .. i] = {x = i, y = step}  i = i + 1 end\n"
     "    i = 1\n"
     "    while i <= 200 do objects['obj' .. i] = nil  i = i + 1 end\n"
     "    step = step + 1\n"
     "  end\n"
     "  return step\n"
     "end\n",
     10},
    // a counter loop on globals
    {"globals_loop",
     "function Shape(n)\n"
     "  steps, acc = 0, 0\n"
     "  while steps < n do acc = acc + 1  steps = steps + 1 end\n"
     "  return acc\n"
     "end\n",
     10000},
    // the same on locals
    {"locals_loop",
     "function Shape(n)\n"
     "  local steps, acc = 0, 0\n"
     "  while steps < n do acc = acc + 1  steps = steps + 1 end\n"
     "  return acc\n"
     "end\n",
     10000},
    // a record's two fields read and written
    {"fields",
     "pair = {first = 0, second = 0}\n"
     "function Shape(n)\n"
     "  steps = 0\n"
     "  while steps < n do pair.first = pair.second + 1  pair.second = pair.first  steps = steps + 1 end\n"
     "  return pair.first\n"
     "end\n",
     10000},
    // a long list's places and a record's fields, the index a global
    {"table_loop",
     "slots = {}  k = 1\n"
     "while k <= 100000 do slots[k] = 0  k = k + 1 end\n"
     "pair = {first = 0, second = 0, third = 0}\n"
     "function Shape(n)\n"
     "  k = 1\n"
     "  while k <= n do\n"
     "    slots[k] = slots[k] + 1  pair.first = pair.second + 1  pair.second = pair.first\n"
     "    pair['third'] = slots[k]\n"
     "    k = k + 1\n"
     "  end\n"
     "  return pair.third\n"
     "end\n",
     100000},
    // paths four tables deep into 20 halls of 20 props; a turn walks every prop
    {"nested_tables",
     "scene = {halls = {}}\n"
     "h = 1\n"
     "while h <= 20 do\n"
     "  local hall = {label = 'hall' .. h, props = {}}\n"
     "  local p = 1\n"
     "  while p <= 20 do hall.props[p] = {status = {shut = 0, uses = p}}  p = p + 1 end\n"
     "  scene.halls[h] = hall\n"
     "  h = h + 1\n"
     "end\n"
     "sum = 0\n"
     "function Shape(n)\n"
     "  turn = 0\n"
     "  while turn < n do\n"
     "    h = 1\n"
     "    while h <= 20 do\n"
     "      local p = 1\n"
     "      while p <= 20 do\n"
     "        scene.halls[h].props[p].status.uses = scene.halls[h].props[p].status.uses + 1\n"
     "        sum = sum + scene.halls[h].props[p].status.shut\n"
     "        p = p + 1\n"
     "      end\n"
     "      h = h + 1\n"
     "    end\n"
     "    turn = turn + 1\n"
     "  end\n"
     "  return scene.halls[20].props[20].status.uses\n"
     "end\n",
     20},
    // a box test over the fields of 100 records; a turn tests them all
    {"records",
     "things = {}  q = 1\n"
     "while q <= 100 do\n"
     "  things[q] = {px = q, py = q * 2, wd = 10, ht = 20, label = 't' .. q, shown = 1}\n"
     "  q = q + 1\n"
     "end\n"
     "found = 0\n"
     "function Shape(n)\n"
     "  turn = 0\n"
     "  while turn < n do\n"
     "    q = 1\n"
     "    while q <= 100 do\n"
     "      local t = things[q]\n"
     "      if t.shown and t.px <= 50 and t.px + t.wd >= 45 and t.py <= 80 and t.py + t.ht >= 70 then\n"
     "        found = found + 1\n"
     "      end\n"
     "      q = q + 1\n"
     "    end\n"
     "    turn = turn + 1\n"
     "  end\n"
     "  return found\n"
     "end\n",
     100},
    // small functions of three and four arguments, nested in one expression
    {"small_calls",
     "function limit(v, low, high)\n"
     "  if v < low then return low elseif v > high then return high end\n"
     "  return v\n"
     "end\n"
     "function sum3(a, b, c) return a + b + c end\n"
     "function sqdist(ax, ay, bx, by) local ex, ey = bx - ax, by - ay  return ex * ex + ey * ey end\n"
     "function Shape(n)\n"
     "  k, acc = 0, 0\n"
     "  while k < n do\n"
     "    acc = acc + limit(sum3(k, 1, -2), 10, 1000) + sqdist(k, 2, 3, 4) / 1000000\n"
     "    k = k + 1\n"
     "  end\n"
     "  return acc\n"
     "end\n",
     1000},
    // 50 closures of one upvalue and one of two, called; a turn calls them all
    {"closures",
     "function plus(d) return function(x) return x + %d end end\n"
     "function affine(m, c) return function(x) return x * %m + %c end end\n"
     "adders = {}  q = 1\n"
     "while q <= 50 do adders[q] = plus(q)  q = q + 1 end\n"
     "twice = affine(2, 1)\n"
     "acc = 0\n"
     "function Shape(n)\n"
     "  turn = 0\n"
     "  while turn < n do\n"
     "    q = 1\n"
     "    while q <= 50 do acc = acc + adders[q](1)  q = q + 1 end\n"
     "    acc = twice(acc) - acc\n"
     "    turn = turn + 1\n"
     "  end\n"
     "  return acc\n"
     "end\n",
     100},
    // foreach over 1000 named keys and foreachi over 1000 places, each with a script function
    {"foreach",
     "named = {}  q = 1\n"
     "while q <= 1000 do named['n' .. q] = q  q = q + 1 end\n"
     "listed = {}  q = 1\n"
     "while q <= 1000 do listed[q] = q  q = q + 1 end\n"
     "total = 0\n"
     "function Shape(n)\n"
     "  turn = 0\n"
     "  while turn < n do\n"
     "    total = 0\n"
     "    foreach(named, function(key, value) total = total + value end)\n"
     "    foreachi(listed, function(index, value) total = total + value end)\n"
     "    turn = turn + 1\n"
     "  end\n"
     "  return total\n"
     "end\n",
     10},
    // short strings built from a list of states and compared
    {"short_strings",
     "modes = {'rest', 'ajar', 'shut', 'barred', 'wrecked'}\n"
     "function Shape(n)\n"
     "  step, hits, m, previous = 0, 0, 1, ''\n"
     "  while step < n do\n"
     "    local mode = modes[m]\n"
     "    m = m + 1  if m > 5 then m = 1 end\n"
     "    local name = 'prop_' .. mode\n"
     "    if mode == 'ajar' then hits = hits + 1 elseif name == 'prop_barred' then hits = hits + 2 end\n"
     "    if previous ~= mode then previous = mode end\n"
     "    local line = 'gate' .. '_' .. mode\n"
     "    if line == 'gate_shut' then hits = hits + 3 end\n"
     "    step = step + 1\n"
     "  end\n"
     "  return hits\n"
     "end\n",
     1000},
    // a string grown a byte at a time, then short strings of a number and pieces
    {"concat",
     "function Shape(n)\n"
     "  text, step = '', 0\n"
     "  while step < n do text = text .. 'y'  step = step + 1 end\n"
     "  matches, step = 0, 0\n"
     "  while step < n do\n"
     "    local word = 'a' .. step .. 'b' .. 'c'\n"
     "    if word == 'a7bc' then matches = matches + 1 end\n"
     "    step = step + 1\n"
     "  end\n"
     "  return matches\n"
     "end\n",
     2000},
    // sort of numbers, then of records a quarter as many with a comparator
    {"sort",
     "function draw() seed = seed * 11 + 5  while seed >= 10007 do seed = seed - 10007 end  return seed end\n"
     "seed = 1\n"
     "function Shape(n)\n"
     "  nums = {}  k = 1\n"
     "  while k <= n do nums[k] = draw()  k = k + 1 end\n"
     "  sort(nums)\n"
     "  recs = {}  k = 1\n"
     "  while k <= n / 4 do recs[k] = {key = draw(), id = k}  k = k + 1 end\n"
     "  sort(recs, function(a, b) return a.key < b.key end)\n"
     "  return nums[n] + recs[1].key\n"
     "end\n",
     2000},
    // calls through "function", "index" and "add" methods, inside a call of a script function
    {"tag_method_calls",
     "kind = newtag()\n"
     "settagmethod(kind, 'function', function(me, v) return v + 1 end)\n"
     "settagmethod(kind, 'index', function(me, field) return 1 end)\n"
     "settagmethod(kind, 'add', function(l, r) return 2 end)\n"
     "thing = settag({}, kind)\n"
     "function both(a, b) return a + b end\n"
     "function Shape(n)\n"
     "  step, acc = 0, 0\n"
     "  while step < n do\n"
     "    acc = both(acc, thing(step) + thing.absent + (thing + 1)) - step\n"
     "    step = step + 1\n"
     "  end\n"
     "  return acc\n"
     "end\n",
     1000},
    // new tables tagged for a tag without methods, collected when the count comes
    {"tag_no_method",
     "kind = newtag()\n"
     "function Shape(n)\n"
     "  step = 0\n"
     "  while step < n do settag({step}, kind)  step = step + 1 end\n"
     "  return step\n"
     "end\n",
     10000},
    // the same for a tag with a "gc" method that counts the tables handed to it
    {"tag_gc_method",
     "kind = newtag()\n"
     "handed = 0\n"
     "settagmethod(kind, 'gc', function(t) handed = handed + 1 end)\n"
     "function Shape(n)\n"
     "  step = 0\n"
     "  while step < n do settag({step}, kind)  step = step + 1 end\n"
     "  return step\n"
     "end\n",
     10000},
};

void RegisterShapes() {
    for (const Shape& shape : kShapes) {
        const std::string name = std::string("BM_Shape_") + shape.name;
        benchmark::RegisterBenchmark(name.c_str(), [shape](benchmark::State& state) {
            RunScriptLoop(state, shape.source, "Shape", nullptr, shape.count);
        });
        benchmark::RegisterBenchmark((name + "_chunk").c_str(), [shape](benchmark::State& state) {
            RunChunkLoop(state, shape.source, ChunkOf(shape.source), "Shape", nullptr, shape.count);
        });
    }
}

const bool kShapesRegistered = (RegisterShapes(), true);

// Compiling source to the chunk the 3.2 compiler writes (what a precompiler does).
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

// --- loading: a level's scripts run as the game runs a file (source compiled straight to what the
// machine runs, or the chunk the compiler makes of it, read and decoded), and dostring in a loop

// One zone of a level's scripts: a table of records, handlers with locals, tests, loops and calls.
std::string LevelScript(int zones) {
    std::string text;
    for (int i = 0; i < zones; ++i) {
        const std::string n = std::to_string(i);
        text += "Zone" + n + " = { name = \"zone" + n + "\", x = " + n +
                ", y = 7, w = 32, h = 48, cursor = \"hand\", sound = \"step.wav\",\n"
                "  points = { 1, 3, 12.5, -4, 0.25, " +
                n +
                ", 7, 8, 9, 10 }, names = { \"door\", \"key\" } }\n"
                "function Zone" +
                n +
                "_Click(x, y, button)\n"
                "  local zone = Zone" +
                n +
                "\n"
                "  local dx, dy = x - zone.x, y - zone.y\n"
                "  if dx < 0 or dy < 0 or dx > zone.w or dy > zone.h then return nil end\n"
                "  if button == 1 then PlaySound(zone.sound, 1, 0.5) State.visited[" +
                n + "] = (State.visited[" + n +
                "] or 0) + 1\n"
                "  elseif button == 2 then ShowText(\"zone: \" .. zone.name .. \" at \" .. x .. \",\" .. y)\n"
                "  else local k = 0 while k < 3 do k = k + 1 zone.points[k] = zone.points[k] * 2 + dx / 4 "
                "end end\n"
                "  return zone.next\n"
                "end\n";
    }
    return text;
}

// Runs `script` (source, or a chunk) each iteration as lua_dobuffer runs a file.
void RunLoad(benchmark::State& state, const std::string& script) {
    lua_open();
    const char* name = script[0] == '\x1b' ? "@Level.luc" : "@Level.scp";
    if (lua_dobuffer(script.data(), static_cast<int>(script.size()), name) != 0)
        state.SkipWithError("the script does not load");
    for (auto _ : state)
        benchmark::DoNotOptimize(lua_dobuffer(script.data(), static_cast<int>(script.size()), name));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(script.size()));
    lua_close();
}

void BM_LoadLevel(benchmark::State& state) {
    RunLoad(state, LevelScript(200));
}
BENCHMARK(BM_LoadLevel);

void BM_LoadLevelChunk(benchmark::State& state) {
    const std::string source = LevelScript(200);
    RunLoad(state, ChunkOf(source.c_str()));
}
BENCHMARK(BM_LoadLevelChunk);

// dostring of small chunks in a loop: each defines a function, or runs a few statements once. The
// items are the dostrings.
void BM_DostringFunctions(benchmark::State& state) {
    RunScriptLoop(
        state,
        "function Shape(n)\n"
        "  local i = 0\n"
        "  while i < n do\n"
        "    dostring(\"function F\" .. i .. \"(a, b) local c = a + b if c > 10 then return c * 2 end \""
        " .. \"return c - \" .. i .. \" end\")\n"
        "    i = i + 1\n"
        "  end\n"
        "  return i\n"
        "end\n",
        "Shape");
}
BENCHMARK(BM_DostringFunctions);

void BM_DostringStatements(benchmark::State& state) {
    RunScriptLoop(state,
                  "x, t = 0, {}\n"
                  "function Shape(n)\n"
                  "  local i = 0\n"
                  "  while i < n do\n"
                  "    dostring(\"local k = \" .. i .. \" x = x + k t[k] = {k, k + 1; name = 'n'}\")\n"
                  "    i = i + 1\n"
                  "  end\n"
                  "  return i\n"
                  "end\n",
                  "Shape");
}
BENCHMARK(BM_DostringStatements);

// --- a level's script as the game loads it when the level is entered: the script manager adds it
// (the file manager opens it from the install, in text mode when loose; it runs, and its table's
// Initialize), and removes it when the level is left. The install is written by our writers into
// a temporary folder: the script loose with CR LF line ends, packed in 0.BF, or a loose chunk.

// The level's script: the table named by the file, with an Initialize, and its zones.
std::string LevelFile(int zones, bool crlf) {
    std::string text = "LEVEL = {}\nfunction LEVEL.Initialize() LEVEL.ready = 1 end\n" + LevelScript(zones);
    if (!crlf)
        return text;
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

enum class LevelPlace { Loose, Packed, LooseChunk };

class CLevelInstall {
public:
    CLevelInstall(const std::string& script, LevelPlace place) {
        char pattern[] = "/tmp/belv-bench-XXXXXX";
        m_dir = ::mkdtemp(pattern) ? pattern : "";
        CInstallListWriter list;
        list.AddBigFile(CInstallListWriter::kHardDisk);
        CBigFileWriter archive;
        archive.AddFile("data\\PLACEHOLDER.TXT", "x", CBigFileWriter::EPacking::Store);
        if (place == LevelPlace::Packed) {
            list.AddFile("Level.scp", 0);
            archive.AddFile("data\\LEVEL.SCP", script, CBigFileWriter::EPacking::Compress);
        } else {
            list.AddFile("Level.scp", CInstallListWriter::kLoose);
            Write("Level.scp", script);
        }
        Write("0.BF", archive.Build());
        Write("Install.ins", list.Build());
        m_files.LoadInstallList((m_dir + "/Install.ins").c_str());
        m_files.SetCdRequestCallback([](int, void*) {}, nullptr);
        m_files.SetRootPath(m_dir.c_str());
        m_files.SetCdPath(m_dir.c_str());
        SetGameFileSwitches(false, false);
        SetGameFileManager(&m_files);
    }
    ~CLevelInstall() {
        SetGameFileManager(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    CLevelInstall(const CLevelInstall&) = delete;
    CLevelInstall& operator=(const CLevelInstall&) = delete;

private:
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(m_dir + "/" + name, std::ios::binary) << bytes;
    }
    std::string m_dir;
    CFileManager m_files;
};

// Enters the level whose script is `script` (source, or a chunk when `place` says so) each iteration.
void EnterLevelLoop(benchmark::State& state, const std::string& script, LevelPlace place) {
    CLevelInstall install(script, place);
    CScriptManager manager;
    if (!manager.Init(nullptr))
        state.SkipWithError("the script manager does not start");
    constexpr std::uint32_t kId = 1;
    for (auto _ : state) {
        if (!manager.AddScript(nullptr, kId, "Data\\Level.scp")) {
            state.SkipWithError("the level's script does not load");
            break;
        }
        manager.RemoveScript(kId);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(script.size()));
    manager.DestroyAll();
}

void RunLevelEntry(benchmark::State& state, LevelPlace place) {
    const std::string source = LevelFile(static_cast<int>(state.range(0)), place == LevelPlace::Loose);
    EnterLevelLoop(state, place == LevelPlace::LooseChunk ? ChunkOf(source.c_str()) : source, place);
}

void BM_EnterLevel(benchmark::State& state) {
    RunLevelEntry(state, LevelPlace::Loose);
}
BENCHMARK(BM_EnterLevel)->Arg(200)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_EnterLevelPacked(benchmark::State& state) {
    RunLevelEntry(state, LevelPlace::Packed);
}
BENCHMARK(BM_EnterLevelPacked)->Arg(200)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_EnterLevelChunk(benchmark::State& state) {
    RunLevelEntry(state, LevelPlace::LooseChunk);
}
BENCHMARK(BM_EnterLevelChunk)->Arg(200)->Arg(4000)->Unit(benchmark::kMillisecond);

// --- the large shapes of a level's scripts, each entered as the game enters a level (the script
// manager opens the loose file in text mode, CR LF line ends) beside the same bytes run straight from
// memory in the same state: `ratio` is what the game's file layer and script manager add to a load
// (the goal: at most 1.25; files are read 256 bytes at a time, each CR LF turned into LF).

const char* const kWords[] = {"the",   "old", "lamp", "door",  "opens", "under", "a",     "grey",
                              "sky",   "and", "you",  "hear",  "water", "far",   "below", "stone",
                              "steps", "key", "of",   "brass", "gate",  "north", "tower"};

// A sentence of `n` words picked by `i`, different for most `i`.
std::string Sentence(int i, int n) {
    constexpr int kCount = static_cast<int>(std::size(kWords));
    std::string out;
    for (int k = 0; k < n; ++k) {
        out += kWords[(i * 7 + k * k * 3 + k) % kCount];
        out += ' ';
    }
    return out + std::to_string(i) + ".";
}

// About 6.5 MB of dialogue functions returning nested constructors, and item tables with long
// strings.
std::string GameData() {
    std::string out = "Items = {}\n";
    int i = 0;
    for (; out.size() < 6500000; ++i) {
        const std::string n = std::to_string(i);
        out += "function Dialogue" + n + "(who, state)\n  if state == 1 then\n    return { speaker = \"npc" +
               std::to_string(i % 300) + "\", mood = { calm = 0.5, angry = " + std::to_string(i % 3) +
               " },\n      lines = {\n        { text = \"" + Sentence(i, 9) + "\", voice = \"d" + n +
               "_1.wav\", wait = 2.5 },\n        { text = \"" + Sentence(i + 1, 7) + "\", voice = \"d" + n +
               "_2.wav\", wait = 1.75,\n          choices = { { \"" + Sentence(i + 2, 3) +
               "\"; next = " + std::to_string(i + 1) + " }, { \"" + Sentence(i + 3, 2) +
               "\"; next = " + std::to_string(i + 2) +
               " } } },\n      } }\n  elseif state == 2 then\n    return { speaker = who, lines = { { text = "
               "\"" +
               Sentence(i + 4, 6) + "\" } }, ends = 1 }\n  end\n  return { speaker = who, lines = { \"" +
               Sentence(i + 5, 4) + "\" } }\nend\n\nItems[" + n + "] = {\n  name = \"item" + n +
               "\", icon = \"icons/item" + std::to_string(i % 500) +
               ".bmp\", weight = " + std::to_string(i % 13) + ".5, price = " + std::to_string(i * 3 % 997) +
               ",\n  description = \"" + Sentence(i, 40) + "\",\n  lore = [[" + Sentence(i + 6, 25) + "\n" +
               Sentence(i + 7, 20) + "]],\n  flags = { usable = 1, stackable = " + std::to_string(i % 2) +
               ", quest = nil },\n  combine = { { with = \"item" + std::to_string(i * 31 % 5000) +
               "\", gives = \"item" + std::to_string(i * 17 % 5000) + "\" } },\n}\n";
    }
    return out + "Last = Dialogue" + std::to_string(i - 1) + "(\"me\", 1)\n";
}

// About 4.8 MB in 100,000 small functions; a third make closures with upvalues.
std::string SmallFunctions() {
    std::string out = "Lib = {}\n";
    for (int i = 0; i < 100000; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 6) {
        case 0:
            out += "function M" + n + "(k) return function(x) return x * %k end end\n";
            break;
        case 1:
            out += "function Lib.f" + n + "(a) return a + " + n + " end\n";
            break;
        case 2:
            out += "function F" + n + "(t) return t.v" + std::to_string(i % 50) + " end\n";
            break;
        case 3:
            out += "function C" + n + "(t) return function() %t.n = %t.n + 1 return %t.n end end\n";
            break;
        case 4:
            out += "function G" + n + "(a, b) return a * b - " + n + " end\n";
            break;
        default:
            out += "function Lib:m" + n + "(x) self.x = x end\n";
            break;
        }
    }
    return out;
}

// About 4.9 MB in six functions of 22,000 straight statements, 31,000 constants each.
std::string HugeFunctions() {
    std::string out = "T = {}\n";
    for (int f = 0; f < 6; ++f) {
        const std::string fn = std::to_string(f);
        out += "function Huge" + fn + "(scale, offset, suffix)\n";
        for (int j = 0; j < 22000; ++j) {
            const std::string jn = std::to_string(j);
            if (j % 5 < 2)
                out += "  G" + fn + "_" + jn + " = " + jn + ".25 * scale + offset\n";
            else
                out += "  T.s = \"text " + fn + " " + jn + " here\" .. suffix\n";
        }
        out += "  return T.s\nend\n";
    }
    return out;
}

void RunLevelShape(benchmark::State& state, const std::string& shape) {
    const std::string source = "LEVEL = {}\nfunction LEVEL.Initialize() LEVEL.ready = 1 end\n" + shape;
    std::string crlf;
    crlf.reserve(source.size() * 11 / 10);
    for (char c : source) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    CLevelInstall install(crlf, LevelPlace::Loose);
    CScriptManager manager;
    if (!manager.Init(nullptr)) {
        state.SkipWithError("the script manager does not start");
        return;
    }
    constexpr std::uint32_t kId = 1;
    bool loaded = true;
    // Each turn starts from a collected heap: alternate loads of one size would otherwise find the
    // collector due on the same side each time.
    const auto collect = [] { lua_dostring("collectgarbage()"); };
    const Turn entered{collect, [&] {
                           loaded = manager.AddScript(nullptr, kId, "Data\\Level.scp") && loaded;
                           manager.RemoveScript(kId);
                       }};
    const Turn straight{collect, [&] {
                            loaded = lua_dobuffer(source.data(), static_cast<int>(source.size()),
                                                  "@Level.scp") == 0 &&
                                     loaded;
                        }};
    RunRatio(state, entered, straight, 1);
    if (!loaded)
        state.SkipWithError("the level's script does not load");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
    manager.DestroyAll();
}

void BM_EnterLevelGameDataRatio(benchmark::State& state) {
    RunLevelShape(state, GameData());
}
BENCHMARK(BM_EnterLevelGameDataRatio)->Unit(benchmark::kMillisecond);

void BM_EnterLevelSmallFunctionsRatio(benchmark::State& state) {
    RunLevelShape(state, SmallFunctions());
}
BENCHMARK(BM_EnterLevelSmallFunctionsRatio)->Unit(benchmark::kMillisecond);

void BM_EnterLevelHugeFunctionsRatio(benchmark::State& state) {
    RunLevelShape(state, HugeFunctions());
}
BENCHMARK(BM_EnterLevelHugeFunctionsRatio)->Unit(benchmark::kMillisecond);

// --- more shapes of a level's scripts (tools/lua32/game-shapes.py writes them for the comparison
// with the reference), each entered as above: `ratio` is the entry through the script manager over
// the same bytes run straight from memory.

// A level's setup: one straight main function of 40,000 mixed statements (calls, table stores,
// global sets, concatenations).
std::string SetupStraight() {
    std::string out = "Objects = {}\nNames = {}\nfunction Add(t, n) t.n = n return t end\n"
                      "function Place(name, x, y) Objects[name] = {x = x, y = y} return name end\n";
    for (int i = 0; i < 40000; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 5) {
        case 0:
            out += "Place(\"obj" + n + "\", " + std::to_string(i % 640) + ", " + std::to_string(i * 7 % 480) +
                   ")\n";
            break;
        case 1:
            out += "Objects.obj" + std::to_string(i - 1) + ".sound = \"step" + std::to_string(i % 9) +
                   ".wav\"\n";
            break;
        case 2:
            out += "Count" + std::to_string(i % 400) + " = " + n + "\n";
            break;
        case 3:
            out += "Names[" + n + "] = \"obj\" .. " + n + " .. \"_\" .. \"label" + std::to_string(i % 31) +
                   "\"\n";
            break;
        default:
            out += "Add(Objects.obj" + std::to_string(i - 4) + ", " + n + ".5)\n";
            break;
        }
    }
    return out;
}

// 50,000 calls in one straight main function.
std::string StraightCalls() {
    std::string out = "function f(a, b) return a end\ny = 0\n";
    for (int i = 0; i < 50000; ++i)
        out += "y = f(y + " + std::to_string(i % 7) + ", \"k" + std::to_string(i % 13) + "\")\n";
    return out;
}

// 2,000 functions of 30-80 lines with locals, loops and nested tables.
std::string ManyFunctions() {
    std::string out = "function Call0() end\nCall1, Call2, Call3, Call4 = Call0, Call0, Call0, Call0\n";
    for (int i = 0; i < 2000; ++i) {
        out += "function Act" + std::to_string(i) +
               "(self, x, y)\n  local t = { pos = { x = x, y = y }, list = {} }\n  local n, s = 0, \"\"\n";
        for (int j = 0; j < 9 + i % 17; ++j) {
            const std::string m = std::to_string(j);
            switch ((i + j) % 4) {
            case 0:
                out += "  while n < " + std::to_string(j + 3) +
                       " do\n    n = n + 1\n    t.list[n] = { n, n * " + m + ", \"v" + m + "\" }\n  end\n";
                break;
            case 1:
                out += "  if x > " + std::to_string(j * 10) + " then\n    s = s .. \"a" + m +
                       "\"\n  else\n    t.pos.x = t.pos.x + " + m + "\n  end\n";
                break;
            case 2:
                out += "  local v" + m + " = { name = \"n" + std::to_string(i) + "_" + m + "\", at = { " + m +
                       ", " + std::to_string(j + 1) + ", " + std::to_string(j + 2) + " } }\n  t[\"k" + m +
                       "\"] = v" + m + "\n";
                break;
            default:
                out += "  Call" + std::to_string(j % 5) + "(self, t, " + m + ", \"w" + m + "\")\n";
                break;
            }
        }
        out += "  return t, n, s\nend\n";
    }
    return out;
}

// One constructor of 12,000 records.
std::string DataTables() {
    std::string out = "Data = {\n";
    for (int i = 0; i < 12000; ++i)
        out += "  { id = " + std::to_string(i) + ", name = \"rec" + std::to_string(i) + "\", kind = \"k" +
               std::to_string(i % 40) + "\", x = " + std::to_string(i % 100) + ".5, y = -" +
               std::to_string(i % 37) + ",\n    list = { " + std::to_string(i % 9) + ", " +
               std::to_string(i % 11) + ", " + std::to_string(i % 13) + ", \"t" + std::to_string(i % 17) +
               "\" }, sub = { a = 1, b = \"two\" } },\n";
    return out + "}\n";
}

// 3,000 dialogue functions, each a chain of tests on its state.
std::string Dialogues() {
    std::string out;
    for (int i = 0; i < 3000; ++i) {
        out += "function Talk" + std::to_string(i) + "(state, who)\n";
        for (int s = 0; s < 1 + i % 6; ++s)
            out += std::string(s == 0 ? "  if" : "  elseif") + " state == " + std::to_string(s) +
                   " then\n    return { who = who, text = \"" + Sentence(i + s, 8) +
                   "\", next = " + std::to_string(s + 1) + " }\n";
        out += "  end\n  return { who = who, text = \"" + Sentence(i, 3) + "\" }\nend\n";
    }
    return out;
}

// Zones' tables and handlers, setup statements between them and a few loops run once.
std::string MixedLevel() {
    std::string out = "Zones = {}\nfunction Sound(s) return s end\n";
    for (int i = 0; i < 2500; ++i) {
        const std::string n = std::to_string(i);
        out += "Zones[" + n + "] = { name = \"zone" + n + "\", rect = { " + std::to_string(i % 640) + ", " +
               std::to_string(i % 480) + ", 32, 48 }, sound = Sound(\"s" + std::to_string(i % 9) +
               ".wav\") }\nfunction Zones_" + n + "_Click(x, y)\n  local z = Zones[" + n +
               "]\n  if x < z.rect[1] then return nil end\n  z.clicks = (z.clicks or 0) + 1\n  return z.name "
               ".. \"@\" "
               ".. x\nend\nZones[" +
               n + "].click = Zones_" + n + "_Click\n";
        if (i % 100 == 0)
            out += "local k = 0\nwhile k < 10 do Zones[" + n + "][k] = k k = k + 1 end\n";
    }
    return out;
}

// 20,000 globals of long texts.
std::string StringPool() {
    std::string out;
    for (int i = 0; i < 20000; ++i)
        out += "Text" + std::to_string(i) + " = \"" + Sentence(i, 12 + i % 20) + "\"\n";
    return out;
}

// 30,000 one-line handlers stored in tables.
std::string HandlersSmall() {
    std::string out = "Obj = {}\n";
    for (int i = 0; i < 30000; ++i) {
        const std::string t = std::to_string(i / 3);
        if (i % 3 == 0)
            out += "Obj[" + t + "] = {}\n";
        out += "Obj[" + t + "].On" + std::to_string(i % 3) + " = function(self, x) return x + " +
               std::to_string(i) + " end\n";
    }
    return out;
}

std::string (*const kGameShapes[])() = {SetupStraight, StraightCalls, ManyFunctions, DataTables,
                                        Dialogues,     MixedLevel,    StringPool,    HandlersSmall};

void BM_EnterLevelShapeRatio(benchmark::State& state) {
    const auto shape = kGameShapes[state.range(0)];
    RunLevelShape(state, shape());
}
BENCHMARK(BM_EnterLevelShapeRatio)->DenseRange(0, std::size(kGameShapes) - 1)->Unit(benchmark::kMillisecond);

// The same shapes entered as loose chunks.
void BM_EnterLevelShapeChunk(benchmark::State& state) {
    const std::string source =
        "LEVEL = {}\nfunction LEVEL.Initialize() LEVEL.ready = 1 end\n" + kGameShapes[state.range(0)]();
    EnterLevelLoop(state, ChunkOf(source.c_str()), LevelPlace::LooseChunk);
}
BENCHMARK(BM_EnterLevelShapeChunk)->DenseRange(0, std::size(kGameShapes) - 1)->Unit(benchmark::kMillisecond);

} // namespace

// --- a level's scripts as they run: the script manager calls the level's Update once a frame, and
// each frame makes garbage (records with string keys sorted and dropped, closures, protected calls,
// strings of a size that changes by scene). tools/lua32/running-shapes.py times the same shapes
// against the reference.
const char* const kRunningFrames[] = {
    // records sorted and dropped
    "seed = 1\n"
    "function rnd() seed = seed * 13 + 7 while seed >= 10007 do seed = seed - 10007 end return seed end\n"
    "function frame(f) local list, i = {}, 1\n"
    "  while i <= 4000 do list[i] = {key = rnd(), name = 'item' .. i, count = i} i = i + 1 end\n"
    "  sort(list, function(a, b) return a.key < b.key end) end\n",
    // handlers made as closures and called once
    "hits = 0\n"
    "function frame(f) local h, i = {}, 1\n"
    "  while i <= 30 do local k = i h[i] = function(x) hits = hits + x + %k end i = i + 1 end\n"
    "  i = 1 while i <= 30 do h[i](f) i = i + 1 end end\n",
    // handlers run through call with an error handler, one in ten raising
    "function handler(i, f) local t = {i, f} if i == 7 then error('bad') end return t[1] end\n"
    "function catch(m) end\n"
    "function frame(f) local i = 1 while i <= 10 do call(handler, {i, f}, 'x', catch) i = i + 1 end end\n",
    // strings whose size changes every hundred frames
    "sizes = {20, 600, 60, 2500, 150} bases = {} i = 1\n"
    "while i <= 5 do local s, j = '', 1 while j <= sizes[i] do s = s .. 'p' j = j + 1 end bases[i] = s i = i "
    "+ 1 end\n"
    "scene, left = 0, 0\n"
    "function frame(f) if left == 0 then scene, left = scene + 1, 100 end if scene > 5 then scene = 1 end\n"
    "  left = left - 1 local keep, i = {}, 1\n"
    "  while i <= 80 do keep[i] = bases[scene] .. (f * 80 + i) i = i + 1 end end\n",
};

void BM_RunLevelFrames(benchmark::State& state) {
    const std::string script = std::string("LEVEL = {}\nfunction LEVEL.Initialize() end\n") +
                               kRunningFrames[state.range(0)] +
                               "function LEVEL.Update(t) frame(t) return 1 end\n";
    CLevelInstall install(script, LevelPlace::Loose);
    CScriptManager manager;
    if (!manager.Init(nullptr))
        state.SkipWithError("the script manager does not start");
    constexpr std::uint32_t kId = 1;
    if (!manager.AddScript(nullptr, kId, "Data\\Level.scp"))
        state.SkipWithError("the level's script does not load");
    std::uint32_t time = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(manager.Update(kId, time += 16));
    state.SetItemsProcessed(state.iterations());
    manager.DestroyAll();
}
BENCHMARK(BM_RunLevelFrames)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
