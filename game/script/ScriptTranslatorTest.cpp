// The translator on its own: syntax errors in the interpreter's words, lines kept, and no input
// that breaks it or makes it write what Lua 5.1 cannot load.
#include "game/script/ScriptTranslator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "game/script/LuaRuntime.h" // a plain 5.1 state, to load what the translator writes

namespace {

// Each source goes in under the chunk name "@Err.scp", which is why the expected messages say
// "file `Err.scp'". A source that translates after all is recorded as a failure with its text, and
// the test goes on.
std::string Error(const std::string& source) {
    CScriptTranslator t;
    EXPECT_FALSE(t.Translate(source, "@Err.scp", {})) << source;
    return t.Error();
}

struct SyntaxCase {
    const char* source;
    const char* message; // after "( LUA \ luaX_syntaxerror ) "
};

const SyntaxCase kSyntaxErrors[] = {
    {"x = ", "<expression> expected; last token read: `<eof>' at line 1 in file `Err.scp'"},
    {"if x then", "`end' expected; last token read: `<eof>' at line 1 in file `Err.scp'"},
    {"if x then\n\n",
     "`end' expected (to close `if' at line 1); last token read: `<eof>' at line 3 in file `Err.scp'"},
    {"x = 1 2", "unexpected token; last token read: `2' at line 1 in file `Err.scp'"},
    {"local = 1", "<name> expected; last token read: `=' at line 1 in file `Err.scp'"},
    {"f(", "`)' expected; last token read: `<eof>' at line 1 in file `Err.scp'"},
    {"x = (1", "`)' expected; last token read: `<eof>' at line 1 in file `Err.scp'"},
    {"x = y z", "`=' expected; last token read: `<eof>' at line 1 in file `Err.scp'"},
    {"a.b", "`=' expected; last token read: `<eof>' at line 1 in file `Err.scp'"},
    {"f:g", "function arguments expected; last token read: `<eof>' at line 1 in file `Err.scp'"},
    {"return 1 x = 2", "<eof> expected; last token read: `x' at line 1 in file `Err.scp'"},
    {"x = %y", "cannot access upvalue in main; last token read: `y' at line 1 in file `Err.scp'"},
    {"function f()\n local a\n return function() return a end\nend",
     "cannot access a variable in outer scope; last token read: `a' at line 3 in file `Err.scp'"},
    {"function f(a) local g = function(a) return %a end end",
     "cannot access an upvalue in current scope; last token read: `a' at line 1 in file `Err.scp'"},
    {"function f() function g() end end",
     "`end' expected; last token read: `function' at line 1 in file `Err.scp'"},
    {"function f() %x end", "syntax error; last token read: `end' at line 1 in file `Err.scp'"},
    {"function f(a,) end", "NAME or `...' expected; last token read: `)' at line 1 in file `Err.scp'"},
    {"t = {1; 2}", "invalid constructor syntax; last token read: `}' at line 1 in file `Err.scp'"},
    {"t = {1 2}", "ill-formed expression; last token read: `2' at line 1 in file `Err.scp'"},
    {"t = {x.y = 1}", "unexpected token; last token read: `=' at line 1 in file `Err.scp'"},
    {"t = {[1] 2}", "`=' expected; last token read: `2' at line 1 in file `Err.scp'"},
    {"t = {1, a = 2}", "ill-formed expression; last token read: `=' at line 1 in file `Err.scp'"},
    {"x = (a).b", "unexpected token; last token read: `.' at line 1 in file `Err.scp'"},
    {"x = 7 % 2", "<name> expected; last token read: `2' at line 1 in file `Err.scp'"},
    {"x = 'abc", "unfinished string; last token read: `'abc' at line 1 in file `Err.scp'"},
    {"x = 'ab\ncd'", "unfinished string; last token read: `'ab' at line 1 in file `Err.scp'"},
    {"x = [[abc\n", "unfinished long string; last token read: `[[abc\n' at line 2 in file `Err.scp'"},
    {"x = 1..2",
     "ambiguous syntax (decimal point x string concatenation); last token read: `1..' at line 1 in "
     "file `Err.scp'"},
    {"x = 1e", "invalid numeric format; last token read: `1e' at line 1 in file `Err.scp'"},
    {"x = 1ex", "invalid numeric format; last token read: `1ex' at line 1 in file `Err.scp'"},
    {"x = \"\\300\"", "escape sequence too large; last token read: `\"' at line 1 in file `Err.scp'"},
    {"x = \x01", "invalid control char; last token read: `0x01' at line 1 in file `Err.scp'"},
    {"x = 1 !", "unexpected token; last token read: `!' at line 1 in file `Err.scp'"},
    {"$if x\n", "input ends inside a $if; last token read: `<eof>' at line 2 in file `Err.scp'"},
    {"$end\n", "unmatched $end; last token read: `$end' at line 1 in file `Err.scp'"},
    {"$else\n", "unmatched $else; last token read: `$else' at line 1 in file `Err.scp'"},
    {"$if 1\n$else\n$else\n$end", "unmatched $else; last token read: `$else' at line 3 in file `Err.scp'"},
    {"$foo\n", "unknown pragma; last token read: `foo' at line 1 in file `Err.scp'"},
    {"$if x y\n$end", "invalid pragma format; last token read: `x' at line 1 in file `Err.scp'"},
    {"$if 2x\n$end", "invalid $if condition; last token read: `2x' at line 1 in file `Err.scp'"},
    {"$if\n$end", "invalid $if condition; last token read: `<eof>' at line 1 in file `Err.scp'"},
    {"$debugdebugdebugdebugdebug\n",
     "pragma too long; last token read: `debugdebugdebugdebug' at line 1 in file "
     "`Err.scp'"},
    {"$if 1\n$if 1\n$if 1\n$if 1\n$if 1\n",
     "too many nested $ifs; last token read: `$if' at line 5 in file `Err.scp'"},
    {"x = - - - - - - - - - - - - - - - - - - - - - 1",
     "expression too complex; last token read: `-' at line 1 in file `Err.scp'"},
};

// The common prefix is added here so that the rows hold only what differs. EXPECT rather than
// ASSERT lets the remaining rows run after a mismatch, and the printed source tells which row
// failed.
TEST(ScriptTranslatorTest, SyntaxErrorsInTheInterpretersWords) {
    for (const SyntaxCase& c : kSyntaxErrors)
        EXPECT_EQ(Error(c.source), std::string("( LUA \\ luaX_syntaxerror ) ") + c.message) << c.source;
}

// The 33rd upvalue of a function is the error, named with the token read after it (the interpreter
// reads one ahead), whatever follows; 32, one of them used twice, are fine.
TEST(ScriptTranslatorTest, TheThirtyThirdUpvalueIsTheErrorWhereItStands) {
    std::string locals = "function f()\n local a1";
    std::string sum;
    for (int i = 2; i <= 33; ++i)
        locals += ",a" + std::to_string(i);
    // Uses a1 to a32, exactly the limit, and ends in "+" so that each case below can append the
    // operand that decides the outcome.
    for (int i = 1; i <= 32; ++i)
        sum += "%a" + std::to_string(i) + "+";
    const std::string head = locals + "\n return function() return " + sum;
    const char* const prefix = "( LUA \\ luaX_syntaxerror ) too many upvalues (limit=32); last token read: ";
    EXPECT_EQ(Error(head + "\n %a33\n + 1 end\nend"),
              prefix + std::string("`+' at line 5 in file `Err.scp'"));
    EXPECT_EQ(Error(head + " %a33 x x end\nend"), prefix + std::string("`x' at line 3 in file `Err.scp'"));
    CScriptTranslator t;
    // Both %a32 and %a1 are in the sum already, so the inner function still has 32 distinct
    // upvalues. A count of uses instead of names would reach 34 and fail here.
    EXPECT_TRUE(t.Translate(head + " %a32 + %a1\n end\nend", "@Ok.scp", {})) << t.Error();
}

// One translator serves both calls, so the second message must replace the first. A chunk name
// without "@" is shown up to its first line end, followed by "...": "x = \nmore" becomes "x =
// ...". A file name of 300 letters has to be shortened, since the whole message must stay below
// 300 characters.
TEST(ScriptTranslatorTest, ChunkNamesInMessages) {
    CScriptTranslator t;
    ASSERT_FALSE(t.Translate("x = ", "x = \nmore", {}));
    EXPECT_NE(t.Error().find(" in string `x = ...'"), std::string::npos) << t.Error();
    ASSERT_FALSE(t.Translate("x = ", "@" + std::string(300, 'p'), {}));
    EXPECT_LT(t.Error().size(), 300u);
}

TEST(ScriptTranslatorTest, NestingIsBounded) {
    // Parentheses write nothing: a thousand levels of our own parser, then its error, never a
    // crash however deep the input goes.
    CScriptTranslator t;
    // The 990 levels stay just under the parser's bound, so this must succeed; together with the
    // 1001 below it pins the limit from both sides.
    EXPECT_TRUE(t.Translate("x = " + std::string(990, '(') + "1" + std::string(990, ')'), "@s", {}))
        << t.Error();
    // The smaller count is just past the bound. The larger one would exhaust the stack of a
    // recursive parser that checked its depth too late.
    for (std::size_t n : {1001u, 100000u}) {
        std::string deep = "x = " + std::string(n, '(') + "1" + std::string(n, ')');
        EXPECT_NE(Error(deep).find("chunk has too many syntax levels"), std::string::npos);
        // The braces, like the `do' blocks below, are never closed. The level error must therefore
        // come on the way down, before the parser can reach the end of the input and miss a
        // closing token.
        EXPECT_NE(Error("x = " + std::string(n, '{')).find("chunk has too many syntax levels"),
                  std::string::npos);
        std::string blocks;
        for (std::size_t i = 0; i < n; ++i)
            blocks += "do ";
        EXPECT_NE(Error(blocks).find("chunk has too many syntax levels"), std::string::npos);
    }
    // Each + or - that changes the operator nests the call of the steps before it.
    std::string chain = "x = 1";
    // Alternates the operators, giving "1 - 1 + 1 - 1" and so on, so that every step after the
    // first changes the sign and adds a level of nesting to the generated calls.
    for (int i = 0; i < 300; ++i)
        chain += i % 2 ? " + 1" : " - 1";
    EXPECT_NE(Error(chain).find("expression too complex"), std::string::npos);
}

// The lines of a text.
std::vector<std::string> Lines(const std::string& text) {
    // getline drops the line ends and gives no extra entry for a final one, so "a" and "a\n" both
    // count as one line. Comparing line counts thus does not depend on how the last line ends.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(ScriptTranslatorTest, EveryTokenStaysOnItsLine) {
    // Each name vN sits on line N; the translation must keep it there.
    const std::string source = "v1 = 1\n"
                               "function v2(a,\n"
                               "  v3)\n"
                               "  local v4 = %v1\n"
                               "  return v5 +\n"
                               "    v6 ..\n"
                               "    [[\n"
                               "long]] ..\n"
                               "v9\n"
                               "end\n"
                               "$if nothing\n"
                               "v12 = 1\n"
                               "$end\n"
                               "if v14 >\n"
                               "  v15 then v15b = {\n"
                               "  v16;\n"
                               "  v17 = 1 } elseif\n"
                               "  v18 then else\n"
                               "  v19:in(v19b\n"
                               "  ) end\n"
                               "repeat local v21 = 1\n"
                               "until v22\n"
                               "v23 = function(...)\n"
                               "  return v24(\n"
                               "\"v25\\\n"
                               "\", arg)\n"
                               "end\n";
    CScriptTranslator t;
    ASSERT_TRUE(t.Translate(source, "@Lines.scp", {})) << t.Error();
    std::vector<std::string> in = Lines(source);
    std::vector<std::string> out = Lines(t.Text());
    // Must be an ASSERT: the checks below index `out' by source line and would run past its end if
    // lines were missing.
    ASSERT_EQ(out.size(), in.size()) << t.Text();
    for (int n : {1, 2, 3, 4, 5, 6, 9, 14, 15, 16, 17, 18, 19, 21, 22, 23, 24, 25}) {
        // The character before may not belong to a name and the one after may not be a digit, so
        // looking for v1 does not find v15 or v19. The index is n - 1 because source lines count
        // from 1.
        std::regex name("(^|[^_A-Za-z0-9])v" + std::to_string(n) + "($|[^0-9])");
        EXPECT_TRUE(std::regex_search(out[n - 1], name)) << "v" << n << " not on its line:\n" << t.Text();
    }
    EXPECT_EQ(out[11], "") << "a line a false $if leaves out stays empty";
}

TEST(ScriptTranslatorTest, DollarIfAsksWhetherTheGlobalIsDefined) {
    std::vector<std::string> asked;
    // Records each question in order, so that the test sees which names were asked about as well
    // as the answers' effect.
    auto test = [&](const std::string& name) {
        asked.push_back(name);
        return name == "Yes";
    };
    CScriptTranslator t;
    ASSERT_TRUE(t.Translate(
        "$if Yes\na = 1\n$end\n$if No\nb = 1\n$else\nc = 1\n$end\n$ifnot nil\nd = 1\n$end", "@x", test))
        << t.Error();
    // `nil' must not show up here: the translator decides that condition itself, without the
    // callback. Each global is asked about once, in source order.
    EXPECT_EQ(asked, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_NE(t.Text().find("a = 1"), std::string::npos);
    // `No' is undefined, so its first branch goes and the `$else' branch with c stays. The block
    // with d stays because `$ifnot' turns the false `nil' round.
    EXPECT_EQ(t.Text().find("b = 1"), std::string::npos);
    EXPECT_NE(t.Text().find("c = 1"), std::string::npos);
    EXPECT_NE(t.Text().find("d = 1"), std::string::npos);
}

// --- robustness

// Every construct of the dialect, to cut and mutate.
const char* const kScripts[] = {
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

// Translates; a translation must load in Lua 5.1 and keep the line count.
void CheckTranslation(lua_State* L, const std::string& source) {
    CScriptTranslator t;
    // Names of even length count as defined. That takes both outcomes of `$if' across the inputs,
    // yet gives the same answer for the same name at each run.
    if (!t.Translate(source, "@Fuzz.scp", [](const std::string& n) { return n.size() % 2 == 0; })) {
        // A rejected input is a fine result as long as it comes with a message; there is no text
        // to check then.
        ASSERT_FALSE(t.Error().empty());
        return;
    }
    const std::string& text = t.Text();
    // Compiles the text without running it, so no input can loop or have effects. The size is
    // passed because the text is not taken to end at a zero byte.
    int status = luaL_loadbuffer(L, text.data(), text.size(), "=fuzz");
    // On failure the compiler's message is on top of the stack, where the output below reads it. A
    // failed ASSERT leaves only this function, so the callers' loops go on with the next input.
    ASSERT_EQ(status, 0) << "source:\n"
                         << source << "\ntranslation:\n"
                         << text << "\n"
                         << lua_tostring(L, -1);
    // Drops the compiled chunk; without this the stack of the shared state would grow with each
    // accepted input.
    lua_settop(L, 0);
    // One is added for a last line without a line end: the source "x" holds none, but its
    // translation may end in one. Fewer lines in the translation are accepted, more are not.
    std::size_t sourceLines = std::count(source.begin(), source.end(), '\n') + 1;
    std::size_t textLines = std::count(text.begin(), text.end(), '\n');
    ASSERT_LE(textLines, sourceLines) << source;
}

// Each test gets a state of its own, shared by all its inputs. No libraries are opened, as the
// chunks are only compiled.
class ScriptTranslatorFuzzTest : public ::testing::Test {
protected:
    void SetUp() override { m_L = luaL_newstate(); }
    void TearDown() override { lua_close(m_L); }
    lua_State* m_L = nullptr;
};

TEST_F(ScriptTranslatorFuzzTest, EveryPrefixOfTheTestScripts) {
    for (const char* script : kScripts) {
        std::string s = script;
        {
            // The uncut script must translate, or the prefixes would mostly exercise the error
            // path from one early mistake on.
            CScriptTranslator t;
            ASSERT_TRUE(t.Translate(s, "@whole", {})) << t.Error();
        }
        // The upper bound is included, so both the empty input and the whole script are tried.
        for (std::size_t n = 0; n <= s.size(); ++n)
            CheckTranslation(m_L, s.substr(0, n));
    }
}

TEST_F(ScriptTranslatorFuzzTest, RandomBytesAndMutations) {
    // A fixed seed and plain remainders in place of the library's distributions, whose results
    // differ between implementations, keep the inputs the same, so a failure can be repeated.
    std::mt19937 random(20010829);
    const std::string alphabet = "abcxy_019.e+-*/^<>=~ \n\t()[]{};,:%$\"'\\#!";
    for (int round = 0; round < 3000; ++round) {
        std::size_t length = random() % 200;
        std::string s;
        // Every third round takes raw bytes, zeros included. The others draw from characters that
        // mean something to the lexer and so get further into the parser.
        for (std::size_t i = 0; i < length; ++i)
            s += round % 3 == 0 ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
        CheckTranslation(m_L, s);
    }
    for (int round = 0; round < 3000; ++round) {
        // Alternates between the two entries of kScripts; the 2 has to follow the size of that
        // array.
        std::string s = kScripts[round % 2];
        // One to four edits pile up on the same copy, leaving most of the script intact so that
        // errors arise deep inside valid code.
        for (int edits = 1 + random() % 4; edits > 0; --edits) {
            // The position may equal the size, which is valid for an insertion at the end; the
            // other two edits check for it first. An erase of up to 8 characters is cut off at the
            // end by the string itself.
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
        CheckTranslation(m_L, s);
    }
}

} // namespace
