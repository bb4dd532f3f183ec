// Reading 3.2 precompiled chunks: header checks of the float build, prototypes, constants.
#include "game/script/LuaChunk32.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "lua32/Number.h"

namespace lua32 {

namespace {

// Turns a stream of precompiled bytes into callable functions on the Lua stack and runs them chunk
// by chunk. DoPrecompiled prepares the open state's stack and hands over to RunPrecompiled, which
// takes a chunk's first byte itself, then has UndumpChunk32 load the rest and runs the result. The
// loading is done by an Undumper: its header pass must come first, because it settles how number
// constants are read, and its function pass calls itself for nested prototypes. The stages share
// one byte source, each going on where the last one stopped. A refusal travels as a C++ exception
// to UndumpChunk32, which restores the stack and turns it into a message.
constexpr int kVersion = 0x32;
constexpr int kNumberSize = 4;
constexpr double kTestNumber = 314159265.358979323846;
constexpr int kMaxNesting = 200;
constexpr int kPadding = 8; // zeros after the code, as the reference pads it

// Operand layout of each opcode: 0 none, 1 byte, 2 word, 3 byte and byte, 4 word and byte.
constexpr unsigned char kOperands[64] = {
    0, 1, 3, 3, 1, 1, 2, 1, 2, 1, // 0-9
    2, 1, 1, 1, 2, 1, 0, 2, 1, 2, // 10-19
    1, 2, 1, 1, 2, 1, 0, 1, 4, 3, // 20-29
    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 30-39
    0, 0, 0, 0, 0, 2, 1, 2, 1, 2, // 40-49
    1, 2, 1, 2, 1, 2, 1, 4, 3, 2, // 50-59
    1, 2, 1, 1                    // 60-63
};

// Gives the operand width of an opcode through its layout code: layout 4, a word and a byte, gives
// 3. The table is indexed unchecked, so `op` must lie in 0..63; CheckCode tests that before it
// calls.
int OperandBytes(int op) {
    static constexpr int kBytes[] = {0, 1, 2, 2, 3};
    return kBytes[kOperands[op]];
}

// Thrown by Fail and caught in UndumpChunk32, so the vectors and strings of each nested Function
// call are released on the way out.
struct LoadError {
    std::string message;
};

// Reader of a single chunk. The function counter and the number size belong to that chunk, so each
// load needs a fresh object, with Header called once before Function(0).
class Undumper {
public:
    Undumper(lua_State* L, const ChunkByteSource& next, const std::string& name,
             const std::vector<LineTable32>* lines)
        : m_L(L), m_next(next), m_name(name), m_lines(lines) {}

    void Header() {
        for (char expected : {'L', 'u', 'a'})
            if (Byte() != static_cast<unsigned char>(expected))
                Fail("bad signature in " + m_name);
        int version = Byte();
        char text[160];
        if (version > kVersion) {
            std::snprintf(text, sizeof text, "%s too new: version=0x%02x; expected at most 0x%02x",
                          m_name.c_str(), version, kVersion);
            Fail(text);
        }
        if (version < kVersion) {
            std::snprintf(text, sizeof text, "%s too old: version=0x%02x; expected at least 0x%02x",
                          m_name.c_str(), version, kVersion);
            Fail(text);
        }
        m_numberSize = Byte();
        // Size 0 means that numbers are stored as text. No test number follows in that case, so
        // reading one here would eat the first bytes of the main function.
        if (m_numberSize == 0)
            return;
        if (m_numberSize != kNumberSize) {
            Fail("unknown number size in " + m_name + ": read " + std::to_string(m_numberSize) +
                 "; expected " + std::to_string(kNumberSize));
        }
        float test = NativeNumber();
        // Rounding to float matters: floats of this magnitude are 32 apart, so the expected value
        // is 314159264, not 314159265.
        float expected = static_cast<float>(kTestNumber);
        // Compared as whole numbers, as the reference does; a value out of range never matches.
        bool same = std::isfinite(test) && std::fabs(test) < 4e9f &&
                    static_cast<long long>(test) == static_cast<long long>(expected);
        if (!same) {
            std::snprintf(text, sizeof text, "unknown number format in %s: read %.16g; expected %.16g",
                          m_name.c_str(), static_cast<double>(test), static_cast<double>(expected));
            Fail(text);
        }
    }

    // Pushes the function of the prototype that starts here.
    void Function(int depth) {
        // Compiled source comes with its lines; its nesting is bounded by the compiler's levels.
        if (depth > kMaxNesting && !m_lines)
            Fail("functions nested too deeply in " + m_name);
        lua_checkstack(m_L, 8);
        const LineTable32* lines = nullptr;
        // Functions are numbered as they start, an outer one before those nested in it, with the
        // main function as 0. The line tables must come in that same order; a function past their
        // end gets no lines.
        if (m_lines && m_functions < m_lines->size())
            lines = &(*m_lines)[m_functions];
        ++m_functions;
        // The mask keeps the value non-negative as an int: 0xffffffff becomes 0x7fffffff.
        int lineDefined = static_cast<int>(Long() & 0x7fffffff);
        bool named = false;
        std::string source = String(&named);
        // A function stored without a source name takes the chunk's name, not that of the function
        // around it.
        if (!named)
            source = m_name;
        std::uint32_t size = Long();
        // The shortest code is 3 bytes: stack size, parameter count and one closing instruction.
        // CheckCode relies on this minimum.
        if (size < 3)
            Fail("bad code in " + m_name);
        std::vector<unsigned char> code;
        Bytes(code, size);
        CheckCode(code);
        std::uint32_t locals = Long();
        // The local variable records are not kept, but they must be read through, or the constant
        // count would be taken from the middle of them.
        for (std::uint32_t i = 0; i < locals; ++i) {
            Long();
            String(nullptr);
        }
        std::uint32_t count = Long();
        // Runs parallel to the constants table, one entry per constant whatever its type. For the
        // constants "x", 2.5, nil it holds non-number, 2.5, non-number.
        std::vector<Constant32> numbers;
        lua_newtable(m_L);
        int constants = lua_gettop(m_L);
        for (std::uint32_t i = 0; i < count; ++i) {
            int type = Byte();
            switch (type) {
            case 1: {
                Constant32 number{true, Number()};
                numbers.push_back(number);
                lua_pushnumber(m_L, number.number);
                break;
            }
            case 2: {
                std::string s = String(nullptr);
                lua_pushlstring(m_L, s.data(), s.size());
                break;
            }
            case 4:
                // The nested call leaves exactly one closure on the stack, like the single value
                // pushed by the other cases, so the lua_rawseti below stores it the same way.
                Function(depth + 1);
                break;
            case 6:
                lua_pushnil(m_L);
                break;
            default:
                Fail("cannot load constant #" + std::to_string(i) + ": type=" + std::to_string(type) +
                     " in " + m_name);
            }
            if (type != 1)
                numbers.emplace_back();
            // Constant i goes to key i + 1. A nil leaves a hole there, so the count is taken from
            // `numbers` and not from the table's length.
            lua_rawseti(m_L, constants, static_cast<int>(i) + 1);
        }
        std::vector<Instr32> instrs = DecodeCode32(code.data(), code.size(), numbers.data(), numbers.size());
        // The block: the header, the code and its padding, the constants (aligned), the source name,
        // the lines (aligned), the decoded code (aligned). The sizes are bounded by what was read.
        constexpr std::size_t kAlign = alignof(Constant32);
        // Offsets count from the first code byte, just after Proto32. With an alignment of 8, a
        // size of 13 gives 13 + 8 + 7 = 28, rounded down to 24, so 11 zeros follow the code.
        // Rounding up keeps at least the 8 of kPadding.
        const std::size_t constantsAt = (size + kPadding + kAlign - 1) / kAlign * kAlign;
        const std::size_t sourceEnd = constantsAt + numbers.size() * sizeof(Constant32) + source.size();
        constexpr std::size_t kLineAlign = alignof(LineEntry32);
        const std::size_t linesAt = (sourceEnd + kLineAlign - 1) / kLineAlign * kLineAlign;
        const std::size_t lineCount = lines ? lines->size() : 0;
        constexpr std::size_t kInstrAlign = alignof(Instr32);
        const std::size_t linesEnd = linesAt + lineCount * sizeof(LineEntry32);
        const std::size_t instrsAt = (linesEnd + kInstrAlign - 1) / kInstrAlign * kInstrAlign;
        // Written as a division so that the test itself cannot wrap around. The exception ends in
        // UndumpChunk32 as its out-of-memory message.
        if (instrs.size() > (SIZE_MAX - sizeof(Proto32) - instrsAt) / sizeof(Instr32))
            throw std::bad_alloc();
        const std::size_t bytes = sizeof(Proto32) + instrsAt + instrs.size() * sizeof(Instr32);
        void* block = lua_newuserdata(m_L, bytes);
        auto* p = new (block) Proto32;
        p->size = size;
        p->constantCount = numbers.size();
        p->sourceLength = source.size();
        p->constantsAt = constantsAt;
        p->lineDefined = lineDefined;
        p->lineCount = lineCount;
        p->linesAt = linesAt;
        p->instrCount = instrs.size();
        p->instrsAt = instrsAt;
        // The same address that Proto32::Code() computes; the accessors of Proto32 depend on the
        // layout written from here on.
        auto* out = reinterpret_cast<unsigned char*>(p + 1);
        std::memcpy(out, code.data(), size);
        // Clears the padding and the alignment gap up to the constants in one go.
        std::memset(out + size, 0, constantsAt - size);
        auto* slots = reinterpret_cast<Constant32*>(out + constantsAt);
        for (std::size_t i = 0; i < numbers.size(); ++i)
            new (slots + i) Constant32(numbers[i]);
        // The name follows the constants directly and without a closing zero, so readers must go
        // by sourceLength.
        std::memcpy(slots + numbers.size(), source.data(), source.size());
        if (lineCount)
            std::memcpy(out + linesAt, lines->data(), lineCount * sizeof(LineEntry32));
        std::memset(out + linesEnd, 0, instrsAt - linesEnd);
        std::uninitialized_copy(instrs.begin(), instrs.end(), reinterpret_cast<Instr32*>(out + instrsAt));
        // The stack holds the constants table with the userdata above it. The insert swaps them,
        // lua_setfenv pops the table, and lua_pushcclosure takes the userdata as upvalue 1, so the
        // net effect is one function pushed.
        lua_insert(m_L, constants);
        lua_setfenv(m_L, constants); // the constants are the prototype's environment
        lua_pushcclosure(m_L, RunFunction32, 1);
    }

private:
    [[noreturn]] void Fail(const std::string& message) { throw LoadError{message}; }

    // The other readers get their bytes through here, so a stream that ends in the middle of any
    // item is refused at this one place.
    int Byte() {
        int c = m_next();
        if (c < 0)
            Fail("unexpected end of file in " + m_name);
        return c;
    }

    // Most significant byte first, whatever the host's order: 00 00 01 02 gives 258.
    std::uint32_t Long() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | static_cast<std::uint32_t>(Byte());
        return v;
    }

    // Read as they come: a size larger than what the file holds ends at its end, never in a
    // huge allocation.
    void Bytes(std::vector<unsigned char>& out, std::uint32_t n) {
        out.clear();
        for (std::uint32_t i = 0; i < n; ++i)
            out.push_back(static_cast<unsigned char>(Byte()));
    }

    // The stored length counts the closing zero: "abc" has length 4 and a present but empty string
    // length 1. Length 0 means no string at all, which `present` reports when the caller passes
    // it; it must return early because there is no last byte to drop.
    std::string String(bool* present) {
        std::uint32_t n = Long();
        if (present)
            *present = n != 0;
        if (n == 0)
            return std::string();
        std::vector<unsigned char> bytes;
        Bytes(bytes, n);
        return std::string(bytes.begin(), bytes.end() - 1); // the stored zero is dropped
    }

    float NativeNumber() {
        unsigned char b[kNumberSize];
        for (unsigned char& c : b)
            c = static_cast<unsigned char>(Byte());
        float f = 0;
        std::memcpy(&f, b, sizeof f); // the writer's order, little-endian on the machines that made them
        return f;
    }

    double Number() {
        if (m_numberSize != 0)
            return NativeNumber();
        // The text form has a one-byte length, so it holds at most 255 characters.
        int n = Byte();
        std::string text;
        for (int i = 0; i < n; ++i)
            text.push_back(static_cast<char>(Byte()));
        double value = 0;
        // The shape is checked first. It refuses an embedded zero byte, so c_str() stands for the
        // whole text when it is converted.
        if (!ValidNumberText(text) || !ScriptTextToNumber(text.c_str(), text.size(), value))
            Fail("cannot convert number '" + text + "' in " + m_name);
        return value;
    }

    // An optional '-', digits, an optional '.' and digits, an optional exponent, then blanks.
    static bool ValidNumberText(const std::string& s) {
        // `i` moves past each part in turn, and the text is valid only if it ends at the size.
        // "-1.5e3 ", ".5" and "5." pass; ".", "+1", " 1" and "1e+" do not.
        std::size_t i = 0;
        auto digit = [&](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
        if (i < s.size() && s[i] == '-')
            ++i;
        bool digits = false;
        while (digit(i)) {
            ++i;
            digits = true;
        }
        if (i < s.size() && s[i] == '.') {
            ++i;
            while (digit(i)) {
                ++i;
                digits = true;
            }
        }
        if (!digits)
            return false;
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            ++i;
            if (i < s.size() && (s[i] == '+' || s[i] == '-'))
                ++i;
            if (!digit(i))
                return false;
            while (digit(i))
                ++i;
        }
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
            ++i;
        return i == s.size();
    }

    // Every opcode known and no instruction running past the end, which must be ENDCODE.
    void CheckCode(const std::vector<unsigned char>& code) {
        // back() needs a non-empty vector, which the size test in Function ensures.
        if (code.back() != 0)
            Fail("bad code in " + m_name);
        // The first two bytes are the stack size and the parameter count, not instructions.
        std::size_t pc = 2;
        while (pc < code.size()) {
            int op = code[pc];
            if (op >= 64)
                Fail("bad code in " + m_name);
            pc += 1 + static_cast<std::size_t>(OperandBytes(op));
        }
        // An instruction whose operands are cut off carries pc beyond the size: a 3-byte
        // instruction starting at the last of 10 bytes gives 12.
        if (pc != code.size())
            Fail("bad code in " + m_name);
    }

    lua_State* m_L;
    // This and the name are held by reference, so the caller's objects must outlive the Undumper.
    const ChunkByteSource& m_next;
    const std::string& m_name;
    const std::vector<LineTable32>* m_lines;
    std::size_t m_functions = 0;
    // Set by Header and read by Number: 0 selects text, otherwise the native float.
    int m_numberSize = 0;
};

} // namespace

int Proto32::LineBefore(std::size_t pc) const {
    if (lineCount == 0 || pc == 0)
        return 0;
    const auto* lines = reinterpret_cast<const LineEntry32*>(Code() + linesAt);
    const LineEntry32* end = lines + lineCount;
    const LineEntry32* at =
        std::upper_bound(lines, end, pc - 1, [](std::size_t x, const LineEntry32& e) { return x < e.pc; });
    return at == lines ? 0 : (at - 1)->line;
}

bool UndumpChunk32(lua_State* L, const ChunkByteSource& next, const std::string& name, std::string& error,
                   const std::vector<LineTable32>* lines) {
    int top = lua_gettop(L);
    try {
        Undumper undumper(L, next, name, lines);
        undumper.Header();
        undumper.Function(0);
    } catch (const LoadError& e) {
        // Drops the half-built constants tables of however many nesting levels were open.
        lua_settop(L, top);
        error = e.message;
        return false;
    } catch (const std::bad_alloc&) {
        lua_settop(L, top);
        error = "not enough memory to load " + name;
        return false;
    }
    // Leaves the function as the single value above the old top. `error` is untouched on success,
    // which RunPrecompiled relies on.
    lua_insert(L, top + 1);
    lua_settop(L, top + 1);
    return true;
}

int RunPrecompiled(lua_State* L, const ChunkByteSource& next, const std::string& name) {
    int top = lua_gettop(L);
    for (;;) {
        // The byte is read before the stack is cut, so at the end of the stream the last chunk's
        // results survive. An empty stream returns 0 with no results.
        int first = next();
        if (first < 0)
            return 0; // the last chunk's results stay
        lua_settop(L, top);
        std::string error;
        if (first != 27)
            error = name + " is not a Lua binary file";
        else if (UndumpChunk32(L, next, name, error) && RunProtected(L, 0, LUA_MULTRET) == 0) {
            continue;
        } else if (error.empty()) {
            lua_settop(L, top);
            return 1; // the run failed and was reported
        }
        lua_settop(L, top);
        ReportError(L, error);
        return 1;
    }
}

int DoPrecompiled(const ChunkByteSource& next, const std::string& name) {
    Runtime& rt = Rt();
    lua_State* L = rt.L;
    if (!L)
        return 1;
    // Values above the current base are discarded before the run, so whatever stands above it
    // afterwards is the file's results.
    lua_settop(L, rt.cs.base);
    if (!lua_checkstack(L, 16))
        return 1;
    int base = rt.cs.base;
    int status = RunPrecompiled(L, next, name);
    if (status != 0)
        lua_settop(L, base);
    // The file's results are its last chunk's, as a source file's are its own.
    rt.cs.lua2C = base;
    // With base 3 and two results, lua2C becomes 3, num 2 and the new base 5. After a failure the
    // stack was cut back to base, so num is 0 and the base stays.
    rt.cs.num = lua_gettop(L) - base;
    rt.cs.base = base + rt.cs.num;
    for (int i = base + 1; i <= rt.cs.base; ++i)
        Normalize(L, i);
    return status;
}

} // namespace lua32
