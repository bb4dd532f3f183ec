// The compiler of source scripts: the chunks it makes are the 3.2 compiler's, byte for byte, for
// every source among the fixtures (each recorded with the chunks the 3.2.2 compiler made of it);
// source runs on the machine as those chunks run; its errors are the compiler's, at its lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/script/LuaApi.h"
#include "game/script/LuaCompile32.h"
#include "game/script/ScriptLoader.h"
#include "game/script/testing/ScriptFilesTestSupport.h"
#include "game/script/testing/ScriptTestSupport.h"

namespace {

const std::string kTestData = std::string(BELV_SOURCE_DIR) + "/game/script/testdata/";
const std::string kChunksCompile = kTestData + "chunks-compile/";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

bool Compile(const std::string& source, const std::string& name, bool debug, lua32::ChunkNumbers numbers,
             std::string& chunk, std::string& error) {
    lua32::Compiled32 out;
    bool ok = lua32::CompileSource32(
        source, name, debug, [](const std::string&) { return false; }, out, error, numbers);
    chunk = out.chunk;
    return ok;
}

// Every source of every fixture folder against the chunks the 3.2.2 compiler made of it: default
// (numbers as text), -d (lines and local names: the debug flag set) and -n (native numbers).
TEST(LuaCompile32Test, MakesTheChunksOfTheReferenceCompilerForEveryFixture) {
    struct Form {
        const char* suffix;
        bool debug;
        lua32::ChunkNumbers numbers;
    };
    const Form forms[] = {{".luc", false, lua32::ChunkNumbers::kText},
                          {".d.luc", true, lua32::ChunkNumbers::kText},
                          {".n.luc", false, lua32::ChunkNumbers::kNative}};
    int compared = 0;
    for (const auto& folder : std::filesystem::directory_iterator(kTestData)) {
        if (!folder.is_directory())
            continue;
        // A MANIFEST gives the options each NAME.luc was made with.
        std::istringstream manifest(ReadFile((folder.path() / "MANIFEST").string()));
        std::vector<std::pair<std::string, std::string>> options;
        for (std::string line; std::getline(manifest, line);)
            if (!line.empty() && line[0] != '#')
                options.emplace_back(line.substr(0, line.find(' ')), line);
        for (const auto& file : std::filesystem::directory_iterator(folder.path())) {
            if (file.path().extension() != ".lua")
                continue;
            const std::string base = file.path().stem().string();
            const std::string source = ReadFile(file.path().string());
            for (Form form : forms) {
                const std::filesystem::path expected = folder.path() / (base + form.suffix);
                if (!std::filesystem::exists(expected))
                    continue;
                for (const auto& [name, line] : options)
                    if (name == base && form.suffix == std::string(".luc")) {
                        form.debug = line.find(" -d") != std::string::npos;
                        form.numbers = line.find(" -n") != std::string::npos ? lua32::ChunkNumbers::kNative
                                                                             : lua32::ChunkNumbers::kText;
                    }
                SCOPED_TRACE(expected.string());
                std::string chunk;
                std::string error;
                ASSERT_TRUE(Compile(source, "@" + base + ".lua", form.debug, form.numbers, chunk, error))
                    << error;
                EXPECT_TRUE(chunk == ReadFile(expected.string())) << "the chunks differ";
                ++compared;
            }
        }
    }
    EXPECT_GE(compared, 200);
}

// Source that the 3.2.2 compiler refuses to write as text: an infinite constant. Native numbers
// carry it, so the source still loads.
TEST(LuaCompile32Test, SourceLoadsWithNativeNumbersWhatTextCannotCarry) {
    std::string chunk;
    std::string error;
    ASSERT_TRUE(Compile("x = 1e39\n", "=x", false, lua32::ChunkNumbers::kText, chunk, error));
    EXPECT_NE(chunk.find("inf"), std::string::npos);
    CScriptStateScope state;
    ASSERT_EQ(state.Run("x = 1e39  print(x, -1e39, x == 2e39)"), 0);
    EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"inf\t-inf\t1"});
}

// $debug and $nodebug set the state's flag for what follows, in this chunk and the next ones.
TEST(LuaCompile32Test, DebugPragmasSetTheFlagForWhatFollows) {
    lua32::Compiled32 out;
    std::string error;
    bool debug = false;
    auto none = [](const std::string&) { return false; };
    ASSERT_TRUE(lua32::CompileSource32("x = 1\n$debug\ny = 2\n", "=a", debug, none, out, error));
    EXPECT_TRUE(debug);
    ASSERT_TRUE(lua32::CompileSource32("$nodebug\n", "=b", debug, none, out, error));
    EXPECT_FALSE(debug);
    ASSERT_TRUE(lua32::CompileSource32("$if x\n$debug\n$end\n", "=c", debug, none, out, error));
    EXPECT_FALSE(debug) << "a pragma left out by $if does nothing";
}

// The fixtures of chunks-compile, as source and as each chunk of the reference's compiler, print
// what 3.2.2 printed and end as it ended: a key given twice in a constructor, 253 arguments in a
// call, 100 parameters, 120 nested functions each with an upvalue, $debug, the gc method of every
// table seeing source's tables, two NaN operands, a nil keyed field over a list place.
TEST(LuaCompile32Test, SourceRunsAsItsChunksAndAsTheReference) {
    std::istringstream rows(ReadFile(kChunksCompile + "EXPECTED"));
    std::string line;
    std::getline(rows, line); // the column names
    CScriptLogCapture log;
    CScriptFileInstall install;
    struct Row {
        std::string file;
        int status = 0;
        std::string out;
    };
    std::vector<Row> all;
    for (Row row; rows >> row.file >> row.status >> row.out;) {
        all.push_back(row);
        install.AddLoose(row.file, ReadFile(kChunksCompile + row.file));
    }
    install.Install();
    ASSERT_GE(all.size(), 30u);
    for (const Row& row : all) {
        SCOPED_TRACE(row.file);
        CScriptStateScope state;
        EXPECT_EQ(lua_dofile(("Data\\" + row.file).c_str()), row.status);
        std::string printed;
        for (const std::string& p : state.TakePrinted())
            printed += p + "\n";
        EXPECT_EQ(printed, ReadFile(kChunksCompile + row.out));
    }
}

// Syntax errors are the compiler's, named at the token and line where 3.2.2 names them.
TEST(LuaCompile32Test, SyntaxErrorsAreTheReferenceCompilers) {
    struct Case {
        const char* what;
        std::string source;
        std::string message; // then "; last token read: `...' at line N in string `x'"
    };
    std::string upvalues = "function f()\n local a0";
    std::string sum = "%a0";
    for (int i = 1; i < 33; ++i) {
        upvalues += ", a" + std::to_string(i);
        sum += " + %a" + std::to_string(i);
    }
    upvalues += "\n return function() return " + sum + " end\nend\n";
    std::string targets = "a0";
    for (int i = 1; i <= 100; ++i)
        targets += ", a" + std::to_string(i);
    std::string params = "p0";
    for (int i = 1; i <= 100; ++i)
        params += ", p" + std::to_string(i);
    const Case cases[] = {
        {"254 arguments and print's place", "function f(...) end\nprint(f(" + Repeat("1, ", 253) + "1))\n",
         "function/expression too complex; last token read: `)' at line 2"},
        {"255 nested list constructors, the limit passed on the last line",
         "x = " + Repeat("{\n", 255) + "1" + Repeat("}", 255) + "\n",
         "function/expression too complex; last token read: `}' at line 256"},
        {"21 pending operators", "x = " + Repeat("not ", 21) + "1\n",
         "expression too complex; last token read: `not' at line 1"},
        {"101 parameters", "function g(" + params + ") end\n",
         "too many parameters (limit=100); last token read: `)' at line 1"},
        {"33 upvalues", upvalues, "too many upvalues (limit=32); last token read: `end' at line 3"},
        {"101 targets", targets + " = 1\n",
         "too many variables in a multiple assignment (limit=100); last token read: `=' at line 1"},
        {"201 locals", "function f()\n" + Repeat(" local a\n", 201) + "end\n",
         "too many local variables (limit=200); last token read: `end' at line 203"},
        {"a local of the enclosing function", "local a\nfunction f() return a end\n",
         "cannot access a variable in outer scope; last token read: `a' at line 2"},
        {"list and keyed parts mixed", "t = {1, 2, v = 3}\n",
         "ill-formed expression; last token read: `=' at line 1"},
        {"a function statement inside a function", "function f()\n function g() end\nend\n",
         "`end' expected (to close `function' at line 1); last token read: `function' at line 2"},
        // 3.2.2 crashes on deep enough nesting; ours stops at its bound
        {"nesting past our bound", "x = " + Repeat("(", 1500) + "1" + Repeat(")", 1500) + "\n",
         "chunk has too many syntax levels; last token read: `(' at line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string chunk;
        std::string error;
        EXPECT_FALSE(Compile(c.source, "x", false, lua32::ChunkNumbers::kNative, chunk, error));
        EXPECT_EQ(error, "( LUA \\ luaX_syntaxerror ) " + c.message + " in string `x'");
    }
}

// What the translation to 5.1 made slow or refused: a chain of 100,000 `and` operands and a list
// constructor of 100,000 items (3.2.2: 1 and 100000).
TEST(LuaCompile32Test, LongChainsAndListsRun) {
    CScriptStateScope state;
    ASSERT_EQ(state.Run("a = 1  x = a" + Repeat(" and a", 99999) + "  print(x)"), 0);
    ASSERT_EQ(state.Run("t = {" + Repeat("1, ", 99999) + "2}  print(getn(t), t[100000])"), 0);
    EXPECT_EQ(state.TakePrinted(), (std::vector<std::string>{"1", "100000\t2"}));
}

// Error reports of source name the line of the instruction that failed and of each call on the
// way, from the table of lines kept beside the code (3.2.2 names none without $debug); with $debug,
// the lines of the code's own records, as a -d chunk.
TEST(LuaCompile32Test, ErrorReportsNameTheLinesOfTheSource) {
    struct Case {
        const char* what;
        const char* source;
        const char* report;
    };
    const Case cases[] = {
        {"a field of nil", "x = nil\n\ny = x.a\n",
         "lua error: indexed expression not a table (file `Data\\Test.scp' at line 3)"},
        {"a call on the way", "function f(t)\n  local a = 1\n  return t[1]\nend\n\nf(nil)\n",
         " (file `Data\\Test.scp' at line 3; called from file `Data\\Test.scp' at line 6)"},
        {"a store", "t = nil\n\n\nt.x = 1\n", " (file `Data\\Test.scp' at line 4)"},
        {"a while condition", "i = 0\nwhile i < 3 do\n  i = i + 1\nend\nwhile i.x do\nend\n",
         " (file `Data\\Test.scp' at line 5)"},
        {"with $debug", "$debug\nfunction f(t)\n  return t[1]\nend\n\nf(nil)\n",
         " (file `Data\\Test.scp' at line 3; called from file `Data\\Test.scp' at line 6)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CScriptLogCapture log;
        CScriptFileInstall install;
        install.AddLoose("Test.scp", c.source);
        install.Install();
        CScriptStateScope state;
        EXPECT_EQ(lua_dofile("Data\\Test.scp"), 1);
        std::string all;
        for (const std::string& line : log.Lines())
            all += line + "\n";
        EXPECT_NE(all.find(c.report), std::string::npos) << all;
    }
}

} // namespace
