// The loader: what it refuses in a precompiled chunk and in which words, and damaged code refused
// where it runs rather than read past. Chunks are written here byte by byte.
#include "lua32/Chunk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lua32/Api.h"
#include "lua32/LuaApi.h"
#include "lua32/SystemMemory.h"
#include "lua32/testing/CodeBytes.h"
#include "lua32/testing/ScriptTestSupport.h"

namespace lua32 {
namespace {

// A chunk as the 3.2 compiler writes one, numbers as text.
class ChunkWriter {
public:
    ChunkWriter& Header(int version = 0x32, int numberSize = 0) {
        m_bytes += "\x1bLua";
        m_bytes += static_cast<char>(version);
        m_bytes += static_cast<char>(numberSize);
        return *this;
    }
    ChunkWriter& Long(std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            m_bytes += static_cast<char>(v >> shift & 0xff);
        return *this;
    }
    ChunkWriter& Text(const std::string& s) {
        Long(static_cast<std::uint32_t>(s.size() + 1));
        m_bytes += s;
        m_bytes += '\0';
        return *this;
    }
    ChunkWriter& Bytes(const std::string& s) {
        m_bytes += s;
        return *this;
    }
    // A function: its code (the stack size and parameter bytes first), no locals, then `constants`
    // written by the caller.
    ChunkWriter& Function(const std::string& code, std::uint32_t constants) {
        Long(0);
        Text("@damaged");
        Long(static_cast<std::uint32_t>(code.size()));
        m_bytes += code;
        Long(0);
        Long(constants);
        return *this;
    }
    ChunkWriter& StringConstant(const std::string& s) {
        m_bytes += '\x02';
        return Text(s);
    }
    ChunkWriter& NumberConstant(const std::string& text) {
        m_bytes += '\x01';
        m_bytes += static_cast<char>(text.size());
        m_bytes += text;
        return *this;
    }
    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

using test::ChunkOfSource;
using test::Code;

// What the loader answers for these bytes (the first, 27, read by its caller): "" when it loads.
std::string LoadError(const std::string& bytes) {
    State* state = OpenState();
    ChunkInput in{bytes, 1};
    std::string error;
    const bool loaded = LoadChunk(*state, in, "damaged.luc", error);
    CloseState(state);
    return loaded ? "" : error;
}

TEST(ChunkTest, TheLoaderRefusesADamagedChunkInItsWords) {
    const std::string code = Code({2, 0, ENDCODE});
    struct Case {
        std::string bytes;
        const char* error;
    };
    const Case cases[] = {
        {ChunkWriter().Header().Function(code, 0).Bytes(), ""},
        {"\x1bLuB\x32", "bad signature in damaged.luc"},
        {ChunkWriter().Header(0x33).Bytes(), "damaged.luc too new: version=0x33; expected at most 0x32"},
        {ChunkWriter().Header(0x31).Bytes(), "damaged.luc too old: version=0x31; expected at least 0x32"},
        {ChunkWriter().Header(0x32, 8).Bytes(), "unknown number size in damaged.luc: read 8; expected 4"},
        {ChunkWriter().Header(0x32, 4).Bytes() + std::string("\0\0\x80\x3f", 4),
         "unknown number format in damaged.luc: read 1; expected 314159264"},
        {ChunkWriter().Header().Long(0).Bytes(), "unexpected end of file in damaged.luc"},
        {ChunkWriter().Header().Function(Code({2, 0}), 0).Bytes(), "bad code in damaged.luc"},
        {ChunkWriter().Header().Function(Code({2, 0, 64, ENDCODE}), 0).Bytes(), "bad code in damaged.luc"},
        {ChunkWriter().Header().Function(Code({2, 0, PUSHNUMBER, 1}), 0).Bytes(), "bad code in damaged.luc"},
        {ChunkWriter().Header().Function(Code({2, 0, PUSHNUMBER}), 0).Bytes(), "bad code in damaged.luc"},
        {ChunkWriter().Header().Function(code, 1).Bytes() + "\x09",
         "cannot load constant #0: type=-9 [mark] in damaged.luc"},
        {ChunkWriter().Header().Function(code, 1).NumberConstant("1x").Bytes(),
         "cannot convert number '1x' in damaged.luc"},
        {ChunkWriter().Header().Function(code, 2).StringConstant("a").Bytes(),
         "unexpected end of file in damaged.luc"},
        // Damaged code that ends in a zero byte is read on, as the reference reads it (a code size
        // changed by a byte or two): the end of the file comes first, then the damage is refused.
        {ChunkWriter().Header().Function(Code({2, 0, 64, 0}), 2).StringConstant("a").Bytes(),
         "unexpected end of file in damaged.luc"},
        {ChunkWriter().Header().Function(Code({2, 0, PUSHNUMBER, 0}), 1).Bytes(),
         "unexpected end of file in damaged.luc"},
        {ChunkWriter().Header().Function(Code({}), 1).Bytes(), "unexpected end of file in damaged.luc"},
        {ChunkWriter()
             .Header()
             .Function(code, 2)
             .Bytes("\x04")
             .Function(Code({2, 0, 64, 0}), 0)
             .Bytes("\x02")
             .Bytes(),
         "unexpected end of file in damaged.luc"},
        {ChunkWriter().Header().Function(Code({}), 0).Bytes(), "bad code in damaged.luc"},
        {ChunkWriter().Header().Function(code, 1).Bytes("\x04").Function(Code({2, 0, 64, 0}), 0).Bytes(),
         "bad code in damaged.luc"},
        // An instruction whose operands run past the code's end (which ends in a zero byte, read as
        // the operand), in the main function and in a nested one.
        {ChunkWriter().Header().Function(Code({2, 0, PUSHNUMBERW, 0}), 0).Bytes(), "bad code in damaged.luc"},
        {ChunkWriter().Header().Function(Code({2, 0, PUSHNIL, 0, JMPW, 0}), 0).Bytes(),
         "bad code in damaged.luc"},
        {ChunkWriter()
             .Header()
             .Function(code, 1)
             .Bytes("\x04")
             .Function(Code({2, 0, PUSHNUMBERW, 0}), 0)
             .Bytes(),
         "bad code in damaged.luc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadError(c.bytes), c.error) << c.error;

    // Functions nested deeper than any compiler makes them.
    ChunkWriter nested;
    nested.Header();
    for (int i = 0; i <= 201; ++i)
        nested.Function(code, 1).Bytes("\x04");
    EXPECT_EQ(LoadError(nested.Bytes()), "functions nested too deeply in damaged.luc");
}

// Code that a compiler never writes: each is refused when it runs, and the state goes on.
TEST(ChunkTest, DamagedCodeRaisesWhereItRuns) {
    struct Case {
        const char* what;
        std::string code;
        const char* words;
    };
    const Case cases[] = {
        {"a local past the top", Code({2, 0, PUSHLOCAL, 5, ENDCODE}), "bad code in @damaged.luc"},
        {"a jump past the end", Code({2, 0, JMP, 40, ENDCODE}), "bad code in @damaged.luc"},
        {"a jump back before the code", Code({2, 0, PUSHNUMBER, 1, IFTUPJMP, 9, ENDCODE}),
         "bad code in @damaged.luc"},
        {"a global named by a number", Code({2, 0, GETGLOBAL, 0, ENDCODE}), "bad code in @damaged.luc"},
        {"a return of values it has not", Code({2, 0, RETCODE, 9, ENDCODE}), "bad code in @damaged.luc"},
        {"pushes the stack size does not foresee",
         Code({0, 0, PUSHNIL, 255, PUSHNUMBER, 1, IFTUPJMP, 6, ENDCODE}), "stack size overflow"},
        {"a list stored into no table", Code({2, 0, PUSHNIL, 1, SETLIST, 0, 1, ENDCODE}),
         "bad code in @damaged.luc"},
    };
    for (const Case& c : cases) {
        test::ScriptScope state;
        const std::string chunk = ChunkWriter().Header().Function(c.code, 1).NumberConstant("7").Bytes();
        EXPECT_EQ(state.Run(chunk, "@damaged.luc"), 1) << c.what;
        EXPECT_EQ(state.log.empty() ? "" : state.log.front(), std::string("lua error: ") + c.words) << c.what;
        EXPECT_EQ(lua_dostring("x = 1 + 1"), 0) << c.what;
    }
}

// A jump past the end in code whose jumps land inside an instruction, which the decoder reads twice
// (where jumps land, then writing it), raises where it runs as anywhere; the code before it, of
// every length up to a few words of the decoder's bits, runs as written.
TEST(ChunkTest, AJumpPastTheEndOfCodeReadTwiceRaises) {
    for (int pad = 0; pad < 140; ++pad) {
        std::string code = Code({255, 0, PUSHNUMBER, 1, IFFJMP, 1, PUSHNUMBER, 0, SETGLOBAL, 0});
        for (int i = 0; i < pad; ++i)
            code += Code({PUSHNIL, 0});
        code += Code({JMP, 40, ENDCODE});
        test::ScriptScope state;
        const std::string chunk = ChunkWriter().Header().Function(code, 1).StringConstant("x").Bytes();
        EXPECT_EQ(state.Run(chunk, "@damaged.luc"), 1) << pad;
        EXPECT_EQ(state.log, std::vector<std::string>{"lua error: bad code in @damaged.luc"}) << pad;
        EXPECT_EQ(lua_getnumber(lua_getglobal("x")), 0.0f) << pad;
        EXPECT_FALSE(lua_isnil(lua_getglobal("x"))) << pad;
    }
}

// Code that pushes far past the stack size its function states leaves the top above the stack's
// last slot: the pushes that follow (a built-in's, an entry's padding of missing parameters) see
// no room there rather than room without end, and the state goes on.
TEST(ChunkTest, PushesPastTheStatedStackSizeStopAtTheStacksEnd) {
    std::string nils;
    for (int i = 0; i < 39; ++i)
        nils += Code({PUSHNIL, 255});
    struct Case {
        const char* what;
        const char* before; // source run first
        std::string chunk;
    };
    const Case cases[] = {
        {"call's pushes of a long list",
         "t = {} i = 1 while i <= 5700 do t[i] = i i = i + 1 end f = function(...) end",
         ChunkWriter()
             .Header()
             .Function(Code({10, 0}) + nils +
                           Code({GETGLOBAL, 0, GETGLOBAL, 1, GETGLOBAL, 2, CALL, 0, 2, ENDCODE}),
                       3)
             .StringConstant("call")
             .StringConstant("f")
             .StringConstant("t")
             .Bytes()},
        {"an entry padding its missing parameters", "",
         ChunkWriter()
             .Header()
             .Function(Code({10, 0}) + nils + Code({PUSHNIL, 118, CLOSURE, 0, 0, CALL, 0, 0, ENDCODE}), 1)
             .Bytes("\x04")
             .Function(Code({130, 127, ENDCODE}), 0)
             .Bytes()},
        {"a vararg entry past the stack's end", "",
         ChunkWriter()
             .Header()
             .Function(Code({10, 0}) + nils + Code({PUSHNIL, 118, CLOSURE, 0, 0, CALL, 0, 0, ENDCODE}), 1)
             .Bytes("\x04")
             .Function(Code({0, 128 + 127, ENDCODE}), 0)
             .Bytes()},
    };
    for (const Case& c : cases) {
        test::ScriptScope state;
        ASSERT_EQ(state.Run(c.before), 0) << c.what;
        EXPECT_EQ(state.Run(c.chunk, "@damaged.luc"), 1) << c.what;
        ASSERT_FALSE(state.log.empty()) << c.what;
        EXPECT_NE(state.log.front().find("overflow"), std::string::npos)
            << c.what << ": " << state.log.front();
        EXPECT_EQ(lua_dostring("x = 1 + 1"), 0) << c.what;
    }
}

// A function with more constants than the loader's first room for a nested function's loads whole:
// the main function's and a nested one's.
TEST(ChunkTest, FunctionsOfManyConstantsLoadWhole) {
    std::string list;
    for (int i = 1; i <= 9000; ++i)
        list += (i > 1 ? ", 's" : "'s") + std::to_string(i) + "'";
    const std::string source = "t = {" + list + "}\nfunction F() return {" + list + "} end\n";
    const std::string chunk = ChunkOfSource(source, "=many");
    ASSERT_FALSE(chunk.empty());
    test::ScriptScope state;
    ASSERT_EQ(state.Run(chunk, "many.luc"), 0);
    ASSERT_EQ(state.Run("local u, i, wrong = F(), 1, 0\n"
                        "while i <= 9000 do\n"
                        "  if t[i] ~= 's' .. i or u[i] ~= 's' .. i then wrong = wrong + 1 end\n"
                        "  i = i + 1\n"
                        "end\n"
                        "print(wrong, t[9001], u[9001])",
                        "=use"),
              0);
    EXPECT_EQ(state.TakePrinted(), (std::vector<std::string>{"0\tnil\tnil"}));
}

// Texts that differ in one byte alone, at each place of texts of each length up to past the
// loader's longest cached one, each its own string: in the main function, again in a nested one
// (where the loader finds the texts it has made), and the last ending the file. A chunk's string is
// the one the same text has anywhere else.
TEST(ChunkTest, TextsAlikeButForOneByteLoadAsTheirOwnStrings) {
    std::vector<std::string> texts;
    for (std::size_t n : {1, 2, 7, 8, 9, 15, 16, 17, 24, 64, 65}) {
        texts.emplace_back(n, 'x');
        for (std::size_t k = 0; k < n; ++k) {
            texts.emplace_back(n, 'x');
            texts.back()[k] = 'y';
        }
    }
    std::string list;
    std::string checks;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        list += (i ? ", '" : "'") + texts[i] + "'";
        const std::string at = std::to_string(i + 1);
        checks += "if t[" + at + "] ~= '" + texts[i] + "' or u[" + at + "] ~= '" + texts[i] +
                  "' then wrong = wrong + 1 end\n";
    }
    const std::string source = "t = {" + list + "}\nfunction F() return {" + list + "} end\nlast = 'xy'\n";
    const std::string chunk = ChunkOfSource(source, "=alike");
    ASSERT_GE(chunk.size(), 3u);
    ASSERT_EQ(chunk.substr(chunk.size() - 3), std::string("xy\0", 3));
    test::ScriptScope state;
    ASSERT_EQ(state.Run(chunk, "alike.luc"), 0);
    ASSERT_EQ(
        state.Run("local u, wrong = F(), 0\n" + checks + "print(wrong, last == 'xy', last == 'yx')", "=use"),
        0);
    EXPECT_EQ(state.TakePrinted(), (std::vector<std::string>{"0\t1\tnil"}));
}

// The compiler's recursion is bounded: the deepest nesting it accepts, and one level more, which is
// a syntax error rather than a crash.
TEST(ChunkTest, NestingPastTheCompilersBoundIsASyntaxError) {
    struct Case {
        const char* before;
        const char* open;
        const char* middle;
        const char* close;
        int deepest;
    };
    const Case cases[] = {
        {"x = ", "(", "1", ")", 997},
        {"", "if nil then ", "", "end ", 999},
        {"return ", "function() return ", "1 ", "end ", 999},
        {"", "x = function() ", "", "end ", 333},
    };
    for (const Case& c : cases) {
        for (int n : {c.deepest, c.deepest + 1}) {
            std::string source = c.before;
            for (int i = 0; i < n; ++i)
                source += c.open;
            source += c.middle;
            for (int i = 0; i < n; ++i)
                source += c.close;
            std::string result;
            const bool ok = ScriptCheckChunk(source, "@nest.lua", result);
            EXPECT_EQ(ok, n == c.deepest) << c.open << n << result;
            if (n > c.deepest) {
                EXPECT_NE(result.find("chunk has too many syntax levels"), std::string::npos) << result;
            }
        }
    }
}

// A reader that gives `text` in blocks of `block` bytes, and counts the calls made after it told the
// end.
struct BlockReader {
    std::string text;
    std::size_t block;
    std::size_t at = 0;
    bool ended = false;
    int callsAfterEnd = 0;

    SourceReader Reader() {
        return [this]() {
            if (ended) {
                ++callsAfterEnd;
                return std::string_view();
            }
            std::string_view part = std::string_view(text).substr(at, block);
            at += part.size();
            ended = part.empty();
            return part;
        };
    }
};

// The compiler keeps its working storage between compiles: whatever came before, a source
// compiles to the same chunk (texts of a larger compile, or one ended by an error, are not found
// by a later one). The errors stop the compile at several depths, in the parser, the lexer and a $
// line: each leaves that storage as a finished compile does.
TEST(ChunkTest, CompileDoesNotDependOnTheCompilesBefore) {
    std::string many; // about 900 texts: a table of texts the compiler keeps
    for (int i = 0; i < 600; ++i)
        many += "v" + std::to_string(i) + " = 's" + std::to_string(i % 300) + "'\n";
    std::string locals = "function f()\n"; // one local past the limit, the compiler's own message
    for (int i = 0; i <= 200; ++i)
        locals += " local v" + std::to_string(i) + "\n";
    const std::string sources[] = {
        "x = v1 .. 's3' y = {v2, 's1'; k = v3}",
        many,
        "function f(a, b) local c = a + v7 return c .. 's5' end",
        "x = v1 +",
        "local v3, s4 = 1, 2 return v3 .. s4 .. 'v1'",
        "function f(a) return function(b) return function(c) return {a = {b = {c = c *}}} end end end",
        locals + "end\n",
        "function f(a) local s = 'v1\n end",
        "function f(a) if a then\n$if\n$end\n end end",
        "function f() return g(" + std::string(1500, '(') + "1" + std::string(1500, ')') + ") end",
        "local v1 = 's1'\n$" + std::string(81, 'd') + "\n",
    };
    const CompileGlobalTest none = [](const std::string&) { return false; };
    std::vector<std::string> first;
    for (const std::string& source : sources) {
        bool debug = false;
        Compiled32 out;
        std::string error;
        CompileSource32(source, "@order.lua", debug, none, out, error);
        first.push_back(out.chunk + error);
    }
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = std::size(sources); i-- > 0;) {
            bool debug = false;
            Compiled32 out;
            std::string error;
            CompileSource32(sources[i], "@order.lua", debug, none, out, error);
            EXPECT_EQ(out.chunk + error, first[i]) << i << " in round " << round;
        }
    }
}

// Source read a few bytes at a time compiles to the chunk the whole text makes, with the same lines,
// the same `$debug` state after it and the same syntax error, its token and line included, wherever
// the blocks end.
TEST(ChunkTest, SourceReadInBlocksCompilesAsTheWholeText) {
    const std::string sources[] = {
        "",
        "#!/usr/bin/lua32 -x\nx = 1\n",
        "# a first line and nothing after it",
        "#\n#x = 1\n",
        "x = [[a\nb [[c]] ]] y = 'c\\nd' z = \"e\\\nf\"\n$debug\nw = x .. y -- note\n$nodebug\nv = 0.5e3\n",
        "$if x\na = 1\n$else\nb = 2\n$end\nc = 3\n$endinput\n$end\nthis is not read (",
        std::string("x = 'nul\0byte'\n", 15),
        "x = = 1",
        "x = 1 +",
        "x = [[never closed\n\n",
        "x = 'a\nb'",
        "$end",
        "$if 12\n",
        "x = 1\ny = 2e\n",
        "f(" + std::string(80, 'n') + " 1)",
        "x = {1, 2,\n3 4}",
        // names, strings and blanks read whole where they lie in one block, and an error's last
        // token one of them
        "  \t long_name_1 = other_name_2 .. 'no escape' .. \"tab\\tescape\" .. 'a' -- to the end",
        "x = y z w",
        "x = 'abc' 'def'",
        "x = \"never closed",
        "local function_ = 1 if function_ then return nil end",
        // numbers and operators read whole, and errors whose last token is one of them
        "x = 12.5 + 0.25 * 3e2 - 1E+2 .. 5. .. .5 y = 123456789012345678 z = 0.1234567890123456 w = 7\n",
        "x = a ~= b == c <= d >= e < f > g .. h ^ -i / j",
        "x = 1..2",
        "x = 2e\ny = 3",
        "x = 1e+",
        "x = ...",
        "x = 1 + * 2",
        "x = 1 @ 2",
        "x = 1 == = 2",
        // names a letter off a reserved word
        "ends = 1 en = 2 whil = 3 nil_ = 4 andor = 5 iff = 6 AND = 7 doo = 8 local x = nil if not x and ends "
        "or en then repeat x = 1 until x elseif x then while x do x = nil end else return end",
        // names of every length around a word and two words, reserved words at a block's end,
        // and whole numbers around the digits read at once
        "abcdefg = 1 abcdefgh = 2 abcdefghi = 3 a_345678901234_ = 4 a_3456789012345_ = 5 "
        "a_34567890123456_ = 6 functions = function(x) return x end whilee = nil elseif_ = 7\n"
        "x = 999999999 + 1000000000 + 16777217 + 0123456789 + 00000000001 + 4294967296 + 7\n"
        "if abcdefgh then local local_name_longer_than_sixteen = abcdefghi end",
        "x = functions(1)\nwhile x do x = nil end",
        // strings longer than a block, with and without escapes, holding the other quote
        "x = 'a string of plain bytes with \"quotes\" inside, longer than the blocks it is read in' "
        "y = \"and one with escapes \\65\\066\\t, a 'quote' and \\\"its own\\\" in it, as long or longer\" "
        "z = 'escape at the end\\\\' w = 'a line\\\nnext' v = 'never closed, and longer than a block of "
        "sixty-four",
    };
    const CompileGlobalTest none = [](const std::string&) { return false; };
    for (const std::string& source : sources) {
        bool wholeDebug = false;
        Compiled32 whole;
        std::string wholeError;
        const bool wholeOk = CompileSource32(source, "@blocks.lua", wholeDebug, none, whole, wholeError);
        for (std::size_t block : {1, 2, 3, 7, 64}) {
            BlockReader reader{source, block};
            bool debug = false;
            Compiled32 read;
            std::string error;
            const bool ok = CompileSource32(reader.Reader(), "@blocks.lua", debug, none, read, error);
            EXPECT_EQ(ok, wholeOk) << source << block;
            EXPECT_EQ(error, wholeError) << source << block;
            EXPECT_EQ(read.chunk, whole.chunk) << source << block;
            EXPECT_EQ(read.lines.size(), whole.lines.size()) << source << block;
            for (std::size_t i = 0; i < read.lines.size() && i < whole.lines.size(); ++i) {
                ASSERT_EQ(read.lines[i].size(), whole.lines[i].size()) << source << block;
                for (std::size_t j = 0; j < read.lines[i].size(); ++j) {
                    EXPECT_EQ(read.lines[i][j].pc, whole.lines[i][j].pc) << source << block;
                    EXPECT_EQ(read.lines[i][j].line, whole.lines[i][j].line) << source << block;
                }
            }
            EXPECT_EQ(debug, wholeDebug) << source << block;
            EXPECT_EQ(reader.callsAfterEnd, 0) << source << block;
        }
    }
}

// Text mode as bytes are read: each CR LF is one LF, also when a block ends between the two; any
// other CR stays, the last byte of the file included.
TEST(ChunkTest, TextModeReadsCrLfAsOneLineEndAcrossBlocks) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", "a\nb\n"}, {"\r", "\r"},         {"\r\r\n", "\r\n"},   {"\r\n\r\n", "\n\n"},
        {"\n\r", "\n\r"},         {"a\rb\r", "a\rb\r"}, {"\r\r\r", "\r\r\r"}, {"", ""},
    };
    for (const Case& c : cases) {
        for (std::size_t block : {1, 2, 3, 100}) {
            BlockReader bytes{c.bytes, block};
            TextModeReader text(bytes.Reader());
            std::string got;
            for (std::string_view part; !(part = text()).empty();)
                got.append(part);
            EXPECT_EQ(got, c.text) << block;
            EXPECT_TRUE(text().empty());
            EXPECT_EQ(bytes.callsAfterEnd, 0) << block;
        }
    }
}

// A script run from a reader, as a file loader runs one: source in text mode gives the results and
// the error lines of its text as lua_dobuffer gives them, whatever the blocks; precompiled chunks are
// run as they are, their CR LF bytes untouched.
TEST(ChunkTest, AScriptRunFromAReaderRunsAsItsBuffer) {
    struct Run {
        int status = 0;
        std::vector<std::string> results;
        std::vector<std::string> log;
    };
    // The results and the log of a run in `state`, taken before it closes.
    auto taken = [](int status, const test::ScriptScope& state) {
        Run run{status, {}, state.log};
        for (lua_Object r; (r = lua_getresult(static_cast<int>(run.results.size()) + 1)) != LUA_NOOBJECT;)
            run.results.emplace_back(lua_getstring(r), static_cast<std::size_t>(lua_strlen(r)));
        return run;
    };
    auto fromReader = [&](const std::string& bytes, std::size_t block, bool textMode) {
        test::ScriptScope state;
        BlockReader reader{bytes, block};
        int status = 0;
        try {
            status = DoReader(reader.Reader(), "@read.lua", textMode);
        } catch (const CScriptError&) {
            status = 1;
        }
        EXPECT_EQ(reader.callsAfterEnd, 0);
        return taken(status, state);
    };
    auto fromBuffer = [&](const std::string& bytes) {
        test::ScriptScope state;
        return taken(state.Run(bytes, "@read.lua"), state);
    };

    struct Case {
        std::string file;
        std::string text; // the file in text mode
    };
    const Case cases[] = {
        {"x = 1\r\ny = [[a\r\nb]]\r\nreturn x, y, 'c\rd', 'e\\\r\nf'\r",
         "x = 1\ny = [[a\nb]]\nreturn x, y, 'c\rd', 'e\\\nf'\r"},
        {"#!lua\r\nx = 1\r\n\r\ny = = 2\r\n", "#!lua\nx = 1\n\ny = = 2\n"},
        {"x = 1\r\n\r\nerror('at line 3')\r\n", "x = 1\n\nerror('at line 3')\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const Run expected = fromBuffer(c.text);
        for (std::size_t block : {1, 2, 3, 5, 4096}) {
            const Run run = fromReader(c.file, block, true);
            EXPECT_EQ(run.status, expected.status) << c.text << block;
            EXPECT_EQ(run.results, expected.results) << c.text << block;
            EXPECT_EQ(run.log, expected.log) << c.text << block;
        }
    }
    const Run lf = fromBuffer(cases[0].text);
    EXPECT_EQ(lf.results, (std::vector<std::string>{"1", "a\nb", "c\rd", "e\nf"}));
    EXPECT_EQ(
        fromBuffer(cases[1].text).log.front(),
        "lua error: ( LUA \\ luaX_syntaxerror ) <expression> expected; last token read: `=' at line 4 in "
        "file `read.lua'");

    // Two chunks, the second's string constant holding CR LF: not text mode, and both run.
    bool debug = false;
    Compiled32 first;
    Compiled32 second;
    std::string error;
    const CompileGlobalTest none = [](const std::string&) { return false; };
    ASSERT_TRUE(CompileSource32("x = 7", "=a", debug, none, first, error, ChunkNumbers::kText));
    ASSERT_TRUE(
        CompileSource32("return x, 'a\\r\\nb'", "=b", debug, none, second, error, ChunkNumbers::kText));
    for (std::size_t block : {1, 3, 4096}) {
        const Run run = fromReader(first.chunk + second.chunk, block, true);
        EXPECT_EQ(run.status, 0) << block;
        EXPECT_EQ(run.results, (std::vector<std::string>{"7", "a\r\nb"})) << block;
    }
    // A file larger than the room first made for it grows it, whatever its blocks.
    const std::string text(150000, 'z');
    Compiled32 large;
    ASSERT_TRUE(
        CompileSource32("return x, '" + text + "'", "=c", debug, none, large, error, ChunkNumbers::kText));
    for (std::size_t block : {4096, 65536, 70001, 1 << 20}) {
        const Run run = fromReader(first.chunk + large.chunk, block, false);
        EXPECT_EQ(run.status, 0) << block;
        EXPECT_EQ(run.results, (std::vector<std::string>{"7", text})) << block;
    }
}

// The functions a file of chunks defines keep their code once the file's bytes are freed: run only
// after the load (each is decoded when it first runs), nested ones included, they give what their
// source gives, the lines of an error's report too.
TEST(ChunkTest, FunctionsOfAFileRunAfterItsBytesAreFreed) {
    const std::string source = "$debug\n"
                               "function Twice(x) return x * 2 end\n"
                               "function Maker(n)\n"
                               "  return function(y) return y + %n end\n"
                               "end\n"
                               "function Fails(t)\n"
                               "  return t.x\n"
                               "end\n";
    bool debug = false;
    Compiled32 chunk;
    std::string error;
    const CompileGlobalTest none = [](const std::string&) { return false; };
    ASSERT_TRUE(CompileSource32(source, "@defs.lua", debug, none, chunk, error, ChunkNumbers::kText));
    auto run = [](const std::string& file, std::size_t block) {
        test::ScriptScope state;
        BlockReader reader{file, block};
        EXPECT_EQ(DoReader(reader.Reader(), "@defs.lua", false), 0);
        EXPECT_EQ(state.Run("print(Twice(21), Maker(1)(2), Maker(10)(2))", "=use"), 0);
        state.Run("Fails(nil)", "=use");
        return std::make_pair(state.TakePrinted(), state.log);
    };
    const auto expected = run(source, 4096);
    EXPECT_EQ(expected.first, (std::vector<std::string>{"42\t3\t12"}));
    EXPECT_FALSE(expected.second.empty());
    for (std::size_t block : {1, 7, 4096}) {
        EXPECT_EQ(run(chunk.chunk, block), expected) << block;
        EXPECT_EQ(run(source, block), expected) << block;
    }
}

// A main function of straight code long enough to be decoded as it runs, a slice at a time, prints,
// fails and reports the line of its failure as the same statements decoded whole (a jump on the
// first line), as source and as chunks with and without lines; a function of such code that is not
// a main function runs twice.
TEST(ChunkTest, ALongStraightMainFunctionRunsAsItsCodeDecodedWhole) {
    std::string body;
    for (int i = 0; i < 24000; ++i) {
        body += "y = f(y + " + std::to_string(i % 7) + ", \"k" + std::to_string(i % 13) + "\")\n";
        if (i % 8000 == 7999)
            body += "print(y)\n";
    }
    const std::string tail = "y = y + g(y)\nprint(\"not here\")\n";
    const std::string twice =
        "function f(a, b) return a end\nfunction F()\n" + body + "end\ny = 0 F() F() print(y)\n";
    for (const bool debug : {false, true}) {
        const std::string head = debug ? "$debug\n" : "";
        const std::string straight = head + "function f(a, b) return a end y = 0\n" + body + tail;
        const std::string jumped =
            head + "function f(a, b) return a end y = 0 if nil then end\n" + body + tail;
        for (const bool chunk : {false, true}) {
            auto run = [&](const std::string& source) {
                test::ScriptScope state;
                const std::string bytes = chunk ? ChunkOfSource(source, "@long.lua") : source;
                EXPECT_EQ(state.Run(bytes, "@long.lua"), 1);
                return std::make_pair(state.TakePrinted(), state.log);
            };
            const auto sliced = run(straight);
            EXPECT_EQ(sliced.first, (std::vector<std::string>{"23997", "47995", "71994"})) << debug << chunk;
            const std::string line = debug ? "24006" : "24005";
            ASSERT_FALSE(sliced.second.empty());
            EXPECT_EQ(sliced.second.front(),
                      std::string("lua error: call expression not a function") +
                          (debug || !chunk ? " (file `long.lua' at line " + line + ")" : ""))
                << debug << chunk;
            EXPECT_EQ(sliced, run(jumped)) << debug << chunk;
        }
        test::ScriptScope state;
        const std::string source = head + twice;
        EXPECT_EQ(state.Run(source, "@twice.lua"), 0);
        EXPECT_EQ(state.Run(ChunkOfSource(source, "@twice.lua"), "@twice.lua"), 0);
        const std::vector<std::string> once = {"23997",  "47995",  "71994", "95991",
                                               "119989", "143988", "143988"};
        std::vector<std::string> both = once;
        both.insert(both.end(), once.begin(), once.end());
        EXPECT_EQ(state.TakePrinted(), both);
    }
}

// A long straight main function naming a constant of the wrong kind late in its code raises there,
// after what comes before it has run.
TEST(ChunkTest, ALongMainFunctionDamagedLateRaisesWhereItRuns) {
    std::string code = Code({40, 0});
    for (int i = 0; i < 70000; ++i)
        code += Code({PUSHNUMBER, i % 2, SETGLOBAL, 0});
    for (const int op : {GETGLOBAL, CLOSURE}) {
        test::ScriptScope state;
        const std::string chunk = ChunkWriter()
                                      .Header()
                                      .Function(code + Code({PUSHNUMBER, 7, SETGLOBAL, 0, op, 1, ENDCODE}), 2)
                                      .StringConstant("x")
                                      .NumberConstant("7")
                                      .Bytes();
        EXPECT_EQ(state.Run(chunk, "@damaged.luc"), 1);
        EXPECT_EQ(state.log, std::vector<std::string>{"lua error: bad code in @damaged.luc"});
        EXPECT_EQ(lua_getnumber(lua_getglobal("x")), 7.0f);
    }
}

// A file of chunks large enough that the loader gives back what it has read, a stretch at a time:
// what it reads again (the main function's code, decoded once its constants are read) and what it
// read first of a function whose nested functions come after (its stack size and parameters) stay
// as read, and a second chunk after the first loads from its own bytes.
TEST(ChunkTest, AFileGivenBackAsItLoadsRunsAsItsSource) {
    std::string source = "N = 0\nfunction Pad() return \"" + std::string(20000, 'p') +
                         "\" end\nfunction Outer(a, b)\n  local t = {}\n";
    for (int i = 0; i < 3000; ++i)
        source += "  t[" + std::to_string(i) + "] = function(x) return x .. \"" +
                  std::string(1500, 'a' + i % 26) + std::to_string(i) + "\" end\n";
    source += "  return a * 10 + b, t[2999](\"<\"), t[0](\">\")\nend\n";
    for (int i = 0; i < 3000; ++i)
        source += "N = N + " + std::to_string(i % 7) + "\n";
    bool debug = false;
    Compiled32 first;
    Compiled32 second;
    std::string error;
    const CompileGlobalTest none = [](const std::string&) { return false; };
    ASSERT_TRUE(CompileSource32(source, "@big.lua", debug, none, first, error, ChunkNumbers::kText));
    ASSERT_GT(first.chunk.size(), std::size_t{9} << 19);
    ASSERT_TRUE(
        CompileSource32("return N, Outer(1, 2)", "=use", debug, none, second, error, ChunkNumbers::kText));
    auto run = [](const std::string& file, std::size_t block) {
        test::ScriptScope state;
        BlockReader reader{file, block};
        std::vector<std::string> results;
        EXPECT_EQ(DoReader(reader.Reader(), "@big.lua", false), 0);
        for (lua_Object r; (r = lua_getresult(static_cast<int>(results.size()) + 1)) != LUA_NOOBJECT;)
            results.emplace_back(lua_getstring(r));
        return results;
    };
    const std::vector<std::string> expected = run(source + "\nreturn N, Outer(1, 2)", 4096);
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(expected[0], "8994");
    EXPECT_EQ(expected[1], "12");
    for (std::size_t block : {4096, 1 << 20})
        EXPECT_EQ(run(first.chunk + second.chunk, block), expected) << block;
}

// A file of chunks whose gathered room is refused as it passes 2 MB (its mapping) or earlier (the
// C library's block) ends as a load refused memory: the status of an error, "not enough memory" in
// the log, and the state runs on.
TEST(ChunkTest, AFileRefusedItsGatheredRoomEndsAsNotEnoughMemory) {
    const std::string source = "T = \"" + std::string(std::size_t{11} << 19, 'q') + "\"\nN = 1\n";
    bool debug = false;
    Compiled32 chunk;
    std::string error;
    const CompileGlobalTest none = [](const std::string&) { return false; };
    ASSERT_TRUE(CompileSource32(source, "@big.lua", debug, none, chunk, error, ChunkNumbers::kText));
    ASSERT_GT(chunk.chunk.size(), std::size_t{5} << 20);
    for (const std::size_t refused : {std::size_t{2} << 20, std::size_t{1} << 20}) {
        test::ScriptScope state;
        BlockReader reader{chunk.chunk, 4096};
        gSystemRefusal = refused == (std::size_t{2} << 20)
                             ? [](std::size_t bytes) { return bytes == (std::size_t{2} << 20); }
                             : [](std::size_t bytes) { return bytes == (std::size_t{1} << 20); };
        int status = 0;
        EXPECT_NO_THROW(status = DoReader(reader.Reader(), "@big.lua", false)) << refused;
        gSystemRefusal = nullptr;
        EXPECT_EQ(status, 1) << refused;
        EXPECT_EQ(state.log, std::vector<std::string>{"lua error: not enough memory"}) << refused;
        EXPECT_EQ(state.Run("print(N)"), 0);
        EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"nil"}) << refused;
    }
    test::ScriptScope state;
    BlockReader reader{chunk.chunk, 4096};
    EXPECT_EQ(DoReader(reader.Reader(), "@big.lua", false), 0);
    EXPECT_EQ(state.Run("print(N, strlen and 0 or 1)"), 0);
    EXPECT_EQ(state.TakePrinted(), std::vector<std::string>{"1\t1"});
}

// --- lua32/testdata/loads (tools/lua32/record-loads.py): failed loads and what they leave to the
// collector and on the stack, crafted chunks' numbers and constants, a chunk name with a zero byte.
// Each script, as source and as chunks of each compiler form, prints what the reference printed, and
// its error reports say what the reference's said: a syntax error in the game's words, and a bad
// constant's message up to the function the reference names by its address.

const std::string kLoads = std::string(BELV_SOURCE_DIR) + "/lua32/testdata/loads/";

int RunLoadsFile(const char* path) {
    const std::string bytes = test::ReadFile(kLoads + path);
    if (bytes.empty())
        return 2;
    const std::string name = std::string("@") + path;
    return lua_dobuffer(bytes.data(), static_cast<int>(bytes.size()), name.c_str());
}

// The reference's reports (stderr), each as the start of ours.
std::vector<std::string> ReferenceReports(const std::string& err) {
    std::vector<std::string> reports;
    std::size_t at = 0;
    while (at < err.size()) {
        std::size_t end = err.find('\n', at);
        if (end == std::string::npos)
            end = err.size();
        const std::string line = err.substr(at, end - at);
        at = end + 1;
        if (line.starts_with("lua error: ")) {
            reports.push_back(line.substr(11));
        } else if (line.starts_with("  last token read: ") && !reports.empty()) {
            reports.back() = "( LUA \\ luaX_syntaxerror ) " + reports.back() + " " + line.substr(2);
        }
    }
    for (std::string& report : reports)
        if (const std::size_t address = report.find(" in 0x"); address != std::string::npos)
            report.resize(address);
    return reports;
}

TEST(LoadFixtureTest, EveryScriptPrintsAndReportsWhatTheReferenceDid) {
    for (const char* name : {"failed_loads", "stack_syntax", "stack_error", "stack_chunk", "crafted"}) {
        const std::string out = test::ReadFile(kLoads + name + ".out");
        const std::string err = test::ReadFile(kLoads + name + ".err");
        ASSERT_FALSE(out.empty()) << name;
        for (const char* form : {"", "-default", "-d", "-n", "-dnO"}) {
            const std::string file = std::string(name) +
                                     (*form ? (std::string(form) == "-default" ? "" : form) : "") +
                                     (*form ? ".luc" : ".lua");
            const std::string bytes = test::ReadFile(kLoads + file);
            ASSERT_FALSE(bytes.empty()) << file;
            std::string expectedOut = *form ? test::ReadFile(kLoads + name + form + ".out") : "";
            if (expectedOut.empty())
                expectedOut = out;
            std::string expectedErr = *form ? test::ReadFile(kLoads + name + form + ".err") : "";
            if (expectedErr.empty())
                expectedErr = err;
            SetScriptFileLoader(RunLoadsFile);
            test::ScriptScope state;
            EXPECT_EQ(state.Run(bytes, "@" + file), 0) << file;
            EXPECT_EQ(state.printed, expectedOut) << file;
            std::vector<std::string> reports;
            for (const std::string& line : state.log)
                if (line.starts_with("lua error: "))
                    reports.push_back(line.substr(11));
            const std::vector<std::string> expected = ReferenceReports(expectedErr);
            ASSERT_EQ(reports.size(), expected.size()) << file << ::testing::PrintToString(reports);
            for (std::size_t i = 0; i < expected.size(); ++i)
                EXPECT_TRUE(reports[i].starts_with(expected[i]))
                    << file << "\n"
                    << reports[i] << "\nexpected: " << expected[i];
        }
    }
}

} // namespace
} // namespace lua32
