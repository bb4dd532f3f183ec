// The compiler of script source to 3.2 instructions. It reads the dialect as the 3.2 compiler
// reads it and makes the same code, byte for byte: the same instructions in the same forms (an
// operand above 255 takes the word form, above 65535 a LONGARG before it), the same constants in
// the same order (every name read is a text constant of the function reading it, even a local's;
// a text already in the function is found through the index it was last given in any function, a
// number among the last 20 constants), the same stack sizes, and jumps written by the same steps
// (a jump whose offset needs a word opens a byte in the code already made; a while loop's
// condition moves after its body). So a source file and the chunk the compiler makes of it run
// alike on the machine, its limits included: 255 stack slots ("function/expression too
// complex"), 200 locals, 32 upvalues, 100 parameters, 100 targets of an assignment, 20 pending
// operators ("expression too complex"). What the 3.2 compiler does not bound, the nesting of
// parentheses, blocks and functions, recursion in C bounds here: kMaxLevels, a syntax error past
// it rather than a crash.
//
// Besides the code, each function gets a table of lines (the line of the last statement or
// expression begun before each byte, where the -d form would have written its SETLINE), kept
// beside the prototype for error reports only. With the debug flag set ($debug) the code itself
// holds SETLINE instructions and the local names, as in the -d form.
#include "lua32/Compiler.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lua32/Lexer.h"
#include "lua32/Number.h"
#include "lua32/ThreadKept.h"
#include "lua32/ThreadStack.h"

namespace lua32 {

namespace {

constexpr int kMaxLevels = 1000;

// ---------------------------------------------------------------------------------------------
// Code

constexpr int kMaxByte = 255;
constexpr int kMaxWord = 65535;
constexpr int kMaxArg = (1 << 24) - 1;
constexpr int kJumpSize = 2;
constexpr int kMultRet = 255;
constexpr int kMaxLocals = 200;
constexpr int kMaxUpvalues = 32;
constexpr int kMaxVarsLeft = 100;
constexpr int kMaxParams = 100;
constexpr int kZeroVararg = 128;
constexpr int kRecordPerFlush = 32;
constexpr int kLookBackNumbers = 20;
constexpr int kMaxOps = 20;

// Operators in the compiler's order: two unary ones, then the binary ones.
enum Op : int {
    OP_NOT = 0,
    OP_MINUS,
    OP_EQ,
    OP_NE,
    OP_GT,
    OP_LT,
    OP_LE,
    OP_GE,
    OP_CONC,
    OP_ADD,
    OP_SUB,
    OP_MUL,
    OP_DIV,
    OP_POW
};
constexpr int kFirstBinary = OP_EQ;
constexpr int kPriority[] = {5, 5, 1, 1, 1, 1, 1, 1, 2, 3, 3, 4, 4, 6};
constexpr int kOpCodes[] = {NOTOP, MINUSOP, EQOP,  NEQOP, GTOP,   LTOP,  LEOP,
                            GEOP,  CONCOP,  ADDOP, SUBOP, MULTOP, DIVOP, POWOP};
constexpr int kBinaryTokens[] = {TK_EQ, TK_NE, '>', '<', TK_LE, TK_GE, TK_CONC, '+', '-', '*', '/', '^'};

int CodeSize(int arg) {
    return arg <= kMaxByte ? 2 : arg <= kMaxWord ? 3 : 5;
}

// The line of each byte of a function's code, kept as runs (the first byte of each run and its line):
// a statement's bytes share a line, so a chunk of many statements keeps a run per statement, not an
// int per byte.
class ByteLines {
public:
    std::size_t size() const { return m_size; }
    void push_back(int line) { Append(line, 1); }
    // `count` bytes of one line.
    void Append(int line, std::size_t count) {
        if (m_runs.empty() || m_runs.back().line != line)
            m_runs.push_back({static_cast<std::uint32_t>(m_size), line});
        m_size += count;
    }
    int At(std::size_t pc) const {
        auto it = std::upper_bound(m_runs.begin(), m_runs.end(), pc,
                                   [](std::size_t p, const LineEntry32& r) { return p < r.pc; });
        return std::prev(it)->line;
    }
    // `count` bytes opened at pc, with the line of the byte at pc.
    void Open(std::size_t pc, std::size_t count) {
        for (LineEntry32& r : m_runs)
            if (r.pc > pc)
                r.pc += static_cast<std::uint32_t>(count);
        m_size += count;
    }
    // The bytes from `middle` to the end move to `first`.
    void Rotate(std::size_t first, std::size_t middle) {
        struct Piece {
            std::size_t size;
            int line;
        };
        std::vector<Piece> before, after; // the runs' parts in [first, middle) and [middle, end)
        auto run = std::upper_bound(m_runs.begin(), m_runs.end(), first,
                                    [](std::size_t p, const LineEntry32& r) { return p < r.pc; });
        for (auto r = std::prev(run); r != m_runs.end(); ++r) {
            const std::size_t from = std::max<std::size_t>(r->pc, first);
            const std::size_t to = std::next(r) == m_runs.end() ? m_size : std::next(r)->pc;
            if (from < middle && from < to)
                before.push_back({std::min(to, middle) - from, r->line});
            if (to > middle)
                after.push_back({to - std::max(from, middle), r->line});
        }
        Truncate(first);
        for (const Piece& p : after)
            Append(p.line, p.size);
        for (const Piece& p : before)
            Append(p.line, p.size);
    }
    void Truncate(std::size_t size) {
        while (!m_runs.empty() && m_runs.back().pc >= size)
            m_runs.pop_back();
        m_size = size;
    }
    // Storage for the runs, emptied.
    void Adopt(std::vector<LineEntry32>&& runs) {
        m_runs = std::move(runs);
        m_runs.clear();
        m_size = 0;
    }
    std::vector<LineEntry32> Release() { return std::move(m_runs); }
    // The table the chunk carries: adjacent runs of one line merged, into `lines` (its room serves
    // again).
    void Table(LineTable32& lines) const {
        std::size_t count = 0;
        for (std::size_t i = 0; i < m_runs.size(); ++i)
            count += i == 0 || m_runs[i - 1].line != m_runs[i].line;
        lines.clear();
        lines.reserve(count);
        for (const LineEntry32& r : m_runs)
            if (lines.empty() || lines.back().line != r.line)
                lines.push_back(r);
    }

private:
    std::vector<LineEntry32> m_runs;
    std::size_t m_size = 0;
};

using Proto = CompiledFunction32;

} // namespace

// A variable or an expression as the parser holds it; the compile's scratch keeps spare lists of
// them (Lexer.h).
enum class VarKind { Global, Local, Dot, Indexed, Exp };

struct VarDesc {
    VarKind k = VarKind::Exp;
    int info = 0; // Global, Dot: constant index; Local: stack index; Exp: pc of a call's count, 0 if closed
};

namespace {

struct ListDesc {
    int pc = 0; // of the open call that ends the list, 0 if none
    int n = 0;
};

struct ConstDesc {
    int n = 0;
    int k = 0; // 0 list, 1 record, else the token of an empty part
};

struct FuncState {
    std::unique_ptr<Proto> f;
    FuncState* prev = nullptr;
    int stacksize = 0;
    int maxstacksize = 0;
    int nlocalvar = 0;
    int nupvalues = 0;
    bool debugInfo = false;
    int lastsetline = 0;
    int line = 0;    // where the last statement or expression begun, for the table of lines
    ByteLines lines; // of each byte of the code
    // On the heap (a function nested in another nests its state on the C stack), as many as used.
    std::vector<VarDesc> upvalues;
    std::vector<std::uint32_t> localvar; // texts
    // A bit for each text stored in localvar (its index modulo 64): a name whose bit is clear is
    // no local of the function, found without reading its locals (most globals).
    std::uint64_t localNames = 0;

    int Pc() const { return static_cast<int>(f->code.size()); }
};

class CCompiler {
public:
    CCompiler(CLexer& lex, bool& debug, CompileScratch& scratch, FunctionSink32* sink)
        : m_lex(lex), m_debug(debug), m_scratch(scratch), m_sink(sink) {}

    // The names of the locals the compile declared itself.
    const std::vector<std::string>& ImplicitLocals() const { return m_implicitLocals; }
    // The functions begun so far, the chunk's own first, those of them not ended, and the most
    // that were not ended at once.
    std::size_t Begun() const { return m_begun; }
    std::size_t Open() const { return m_open; }
    std::size_t Deepest() const { return m_deepest; }

    // The chunk's main function. A syntax error jumps out of it (CLexer::jump): none of the
    // descent's frames holds anything to destroy.
    std::unique_ptr<Proto> Chunk() {
        const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        const std::uintptr_t floor = CStackFloor(here);
        m_cStackLimit = floor == 0 ? 0 : floor + kCompilerCStackReserve;
        FuncState& fs = m_main;
        InitState(fs);
        m_lex.Next();
        ChunkBody();
        if (m_lex.token != TK_EOS)
            m_lex.Error("<eof> expected");
        CloseFunc();
        ReleaseState(fs);
        if (m_sink) {
            Hand(fs);
            return nullptr;
        }
        return std::move(fs.f);
    }

private:
    // A level of nesting: past kMaxLevels, or near the end of the thread's stack (a small stack, or
    // the compile of a deeply nested `dostring`), a syntax error. The deepest nesting kMaxLevels
    // allows takes about 0.9 MB in an optimised build, 1.3 MB in a sanitised one. The functions that
    // nest count their level by hand, without an object to destroy: a syntax error passes their
    // frames without stopping in each (the compile is dropped with its count).
    void EnterLevel() {
        const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        if (++m_levels > kMaxLevels || here < m_cStackLimit)
            m_lex.Error("chunk has too many syntax levels");
    }

    // --- code

    void CheckLimit(int value, int limit, const char* what) {
        if (value > limit)
            ErrorTooMany(limit, what);
    }
    [[noreturn, gnu::cold, gnu::noinline]] void ErrorTooMany(int limit, const char* what) {
        m_message.assign("too many ")
            .append(what)
            .append(" (limit=")
            .append(std::to_string(limit))
            .append(")");
        m_lex.Error(m_message);
    }

    // The line first, then the byte: a byte's store could be any memory to the compiler, which
    // would read the function's state again after it.
    void CodeByte(int b) {
        FuncState& fs = *m_fs;
        PodBuffer32<unsigned char>& code = fs.f->code;
        fs.lines.push_back(fs.line);
        *code.Extend(1) = static_cast<unsigned char>(b);
    }

    void DeltaStack(int delta) {
        m_fs->stacksize += delta;
        if (m_fs->stacksize > m_fs->maxstacksize) {
            if (m_fs->stacksize > kMaxByte) [[unlikely]]
                TooComplex();
            m_fs->maxstacksize = m_fs->stacksize;
        }
    }
    [[noreturn, gnu::cold, gnu::noinline]] void TooComplex() {
        m_lex.Error("function/expression too complex");
    }

    void CodeOpargAt(int pc, int op, int arg, int delta) {
        unsigned char* code = m_fs->f->code.data();
        DeltaStack(delta);
        if (arg <= kMaxByte) {
            code[pc] = static_cast<unsigned char>(op);
            code[pc + 1] = static_cast<unsigned char>(arg);
        } else if (arg <= kMaxWord) {
            code[pc] = static_cast<unsigned char>(op - 1);
            code[pc + 1] = static_cast<unsigned char>(arg >> 8);
            code[pc + 2] = static_cast<unsigned char>(arg & 0xFF);
        } else if (arg <= kMaxArg) {
            code[pc] = static_cast<unsigned char>(LONGARG);
            code[pc + 1] = static_cast<unsigned char>(arg >> 16);
            code[pc + 2] = static_cast<unsigned char>(op - 1);
            code[pc + 3] = static_cast<unsigned char>((arg & 0xFFFF) >> 8);
            code[pc + 4] = static_cast<unsigned char>(arg & 0xFF);
        } else {
            m_lex.Error("code too long");
        }
    }

    void CodeOparg(int op, int arg, int delta) {
        if (arg <= kMaxByte) [[likely]] {
            FuncState& fs = *m_fs;
            PodBuffer32<unsigned char>& code = fs.f->code;
            DeltaStack(delta); // before the bytes, as CodeByte does its line
            fs.lines.Append(fs.line, 2);
            unsigned char* at = code.Extend(2);
            at[0] = static_cast<unsigned char>(op);
            at[1] = static_cast<unsigned char>(arg);
            return;
        }
        CodeOpargWide(op, arg, delta);
    }

    [[gnu::noinline]] void CodeOpargWide(int op, int arg, int delta) {
        if (arg > kMaxArg)
            m_lex.Error("code too long");
        const int size = CodeSize(arg);
        const int pc = m_fs->Pc();
        m_fs->f->code.resize(static_cast<std::size_t>(pc + size));
        m_fs->lines.Append(m_fs->line, static_cast<std::size_t>(size));
        CodeOpargAt(pc, op, arg, delta);
    }

    void CodeOpcode(int op, int delta) {
        DeltaStack(delta);
        CodeByte(op);
    }

    // Writes the instruction at pc, opening room in the code when it takes more than two bytes;
    // returns the bytes opened.
    int FixOpargs(int pc, int op, int arg) {
        if (arg > kMaxArg)
            m_lex.Error("code too long");
        int tomove = CodeSize(arg) - 2;
        if (tomove > 0) {
            Proto& f = *m_fs->f;
            f.code.insert(f.code.begin() + pc, static_cast<std::size_t>(tomove), 0);
            m_fs->lines.Open(static_cast<std::size_t>(pc), static_cast<std::size_t>(tomove));
        }
        CodeOpargAt(pc, op, arg, 0);
        return tomove;
    }

    // A jump at pc to n, relative to the end of a two-byte jump.
    int FixJump(int pc, int op, int n) { return FixOpargs(pc, op, n - (pc + kJumpSize)); }

    // A jump back to pos, written at the end.
    void FixUpJump(int op, int pos) {
        int delta = m_fs->Pc() + kJumpSize - pos;
        CodeOparg(op, delta + (CodeSize(delta) - 2), 0);
    }

    int SaveWord() {
        int pc = m_fs->Pc();
        CodeByte(0);
        CodeByte(0);
        return pc;
    }

    int SaveWordPop() {
        DeltaStack(-1);
        return SaveWord();
    }

    void CheckDebugLine() {
        int line = m_lex.Line();
        m_fs->line = line;
        if (m_debug && line != m_fs->lastsetline) {
            CodeOparg(SETLINE, line, 0);
            m_fs->lastsetline = line;
        }
    }

    void AdjustStack(int n) {
        if (n > 0)
            CodeOparg(POP, n, -n);
        else if (n < 0)
            CodeOparg(PUSHNIL, (-n) - 1, -n);
    }

    // --- constants

    int NextConstant() {
        Proto& f = *m_fs->f;
        if (static_cast<int>(f.constants.size()) >= kMaxArg)
            m_lex.Error("constant table overflow");
        f.constants.emplace_back();
        return static_cast<int>(f.constants.size()) - 1;
    }

    int StringConstant(FuncState* fs, std::uint32_t s) {
        PodBuffer32<Proto::Constant>& k = fs->f->constants;
        int& hint = m_lex.texts.Hint(s);
        int c = hint;
        if (!(c >= 0 && c < static_cast<int>(k.size()) && k[static_cast<std::size_t>(c)].type == 2 &&
              k[static_cast<std::size_t>(c)].text == s)) {
            FuncState* saved = m_fs;
            m_fs = fs;
            c = NextConstant();
            m_fs = saved;
            k[static_cast<std::size_t>(c)].type = 2;
            k[static_cast<std::size_t>(c)].text = s;
            hint = c;
        }
        return c;
    }

    int RealConstant(float r) {
        PodBuffer32<Proto::Constant>& k = m_fs->f->constants;
        int c = static_cast<int>(k.size());
        int lim = c < kLookBackNumbers ? 0 : c - kLookBackNumbers;
        while (--c >= lim) {
            const Proto::Constant& x = k[static_cast<std::size_t>(c)];
            if (x.type == 1 && x.number == r)
                return c;
        }
        c = NextConstant();
        k[static_cast<std::size_t>(c)].type = 1;
        k[static_cast<std::size_t>(c)].number = r;
        return c;
    }

    void CodeConstant(int c) { CodeOparg(PUSHCONSTANT, c, 1); }

    void CodeString(std::uint32_t s) { CodeConstant(StringConstant(m_fs, s)); }

    void CodeNumber(float f) {
        float af = f < 0 ? -f : f;
        if (0 <= af && af <= static_cast<float>(kMaxWord) && static_cast<float>(static_cast<int>(af)) == af)
            CodeOparg(f < 0 ? PUSHNUMBERNEG : PUSHNUMBER, static_cast<int>(af), 1);
        else
            CodeConstant(RealConstant(f));
    }

    void FlushRecord(int n) {
        if (n > 0)
            CodeOparg(SETMAP, n - 1, -2 * n);
    }

    void FlushList(int m, int n) {
        if (n > 0) {
            CodeOparg(SETLIST, m, -n);
            CodeByte(n);
        }
    }

    // --- locals and upvalues

    void RegisterLocalVar(const std::uint32_t* name, int line) {
        if (m_fs->debugInfo) {
            Proto::Local v;
            v.named = name != nullptr;
            if (name)
                v.name = *name;
            v.line = line;
            m_fs->f->locals.push_back(v);
        }
    }

    void StoreLocalVar(std::uint32_t name, int n) {
        CheckLimit(m_fs->nlocalvar + n + 1, kMaxLocals, "local variables");
        const auto at = static_cast<std::size_t>(m_fs->nlocalvar + n);
        if (m_fs->localvar.size() <= at)
            m_fs->localvar.resize(at + 1);
        m_fs->localvar[at] = name;
        m_fs->localNames |= std::uint64_t{1} << (name & 63);
    }

    void AdjustLocalVars(int nvars, int line) {
        m_fs->nlocalvar += nvars;
        for (int i = m_fs->nlocalvar - nvars; i < m_fs->nlocalvar; ++i)
            RegisterLocalVar(&m_fs->localvar[i], line);
    }

    // A parameter, `self` or `arg`: recorded at the line reached.
    void AddLocalVar(std::uint32_t name) {
        StoreLocalVar(name, 0);
        ++m_fs->nlocalvar;
        RegisterLocalVar(&name, m_lex.Line());
    }

    static int AuxLocalName(const FuncState* fs, std::uint32_t n) {
        if ((fs->localNames >> (n & 63) & 1) == 0)
            return -1;
        for (int i = fs->nlocalvar - 1; i >= 0; --i)
            if (n == fs->localvar[i])
                return i;
        return -1;
    }

    void SingleVar(std::uint32_t n, VarDesc& var, bool prev) {
        FuncState* fs = prev ? m_fs->prev : m_fs;
        int i = AuxLocalName(fs, n);
        if (i >= 0) {
            var.k = VarKind::Local;
            var.info = i;
            return;
        }
        for (FuncState* level = fs->prev; level; level = level->prev)
            if (AuxLocalName(level, n) >= 0)
                m_lex.SyntaxErrorAt("cannot access a variable in outer scope", m_lex.texts.Text(n));
        var.k = VarKind::Global;
        var.info = StringConstant(fs, n);
    }

    int IndexUpvalue(std::uint32_t n) {
        VarDesc v;
        SingleVar(n, v, true);
        int i = 0;
        for (; i < m_fs->nupvalues; ++i)
            if (m_fs->upvalues[i].k == v.k && m_fs->upvalues[i].info == v.info)
                return i;
        ++m_fs->nupvalues;
        CheckLimit(m_fs->nupvalues, kMaxUpvalues, "upvalues");
        m_fs->upvalues.push_back(v);
        return i;
    }

    void PushUpvalue(std::uint32_t n) {
        if (!m_fs->prev)
            m_lex.SyntaxErrorAt("cannot access upvalue in main", m_lex.texts.Text(n));
        if (AuxLocalName(m_fs, n) >= 0)
            m_lex.SyntaxErrorAt("cannot access an upvalue in current scope", m_lex.texts.Text(n));
        CodeOparg(PUSHUPVALUE, IndexUpvalue(n), 1);
    }

    // --- expressions on the stack

    void CloseExp(int pc, int nresults) {
        if (pc > 0) { // an open call
            unsigned char* code = m_fs->f->code.data();
            code[pc - 1] = static_cast<unsigned char>(nresults);
            DeltaStack(-(code[pc] + 1)); // the function and its arguments
            if (nresults != kMultRet)
                DeltaStack(nresults);
        }
    }

    void PushVar(VarDesc& var) {
        switch (var.k) {
        case VarKind::Local:
            CodeOparg(PUSHLOCAL, var.info, 1);
            break;
        case VarKind::Global:
            CodeOparg(GETGLOBAL, var.info, 1);
            break;
        case VarKind::Dot:
            CodeOparg(GETDOTTED, var.info, 0);
            break;
        case VarKind::Indexed:
            CodeOpcode(GETTABLE, -1);
            break;
        case VarKind::Exp:
            CloseExp(var.info, 1);
            break;
        }
        var.k = VarKind::Exp;
        var.info = 0;
    }

    void StoreVar(const VarDesc& var) {
        switch (var.k) {
        case VarKind::Local:
            CodeOparg(SETLOCAL, var.info, -1);
            break;
        case VarKind::Global:
            CodeOparg(SETGLOBAL, var.info, -1);
            break;
        case VarKind::Indexed:
            CodeOpcode(SETTABLEPOP, -3);
            break;
        default:
            m_lex.Error("syntax error");
        }
    }

    // --- functions

    // The room a function's code and constants are first given.
    static constexpr std::size_t kFirstCode = 64;
    static constexpr std::size_t kFirstConstants = 8;

    void InitState(FuncState& fs) {
        ++m_begun;
        m_deepest = std::max(m_deepest, ++m_open);
        fs.lines.Adopt(CompileScratch::Take(m_scratch.runs));
        fs.localvar = CompileScratch::Take(m_scratch.names);
        fs.upvalues = CompileScratch::Take(m_scratch.upvalues);
        if (fs.f) { // handed to the sink: its room serves again
            fs.f->lineDefined = 0;
            fs.f->locals.clear();
        } else {
            fs.f = std::make_unique<Proto>();
        }
        fs.f->code = CompileScratch::Take(m_scratch.code);
        fs.f->constants = CompileScratch::Take(m_scratch.constants);
        if (fs.f->code.capacity() < kFirstCode)
            fs.f->code.reserve(kFirstCode);
        if (fs.f->constants.capacity() < kFirstConstants)
            fs.f->constants.reserve(kFirstConstants);
        fs.prev = m_fs;
        m_fs = &fs;
        fs.debugInfo = m_debug;
        CodeByte(0); // the stack size
        CodeByte(0); // the parameters
    }

    void CloseFunc() {
        --m_open;
        CodeOpcode(ENDCODE, 0);
        m_fs->f->code[0] = static_cast<unsigned char>(m_fs->maxstacksize);
        m_fs->lines.Table(m_fs->f->lines);
        if (!m_sink) {
            CompileScratch::Fit(m_scratch.code, m_fs->f->code, kFirstCode, CompileScratch::kKeptCode);
            CompileScratch::Fit(m_scratch.constants, m_fs->f->constants, kFirstConstants,
                                CompileScratch::kKeptEntries);
        }
        m_fs = m_fs->prev;
    }

    // A closed function handed to the sink, its code and constants given back for the next.
    std::uint32_t Hand(FuncState& fs) {
        const std::uint32_t id = m_sink->Closed(*fs.f);
        CompileScratch::Give(m_scratch.code, std::move(fs.f->code), CompileScratch::kKeptCode);
        CompileScratch::Give(m_scratch.constants, std::move(fs.f->constants));
        return id;
    }

    // The buffers of a function compiled, for the next.
    void ReleaseState(FuncState& fs) {
        CompileScratch::Give(m_scratch.runs, fs.lines.Release());
        CompileScratch::Give(m_scratch.names, std::move(fs.localvar));
        CompileScratch::Give(m_scratch.upvalues, std::move(fs.upvalues));
    }

    void FuncOnStack(FuncState& func) {
        int c = NextConstant();
        Proto::Constant& k = m_fs->f->constants[static_cast<std::size_t>(c)];
        k.type = 4;
        if (m_sink) {
            k.function = Hand(func);
        } else {
            k.function = static_cast<std::uint32_t>(m_fs->f->functions.size());
            m_fs->f->functions.push_back(std::move(func.f));
        }
        if (func.nupvalues == 0) {
            CodeConstant(c);
        } else {
            for (int i = 0; i < func.nupvalues; ++i)
                PushVar(func.upvalues[i]);
            DeltaStack(1);
            CodeOparg(CLOSURE, c, -func.nupvalues);
            CodeByte(func.nupvalues);
        }
    }

    // A function's state, kept by the compiler rather than in Body's or Chunk's frame, so that a
    // syntax error passes that frame (the states go with the compiler).
    FuncState& NestedState() {
        if (m_nestedDepth == m_nested.size())
            m_nested.push_back(std::make_unique<FuncState>());
        FuncState& fs = *m_nested[m_nestedDepth++];
        std::unique_ptr<Proto> kept = std::move(fs.f);
        fs = FuncState();
        fs.f = std::move(kept);
        return fs;
    }

    void Body(bool needself, int line) {
        FuncState& fs = NestedState();
        InitState(fs);
        fs.f->lineDefined = line;
        Check('(');
        if (needself) {
            AddLocalVar(m_lex.texts.Find("self"));
            m_implicitLocals.push_back("self");
        }
        ParList();
        Check(')');
        ChunkBody();
        CheckMatch(TK_END, TK_FUNCTION, line);
        CloseFunc();
        FuncOnStack(fs);
        ReleaseState(fs);
        --m_nestedDepth;
    }

    void ParList() {
        int nparams = 0;
        bool dots = false;
        switch (m_lex.token) {
        case TK_DOTS:
            m_lex.Next();
            dots = true;
            break;
        case TK_NAME:
            for (;;) {
                const std::uint32_t name = StrCheckName();
                StoreLocalVar(name, nparams++);
                RegisterLocalVar(&name, m_lex.Line());
                if (m_lex.token != ',')
                    break;
                m_lex.Next();
                if (m_lex.token == TK_DOTS) {
                    m_lex.Next();
                    dots = true;
                    break;
                }
                if (m_lex.token != TK_NAME)
                    m_lex.Error("NAME or `...' expected");
            }
            break;
        case ')':
            break;
        default:
            m_lex.Error("NAME or `...' expected");
        }
        CodeArgs(nparams, dots);
    }

    void CodeArgs(int nparams, bool dots) {
        m_fs->nlocalvar += nparams; // recorded as they were read
        CheckLimit(m_fs->nlocalvar, kMaxParams, "parameters");
        nparams = m_fs->nlocalvar;
        if (!dots) {
            m_fs->f->code[1] = static_cast<unsigned char>(nparams);
            DeltaStack(nparams);
        } else {
            m_fs->f->code[1] = static_cast<unsigned char>(nparams + kZeroVararg);
            DeltaStack(nparams + 1);
            AddLocalVar(m_lex.texts.Find("arg"));
            m_implicitLocals.push_back("arg");
        }
    }

    // --- tokens

    bool Optional(int token) {
        if (m_lex.token != token)
            return false;
        m_lex.Next();
        return true;
    }

    [[noreturn, gnu::cold, gnu::noinline]] void ErrorExpected(int token) {
        m_message.assign("`").append(Clip(TokenText(token), 20)).append("' expected");
        m_lex.Error(m_message);
    }

    void Check(int token) {
        if (m_lex.token != token)
            ErrorExpected(token);
        m_lex.Next();
    }

    [[noreturn, gnu::cold, gnu::noinline]] void ErrorUnclosed(int what, int who, int where) {
        m_message.assign("`").append(Clip(TokenText(what), 20)).append("' expected (to close `");
        m_message.append(Clip(TokenText(who), 20))
            .append("' at line ")
            .append(std::to_string(where))
            .append(")");
        m_lex.Error(m_message);
    }

    void CheckMatch(int what, int who, int where) {
        if (m_lex.token != what) {
            if (where == m_lex.Line())
                ErrorExpected(what);
            ErrorUnclosed(what, who, where);
        }
        CheckDebugLine();
        m_lex.Next();
    }

    int CheckName() {
        if (m_lex.token != TK_NAME)
            m_lex.Error("`NAME' expected");
        int c = StringConstant(m_fs, m_lex.text);
        m_lex.Next();
        return c;
    }

    std::uint32_t StrCheckName() {
        int c = CheckName();
        return m_fs->f->constants[static_cast<std::size_t>(c)].text;
    }

    // --- statements

    void ChunkBody() {
        while (Stat())
            Optional(';');
        Ret();
    }

    void Block() {
        int nlocalvar = m_fs->nlocalvar;
        ChunkBody();
        AdjustStack(m_fs->nlocalvar - nlocalvar);
        for (; m_fs->nlocalvar > nlocalvar; --m_fs->nlocalvar)
            RegisterLocalVar(nullptr, m_fs->lastsetline);
    }

    void Ret() {
        if (!Optional(TK_RETURN))
            return;
        ListDesc e;
        CheckDebugLine();
        ExpList(e);
        if (e.pc > 0) {
            unsigned char* code = m_fs->f->code.data();
            code[e.pc - 2] = TAILCALL;
            code[e.pc - 1] = static_cast<unsigned char>(m_fs->nlocalvar);
        } else {
            CodeOparg(RETCODE, m_fs->nlocalvar, 0);
        }
        m_fs->stacksize = m_fs->nlocalvar;
        Optional(';');
    }

    bool Stat() {
        EnterLevel();
        const bool stated = StatBody();
        --m_levels;
        return stated;
    }

    bool StatBody() {
        int line = m_lex.Line();
        switch (m_lex.token) {
        case TK_IF:
            IfPart(line);
            return true;
        case TK_WHILE: {
            Proto& f = *m_fs->f;
            int whileInit = m_fs->Pc();
            m_lex.Next();
            int condEnd = Cond();
            Check(TK_DO);
            Block();
            CheckMatch(TK_END, TK_WHILE, line);
            int condSize = condEnd - whileInit;
            // the condition moves after the body: jump, body, condition, jump back
            std::rotate(f.code.begin() + whileInit, f.code.begin() + condEnd, f.code.end());
            m_fs->lines.Rotate(static_cast<std::size_t>(whileInit), static_cast<std::size_t>(condEnd));
            whileInit += kJumpSize + FixJump(whileInit, JMP, m_fs->Pc() - condSize);
            FixUpJump(IFTUPJMP, whileInit);
            return true;
        }
        case TK_DO:
            m_lex.Next();
            Block();
            CheckMatch(TK_END, TK_DO, line);
            return true;
        case TK_REPEAT: {
            int repeatInit = m_fs->Pc();
            m_lex.Next();
            Block();
            CheckMatch(TK_UNTIL, TK_REPEAT, line);
            Exp1();
            FixUpJump(IFFUPJMP, repeatInit);
            DeltaStack(-1);
            return true;
        }
        case TK_FUNCTION: {
            if (m_fs->prev)
                return false; // function statements only in the main chunk
            CheckDebugLine();
            m_lex.Next();
            VarDesc v;
            bool needself = FuncName(v);
            Body(needself, line);
            StoreVar(v);
            return true;
        }
        case TK_LOCAL: {
            CheckDebugLine();
            m_lex.Next();
            int nvars = LocalNameList();
            ListDesc d;
            DecInit(d);
            AdjustLocalVars(nvars, m_fs->lastsetline);
            AdjustMultAssign(nvars, d);
            return true;
        }
        case TK_NAME:
        case '%': {
            VarDesc v;
            CheckDebugLine();
            VarOrFunc(v);
            if (v.k == VarKind::Exp) {
                if (v.info == 0) // only an upvalue
                    m_lex.Error("syntax error");
                CloseExp(v.info, 0);
            } else {
                int left = Assignment(v, 1);
                AdjustStack(left);
            }
            return true;
        }
        case TK_RETURN:
        case ';':
        case TK_ELSE:
        case TK_ELSEIF:
        case TK_END:
        case TK_UNTIL:
        case TK_EOS:
            return false;
        default:
            m_lex.Error("unexpected token");
        }
    }

    int Cond() {
        Exp1();
        return SaveWordPop();
    }

    void IfPart(int line) {
        m_lex.Next(); // if or elseif
        int c = Cond();
        Check(TK_THEN);
        Block();
        int elseinit = SaveWord() + kJumpSize;
        if (m_lex.token == TK_ELSEIF) {
            IfPart(line);
        } else {
            if (Optional(TK_ELSE))
                Block();
            CheckMatch(TK_END, TK_IF, line);
        }
        if (m_fs->Pc() == elseinit) { // no else part: the jump goes
            Proto& f = *m_fs->f;
            f.code.resize(f.code.size() - kJumpSize);
            m_fs->lines.Truncate(m_fs->lines.size() - kJumpSize);
            elseinit -= kJumpSize;
        } else {
            elseinit += FixJump(elseinit - kJumpSize, JMP, m_fs->Pc());
        }
        FixJump(c, IFFJMP, elseinit);
    }

    bool FuncName(VarDesc& v) {
        bool needself = false;
        SingleVar(StrCheckName(), v, false);
        if (m_lex.token == ':' || m_lex.token == '.') {
            needself = m_lex.token == ':';
            m_lex.Next();
            PushVar(v);
            CodeConstant(CheckName());
            v.k = VarKind::Indexed;
        }
        return needself;
    }

    int LocalNameList() {
        int i = 1;
        StoreLocalVar(StrCheckName(), 0);
        while (m_lex.token == ',') {
            m_lex.Next();
            StoreLocalVar(StrCheckName(), i++);
        }
        return i;
    }

    void DecInit(ListDesc& d) {
        if (m_lex.token == '=') {
            m_lex.Next();
            ExpList1(d);
        } else {
            d.n = 0;
            d.pc = 0;
        }
    }

    void AdjustMultAssign(int nvars, const ListDesc& d) {
        int diff = d.n - nvars;
        if (d.pc == 0) {
            AdjustStack(diff);
        } else {
            --diff; // the call itself
            if (diff <= 0) {
                CloseExp(d.pc, -diff);
            } else {
                CloseExp(d.pc, 0);
                AdjustStack(diff);
            }
        }
    }

    void UnloadDot(VarDesc& v) {
        if (v.k == VarKind::Dot) {
            CodeConstant(v.info);
            v.k = VarKind::Indexed;
        }
    }

    int Assignment(VarDesc& v, int nvars) {
        EnterLevel();
        const int left = AssignmentBody(v, nvars);
        --m_levels;
        return left;
    }

    int AssignmentBody(VarDesc& v, int nvars) {
        int left = 0;
        CheckLimit(nvars, kMaxVarsLeft, "variables in a multiple assignment");
        UnloadDot(v);
        if (m_lex.token == ',') {
            m_lex.Next();
            VarDesc nv;
            VarOrFunc(nv);
            if (nv.k == VarKind::Exp)
                m_lex.Error("syntax error");
            left = Assignment(nv, nvars + 1);
        } else {
            ListDesc d;
            Check('=');
            ExpList1(d);
            AdjustMultAssign(nvars, d);
        }
        if (v.k != VarKind::Indexed || left + (nvars - 1) == 0) {
            StoreVar(v);
        } else {
            CodeOparg(SETTABLE, left + (nvars - 1), -1);
            left += 2; // the table and the key stay: they are not on top
        }
        return left;
    }

    // --- expressions

    void ExpList1(ListDesc& d) {
        VarDesc v;
        Exp0(v);
        d.n = 1;
        while (m_lex.token == ',') {
            ++d.n;
            PushVar(v);
            m_lex.Next();
            Exp0(v);
        }
        if (v.k == VarKind::Exp) {
            d.pc = v.info;
        } else {
            PushVar(v);
            d.pc = 0;
        }
    }

    void ExpList(ListDesc& d) {
        switch (m_lex.token) {
        case TK_ELSE:
        case TK_ELSEIF:
        case TK_END:
        case TK_UNTIL:
        case TK_EOS:
        case ';':
        case ')':
            d.pc = 0;
            d.n = 0;
            break;
        default:
            ExpList1(d);
        }
    }

    void Exp1() {
        VarDesc v;
        Exp0(v);
        PushVar(v);
        if (!FollowsExpression(m_lex.token))
            m_lex.Error("ill-formed expression");
    }

    void Exp0(VarDesc& v) {
        EnterLevel();
        Exp0Body(v);
        --m_levels;
    }

    void Exp0Body(VarDesc& v) {
        Exp2(v);
        while (m_lex.token == TK_AND || m_lex.token == TK_OR) {
            int op = m_lex.token == TK_AND ? ONFJMP : ONTJMP;
            PushVar(v);
            m_lex.Next();
            int pc = SaveWordPop();
            Exp2(v);
            PushVar(v);
            FixJump(pc, op, m_fs->Pc());
        }
    }

    struct OpStack {
        int ops[kMaxOps];
        int top = 0;
    };

    void Push(OpStack& s, int op) {
        if (s.top >= kMaxOps)
            m_lex.Error("expression too complex");
        s.ops[s.top++] = op;
    }

    void PopTo(OpStack& s, int prio) {
        int op = 0;
        while (s.top > 0 && kPriority[op = s.ops[s.top - 1]] >= prio) {
            CodeOpcode(kOpCodes[op], op < kFirstBinary ? 0 : -1);
            --s.top;
        }
    }

    void SimpleExp(VarDesc& v, OpStack& s) {
        CheckDebugLine();
        switch (m_lex.token) {
        case TK_NUMBER: {
            float r = static_cast<float>(m_lex.number);
            m_lex.Next();
            // a minus before a number is part of it, unless a '^' follows (it binds tighter)
            if (s.top > 0 && s.ops[s.top - 1] == OP_MINUS && m_lex.token != '^') {
                --s.top;
                r = -r;
            }
            CodeNumber(r);
            break;
        }
        case TK_STRING:
            CodeString(m_lex.text);
            m_lex.Next();
            break;
        case TK_NIL:
            AdjustStack(-1);
            m_lex.Next();
            break;
        case '{':
            Constructor();
            break;
        case TK_FUNCTION: {
            int line = m_lex.Line();
            m_lex.Next();
            Body(false, line);
            break;
        }
        case '(':
            m_lex.Next();
            Exp0(v);
            Check(')');
            return;
        case TK_NAME:
        case '%':
            VarOrFunc(v);
            return;
        default:
            m_lex.Error("<expression> expected");
        }
        v.k = VarKind::Exp;
        v.info = 0;
    }

    void PrefixExp(VarDesc& v, OpStack& s) {
        while (m_lex.token == TK_NOT || m_lex.token == '-') {
            Push(s, m_lex.token == TK_NOT ? OP_NOT : OP_MINUS);
            m_lex.Next();
        }
        SimpleExp(v, s);
    }

    // The binary operator a token is, -1 for none: looked up, as each operand ends with it.
    static int BinaryOp(int token) {
        static constexpr struct Table {
            signed char op[TK_EOS + 1] = {};
            constexpr Table() {
                for (signed char& o : op)
                    o = -1;
                for (int i = 0; i < 12; ++i)
                    op[kBinaryTokens[i]] = static_cast<signed char>(kFirstBinary + i);
            }
        } kTable;
        return token >= 0 && token <= TK_EOS ? kTable.op[token] : -1;
    }

    // Whether a token may follow an expression of one value.
    static bool FollowsExpression(int token) {
        switch (token) {
        case TK_ELSE:
        case TK_ELSEIF:
        case TK_THEN:
        case TK_IF:
        case TK_WHILE:
        case TK_REPEAT:
        case TK_DO:
        case TK_NAME:
        case TK_LOCAL:
        case TK_FUNCTION:
        case TK_END:
        case TK_UNTIL:
        case TK_RETURN:
        case ')':
        case ']':
        case '}':
        case ';':
        case TK_EOS:
        case ',':
            return true;
        default:
            return false;
        }
    }

    void Exp2(VarDesc& v) {
        OpStack s;
        PrefixExp(v, s);
        for (int op; (op = BinaryOp(m_lex.token)) >= 0;) {
            PushVar(v);
            // '^' is right associative: a higher priority keeps a pending '^' on the stack
            PopTo(s, op == OP_POW ? kPriority[op] + 1 : kPriority[op]);
            Push(s, op);
            m_lex.Next();
            PrefixExp(v, s);
            PushVar(v);
        }
        if (s.top > 0) {
            PushVar(v);
            PopTo(s, 0);
        }
    }

    void VarOrFunc(VarDesc& v) {
        if (Optional('%')) {
            PushUpvalue(StrCheckName());
            v.k = VarKind::Exp;
            v.info = 0;
        } else {
            SingleVar(StrCheckName(), v, false);
        }
        VarOrFuncTail(v);
    }

    void VarOrFuncTail(VarDesc& v) {
        for (;;) {
            switch (m_lex.token) {
            case '.':
                m_lex.Next();
                PushVar(v);
                v.k = VarKind::Dot;
                v.info = CheckName();
                break;
            case '[':
                m_lex.Next();
                PushVar(v);
                Exp1();
                Check(']');
                v.k = VarKind::Indexed;
                break;
            case ':': {
                m_lex.Next();
                int name = CheckName();
                PushVar(v);
                CodeOparg(PUSHSELF, name, 1);
                v.k = VarKind::Exp;
                v.info = FuncParams(1);
                break;
            }
            case '(':
            case TK_STRING:
            case '{':
                PushVar(v);
                v.k = VarKind::Exp;
                v.info = FuncParams(0);
                break;
            default:
                return;
            }
        }
    }

    int FuncParams(int slf) {
        int nparams = 1; // a text or a constructor
        switch (m_lex.token) {
        case '(': {
            int line = m_lex.Line();
            ListDesc e;
            m_lex.Next();
            ExpList(e);
            CheckMatch(')', '(', line);
            CloseExp(e.pc, 1); // one value, as calls have always given their arguments
            nparams = e.n;
            break;
        }
        case '{':
            Constructor();
            break;
        case TK_STRING:
            CodeString(m_lex.text);
            m_lex.Next();
            break;
        default:
            m_lex.Error("function arguments expected");
        }
        CodeByte(CALL);
        CodeByte(0); // the results, set when the call is closed
        CodeByte(nparams + slf);
        return m_fs->Pc() - 1;
    }

    // --- constructors

    void Constructor() {
        int line = m_lex.Line();
        int pc = SaveWord();
        DeltaStack(1);
        Check('{');
        ConstDesc cd;
        Part(cd);
        int nelems = cd.n;
        if (m_lex.token == ';') {
            ConstDesc other;
            m_lex.Next();
            Part(other);
            if (cd.k == other.k)
                m_lex.Error("invalid constructor syntax");
            nelems += other.n;
        }
        CheckMatch('}', '{', line);
        FixOpargs(pc, CREATEARRAY, nelems);
    }

    void Part(ConstDesc& cd) {
        switch (m_lex.token) {
        case ';':
        case '}':
            cd.n = 0;
            cd.k = m_lex.token;
            return;
        case TK_NAME: {
            VarDesc v;
            Exp0(v);
            if (m_lex.token == '=') {
                switch (v.k) {
                case VarKind::Global:
                    CodeConstant(v.info);
                    break;
                case VarKind::Local:
                    CodeString(m_fs->localvar[v.info]);
                    break;
                default:
                    m_lex.Error("unexpected token");
                }
                m_lex.Next();
                Exp1();
                cd.n = RecFields();
                cd.k = 1;
            } else {
                PushVar(v);
                cd.n = ListFields();
                cd.k = 0;
            }
            break;
        }
        case '[':
            RecField();
            cd.n = RecFields();
            cd.k = 1;
            break;
        default:
            Exp1();
            cd.n = ListFields();
            cd.k = 0;
        }
    }

    int RecFields() {
        int n = 1; // one read already
        while (m_lex.token == ',') {
            m_lex.Next();
            if (m_lex.token == ';' || m_lex.token == '}')
                break;
            RecField();
            ++n;
            if (n % kRecordPerFlush == 0)
                FlushRecord(kRecordPerFlush);
        }
        FlushRecord(n % kRecordPerFlush);
        return n;
    }

    int ListFields() {
        int n = 1; // one read already
        while (m_lex.token == ',') {
            m_lex.Next();
            if (m_lex.token == ';' || m_lex.token == '}')
                break;
            Exp1();
            ++n;
            if (n % kListBlock == 0)
                FlushList(n / kListBlock - 1, kListBlock);
        }
        FlushList(n / kListBlock, n % kListBlock);
        return n;
    }

    void RecField() {
        switch (m_lex.token) {
        case TK_NAME:
            CodeConstant(CheckName());
            break;
        case '[':
            m_lex.Next();
            Exp1();
            Check(']');
            break;
        default:
            m_lex.Error("NAME or `[' expected");
        }
        Check('=');
        Exp1();
    }

    std::vector<std::string> m_implicitLocals;
    std::size_t m_begun = 0;
    std::size_t m_open = 0;
    std::size_t m_deepest = 0;
    std::string m_message; // a syntax error's text, made outside the frames the error passes
    FuncState m_main;      // the chunk's main function's state
    std::vector<std::unique_ptr<FuncState>> m_nested; // the states of the functions nested in it
    std::size_t m_nestedDepth = 0;
    CLexer& m_lex;
    bool& m_debug;
    CompileScratch& m_scratch;
    FunctionSink32* m_sink; // null: the functions stay in their parents
    FuncState* m_fs = nullptr;
    int m_levels = 0;
    std::uintptr_t m_cStackLimit = 0; // frames below it are refused (0: no bound)
};

// ---------------------------------------------------------------------------------------------
// The chunk's bytes

class CDumper {
public:
    // `source` names every function, when the chunk carries names.
    CDumper(Compiled32& out, const TextList32& texts, bool native, const std::string* source)
        : m_out(out), m_texts(texts), m_native(native), m_source(source) {}

    // The text of the first number written that a loader refuses, if any.
    std::string refused;

    // At least the bytes the chunk of `f` takes, so that it is made in one piece.
    std::size_t Bound(const Proto& f) const {
        std::size_t n = 32 + f.code.size() + (m_source ? m_source->size() : 0);
        for (const Proto::Local& v : f.locals)
            n += 16 + (v.named ? m_texts[v.name].size() : 0);
        for (const Proto::Constant& k : f.constants)
            n += 48 + (k.type == 2 ? m_texts[k.text].size() : 0) +
                 (k.type == 4 ? Bound(*f.functions[k.function]) : 0);
        return n;
    }

    void Header() {
        m_out.chunk += '\x1b';
        m_out.chunk += "Lua";
        m_out.chunk += static_cast<char>(0x32);
        if (!m_native) {
            m_out.chunk += '\0'; // numbers as text
            return;
        }
        m_out.chunk += static_cast<char>(sizeof(float));
        Native(static_cast<float>(314159265.358979323846)); // the test number
    }

    // Writes `f` and its nested functions, freeing each one's code once written.
    void Function(Proto& f) {
        Long(static_cast<std::uint32_t>(f.lineDefined));
        if (m_source)
            String(*m_source);
        else
            Long(0);
        Long(static_cast<std::uint32_t>(f.code.size()));
        m_out.chunk.append(reinterpret_cast<const char*>(f.code.data()), f.code.size());
        f.code = {};
        m_out.lines.push_back(std::move(f.lines));
        Long(static_cast<std::uint32_t>(f.locals.size()));
        for (const Proto::Local& v : f.locals) {
            Long(static_cast<std::uint32_t>(v.line));
            if (v.named)
                String(m_texts[v.name]);
            else
                Long(0);
        }
        Long(static_cast<std::uint32_t>(f.constants.size()));
        for (Proto::Constant& k : f.constants) {
            m_out.chunk += static_cast<char>(k.type);
            switch (k.type) {
            case 1: {
                if (m_native) {
                    Native(k.number);
                    break;
                }
                char text[kScriptNumberTextSize];
                std::size_t n = ScriptNumberToText(static_cast<double>(k.number), text);
                // no loader reads an infinity (a numeral past the float's range) back from text
                if (!std::isfinite(k.number) && refused.empty())
                    refused.assign(text, n);
                m_out.chunk += static_cast<char>(n);
                m_out.chunk.append(text, n);
                break;
            }
            case 2:
                String(m_texts[k.text]);
                break;
            case 4:
                Function(*f.functions[k.function]);
                break;
            default:
                break;
            }
        }
    }

private:
    void Native(float f) {
        char bytes[sizeof f];
        std::memcpy(bytes, &f, sizeof f); // little-endian, as the chunks of the float build are
        m_out.chunk.append(bytes, sizeof f);
    }

    void Long(std::uint32_t v) {
        const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                               static_cast<char>(v >> 8), static_cast<char>(v)};
        m_out.chunk.append(bytes, sizeof bytes);
    }

    void String(std::string_view s) {
        Long(static_cast<std::uint32_t>(s.size() + 1));
        m_out.chunk += s;
        m_out.chunk += '\0';
    }

    Compiled32& m_out;
    const TextList32& m_texts;
    bool m_native;
    const std::string* m_source;
};

} // namespace

void AppendScriptChunkId(std::string& out, std::string_view chunkName) {
    // At most 67 bytes of the name; a string's id stops at its first line and marks a cut with
    // "...", written where the 67th byte's closing quote would be, so a line of 66 bytes keeps its
    // quote before it.
    constexpr std::size_t kMax = 67;
    constexpr std::size_t kPrefix = 8; // "string `"
    if (!chunkName.empty() && chunkName[0] == '@') {
        out.append("file `").append(chunkName.substr(1, kMax)).append("'");
        return;
    }
    const std::size_t start = out.size();
    const std::size_t newline = chunkName.find('\n');
    const std::size_t limit = newline < kMax ? newline : kMax;
    out.append("string `").append(chunkName.substr(0, limit)).append("'");
    if (start + limit + kPrefix <= out.size()) {
        out.resize(start + limit + kPrefix);
        out.append("...'");
    }
}

std::string ScriptChunkId(const std::string& chunkName) {
    std::string id;
    AppendScriptChunkId(id, chunkName);
    return id;
}

SourceReader WholeText(std::string_view text) {
    return [text]() mutable { return std::exchange(text, std::string_view()); };
}

bool CompileSource32(std::string_view source, const std::string& chunkName, bool& debug,
                     const CompileGlobalTest& isGlobalDefined, Compiled32& out, std::string& error,
                     ChunkNumbers numbers) {
    return CompileSource32(WholeText(source), chunkName, debug, isGlobalDefined, out, error, numbers);
}

namespace {

// Compiles the chunk's main function into `main`; false at a syntax error, which the lexer jumps
// here with (CLexer::jump), past the frames of the descent. This frame holds nothing to destroy
// either: `main` is set only once the compile returns.
[[gnu::noinline]] bool ParseChunk(CCompiler& compiler, CLexer& lexer, std::unique_ptr<Proto>& main) {
    SyntaxJump target;
    target.returnAddress = __builtin_return_address(0);
    if (sigsetjmp(target.buf, 0) != 0) {
        lexer.jump = nullptr;
        return false;
    }
    lexer.jump = &target;
    main = compiler.Chunk();
    lexer.jump = nullptr;
    return true;
}

} // namespace

bool CompileFunctions32(const SourceReader& source, const std::string& chunkName, bool& debug,
                        const CompileGlobalTest& isGlobalDefined, CompiledChunk32& out, std::string& error) {
    out.main.reset();
    out.implicitLocals.clear();
    out.begun = 0;
    out.open = 0;
    out.deepest = 0;
    error.clear();
    ThreadKept<CompileScratch> scratch;
    CTexts texts(out.texts, *scratch);
    CLexer lexer(source, chunkName, isGlobalDefined, debug, texts);
    CCompiler compiler(lexer, debug, *scratch, out.sink);
    const bool compiled = ParseChunk(compiler, lexer, out.main);
    out.implicitLocals = compiler.ImplicitLocals();
    if (compiled)
        return true;
    // what was read is left for the loader to count (the texts too)
    out.begun = compiler.Begun();
    out.open = compiler.Open();
    out.deepest = compiler.Deepest();
    error.swap(lexer.error);
    return false;
}

bool CompileSource32(const SourceReader& source, const std::string& chunkName, bool& debug,
                     const CompileGlobalTest& isGlobalDefined, Compiled32& out, std::string& error,
                     ChunkNumbers numbers) {
    out.chunk.clear();
    out.lines.clear();
    CompiledChunk32 compiled;
    if (!CompileFunctions32(source, chunkName, debug, isGlobalDefined, compiled, error))
        return false;
    out.implicitLocals = std::move(compiled.implicitLocals);
    CDumper dumper(out, compiled.texts, numbers == ChunkNumbers::kNative,
                   out.sourceNames ? &chunkName : nullptr);
    out.chunk.reserve(dumper.Bound(*compiled.main));
    dumper.Header();
    dumper.Function(*compiled.main);
    if (!dumper.refused.empty()) {
        // 3.2.2's compiler refuses it so: a chunk written is a chunk that loads
        error = "cannot convert number '" + dumper.refused + "' in " + chunkName;
        out.chunk.clear();
        out.lines.clear();
        return false;
    }
    return true;
}

} // namespace lua32
