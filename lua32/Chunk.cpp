// Loading functions: the checks of a precompiled chunk's header (the float build), its prototypes
// and constants, and the decoding of their code for the machine.
//
// While a prototype is being read it lies on the stack, so that a collection that a refused or
// counted block brings sees its constants; a nested prototype is one of its parent's constants.
#include "lua32/Chunk.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "lua32/Number.h"

namespace lua32 {

namespace {

constexpr int kVersion = 0x32;
constexpr int kNumberSize = 4;
constexpr double kTestNumber = 314159265.358979323846;
// Chunks nest functions at most this deep; compiled source is bounded by the compiler.
constexpr int kMaxNesting = 200;
constexpr std::size_t kCodeStart = 2; // code[0] and code[1] are the stack size and the parameters
constexpr std::size_t kMaxDecodedCode = std::size_t{1} << 29;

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

int OperandBytes(int op) {
    static constexpr int kBytes[] = {0, 1, 2, 2, 3};
    return kBytes[kOperands[op]];
}

struct LoadError {
    std::string message;
};

class Undumper {
public:
    Undumper(State& state, ChunkInput& in, const std::string& name, const std::vector<LineTable32>* lines)
        : m_state(state), m_in(in), m_name(name), m_lines(lines) {}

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
        if (m_numberSize == 0)
            return;
        if (m_numberSize != kNumberSize) {
            Fail("unknown number size in " + m_name + ": read " + std::to_string(m_numberSize) +
                 "; expected " + std::to_string(kNumberSize));
        }
        float test = NativeNumber();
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

    // The prototype that starts here, left on top of the stack.
    Proto* Function(int depth) {
        // Compiled source comes with its lines; its nesting is bounded by the compiler's levels.
        if (depth > kMaxNesting && !m_lines)
            Fail("functions nested too deeply in " + m_name);
        const LineTable32* lines = nullptr;
        if (m_lines && m_functions < m_lines->size())
            lines = &(*m_lines)[m_functions];
        ++m_functions;
        const int lineDefined = static_cast<int>(Long() & 0x7fffffff);
        bool named = false;
        std::string source = ReadString(&named);
        if (!named)
            source = m_name;
        const std::uint32_t size = Long();
        if (size < 3)
            Fail("bad code in " + m_name);
        std::vector<unsigned char> code;
        Bytes(code, size);
        CheckCode(code);
        const std::uint32_t locals = Long();
        for (std::uint32_t i = 0; i < locals; ++i) {
            Long();
            ReadString(nullptr);
        }
        const std::uint32_t count = Long();

        Proto* p = NewProto(m_state);
        CheckStack(m_state, 1);
        Value* slot = m_state.top;
        Push(m_state, Value::Prt(p));
        p->lineDefined = lineDefined;
        p->source = Intern(m_state, source);
        for (std::uint32_t i = 0; i < count; ++i) {
            const int type = Byte();
            switch (type) {
            case 1:
                p->constants.push_back(Value::Num(ReadNumber()));
                break;
            case 2: {
                const std::string s = ReadString(nullptr);
                p->constants.push_back(Value::Str(Intern(m_state, s)));
                break;
            }
            case 4:
                p->constants.push_back(Value::Prt(Function(depth + 1)));
                --m_state.top;
                break;
            case 6:
                p->constants.emplace_back();
                break;
            default:
                Fail("cannot load constant #" + std::to_string(i) + ": type=" + std::to_string(type) +
                     " in " + m_name);
            }
        }
        std::unique_ptr<DecodedCode, DecodedCodeDeleter> decoded(new DecodedCode);
        decoded->code = DecodeCode(code.data(), code.size(), p->constants);
        if (lines)
            decoded->lines = *lines;
        decoded->size = size;
        decoded->stackSize = code[0];
        decoded->params = code[1] & 127;
        decoded->vararg = code[1] >= 128;
        p->code = std::move(decoded);
        p->function = NewLuaClosure(m_state, p, 0);
        m_state.top = slot + 1;
        return p;
    }

private:
    [[noreturn]] void Fail(const std::string& message) { throw LoadError{message}; }

    int Byte() {
        int c = m_in.Next();
        if (c < 0)
            Fail("unexpected end of file in " + m_name);
        return c;
    }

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

    std::string ReadString(bool* present) {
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

    float ReadNumber() {
        if (m_numberSize != 0)
            return NativeNumber();
        int n = Byte();
        std::string text;
        for (int i = 0; i < n; ++i)
            text.push_back(static_cast<char>(Byte()));
        float value = 0;
        if (!ValidNumberText(text) || !TextToNumber(text, value))
            Fail("cannot convert number '" + text + "' in " + m_name);
        return value;
    }

    // An optional '-', digits, an optional '.' and digits, an optional exponent, then blanks.
    static bool ValidNumberText(const std::string& s) {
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
        if (code.back() != 0)
            Fail("bad code in " + m_name);
        std::size_t pc = kCodeStart;
        while (pc < code.size()) {
            int op = code[pc];
            if (op >= 64)
                Fail("bad code in " + m_name);
            pc += 1 + static_cast<std::size_t>(OperandBytes(op));
        }
        if (pc != code.size())
            Fail("bad code in " + m_name);
    }

    State& m_state;
    ChunkInput& m_in;
    const std::string& m_name;
    const std::vector<LineTable32>* m_lines;
    std::size_t m_functions = 0;
    int m_numberSize = 0;
};

// --- the decoder

// The operand bytes of each opcode: the first operand (0, 1 or 2 bytes), and with the byte that
// follows it in CALL, TAILCALL, SETLIST and CLOSURE. Other bytes are no opcodes.
struct OperandTables {
    unsigned char first[256] = {};
    unsigned char all[256] = {};
};

constexpr OperandTables MakeOperandTables() {
    OperandTables t;
    for (int op :
         {RETCODE,     CALL,      TAILCALL,  PUSHNIL,   POP,       PUSHNUMBER,  PUSHNUMBERNEG, PUSHCONSTANT,
          PUSHUPVALUE, PUSHLOCAL, GETGLOBAL, GETDOTTED, PUSHSELF,  CREATEARRAY, SETLOCAL,      SETGLOBAL,
          SETTABLE,    SETLIST,   SETMAP,    ONTJMP,    ONFJMP,    JMP,         IFFJMP,        IFTUPJMP,
          IFFUPJMP,    CLOSURE,   SETLINE,   LONGARG,   CHECKSTACK})
        t.first[op] = 1;
    for (int op : {PUSHNUMBERW, PUSHNUMBERNEGW, PUSHCONSTANTW, GETGLOBALW, GETDOTTEDW, PUSHSELFW,
                   CREATEARRAYW, SETGLOBALW, SETLISTW, ONTJMPW, ONFJMPW, JMPW, IFFJMPW, IFTUPJMPW, IFFUPJMPW,
                   CLOSUREW, SETLINEW, LONGARGW})
        t.first[op] = 2;
    for (int op = 0; op < 256; ++op)
        t.all[op] = t.first[op];
    for (int op : {CALL, TAILCALL, SETLIST, SETLISTW, CLOSURE, CLOSUREW})
        ++t.all[op];
    return t;
}

constexpr OperandTables kOperandTables = MakeOperandTables();

// A fused run's second value that is a local: the locals it may name.
constexpr int kMaxFusedLocal = 0xffff;
constexpr int kFusedSecondLocal = 0x80;

// The short form of each W instruction; the others stand.
constexpr int ShortForm(int op) {
    switch (op) {
    case PUSHNUMBERW:
    case PUSHNUMBERNEGW:
    case PUSHCONSTANTW:
    case GETGLOBALW:
    case GETDOTTEDW:
    case PUSHSELFW:
    case CREATEARRAYW:
    case SETGLOBALW:
    case SETLISTW:
    case ONTJMPW:
    case ONFJMPW:
    case JMPW:
    case IFFJMPW:
    case IFTUPJMPW:
    case IFFUPJMPW:
    case CLOSUREW:
    case SETLINEW:
    case LONGARGW:
        return op + 1;
    default:
        return op;
    }
}

// Decodes the code as the machine would read it step by step. A run of code is decoded from the
// first instruction, and from every place a jump lands that is no instruction's start already
// decoded (a damaged jump may land inside one), until it meets decoded code or a damaged spot.
class CodeDecoder {
public:
    CodeDecoder(const unsigned char* code, std::size_t size, const std::vector<Value>& constants)
        : m_code(code), m_size(size), m_constants(constants), m_indexAt(size, -1) {}

    std::vector<Instr> Decode() {
        std::vector<std::size_t> starts{kCodeStart};
        while (!starts.empty()) {
            std::size_t start = starts.back();
            starts.pop_back();
            if (start < m_size && m_indexAt[start] < 0)
                Run(start, starts);
        }
        // Where every jump past the end lands: the next step finds no instruction.
        const auto pastEnd = static_cast<std::int32_t>(m_out.size());
        Instr end;
        end.op = kOpBadCode;
        end.at = static_cast<std::uint32_t>(m_size);
        m_out.push_back(end);
        std::vector<bool> landing(m_out.size(), false);
        for (const auto& [index, target] : m_jumps) {
            Instr& in = m_out[index];
            in.n = target < m_size ? m_indexAt[target] : pastEnd;
            landing[static_cast<std::size_t>(in.n)] = true;
        }
        for (const Instr& in : m_out)
            if (in.op == kOpGoto)
                landing[static_cast<std::size_t>(in.n)] = true;
        Fuse(landing);
        // Never run: the next instruction of the one past the end, where the report reads a place.
        m_out.push_back(end);
        return std::move(m_out);
    }

private:
    void Run(std::size_t pc, std::vector<std::size_t>& starts) {
        for (;;) {
            Instr in;
            in.at = static_cast<std::uint32_t>(pc);
            if (pc < m_size && m_indexAt[pc] >= 0) {
                in.op = kOpGoto;
                in.n = m_indexAt[pc];
                m_out.push_back(in);
                return;
            }
            if (pc < m_size)
                m_indexAt[pc] = static_cast<std::int32_t>(m_out.size());
            const bool whole = One(pc, in, starts);
            m_out.push_back(in);
            if (!whole)
                return;
        }
    }

    // The instruction at `pc` (with the LONGARGs before it) into `in`; `pc` moves past it. False
    // when it is damaged: the run ends there.
    bool One(std::size_t& pc, Instr& in, std::vector<std::size_t>& starts) {
        int pending = 0;
        bool checked = false; // a LONGARG before it made the stack check
        auto bad = [&](bool late) {
            in.op = kOpBadCode;
            in.c = late || checked ? 1 : 0;
            return false;
        };
        for (;;) {
            if (pc >= m_size)
                return bad(false);
            const int op = m_code[pc++];
            const int first = kOperandTables.first[op];
            const std::size_t all = kOperandTables.all[op];
            if (pc + all > m_size)
                return bad(false);
            const int operand = first == 2 ? m_code[pc] << 8 | m_code[pc + 1] : first == 1 ? m_code[pc] : 0;
            const int n = pending + operand;
            in.c = all > static_cast<std::size_t>(first) ? m_code[pc + static_cast<std::size_t>(first)] : 0;
            pc += all;
            const int shortOp = op < 64 ? ShortForm(op) : op;
            if (shortOp == LONGARG) {
                // The compiler's operands stay below 2^24. A high part of at most 2^24 keeps every
                // operand below 2^25, so that the sums and list indexes made of one stay in range.
                if (n > 0x100)
                    return bad(true);
                pending = n << 16;
                checked = true;
                continue;
            }
            in.op = static_cast<std::uint8_t>(shortOp);
            in.n = n;
            return Operands(pc, in, starts, bad);
        }
    }

    template <typename Bad>
    bool Operands(std::size_t pc, Instr& in, std::vector<std::size_t>& starts, Bad& bad) {
        const auto n = static_cast<std::size_t>(in.n);
        switch (in.op) {
        case PUSHNUMBER:
        case PUSHNUMBERNEG:
            in.number = in.op == PUSHNUMBER ? static_cast<Number>(in.n) : -static_cast<Number>(in.n);
            in.op = kOpPushNumber;
            return true;
        case PUSHCONSTANT:
            if (n >= m_constants.size())
                return bad(true);
            if (m_constants[n].IsNumber()) {
                in.number = m_constants[n].n;
                in.op = kOpPushNumber;
            }
            return true;
        case GETGLOBAL:
        case GETDOTTED:
        case PUSHSELF:
        case SETGLOBAL:
            // A name: a string constant (a damaged chunk may name another value).
            return (n < m_constants.size() && m_constants[n].IsString()) || bad(true);
        case CLOSURE:
            return (in.c <= 254 && n < m_constants.size() && m_constants[n].type == Type::kProto) ||
                   bad(true);
        case ONTJMP:
        case ONFJMP:
        case JMP:
        case IFFJMP:
            Jump(pc + n, starts);
            return true;
        case IFTUPJMP:
        case IFFUPJMP:
            if (n + kCodeStart > pc) {
                in.c = 1; // raises when it jumps
                return true;
            }
            in.back = static_cast<std::uint32_t>(n);
            Jump(pc - n, starts);
            return true;
        default:
            if (in.op >= 64)
                return bad(true);
            return true;
        }
    }

    // Marks the runs that one instruction does (see DecodedOp).
    void Fuse(const std::vector<bool>& landing) {
        for (std::size_t i = 0; i + 3 < m_out.size(); ++i) {
            Instr& first = m_out[i];
            const Instr& number = m_out[i + 1];
            const Instr& operation = m_out[i + 2];
            const Instr& last = m_out[i + 3];
            const bool local = first.op == PUSHLOCAL;
            const bool secondLocal = number.op == PUSHLOCAL && number.n <= kMaxFusedLocal;
            if ((!local && first.op != GETGLOBAL) || (number.op != kOpPushNumber && !secondLocal) ||
                landing[i + 1] || landing[i + 2] || landing[i + 3])
                continue;
            const int second = secondLocal ? kFusedSecondLocal : 0;
            if (operation.op >= ADDOP && operation.op <= DIVOP && last.op == (local ? SETLOCAL : SETGLOBAL) &&
                last.n <= 0xffff) {
                first.op = local ? kOpLocalArith : kOpGlobalArith;
                first.d = static_cast<std::uint16_t>(last.n);
            } else if (operation.op >= LTOP && operation.op <= GEOP &&
                       (last.op == IFTUPJMP || last.op == IFFUPJMP || last.op == IFFJMP)) {
                first.op = local ? kOpLocalCompare : kOpGlobalCompare;
            } else {
                continue;
            }
            first.c = static_cast<std::uint8_t>(operation.op | second);
            if (secondLocal)
                first.local = static_cast<std::uint32_t>(number.n);
            else
                first.number = number.number;
        }
    }

    void Jump(std::size_t target, std::vector<std::size_t>& starts) {
        m_jumps.emplace_back(m_out.size(), target);
        starts.push_back(target);
    }

    const unsigned char* m_code;
    std::size_t m_size;
    const std::vector<Value>& m_constants;
    std::vector<std::int32_t> m_indexAt; // the instruction decoded from each place, -1: none
    std::vector<Instr> m_out;
    std::vector<std::pair<std::size_t, std::size_t>> m_jumps; // (instruction, target place)
};

} // namespace

std::vector<Instr> DecodeCode(const unsigned char* code, std::size_t size,
                              const std::vector<Value>& constants) {
    // Each place of the code starts at most one run and one instruction: the indexes stay in range.
    if (size >= kMaxDecodedCode)
        throw std::bad_alloc();
    return CodeDecoder(code, size, constants).Decode();
}

bool LoadChunk(State& state, ChunkInput& in, const std::string& name, std::string& error,
               const std::vector<LineTable32>* lines) {
    Value* top = state.top;
    try {
        Undumper undumper(state, in, name, lines);
        undumper.Header();
        Proto* p = undumper.Function(0);
        state.top = top;
        Push(state, FunctionValue(p->function));
    } catch (const LoadError& e) {
        state.top = top;
        error = e.message;
        return false;
    } catch (const std::bad_alloc&) {
        state.top = top;
        error = "not enough memory to load " + name;
        return false;
    }
    return true;
}

bool LoadSource(State& state, std::string_view source, const std::string& name, std::string& error) {
    Compiled32 compiled;
    auto defined = [&state](const std::string& global) { return !Intern(state, global)->global.IsNil(); };
    try {
        if (!CompileSource32(source, name, state.debug, defined, compiled, error))
            return false;
    } catch (const std::bad_alloc&) {
        error = "not enough memory to load " + name;
        return false;
    }
    ChunkInput in{compiled.chunk, 1};
    return LoadChunk(state, in, name, error, &compiled.lines);
}

} // namespace lua32
