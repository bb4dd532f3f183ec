// The loader: what it refuses in a precompiled chunk and in which words, and damaged code refused
// where it runs rather than read past. Chunks are written here byte by byte.
#include "lua32/Chunk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lua32/LuaApi.h"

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

std::string Code(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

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
         "cannot load constant #0: type=9 in damaged.luc"},
        {ChunkWriter().Header().Function(code, 1).NumberConstant("1x").Bytes(),
         "cannot convert number '1x' in damaged.luc"},
        {ChunkWriter().Header().Function(code, 2).StringConstant("a").Bytes(),
         "unexpected end of file in damaged.luc"},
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
        {"a local past the top", Code({2, 0, PUSHLOCAL, 5, ENDCODE}), "bad code in precompiled function"},
        {"a jump past the end", Code({2, 0, JMP, 40, ENDCODE}), "bad code in precompiled function"},
        {"a jump back before the code", Code({2, 0, PUSHNUMBER, 1, IFTUPJMP, 9, ENDCODE}),
         "bad code in precompiled function"},
        {"a global named by a number", Code({2, 0, GETGLOBAL, 0, ENDCODE}),
         "bad code in precompiled function"},
        {"a return of values it has not", Code({2, 0, RETCODE, 9, ENDCODE}),
         "bad code in precompiled function"},
        {"pushes the stack size does not foresee",
         Code({0, 0, PUSHNIL, 255, PUSHNUMBER, 1, IFTUPJMP, 6, ENDCODE}), "stack size overflow"},
        {"a list stored into no table", Code({2, 0, PUSHNIL, 1, SETLIST, 0, 1, ENDCODE}),
         "bad code in precompiled function"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        struct Open {
            explicit Open(std::vector<std::string>& log) {
                SetScriptLogSink([&log](const std::string& line) { log.push_back(line); });
                lua_open();
            }
            ~Open() {
                lua_close();
                SetScriptLogSink({});
            }
        } open(log);
        const std::string chunk = ChunkWriter().Header().Function(c.code, 1).NumberConstant("7").Bytes();
        int status = 0;
        try {
            status = lua_dobuffer(chunk.data(), static_cast<int>(chunk.size()), "@damaged.luc");
        } catch (const CScriptError&) {
            status = 1;
        }
        EXPECT_EQ(status, 1) << c.what;
        EXPECT_EQ(log.empty() ? "" : log.front(), std::string("lua error: ") + c.words) << c.what;
        EXPECT_EQ(lua_dostring("x = 1 + 1"), 0) << c.what;
    }
}

// The decoded code holds the runs the machine does as one instruction, and nothing where a jump
// lands inside one.
TEST(ChunkTest, TheDecoderFusesArithmeticAndOrderRuns) {
    const std::vector<Value> constants;
    const std::string arith = Code({2, 1, PUSHLOCAL, 0, PUSHNUMBER, 1, ADDOP, SETLOCAL, 0, ENDCODE});
    std::vector<Instr> code =
        DecodeCode(reinterpret_cast<const unsigned char*>(arith.data()), arith.size(), constants);
    ASSERT_GE(code.size(), 4u);
    EXPECT_EQ(code[0].op, kOpLocalArith);
    EXPECT_EQ(code[0].c, ADDOP);
    EXPECT_EQ(code[0].number, 1);

    // The jump back lands on the number: no run.
    const std::string landing = Code({2, 1, PUSHLOCAL, 0, PUSHNUMBER, 1, LTOP, IFTUPJMP, 4, ENDCODE});
    code = DecodeCode(reinterpret_cast<const unsigned char*>(landing.data()), landing.size(), constants);
    EXPECT_EQ(code[0].op, PUSHLOCAL);
    const std::string compare = Code({2, 1, PUSHLOCAL, 0, PUSHNUMBER, 1, LTOP, IFFJMP, 0, ENDCODE});
    code = DecodeCode(reinterpret_cast<const unsigned char*>(compare.data()), compare.size(), constants);
    EXPECT_EQ(code[0].op, kOpLocalCompare);
}

} // namespace
} // namespace lua32
