// Memory refused by the C library (as an address-space limit refuses it) or by the state's gate, at
// each place the runtime asks for it: every refusal ends as the language's "not enough memory"
// where a script can catch it, never as an abort, an engine error or a success, and the state goes
// on whole.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "lua32/Compiler.h"
#include "lua32/LuaApi.h"
#include "lua32/State.h"
#include "lua32/SystemMemory.h"
#include "lua32/testing/RefusingNew.h"
#include "lua32/testing/ScriptTestSupport.h"

// What a thread registers to run at its end: the C library allocates for each registration, and
// ends the process when that is refused.
std::atomic<int> gThreadEndRegistrations{0};

extern "C" int __cxa_thread_atexit_impl(void (*destructor)(void*), void* object, void* dso) {
    using Next = int (*)(void (*)(void*), void*, void*);
    static const Next next = reinterpret_cast<Next>(dlsym(RTLD_NEXT, "__cxa_thread_atexit_impl"));
    ++gThreadEndRegistrations;
    return next(destructor, object, dso);
}

namespace lua32 {
namespace {

using test::Arm;
using test::Disarm;
using test::ScriptScope;

// Refuses only the n-th block asked of the memory gate (`gate`) or of the C library, until
// DisarmBoth.
long gGateAsked = 0;
void ArmOne(bool gate, long n) {
    if (gate) {
        gGateAsked = 0;
        SetScriptMemoryGate([n](std::size_t, std::size_t) { return gGateAsked++ != n; });
    } else {
        Arm(n, false);
    }
}

void DisarmBoth() {
    Disarm();
    SetScriptMemoryGate({});
}

// The blocks `run` asks of the memory gate and of the C library, none refused.
struct Asked {
    long gate = 0;
    long system = 0;
    long Of(bool fromGate) const { return fromGate ? gate : system; }
};
Asked CountBlocks(const std::function<void()>& run) {
    Asked asked;
    SetScriptMemoryGate([&asked](std::size_t, std::size_t) { return ++asked.gate > 0; });
    Arm(-1, false);
    run();
    asked.system = Disarm();
    SetScriptMemoryGate({});
    return asked;
}

// For scripts: refuse() refuses every block of the C library until allow(), refuse(n) only the
// n-th block from there; allow() returns the blocks asked since.
void RefuseFromScript() {
    const lua_Object n = lua_getparam(1);
    if (lua_isnumber(n))
        Arm(static_cast<long>(lua_getnumber(n)), false);
    else
        Arm(0, true);
}

void AllowFromScript() {
    lua_pushnumber(static_cast<float>(Disarm()));
}

void RegisterSwitches() {
    lua_pushcclosure(RefuseFromScript, 0);
    lua_setglobal("refuse");
    lua_pushcclosure(AllowFromScript, 0);
    lua_setglobal("allow");
}

// An address-space limit as the C library meets it: past `limit` bytes held by the state, a request
// of a slab's size or more is refused, a small one served (from what the C library holds free).
std::size_t gLimit = 0;

bool RefuseOverLimit(std::size_t bytes) {
    const State* state = CurrentState();
    return bytes >= Allocator::kFirstSlabBytes && state && state->heap.Held() + bytes > gLimit;
}

// A script that fills memory inside `call` with a handler meets the limit anywhere (a slab, the
// string table's slots, a table's nodes): the handler is called with "not enough memory" (its own
// code decoded, its global set, the message made), the script goes on, and once the fill is
// garbage the state runs as before, a second fill caught the same way. Fills of small tables,
// strings kept in one table and nested constructors, under limits that end them at every place.
TEST(RefusalTest, TheHandlerOfAFillRefusedRunsAndTheScriptGoesOn) {
    const std::vector<std::string> fills = {
        "function fill() local i = 1 while 1 do keep = {keep, 'abcdefghijklmnop' .. i} i = i + 1 end end\n",
        "function fill() local i = 1 while 1 do keep[i] = 'abcdefghijklmnopqrstuvwxyz' .. i i = i + 1 end "
        "end\n",
        "function fill() local i = 1 while 1 do keep[i] = {i, i, i, i, i, i, i, i} i = i + 1 end end\n",
    };
    const std::string run = "function h(m) msg = m end\n"
                            "keep = {}  r = call(fill, {}, 'x', h)  print(r, msg)\n"
                            "keep = nil  msg = nil  collectgarbage()\n"
                            "t = {1, 2, 3}  print(t[1] + t[2] + t[3], 'go' .. 'on')\n"
                            "keep = {}  r = call(fill, {}, 'x', h)  print(r, msg)\n";
    for (std::size_t f = 0; f < fills.size(); ++f)
        for (std::size_t limitMb = 3; limitMb <= 13; limitMb += 2) {
            ScriptScope state;
            gLimit = (limitMb << 20) + f * 40000;
            gSystemRefusal = RefuseOverLimit;
            state.Run(fills[f] + run);
            gSystemRefusal = nullptr;
            EXPECT_EQ(state.TakePrinted(), (std::vector<std::string>{"nil\tnot enough memory", "6\tgoon",
                                                                     "nil\tnot enough memory"}))
                << "fill " << f << ", " << limitMb << " MB: " << ::testing::PrintToString(state.log);
            EXPECT_TRUE(state.log.empty()) << ::testing::PrintToString(state.log);
        }
}

// The fixtures of lua32/testdata/refusals (tools/lua32/record-refusals.py): fills caught by `call`
// and `dostring`, as source and as the chunk of each compiler form, print under a limit what the
// reference printed under an address-space limit, wherever the limit falls.
TEST(RefusalTest, FillsUnderALimitPrintWhatTheReferencePrinted) {
    const std::string dir = std::string(BELV_SOURCE_DIR) + "/lua32/testdata/refusals/";
    for (const char* name : {"call_handler", "call_plain", "dostring_fill", "strings_handler"}) {
        const std::string expected = test::ReadFile(dir + name + ".out");
        ASSERT_FALSE(expected.empty()) << name;
        for (const char* form : {"", "plain", "d", "n", "dnO"}) {
            const std::string file = dir + name + (*form ? std::string(".") + form + ".luc" : ".lua");
            const std::string bytes = test::ReadFile(file);
            ASSERT_FALSE(bytes.empty()) << file;
            for (const std::size_t limitMb : {3, 9}) {
                ScriptScope state;
                gLimit = limitMb << 20;
                gSystemRefusal = RefuseOverLimit;
                state.Run(bytes, std::string("@") + name + ".lua");
                gSystemRefusal = nullptr;
                EXPECT_EQ(state.TakeText(), expected) << file << ", " << limitMb << " MB";
            }
        }
    }
}

// A state whose open meets a refusal at any of its blocks is not opened: lua_open says so, the log
// has "not enough memory", nothing stays allocated (the sanitized build's leak check), and the next
// open goes well.
TEST(RefusalTest, AStateRefusedAnyBlockAsItOpensIsNotOpened) {
    std::vector<std::string> log;
    SetScriptLogSink([&log](const std::string& line) { log.push_back(line); });
    // The blocks an open asks of each, counted on an open that goes well.
    const Asked blocks = CountBlocks([] { ASSERT_TRUE(lua_open()); });
    ASSERT_TRUE(lua_isopen());
    lua_close();
    ASSERT_GT(blocks.system, 0);
    ASSERT_GT(blocks.gate, 0);

    for (const bool gate : {false, true}) {
        const char* const kind = gate ? "the gate" : "the C library";
        int refused = 0;
        for (long n = 0; n < blocks.Of(gate); ++n) {
            log.clear();
            ArmOne(gate, n);
            bool opened = false;
            EXPECT_NO_THROW(opened = lua_open()) << kind << ", block " << n;
            DisarmBoth();
            EXPECT_EQ(opened, lua_isopen());
            if (opened) {
                // a refusal the open could do without (room kept for later, say)
                lua_close();
                continue;
            }
            ++refused;
            EXPECT_EQ(log, std::vector<std::string>{"lua error: not enough memory"})
                << kind << ", block " << n;
        }
        EXPECT_GT(refused, 0) << kind;
    }
    log.clear();
    ASSERT_TRUE(lua_open());
    std::string printed;
    SetScriptPrintSink([&printed](const std::string& text) { printed += text; });
    EXPECT_EQ(lua_dostring("print('opened')"), 0);
    EXPECT_EQ(printed, "opened\n");
    lua_close();
    SetScriptPrintSink({});
    SetScriptLogSink({});
}

// A source load refused any block, by the gate or the C library (its texts, a prototype made as a
// nested function's compile ends, the chunk's strings made after, the run) fails alone: the
// prototypes it made are the collector's, and the same source loads and runs after.
TEST(RefusalTest, ASourceLoadRefusedAnyBlockFailsAlone) {
    const std::string source =
        "function f(a) local g = function(x) return x .. 'k1' end return g(a) .. 'k2' end\n"
        "function h() local s = 'up' return function() return 'k3' .. %s end end\n"
        "r = f('v') .. h()()\n";
    const int size = static_cast<int>(source.size());
    ScriptScope state;
    const Asked blocks = CountBlocks([&] { EXPECT_EQ(lua_dobuffer(source.data(), size, "=nested"), 0); });
    ASSERT_GT(blocks.gate, 0);
    ASSERT_GT(blocks.system, 0);
    for (const bool gate : {false, true}) {
        const char* const kind = gate ? "the gate" : "the C library";
        int refused = 0;
        for (long n = 0; n < blocks.Of(gate); ++n) {
            state.log.clear();
            ArmOne(gate, n);
            int status = -1;
            EXPECT_NO_THROW(status = lua_dobuffer(source.data(), size, "=nested")) << kind << ", block " << n;
            DisarmBoth();
            if (status != 0) {
                ++refused;
                EXPECT_EQ(status, 1) << kind << ", block " << n;
                // 3.2.2's words, the load's name not among them
                const std::vector<std::string> refusals = state.Matching("not enough memory");
                EXPECT_FALSE(refusals.empty()) << kind << ", block " << n;
                for (const std::string& line : refusals)
                    EXPECT_EQ(line.rfind("lua error: not enough memory", 0), 0u) << line;
                EXPECT_TRUE(state.Matching("to load").empty()) << kind << ", block " << n;
            }
            ASSERT_EQ(state.Run("collectgarbage()  r = nil"), 0) << kind << ", block " << n;
            ASSERT_EQ(lua_dobuffer(source.data(), size, "=nested"), 0) << kind << ", block " << n;
            ASSERT_EQ(state.Run("print(r)"), 0);
            EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"vk1k2k3up"}) << kind << ", block " << n;
        }
        EXPECT_GT(refused, 0) << kind;
    }
}

// A collection refused the room of its work lists raises "not enough memory" (a handler of `call`
// sees it, and the script goes on) and leaves every object as it was: the live ones whole, the dead
// ones handed to their "gc" methods by the next collection. Each block the collection asks for is
// refused in turn.
TEST(RefusalTest, ACollectionRefusedRoomHandsItsGarbageLater) {
    // the method runs once before, so that its code is decoded already: a refusal in the method
    // would be the method's error, which ends the collection's handing as any error does
    const std::string script = "handed = 0  ids = 0\n"
                               "function gm(o) handed = handed + 1  ids = ids + o.id end  gm({id = 0})\n"
                               "handed = 0\n"
                               "tg = newtag()\n"
                               "settagmethod(tg, 'gc', gm)\n"
                               "live = {}  dead = {}\n"
                               "local i = 1\n"
                               "while i <= 4500 do\n"
                               "  live[i] = {{i}; id = i}\n"
                               "  dead[i] = settag({{i}; id = i}, tg)\n"
                               "  i = i + 1\n"
                               "end\n"
                               "function h(m) msg = m end  h(nil)\n"
                               "collectgarbage()  dead = nil\n";
    // what the live tables hold changes before the next collection, and the blocks it frees are
    // taken again: a mark left behind would show
    const std::string after = "print(msg, handed)\n"
                              "i = 1\n"
                              "while i <= 4500 do live[i] = {{i}; id = i}  i = i + 1 end\n"
                              "collectgarbage()\n"
                              "other = {}  i = 1\n"
                              "while i <= 4500 do other[i] = {{-1}; id = -1}  i = i + 1 end\n"
                              "local bad = 0  i = 1\n"
                              "while i <= 4500 do\n"
                              "  if live[i].id ~= i or live[i][1][1] ~= i then bad = bad + 1 end\n"
                              "  i = i + 1\n"
                              "end\n"
                              "print(handed, ids, bad)\n";
    long blocks = 0;
    {
        ScriptScope state;
        RegisterSwitches();
        ASSERT_EQ(
            state.Run(script + "refuse(-1)  call(collectgarbage, {}, 'x', h)  blocks = allow()\n" + after), 0)
            << ::testing::PrintToString(state.log);
        EXPECT_EQ(state.TakePrinted(), (std::vector<std::string>{"nil\t4500", "4500\t10127250\t0"}));
        blocks = static_cast<long>(lua_getnumber(lua_getglobal("blocks")));
    }
    ASSERT_GT(blocks, 0);
    for (long n = 0; n < blocks; ++n) {
        ScriptScope state;
        RegisterSwitches();
        ASSERT_EQ(state.Run(script + "refuse(" + std::to_string(n) +
                            ")  call(collectgarbage, {}, 'x', h)  allow()\n" + after),
                  0)
            << "block " << n << ": " << ::testing::PrintToString(state.log);
        EXPECT_EQ(state.TakePrinted(),
                  (std::vector<std::string>{"not enough memory\t0", "4500\t10127250\t0"}))
            << "block " << n;
        EXPECT_TRUE(state.Matching("CFunction").empty()) << "block " << n;
    }
}

// The runtime's other built-ins raise it too, where an engine function's exception would be its
// own failure.
TEST(RefusalTest, ABuiltinRefusedMemoryRaisesTheLanguagesError) {
    ScriptScope state;
    RegisterSwitches();
    ASSERT_EQ(state.Run("long = 'abcdefghijklmnopqrstuvwxyz' .. '0123456789'\n"
                        "function h(m) msg = m end  h(nil)\n"
                        "refuse()  r = call(print, {long}, 'x', h)  allow()\n"
                        "print(r, msg)\n"),
              0);
    EXPECT_EQ(state.TakePrinted(), (std::vector<std::string>{"nil\tnot enough memory"}));
    EXPECT_TRUE(state.Matching("CFunction").empty());
}

// A close refused room for its list of the objects to hand to their "gc" methods frees them all the
// same (the sanitized build's leak check), without its methods.
// The close refused room for its list of objects to hand still hands each table and userdata to its
// "gc" method, as an unrefused close does, even where the methods make userdata (the buckets made
// anew under the walk), then frees everything.
int gHanded = 0;
void CountHanded() {
    ++gHanded;
}
void MakeUserdata() {
    lua_pushusertag(reinterpret_cast<void*>(static_cast<std::uintptr_t>(lua_getnumber(lua_getparam(1)))),
                    static_cast<int>(lua_getnumber(lua_getparam(2))));
}

TEST(RefusalTest, ACloseRefusedItsListStillHandsEveryObject) {
    std::vector<std::string> log;
    SetScriptLogSink([&log](const std::string& line) { log.push_back(line); });
    for (bool refused : {false, true}) {
        ASSERT_TRUE(lua_open());
        lua_pushcfunction(CountHanded);
        lua_setglobal("handed");
        lua_pushcfunction(MakeUserdata);
        lua_setglobal("ud");
        ASSERT_EQ(lua_dostring("tg = newtag()  n = 0\n"
                               "settagmethod(tg, 'gc', function(o)\n"
                               "  handed()  n = n + 1  if n < 300 then ud(100000 + n, tg) end\n"
                               "end)\n"
                               "t = {}  local i = 1\n"
                               "while i <= 5000 do t[i] = settag({}, tg)  i = i + 1 end\n"
                               "i = 1  while i <= 200 do t[i] = ud(i, tg)  i = i + 1 end\n"),
                  0);
        gHanded = 0;
        if (refused)
            Arm(0, false); // the list, the close's first block
        EXPECT_NO_THROW(lua_close());
        Disarm();
        EXPECT_FALSE(lua_isopen());
        EXPECT_EQ(gHanded, 5000 + 200) << refused;
    }
    EXPECT_TRUE(log.empty());
    SetScriptLogSink({});
}

// A function whose first run meets a refusal as its code is decoded fails that call with "not
// enough memory"; its code stays as loaded, and its next run decodes it again and runs it right.
// As source and as a chunk, each block of the decode refused in turn.
TEST(RefusalTest, ADecodeRefusedIsLeftAsLoadedAndRunsLater) {
    const std::string source = "function f(n)\n"
                               "  local t, s = {}, 0\n"
                               "  local i = 1\n"
                               "  while i <= n do t[i] = i * 2 + 1  s = s + t[i]  i = i + 1 end\n"
                               "  if s > 100 then s = s - 1 else s = s + 1 end\n"
                               "  local k = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}\n"
                               "  return s, k[12]\n"
                               "end\n";
    const std::string chunk = test::ChunkOfSource(source, "=f");
    ASSERT_FALSE(chunk.empty());
    const std::string prelude = "function h(m) msg = m end  h(nil)";
    const std::string after = "print(r, x, msg)\n"
                              "a, b = f(20)  print(a, b)\n"
                              "a, b = f(3)  print(a, b)\n";
    for (const std::string& loaded : {source, chunk}) {
        // the blocks the decode asks for
        long blocks = 0;
        {
            ScriptScope state;
            RegisterSwitches();
            ASSERT_EQ(state.Run(loaded), 0);
            ASSERT_EQ(state.Run(prelude), 0);
            ASSERT_EQ(state.Run("refuse(-1)  r, x = call(f, {20}, 'x', h)  blocks = allow()\n" + after), 0);
            EXPECT_EQ(state.TakePrinted(), (std::vector<std::string>{"439\t12\tnil", "439\t12", "16\t12"}));
            blocks = static_cast<long>(lua_getnumber(lua_getglobal("blocks")));
        }
        ASSERT_GT(blocks, 0);
        int refused = 0;
        for (long n = 0; n < blocks; ++n) {
            ScriptScope state;
            RegisterSwitches();
            ASSERT_EQ(state.Run(loaded), 0);
            ASSERT_EQ(state.Run(prelude), 0);
            ASSERT_EQ(state.Run("refuse(" + std::to_string(n) + ")  r, x = call(f, {20}, 'x', h)  allow()\n" +
                                after),
                      0)
                << "block " << n << ": " << ::testing::PrintToString(state.log);
            const std::vector<std::string> printed = state.TakePrinted();
            ASSERT_EQ(printed.size(), 3u) << "block " << n;
            if (printed[0] == "nil\tnil\tnot enough memory")
                ++refused;
            else
                EXPECT_EQ(printed[0], "439\t12\tnil") << "block " << n;
            EXPECT_EQ(printed[1], "439\t12") << "block " << n;
            EXPECT_EQ(printed[2], "16\t12") << "block " << n;
        }
        EXPECT_GT(refused, 0);
    }
}

// A thread's first compile, load of a chunk and decode keep their working room for the next without
// registering anything with the C library for the thread's end (a refusal there would end the
// process); the room is freed when the thread ends all the same (the sanitized build's leak check).
TEST(RefusalTest, AThreadsFirstLoadsRegisterNothingForItsEnd) {
    const std::string source =
        "function f(n) local i, s = 1, 0 while i <= n do s = s + i  i = i + 1 end return s end\n"
        "print(f(10))\n";
    const std::string chunk = test::ChunkOfSource(source, "=f");
    ASSERT_FALSE(chunk.empty());
    struct Run {
        const std::string& source;
        const std::string& chunk;
        int registrations = -1;
        std::string printed;
    } run{source, chunk, -1, {}};
    auto body = [](void* arg) -> void* {
        Run& r = *static_cast<Run*>(arg);
        ScriptScope state;
        const int before = gThreadEndRegistrations;
        state.Run(r.source);
        state.Run(r.chunk);
        r.registrations = gThreadEndRegistrations - before;
        r.printed = state.printed;
        return nullptr;
    };
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, body, &run), 0);
    pthread_join(thread, nullptr);
    EXPECT_EQ(run.printed, "55\n55\n");
    EXPECT_EQ(run.registrations, 0);
}

} // namespace
} // namespace lua32
