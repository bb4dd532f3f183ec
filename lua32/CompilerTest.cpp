// The compiler of source scripts: the chunks it makes are the 3.2 compiler's, byte for byte, for
// every source among the fixtures (each recorded with the chunks the 3.2.2 compiler made of it);
// source runs on the machine as those chunks run; its errors are the compiler's, at its lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lua32/Compiler.h"
#include "lua32/LuaApi.h"
#include "lua32/testing/ScriptTestSupport.h"

namespace {

using lua32::test::ReadFile;
using lua32::test::ScriptScope;

// The recorded sets, each in a folder of its own.
const std::string kTestData = std::string(BELV_SOURCE_DIR) + "/lua32/testdata/sets/";
const std::string kChunksCompile = kTestData + "chunks-compile/";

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

// `source`, named `name`, is refused with this syntax error, named after the chunk as `where`.
void ExpectSyntaxError(const std::string& source, const std::string& name, const std::string& message,
                       const std::string& where) {
    std::string chunk;
    std::string error;
    EXPECT_FALSE(Compile(source, name, false, lua32::ChunkNumbers::kNative, chunk, error));
    EXPECT_EQ(error, "( LUA \\ luaX_syntaxerror ) " + message + " in " + where);
}

// Every source of every fixture folder against the chunks the 3.2.2 compiler made of it: default
// (numbers as text), -d (lines and local names: the debug flag set) and -n (native numbers).
TEST(CompilerTest, MakesTheChunksOfTheReferenceCompilerForEveryFixture) {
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

// Source that the 3.2.2 compiler refuses to write as text: an infinite constant, which no loader reads
// back (its words, -d as the default form). Native numbers carry it, so the source still loads and
// its chunk of the -n form too.
TEST(CompilerTest, SourceLoadsWithNativeNumbersWhatTextCannotCarry) {
    const struct {
        const char* source;
        const char* refused;
    } cases[] = {
        {"x = 1e39\n", "inf"}, {"y = 2 x = -1e39\n", "-inf"}, {"function f() return 1e39 end\n", "inf"}};
    for (const auto& c : cases) {
        for (bool debug : {false, true}) {
            std::string chunk;
            std::string error;
            EXPECT_FALSE(Compile(c.source, "@a.lua", debug, lua32::ChunkNumbers::kText, chunk, error));
            EXPECT_EQ(error, std::string("cannot convert number '") + c.refused + "' in @a.lua") << c.source;
            EXPECT_TRUE(chunk.empty());
            ASSERT_TRUE(Compile(c.source, "@a.lua", debug, lua32::ChunkNumbers::kNative, chunk, error));
            std::string result;
            EXPECT_TRUE(ScriptCheckChunk(chunk, "@a.luc", result)) << result;
        }
    }
    const std::string source = "x = 1e39  print(x, -1e39, x == 2e39)";
    std::string chunk;
    std::string error;
    ASSERT_TRUE(Compile(source, "@d.lua", false, lua32::ChunkNumbers::kNative, chunk, error));
    for (const std::string& form : {source, chunk}) {
        ScriptScope state;
        ASSERT_EQ(state.Run(form), 0);
        EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"inf\t-inf\t1"});
    }
}

// $debug and $nodebug set the state's flag for what follows, in this chunk and the next ones.
TEST(CompilerTest, DebugPragmasSetTheFlagForWhatFollows) {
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
TEST(CompilerTest, SourceRunsAsItsChunksAndAsTheReference) {
    std::istringstream rows(ReadFile(kChunksCompile + "EXPECTED"));
    std::string line;
    std::getline(rows, line); // the column names
    struct Row {
        std::string file;
        int status = 0;
        std::string out;
    };
    std::vector<Row> all;
    for (Row row; rows >> row.file >> row.status >> row.out;)
        all.push_back(row);
    ASSERT_GE(all.size(), 30u);
    for (const Row& row : all) {
        SCOPED_TRACE(row.file);
        ScriptScope state;
        const std::string bytes = ReadFile(kChunksCompile + row.file);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(state.Run(bytes, "@Data\\" + row.file), row.status);
        EXPECT_EQ(state.TakeText(), ReadFile(kChunksCompile + row.out));
    }
}

// Syntax errors are the compiler's, named at the token and line where 3.2.2 names them.
TEST(CompilerTest, SyntaxErrorsAreTheReferenceCompilers) {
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
        ExpectSyntaxError(c.source, "x", c.message, "string `x'");
    }
}

// The lexer's, the pragmas' and the parser's errors, in 3.2.2's words with the token and the line
// where it stopped (checked with its compiler). One differs on purpose: a numeral cut short by the
// end of the file, where 3.2.2's message shows a byte of its end-of-input mark after "1e".
TEST(CompilerTest, LexerPragmaAndParserErrorsAreTheReferenceCompilers) {
    struct Case {
        const char* source;
        const char* message; // then " in file `Err.scp'"
    };
    const Case cases[] = {
        {"x = ", "<expression> expected; last token read: `<eof>' at line 1"},
        {"if x then", "`end' expected; last token read: `<eof>' at line 1"},
        {"if x then\n\n", "`end' expected (to close `if' at line 1); last token read: `<eof>' at line 3"},
        {"x = 1 2", "unexpected token; last token read: `2' at line 1"},
        {"local = 1", "`NAME' expected; last token read: `=' at line 1"},
        {"f(", "`)' expected; last token read: `<eof>' at line 1"},
        {"x = (1", "`)' expected; last token read: `<eof>' at line 1"},
        {"x = y z", "`=' expected; last token read: `<eof>' at line 1"},
        {"a.b", "`=' expected; last token read: `<eof>' at line 1"},
        {"f:g", "function arguments expected; last token read: `<eof>' at line 1"},
        {"return 1 x = 2", "<eof> expected; last token read: `x' at line 1"},
        {"x = %y", "cannot access upvalue in main; last token read: `y' at line 1"},
        {"function f()\n local a\n return function() return a end\nend",
         "cannot access a variable in outer scope; last token read: `a' at line 3"},
        {"function f(a) local g = function(a) return %a end end",
         "cannot access an upvalue in current scope; last token read: `a' at line 1"},
        {"function f() function g() end end", "`end' expected; last token read: `function' at line 1"},
        {"function f() %x end", "syntax error; last token read: `end' at line 1"},
        {"function f(a,) end", "NAME or `...' expected; last token read: `)' at line 1"},
        {"t = {1; 2}", "invalid constructor syntax; last token read: `}' at line 1"},
        {"t = {1 2}", "ill-formed expression; last token read: `2' at line 1"},
        {"t = {x.y = 1}", "unexpected token; last token read: `=' at line 1"},
        {"t = {[1] 2}", "`=' expected; last token read: `2' at line 1"},
        {"t = {1, a = 2}", "ill-formed expression; last token read: `=' at line 1"},
        {"t = {1; a = 1, 2}", "NAME or `[' expected; last token read: `2' at line 1"},
        {"x = (a).b", "unexpected token; last token read: `.' at line 1"},
        {"x = 7 % 2", "`NAME' expected; last token read: `2' at line 1"},
        {"x = 'abc", "unfinished string; last token read: `'abc' at line 1"},
        {"x = 'ab\ncd'", "unfinished string; last token read: `'ab' at line 1"},
        {"x = [[abc\n", "unfinished long string; last token read: `[[abc\n' at line 2"},
        {"x = 1..2",
         "ambiguous syntax (decimal point x string concatenation); last token read: `1..' at line 1"},
        {"x = 1e", "invalid numeric format; last token read: `1e' at line 1"},
        {"x = 1ex", "invalid numeric format; last token read: `1ex' at line 1"},
        {"x = \"\\300\"", "escape sequence too large; last token read: `\"' at line 1"},
        {"x = \x01", "invalid control char; last token read: `0x01' at line 1"},
        {"x = 1 !", "unexpected token; last token read: `!' at line 1"},
        {"$if x\n", "input ends inside a $if; last token read: `<eof>' at line 2"},
        {"$end\n", "unmatched $end; last token read: `$end' at line 1"},
        {"$else\n", "unmatched $else; last token read: `$else' at line 1"},
        {"$if 1\n$else\n$else\n$end", "unmatched $else; last token read: `$else' at line 3"},
        {"$foo\n", "unknown pragma; last token read: `foo' at line 1"},
        {"$if x y\n$end", "invalid pragma format; last token read: `x' at line 1"},
        {"$if 2x\n$end", "invalid $if condition; last token read: `2x' at line 1"},
        {"$if\n$end", "invalid $if condition; last token read: `<eof>' at line 1"},
        {"$debugdebugdebugdebugdebug\n",
         "unknown pragma; last token read: `debugdebugdebugdebugdebug' at line 1"},
        {"$if 1\n$if 1\n$if 1\n$if 1\n$if 1\n", "too many nested $ifs; last token read: `$if' at line 5"},
        {"x = - - - - - - - - - - - - - - - - - - - - - 1",
         "expression too complex; last token read: `-' at line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        ExpectSyntaxError(c.source, "@Err.scp", c.message, "file `Err.scp'");
    }
    // A $ word or a $if name takes 80 bytes; the 81st is the error, with the word's first 50.
    const std::string word80(80, 'd');
    std::string chunk;
    std::string error;
    for (const std::string& line :
         {"$" + word80 + "d", "$if " + word80 + "d\n$end", "$ifnot " + word80 + "d\n$end"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(Compile(line, "@Err.scp", false, lua32::ChunkNumbers::kNative, chunk, error));
        EXPECT_EQ(error, "( LUA \\ luaX_syntaxerror ) pragma too long; last token read: `" +
                             word80.substr(0, 50) + "' at line 1 in file `Err.scp'");
    }
    EXPECT_TRUE(
        Compile("$if " + word80 + "\n$end", "@Ok.scp", false, lua32::ChunkNumbers::kNative, chunk, error))
        << error;
}

// The 33rd upvalue of a function is the error, named with the token read after it (the compiler
// reads one ahead), whatever follows; 32, one of them used twice, are fine.
TEST(CompilerTest, TheThirtyThirdUpvalueIsTheErrorWhereItStands) {
    std::string locals = "function f()\n local a1";
    std::string sum;
    for (int i = 2; i <= 33; ++i)
        locals += ",a" + std::to_string(i);
    for (int i = 1; i <= 32; ++i)
        sum += "%a" + std::to_string(i) + "+";
    const std::string head = locals + "\n return function() return " + sum;
    const std::string prefix = "( LUA \\ luaX_syntaxerror ) too many upvalues (limit=32); last token read: ";
    std::string chunk;
    std::string error;
    EXPECT_FALSE(Compile(head + "\n %a33\n + 1 end\nend", "@Err.scp", false, lua32::ChunkNumbers::kNative,
                         chunk, error));
    EXPECT_EQ(error, prefix + "`+' at line 5 in file `Err.scp'");
    EXPECT_FALSE(
        Compile(head + " %a33 x x end\nend", "@Err.scp", false, lua32::ChunkNumbers::kNative, chunk, error));
    EXPECT_EQ(error, prefix + "`x' at line 3 in file `Err.scp'");
    EXPECT_TRUE(Compile(head + " %a32 + %a1\n end\nend", "@Ok.scp", false, lua32::ChunkNumbers::kNative,
                        chunk, error))
        << error;
}

// How messages name a chunk, as 3.2.2 does: at most 67 bytes of a file's name; a string's first
// line, "..." where it was cut, written over the closing quote (after it for a line of 66 bytes).
TEST(CompilerTest, MessagesNameTheChunkAsTheReference) {
    const std::pair<std::string, std::string> cases[] = {
        {"x = \nmore", "string `x = ...'"},
        {"@" + std::string(300, 'p'), "file `" + std::string(67, 'p') + "'"},
        {"@" + std::string(67, 'p'), "file `" + std::string(67, 'p') + "'"},
        {std::string(65, 'q'), "string `" + std::string(65, 'q') + "'"},
        {std::string(66, 'q'), "string `" + std::string(66, 'q') + "'...'"},
        {std::string(67, 'q'), "string `" + std::string(67, 'q') + "...'"},
        {std::string(70, 'q'), "string `" + std::string(67, 'q') + "...'"},
        {std::string(66, 'q') + "\nmore", "string `" + std::string(66, 'q') + "...'"},
        {"", "string `'"},
    };
    for (const auto& [name, id] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(lua32::ScriptChunkId(name), id);
        std::string chunk;
        std::string error;
        EXPECT_FALSE(Compile("x = ", name, false, lua32::ChunkNumbers::kNative, chunk, error));
        EXPECT_EQ(
            error,
            "( LUA \\ luaX_syntaxerror ) <expression> expected; last token read: `<eof>' at line 1 in " + id);
    }
}

// However deep the input nests, the compiler's recursion stops at its bound with a syntax error.
TEST(CompilerTest, DeepNestingIsASyntaxErrorNeverACrash) {
    for (int n : {1001, 100000}) {
        SCOPED_TRACE(n);
        const std::string sources[] = {"x = " + Repeat("(", n) + "1" + Repeat(")", n), Repeat("do ", n),
                                       "x = " + Repeat("function() return ", n), "x = " + Repeat("{", n)};
        for (const std::string& source : sources) {
            std::string chunk;
            std::string error;
            EXPECT_FALSE(Compile(source, "@s", false, lua32::ChunkNumbers::kNative, chunk, error));
            EXPECT_EQ(error.rfind("( LUA \\ luaX_syntaxerror ) ", 0), 0u) << error;
        }
    }
}

// $if and $ifnot ask whether a global holds a value, once per line that names one; nil and 1 are
// decided without asking.
TEST(CompilerTest, DollarIfAsksWhetherTheGlobalIsDefined) {
    std::vector<std::string> asked;
    auto test = [&](const std::string& name) {
        asked.push_back(name);
        return name == "Yes";
    };
    lua32::Compiled32 out;
    std::string error;
    bool debug = false;
    ASSERT_TRUE(lua32::CompileSource32("$if Yes\na = 1\n$end\n$if No\nb = 1\n$else\nc = 1\n$end\n$ifnot "
                                       "nil\nd = 1\n$end\n$if 1\ne = 1\n$end",
                                       "@x", debug, test, out, error))
        << error;
    EXPECT_EQ(asked, (std::vector<std::string>{"Yes", "No"}));
    ScriptScope state;
    ASSERT_EQ(
        state.Run(
            "Yes = 1\n$if Yes\na = 1\n$end\n$if No\nb = 1\n$else\nc = 1\n$end\n$ifnot nil\nd = 1\n$end\n"
            "print(a, b, c, d)"),
        0);
    EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"nil\tnil\t1\t1"});
}

// The robustness of the compiler: every prefix of two scripts that use every construct of the
// dialect, random bytes and random edits of them either compile to a chunk that loads, or are a
// syntax error with its message; none breaks the compiler.
const char* const kEveryConstruct[] = {
    "#!a first line\n"
    "-- a scene script\n"
    "SCENE = {}\n"
    "count = 0 local names = {'a', \"b\\n\\65\", [[x[[y]]z]]; n = 3}\n"
    "function SCENE:Initialize(...)\n"
    "  local t = {1, 2.5e1, .5; in = arg, [1 + 2] = %count, for = nil}\n"
    "  self.this = t.in\n"
    "  while count < 10 and not t.done or nil do count = count + 1 end\n"
    "  repeat local k = count - 1 until k >= 0 or count ~= 3\n"
    "  if count == 3 then return 1 elseif count <= 2 then return else t:in(f'x', g{}) end\n"
    "  return count .. -count ^ 2 * 3 / 4, (f())\n"
    "end\n"
    "function SCENE.ZoneClicNotify(zone, a, b)\n"
    "  local mk = function(x) return function() return %x end end\n"
    "  true = zone == 'door' break = %names\n"
    "  return mk(a)() > b\n"
    "end\n"
    "$if SCENE\n"
    "x = 1\n"
    "$else\n"
    "--[[ y = 2\n"
    "$end\n"
    "$debug\n"
    "s = [[\n$ifnot 1\nskipped\n$end\n]]\n"
    "$endinput\n"
    "garbage ) ( %",
    "t = {} t.a, t.b = 1, 2 local a, b = t.a, -t.b  c = {f(), g()} d = (a or b) and c\n"
    "function q(a, b) return a[b], b.c:d(e)[f] end  q{1}  q'2'  z = nil == nil\n",
};

void CheckCompiles(const std::string& source) {
    if (!source.empty() && source[0] == '\x1b')
        return; // a precompiled file
    std::string result;
    if (!ScriptCheckChunk(source, "@Fuzz.scp", result)) {
        ASSERT_EQ(result.rfind("( LUA \\ luaX_syntaxerror ) ", 0), 0u) << source << "\n" << result;
    }
}

TEST(CompilerTest, EveryPrefixRandomBytesAndEditsCompileOrAreSyntaxErrors) {
    for (const char* script : kEveryConstruct) {
        std::string s = script;
        std::string result;
        ASSERT_TRUE(ScriptCheckChunk(s, "@whole", result)) << result;
        for (std::size_t n = 0; n <= s.size(); ++n)
            CheckCompiles(s.substr(0, n));
    }
    std::mt19937 random(20010829);
    const std::string alphabet = "abcxy_019.e+-*/^<>=~ \n\t()[]{};,:%$\"'\\#!";
    for (int round = 0; round < 3000; ++round) {
        std::size_t length = random() % 200;
        std::string s;
        for (std::size_t i = 0; i < length; ++i)
            s += round % 3 == 0 ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
        CheckCompiles(s);
    }
    for (int round = 0; round < 3000; ++round) {
        std::string s = kEveryConstruct[round % 2];
        for (int edits = 1 + random() % 4; edits > 0; --edits) {
            std::size_t at = random() % (s.size() + 1);
            switch (random() % 3) {
            case 0:
                s.insert(at, 1, alphabet[random() % alphabet.size()]);
                break;
            case 1:
                if (at < s.size())
                    s.erase(at, 1 + random() % 8);
                break;
            default:
                if (at < s.size())
                    s[at] = static_cast<char>(random() % 256);
            }
        }
        CheckCompiles(s);
    }
}

// Long forms run: a chain of 100,000 `and` operands and a list
// constructor of 100,000 items (3.2.2: 1 and 100000).
TEST(CompilerTest, LongChainsAndListsRun) {
    ScriptScope state;
    ASSERT_EQ(state.Run("a = 1  x = a" + Repeat(" and a", 99999) + "  print(x)"), 0);
    ASSERT_EQ(state.Run("t = {" + Repeat("1, ", 99999) + "2}  print(getn(t), t[100000])"), 0);
    EXPECT_EQ(state.TakePrinted(), (std::vector<std::string>{"1", "100000\t2"}));
}

// The compiler keeps a text's length beside its place below 65535 bytes and before its bytes from
// there: texts on each side of that length, and the empty one, come back whole, each found again
// when it is met a second time (in another function, as a name and as a string).
TEST(CompilerTest, TextsOfEveryLengthKeepTheirBytes) {
    std::string source = "n = 0\n";
    std::vector<std::string> printed;
    for (const std::size_t n : {0, 1, 8, 9, 65534, 65535, 65536, 200000}) {
        std::string text(n, 'a');
        for (std::size_t i = 0; i < n; i += 7)
            text[i] = static_cast<char>('b' + i % 23);
        const std::string f = "f" + std::to_string(n);
        source += "function " + f + "() return \"" + text + "\" end\n";
        source += "s = \"" + text + "\"  if s == " + f + "() then n = n + 1 end  print(s)\n";
        printed.push_back(text);
    }
    const std::string name(70000, 'v');
    source +=
        name + " = 5  function g() return " + name + " end  print(n, g(), getglobal(\"" + name + "\"))\n";
    printed.push_back("8\t5\t5");
    ScriptScope state;
    ASSERT_EQ(state.Run(source), 0);
    EXPECT_EQ(state.TakePrinted(), printed);
}

// The text table tells texts apart by a few bytes of their hash and their length before it reads
// them: among 30,000 names of like lengths many share those, and each stays its own.
TEST(CompilerTest, ManyNamesStayApart) {
    std::string source;
    for (int i = 0; i < 30000; ++i)
        source += "g" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    source += "n = 0  i = 0\n"
              "while i < 30000 do if getglobal('g' .. i) == i then n = n + 1 end  i = i + 1 end\n"
              "print(n, g29999)\n";
    ScriptScope state;
    ASSERT_EQ(state.Run(source), 0);
    EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"30000\t29999"});
}

// Error reports of source name the line of the instruction that failed and of each call on the
// way, from the table of lines kept beside the code (3.2.2 names none without $debug); with $debug,
// the lines of the code's own records, as a -d chunk.
TEST(CompilerTest, ErrorReportsNameTheLinesOfTheSource) {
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
        ScriptScope state;
        EXPECT_EQ(state.Run(c.source, "@Data\\Test.scp"), 1);
        std::string all;
        for (const std::string& line : state.log)
            all += line + "\n";
        EXPECT_NE(all.find(c.report), std::string::npos) << all;
    }
}

} // namespace
