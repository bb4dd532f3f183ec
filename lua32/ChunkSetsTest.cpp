// The recorded sets of lua32/testdata/sets (chunks made by a 3.2.2 float build, with the outputs its
// interpreter gave), each file as every chunk form and as source: the same printed text, the same
// status and the same errors. Then damaged chunks made here, each refused before anything of it
// runs, or where it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "lua32/LuaApi.h"
#include "lua32/testing/ScriptTestSupport.h"

namespace {

using lua32::test::CountHookCalls;
using lua32::test::ReadFile;
using lua32::test::ScriptScope;
using lua32::test::SetCountBudget;

const std::string kSets = std::string(BELV_SOURCE_DIR) + "/lua32/testdata/sets/";
const std::string kChunks = kSets + "chunks/";
// The second set: results of files, tags and limits.
const std::string kChunks2 = kSets + "chunks-2/";
// The third set: tag methods, the error method and limits, each chunk in every form of the compiler.
const std::string kChunksMethods = kSets + "chunks-methods/";
// The third set: "gc" methods, their order, their errors and the collections they make.
const std::string kChunks3 = kSets + "chunks-3/";
// The built-in functions, each against the reference: sort's comparisons, call's handler.
const std::string kChunksBuiltins = kSets + "chunks-builtins/";
// The second set of "gc" methods: methods that set methods inside collections, a method set later,
// an error beside a nested collectgarbage, copies onto the tag of all tables, a chunk run by source.
const std::string kChunksGc2 = kSets + "chunks-gc2/";
// "gc" methods that retag live tables, set methods and collect inside collections, chains of them.
const std::string kChunksGc3 = kSets + "chunks-gc3/";
// Statements, operators, their tag methods and nesting, each chunk in every form of the compiler.
const std::string kChunksSyntax = kSets + "chunks-syntax/";

std::string ReadFixture(const std::string& name, const std::string& folder = kChunks) {
    return ReadFile(folder + name);
}

struct Row {
    std::string chunk;
    int status;
    std::string out;
    std::string err;
    std::string folder = kChunks;
};

std::vector<Row> ExpectedRows(const std::string& folder = kChunks) {
    std::vector<Row> rows;
    std::istringstream in(ReadFixture("EXPECTED", folder));
    std::string line;
    std::getline(in, line); // the column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Row row;
        row.folder = folder;
        if (fields >> row.chunk >> row.status >> row.out >> row.err)
            rows.push_back(row);
    }
    return rows;
}

// The messages of the "lua error: ..." reports in an expected stderr; a report that runs over
// several lines counts with its first line.
std::vector<std::string> ExpectedErrors(const std::string& file, const std::string& fixtures,
                                        const std::string& folder) {
    std::vector<std::string> errors;
    if (file == "-")
        return errors;
    std::istringstream in(ReadFixture(file, fixtures));
    const std::string prefix = "lua error: ";
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string message = line.substr(prefix.size());
        // The reference ran from inside the folder; here files are named by their path.
        for (std::size_t at = 0; (at = message.find('@', at)) != std::string::npos; at += folder.size() + 1)
            message.insert(at + 1, folder);
        errors.push_back(message);
    }
    return errors;
}

// wide_list's loop calls getn on its table of 70000 items every turn, which scans the table: in
// the language itself the loop is quadratic. Its test gives getn the table's border instead (the
// same count for this list) so that the case stays quick in a sanitized build.
bool HasItem(lua_Object t, double i) {
    lua_beginblock();
    lua_pushobject(t);
    lua_pushnumber(static_cast<float>(i));
    const bool has = !lua_isnil(lua_rawgettable());
    lua_endblock();
    return has;
}

void QuickGetn() {
    lua_Object t = lua_getparam(1);
    double low = 0; // t[low] is set (or low is 0)
    double high = 1;
    while (HasItem(t, high)) {
        low = high;
        high *= 2;
    }
    while (high - low > 1) { // t[high] is nil
        const double mid = std::floor((low + high) / 2);
        (HasItem(t, mid) ? low : high) = mid;
    }
    lua_pushnumber(static_cast<float>(low));
}

// The reference ran from inside the fixtures' folder, where a script's dofile names files bare. Here
// a file of the set in `gFolder` runs named by a path under "Data\\", as the game names its files, so
// that a report tells the name a chunk carries from the name it was loaded under.
std::string gFolder = kChunks;

int RunFile(const char* path) {
    if (!path)
        return 2;
    const std::string bytes = ReadFile(gFolder + path);
    if (bytes.empty())
        return 2;
    const std::string name = "@Data\\" + std::string(path);
    return lua_dobuffer(bytes.data(), static_cast<int>(bytes.size()), name.c_str());
}

// A state whose dofile runs the files of the set in `gFolder`.
class SetScope : public ScriptScope {
public:
    SetScope() { SetScriptFileLoader(RunFile); }
};

class ChunkSetsTest : public ::testing::Test {
protected:
    ~ChunkSetsTest() override { gFolder = kChunks; }

    void RunRows(bool wideList);
    // Runs the row's file; its status, what it printed and its error reports must be the
    // reference's. With `wordsToo` false only the number of error reports counts, not their words.
    void ExpectReferenceRun(const Row& row, bool quickGetn, bool wordsToo = true);
};

TEST_F(ChunkSetsTest, EveryFixtureGivesTheReferenceOutputStatusAndErrors) {
    RunRows(false);
}

TEST_F(ChunkSetsTest, ConstructorOfSeventyThousandItems) {
    RunRows(true);
}

void ChunkSetsTest::RunRows(bool wideList) {
    std::vector<Row> rows = ExpectedRows();
    ASSERT_GE(rows.size(), 51u);
    for (const Row& row : rows) {
        if ((row.chunk == "wide_list.luc") != wideList)
            continue;
        SCOPED_TRACE(row.chunk);
        ExpectReferenceRun(row, wideList);
    }
}

void ChunkSetsTest::ExpectReferenceRun(const Row& row, bool quickGetn, bool wordsToo) {
    SetScope state;
    if (quickGetn) {
        lua_pushcfunction(QuickGetn);
        lua_setglobal("getn");
    }
    gFolder = row.folder;
    const int status = RunFile(row.chunk.c_str());
    // What the close prints is not compared: the reference never closes its state.
    const std::string printed = state.TakeText();
    lua_close();
    EXPECT_EQ(status, row.status);
    EXPECT_EQ(printed, row.out == "-" ? "" : ReadFixture(row.out, row.folder));

    std::vector<std::string> reports;
    for (const std::string& line : state.log)
        if (line.compare(0, 11, "lua error: ") == 0)
            reports.push_back(line.substr(11));
    std::vector<std::string> expected = ExpectedErrors(row.err, row.folder, "Data\\");
    ASSERT_EQ(reports.size(), expected.size()) << ::testing::PrintToString(reports);
    if (!wordsToo)
        return;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NE(reports[i].find(expected[i]), std::string::npos)
            << reports[i] << "\nexpected: " << expected[i];
}

// The sources of the fixtures run as source give what their chunks give: the dialect is the same
// on both paths, tag methods included.
TEST_F(ChunkSetsTest, SourcesGiveWhatTheirChunksGive) {
    std::vector<Row> rows = ExpectedRows();
    std::vector<Row> sources;
    for (const Row& row : rows) {
        std::string base = row.chunk.substr(0, row.chunk.find('.'));
        if (row.chunk != base + ".luc" || base.compare(0, 5, "wide_") == 0 ||
            base.compare(0, 6, "multi_") == 0 || base.compare(0, 8, "handmade") == 0 ||
            base.compare(0, 8, "damaged_") == 0)
            continue;
        Row source = row;
        source.chunk = base + ".lua";
        sources.push_back(source);
    }
    ASSERT_GE(sources.size(), 25u);

    for (const Row& row : sources) {
        SCOPED_TRACE(row.chunk);
        ExpectReferenceRun(row, false);
    }
}

// A set of the second kind, each file as chunk and as source (a source-only row as source): the
// output and status of the reference, and as many error reports, in the game's own words. The state
// closes after each file, with the finalisers of what the file left. `included` are the files the
// set's scripts run by dofile.
void RunSetAsChunkAndSource(const std::string& folder, std::size_t atLeast,
                            const std::vector<std::string>& included,
                            const std::function<void(const Row&)>& expect,
                            const std::vector<std::string>& chunkOnly = {}) {
    std::vector<Row> rows = ExpectedRows(folder);
    ASSERT_GE(rows.size(), atLeast);
    std::vector<Row> runs;
    std::string last;
    for (const Row& row : rows) {
        std::string base = row.chunk.substr(0, row.chunk.find('.'));
        runs.push_back(row);
        // The source once, beside the first chunk of its case (a case may have several forms).
        const bool chunk = row.chunk.size() > 4 && row.chunk.compare(row.chunk.size() - 4, 4, ".luc") == 0;
        if (base != last && chunk && std::find(chunkOnly.begin(), chunkOnly.end(), base) == chunkOnly.end()) {
            Row source = row;
            source.chunk = base + ".lua";
            runs.push_back(source);
        }
        last = base;
    }
    for (const std::string& name : included)
        ASSERT_FALSE(ReadFixture(name, folder).empty()) << name;

    for (const Row& run : runs) {
        SCOPED_TRACE(run.chunk);
        expect(run);
    }
}

TEST_F(ChunkSetsTest, SecondSetGivesTheReferenceOutputAndStatusAsChunkAndSource) {
    RunSetAsChunkAndSource(kChunks2, 11, {"dofile_results_inc.luc", "dofile_results_inc.lua"},
                           [this](const Row& run) { ExpectReferenceRun(run, false, false); });
}

// The set of tag methods, the error method and limits: every chunk form (plain, -d, -n, -d -n -O)
// and the source of each case give the reference's output, status and errors, in its words.
TEST_F(ChunkSetsTest, MethodsSetGivesTheReferenceRunAsEveryChunkFormAndSource) {
    RunSetAsChunkAndSource(kChunksMethods, 11, {},
                           [this](const Row& run) { ExpectReferenceRun(run, false); });
}

TEST_F(ChunkSetsTest, GcMethodsGiveTheReferenceOutputAndStatusAsChunkAndSource) {
    // A source's table constructors are never seen by a "gc" method of every table.
    RunSetAsChunkAndSource(kChunks3, 9, {}, [this](const Row& run) { ExpectReferenceRun(run, false, false); },
                           {"gc_all_tables"});
}

// The built-in functions' set: every chunk form and the source give the reference's output and status.
TEST_F(ChunkSetsTest, BuiltinsSetGivesTheReferenceRunAsEveryChunkFormAndSource) {
    RunSetAsChunkAndSource(
        kChunksBuiltins, 12,
        {"builtins_dofile_r.lua", "builtins_dofile_e.lua", "builtins_dofile_s.lua", "builtins_dofile_n.lua"},
        [this](const Row& run) { ExpectReferenceRun(run, false); });
}

TEST_F(ChunkSetsTest, SecondGcSetGivesTheReferenceRunAsEveryChunkFormAndSource) {
    // A source may not set "gc" for the tag of all tables: those cases run as chunks only.
    RunSetAsChunkAndSource(kChunksGc2, 20, {"gc_dofile_chunk_inc.luc"},
                           [this](const Row& run) { ExpectReferenceRun(run, false); },
                           {"gc_nested_methods", "gc_copy_all"});
}

TEST_F(ChunkSetsTest, ThirdGcSetGivesTheReferenceRunAsEveryChunkFormAndSource) {
    // gc_order_made is a known difference (the README's list): tables are handed in the order
    // they were first tagged, 3.2 hands them in the order they were made.
    RunSetAsChunkAndSource(kChunksGc3, 36, {}, [this](const Row& run) {
        if (run.chunk.compare(0, 13, "gc_order_made") != 0)
            ExpectReferenceRun(run, false);
    });
}

TEST_F(ChunkSetsTest, StatementsAndOperatorsGiveTheReferenceRunAsEveryChunkFormAndSource) {
    RunSetAsChunkAndSource(kChunksSyntax, 52, {},
                           [this](const Row& run) { ExpectReferenceRun(run, false, false); });
}

// Chunks compiled with debug information report the lines of their SETLINEs, callers included,
// as their sources do; without it a chunk's report has no place.
TEST_F(ChunkSetsTest, ErrorsOfChunksWithLinesNameThem) {
    struct Case {
        const char* name;
        const char* report;
    };
    const Case cases[] = {
        {"error_index", "indexed expression not a table (file `error_index.lua' at line 6)"},
        {"error_uncaught", "bad value: x (file `error_uncaught.lua' at line 5; called from file "
                           "`error_uncaught.lua' at line 10)"},
        // a function run by a built-in (call) from the chunk: two machines, the inner one first
        {"call_error",
         "unexpected type in arithmetic operation (file `call_error.lua' at line 2; called from "
         "file `call_error.lua' at line 4)"},
    };
    auto reports = [](const std::string& file) {
        SetScope state;
        RunFile(file.c_str());
        lua_close();
        std::vector<std::string> lines;
        for (const std::string& line : state.log)
            if (line.compare(0, 11, "lua error: ") == 0)
                lines.push_back(line.substr(11));
        return lines;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reports(c.name + std::string(".luc")), std::vector<std::string>{c.report});
        std::string fromSource = c.report; // the source's name is the path it was loaded under
        for (std::size_t at = 0; (at = fromSource.find("file `", at)) != std::string::npos; at += 6)
            fromSource.insert(at + 6, "Data\\");
        EXPECT_EQ(reports(c.name + std::string(".lua")), std::vector<std::string>{fromSource});
    }
    EXPECT_EQ(reports("error_call_nil.luc"), std::vector<std::string>{"call expression not a function"});
}

// --- damaged chunks made here: each is refused before anything of it runs, with its reason

std::string Long(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// A prototype: no source name, no local records.
std::string Proto(const std::string& code, const std::string& constants = Long(0)) {
    return Long(0) + Long(0) + Long(static_cast<std::uint32_t>(code.size())) + code + Long(0) + constants;
}

const std::string kTextHeader("\x1bLua\x32\x00", 6);
// print("ran") as code and constants: GETGLOBAL 0, PUSHCONSTANT 1, CALL 0 1, ENDCODE.
const std::string kPrintCode("\x04\x00\x0f\x00\x0b\x01\x02\x00\x01\x00", 10);
const std::string kPrintConstants =
    Long(2) + "\x02" + Long(6) + std::string("print\0", 6) + "\x02" + Long(4) + std::string("ran\0", 4);

struct Damaged {
    const char* what;
    std::string chunk;
    const char* message;
};

TEST(ChunkLoadTest, DamagedChunksAreRefusedWithTheirReason) {
    std::string deep = kPrintCode;
    std::string nested = Proto(std::string("\x02\x00\x00", 3));
    for (int i = 0; i < 300; ++i)
        nested = Proto(std::string("\x02\x00\x00", 3), Long(1) + "\x04" + nested);
    const Damaged cases[] = {
        {"code shorter than 3 bytes", kTextHeader + Proto(std::string("\x02\x00", 2)),
         "bad code in @Bad.scp"},
        {"code not ending in ENDCODE", kTextHeader + Proto(std::string("\x02\x00\x05", 3)),
         "bad code in @Bad.scp"},
        {"an unknown opcode", kTextHeader + Proto(std::string("\x02\x00\x40\x00", 4)),
         "bad code in @Bad.scp"},
        {"an operand past the end", kTextHeader + Proto(std::string("\x02\x00\x06\x00", 4)),
         "bad code in @Bad.scp"},
        {"an unknown constant type", kTextHeader + Proto(kPrintCode, Long(1) + "\x03"),
         "cannot load constant #0: type=-3 [table] in @Bad.scp"},
        {"a text number that is not one", kTextHeader + Proto(kPrintCode, Long(1) + "\x01\x03inf"),
         "cannot convert number 'inf' in @Bad.scp"},
        {"a size larger than the file", kTextHeader + Long(0) + Long(0) + Long(0xffffffffu) + "\x02\x00",
         "unexpected end of file in @Bad.scp"},
        {"functions nested without end", kTextHeader + nested, "functions nested too deeply in @Bad.scp"},
        {"a good chunk, then a bad one",
         kTextHeader + Proto(kPrintCode, kPrintConstants) + kTextHeader + Proto(std::string("\x02\x00", 2)),
         "bad code in @Bad.scp"},
    };
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptScope state;
        EXPECT_EQ(lua_dobuffer(c.chunk.data(), static_cast<int>(c.chunk.size()), "@Bad.scp"), 1);
        EXPECT_EQ(state.Matching(std::string("lua error: ") + c.message).size(), 1u)
            << ::testing::PrintToString(state.log);
        std::vector<std::string> printed = state.TakePrinted();
        EXPECT_EQ(printed.size(), std::string(c.what) == "a good chunk, then a bad one" ? 1u : 0u);
    }
}

// A prototype pushed as a constant (no compiler writes that; a made chunk can) is its one function
// without upvalues, the same value however often it is pushed, and kept by its prototype.
TEST(ChunkLoadTest, APrototypePushedAsAConstantIsItsOneFunction) {
    // PUSHCONSTANT 0, SETGLOBAL 1, PUSHCONSTANT 0, SETGLOBAL 2, ENDCODE; the nested function returns.
    const std::string code("\x02\x00\x0b\x00\x19\x01\x0b\x00\x19\x02\x00", 11);
    const std::string constants = Long(3) + "\x04" + Proto(std::string("\x02\x00\x00", 3)) + "\x02" +
                                  Long(2) + std::string("f\0", 2) + "\x02" + Long(2) + std::string("g\0", 2);
    const std::string chunk = kTextHeader + Proto(code, constants);
    ScriptScope state;
    ASSERT_EQ(lua_dobuffer(chunk.data(), static_cast<int>(chunk.size()), "@Made.scp"), 0);
    ASSERT_EQ(lua_dostring("print(f == g, type(f), f()) collectgarbage() print(f == g)"), 0);
    EXPECT_EQ(state.TakePrinted(), (std::vector<std::string>{"1\tfunction\tnil", "1"}));
}

// Code the loader cannot judge (stack depths, jump targets) is checked as it runs: an error, never
// a read outside the frame or the code.
TEST(ChunkLoadTest, CodeThatLeavesItsFrameStopsWithAnError) {
    const std::string codes[] = {
        std::string("\x02\x00\x0d\x05\x00", 5),         // PUSHLOCAL 5 of an empty frame
        std::string("\x02\x00\x05\x03\x00", 5),         // POP 3 of nothing
        std::string("\x02\x00\x32\x40\x00", 5),         // JMP past the end
        std::string("\x02\x00\x04\x00\x38\x40\x00", 7), // PUSHNIL, IFFUPJMP before the start
        // PUSHNUMBER 1, IFTUPJMP back onto the stack size (a RETCODE) and onto the parameter count
        // (an ENDCODE), which are no instructions
        std::string("\x01\x00\x07\x01\x36\x06\x00", 7),
        std::string("\x01\x00\x07\x01\x36\x05\x00", 7),
        std::string("\x02\x00\x01\x07\x00", 5), // RETCODE from beyond the top
        // operands past the compiler's 2^24 that overflowed their sums: LONGARGW 0x7fff then
        // PUSHCONSTANTW 0xffff, and LONGARGW 0x400 then SETLIST of a list block past 2^31
        std::string("\x02\x00\x3d\x7f\xff\x0a\xff\xff\x00", 9),
        std::string("\x03\x00\x16\x00\x04\x00\x3d\x04\x00\x1d\x00\x01\x00", 13),
    };
    for (const std::string& code : codes) {
        SCOPED_TRACE(::testing::PrintToString(code));
        ScriptScope state;
        std::string chunk = kTextHeader + Proto(code);
        EXPECT_EQ(lua_dobuffer(chunk.data(), static_cast<int>(chunk.size()), "@Bad.scp"), 1);
        EXPECT_EQ(state.Matching("lua error: bad code in @Bad.scp").size(), 1u)
            << ::testing::PrintToString(state.log);
    }
}

// A constant past the function's own is refused when reached, never read as nil: the print chunk
// with each instruction that reads a constant pointed one past its two.
TEST(ChunkLoadTest, ConstantsPastTheFunctionsOwnStopWithAnError) {
    struct Case {
        const char* what;
        std::string code; // run after GETGLOBAL print; each ends in CALL 0 1, ENDCODE
    };
    const Case cases[] = {
        {"PUSHCONSTANT", std::string("\x0b\x02", 2)},
        {"PUSHCONSTANTW", std::string("\x0a\x00\x02", 3)},
        {"LONGARG before PUSHCONSTANTW", std::string("\x3e\x01\x0a\x00\x01", 5)},
        {"GETGLOBAL", std::string("\x0f\x02", 2)},
        {"GETDOTTED", std::string("\x16\x00\x12\x02", 4)},
        {"PUSHSELF", std::string("\x16\x00\x14\x02\x05\x01", 6)},
        {"SETGLOBAL", std::string("\x04\x01\x19\x02", 4)},
        {"CLOSURE of no upvalues", std::string("\x3a\x02\x00", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptScope state;
        std::string code = kPrintCode.substr(0, 4) + c.code + kPrintCode.substr(6);
        std::string chunk = kTextHeader + Proto(code, kPrintConstants);
        EXPECT_EQ(lua_dobuffer(chunk.data(), static_cast<int>(chunk.size()), "@Bad.scp"), 1);
        EXPECT_EQ(state.Matching("lua error: bad code in @Bad.scp").size(), 1u)
            << ::testing::PrintToString(state.log);
        EXPECT_TRUE(state.TakePrinted().empty());
    }
    // The last constant itself is read: the chunk as written prints.
    ScriptScope state;
    std::string chunk = kTextHeader + Proto(kPrintCode, kPrintConstants);
    EXPECT_EQ(lua_dobuffer(chunk.data(), static_cast<int>(chunk.size()), "@Good.scp"), 0);
    EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"ran"});
}

// The stack size a chunk states is only where the stack starts: code that pushes past it, or asks a
// call for more results than it leaves room for, has the stack grown, up to the state's bound and
// its "stack size overflow", never a write past the stack.
TEST(ChunkLoadTest, CodeBeyondItsStatedStackSizeGrowsTheStack) {
    auto pushes = [](int count) {
        std::string code("\x00\x00", 2); // a stack size of 0
        for (int i = 0; i < count; ++i)
            code += std::string("\x07\x01", 2); // PUSHNUMBER 1
        return code + std::string("\x00", 1);
    };
    const std::string printConstant = Long(1) + "\x02" + Long(6) + std::string("print\0", 6);
    // A function of no code, called for 254 results.
    const std::string emptyFunction = Long(1) + "\x04" + Proto(std::string("\x00\x00\x00", 3));
    struct Case {
        const char* what;
        std::string code;
        std::string constants;
        int status;
        const char* error;
    };
    const Case cases[] = {
        {"60 values pushed over a stated size of 0", pushes(60), Long(0), 0, nullptr},
        {"more values than the stack holds", pushes(20000), Long(0), 1, "stack size overflow"},
        // GETGLOBAL print, CALL 254 0
        {"a host function called for 254 results", std::string("\x00\x00\x0f\x00\x02\xfe\x00\x00", 8),
         printConstant, 0, nullptr},
        // CLOSURE 0 0, CALL 254 0
        {"a chunk function called for 254 results", std::string("\x00\x00\x3a\x00\x00\x02\xfe\x00\x00", 9),
         emptyFunction, 0, nullptr},
        // LONGARG 1, CALL 0 0 (65536 results)
        {"a call for 65536 results", std::string("\x00\x00\x0f\x00\x3e\x01\x02\x00\x00\x00", 10),
         printConstant, 1, "Lua2C - C2Lua overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptScope state;
        std::string chunk = kTextHeader + Proto(c.code, c.constants);
        EXPECT_EQ(lua_dobuffer(chunk.data(), static_cast<int>(chunk.size()), "@Deep.scp"), c.status);
        if (c.error)
            EXPECT_EQ(state.Matching(std::string("lua error: ") + c.error).size(), 1u)
                << ::testing::PrintToString(state.log);
        else
            EXPECT_TRUE(state.Matching("lua error").empty()) << ::testing::PrintToString(state.log);
    }
}

// The state's count hook sees a chunk's code as it sees compiled source, so that a run bounded by one
// (as the fuzz targets bound theirs) ends even in an endless loop of chunk code, a loop by jumps and
// one by calls.
TEST(ChunkLoadTest, TheStatesCountHookBoundsChunkCode) {
    // PUSHNUMBER 1, IFTUPJMP back to it
    const std::string loop("\x01\x00\x07\x01\x36\x04\x00", 7);
    // f = function() f() end, f(): GETGLOBAL f, CALL 0 0 in the function; CLOSURE 0 0,
    // SETGLOBAL 1, GETGLOBAL 1, CALL 0 0 in the main one.
    const std::string recursive = Proto(std::string("\x02\x00\x0f\x00\x02\x00\x00\x00", 8),
                                        Long(1) + "\x02" + Long(2) + std::string("f\0", 2));
    const std::string calls =
        kTextHeader + Proto(std::string("\x02\x00\x3a\x00\x00\x19\x01\x0f\x01\x02\x00\x00\x00", 13),
                            Long(2) + "\x04" + recursive + "\x02" + Long(2) + std::string("f\0", 2));
    for (const std::string& chunk : {kTextHeader + Proto(loop), calls}) {
        ScriptScope state;
        SetCountBudget(100, 50);
        EXPECT_EQ(lua_dobuffer(chunk.data(), static_cast<int>(chunk.size()), "@Loop.scp"), 1);
        EXPECT_GT(CountHookCalls(), 50);
        EXPECT_EQ(state.Matching("lua error: budget spent").size(), 1u)
            << ::testing::PrintToString(state.log);
    }
}

// A list constructor of single values makes its table with the list's room; its parts, and so the
// order of a walk, are still those of a table whose values were stored one by one, the last first
// (as SETLIST stores them), nil values included, and after more keys come.
TEST(ChunkLoadTest, ListsMadeWithRoomWalkAsListsStoredOneByOne) {
    ScriptScope state;
    ASSERT_EQ(
        state.Run(
            "function walk(t) local k, v = next(t, nil) local s = ''\n"
            "  while k do s = s .. k .. '=' .. tostring(v) .. ' '  k, v = next(t, k) end return s end\n"
            "function byone(...) local t, i = {}, arg.n while i >= 1 do t[i] = arg[i] i = i - 1 end return t "
            "end\n"
            "function same(a, b) a.k = 1 b.k = 1 a[9] = 2 b[9] = 2 a[2] = 3 b[2] = 3\n"
            "  return walk(a) == walk(b) end\n"
            "x = 7  n0 = nil\n"
            "print(same({x, n0, 3}, byone(x, n0, 3)), same({n0, x}, byone(n0, x)), same({n0}, byone(n0)))\n"
            "print(same({1, 2, 3}, byone(1, 2, 3)), same({x}, byone(x)),\n"
            "  same({n0, n0, 5, n0, 's'}, byone(n0, n0, 5, n0, 's')))"),
        0);
    EXPECT_EQ(state.TakePrinted(), (std::vector<std::string>{"1\t1\t1", "1\t1\t1"}));
}

// The code is decoded once, when it is loaded, yet runs as its bytes read: a jump that lands inside
// an instruction runs what the bytes there say, a LONGARG counts only for the instruction it stands
// before, and the count hook counts the calls of Lua functions and the jumps back. The outputs are
// the reference interpreter's.
TEST(ChunkLoadTest, DecodedCodeRunsAsItsBytesRead) {
    const std::string printConstant = Long(1) + "\x02" + Long(6) + std::string("print\0", 6);
    struct Case {
        const char* what;
        std::string code;
        std::vector<std::string> printed;
    };
    const Case cases[] = {
        // GETGLOBAL print, JMP 1 into the operand of PUSHNUMBER 7 (07 07), NOTOP; CALL 0 1: the
        // jump runs PUSHNUMBER 44 (07 2C) and meets the code after it
        {"a jump into an operand",
         std::string("\x02\x00\x0f\x00\x32\x01\x07\x07\x2c\x02\x00\x01\x00", 13),
         {"44"}},
        // print(LONGARG 1, PUSHNUMBERW 5), then the same with a JMP 2 over the LONGARG
        {"a jump past a LONGARG",
         std::string("\x03\x00\x0f\x00\x3e\x01\x06\x00\x05\x02\x00\x01"
                     "\x0f\x00\x32\x02\x3e\x01\x06\x00\x05\x02\x00\x01\x00",
                     25),
         {"65541", "5"}},
        // local x = 5, then 10 on top and a JMP 2 over the PUSHLOCAL of x = x + 1: the rest of
        // that run adds 1 to the 10
        {"a jump into a run of x = x + 1",
         std::string("\x04\x00\x07\x05\x07\x0a\x32\x02\x0d\x00\x07\x01\x25\x17\x00\x0f\x00\x0d\x00"
                     "\x02\x00\x01\x00",
                     23),
         {"11"}},
        // i = 3; repeat print(i) i = i - 1 until not (i > 0)
        {"a loop",
         std::string("\x04\x00\x07\x03\x0f\x00\x0d\x00\x02\x00\x01\x0d\x00\x07\x01\x26"
                     "\x17\x00\x0d\x00\x07\x00\x23\x36\x15\x00",
                     26),
         {"3", "2", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptScope state;
        lua_dostring(""); // the new state's first collection, before the count
        SetCountBudget(1, 1000);
        std::string chunk = kTextHeader + Proto(c.code, printConstant);
        EXPECT_EQ(lua_dobuffer(chunk.data(), static_cast<int>(chunk.size()), "@Jumps.scp"), 0)
            << ::testing::PrintToString(state.log);
        EXPECT_EQ(state.TakePrinted(), c.printed);
        // the chunk's call, and twice back in the loop; and a step for each 8 bytes loaded
        EXPECT_EQ(CountHookCalls(),
                  (std::string(c.what) == "a loop" ? 3 : 1) + static_cast<int>(chunk.size() / 8));
    }
}

} // namespace
