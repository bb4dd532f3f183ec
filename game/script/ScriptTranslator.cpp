// Translation of the Lua 3.2 dialect of the game's scripts into Lua 5.1 source.
//
// The lexer and the parser follow the 3.2 interpreter's own (same grammar, same priorities, same
// error messages); the parser builds a tree and the generator writes it out again as 5.1 source.
// Every token of the source is written on its own source line, so that 5.1's line numbers in
// messages are the script's; lines the source skips ($ lines, comments) stay as empty lines.
//
// The chunk begins with `local _q_G, _q_add, ... = ...` (kScriptChunkArguments): the runtime passes
// the globals table and its helper functions as the chunk's arguments, so helpers are upvalues and
// cost no global lookup. Names the translation makes start with "_q_"; a script name that starts
// with "_q_" is renamed, so the two never meet.
//
// What changes between the dialects, and how:
// - Numbers are single-precision: literals are rounded when translated and written exactly
//   ("%.17g" of the rounded value). + - * / and unary minus become _q_add(...) and friends, which
//   round every result and apply the dialect's string coercion and tag methods; a chain such as
//   a+b+c is one call. A C call per operator is the price: 5.1 has no other way to round.
//   `^` has no meaning without a "pow" tag method and becomes _q_pow. `..` becomes _q_cat, which
//   writes numbers with "%.16g". The dialect makes each step of a chain before it evaluates the
//   next operand, so an operand that may run code (a call, a read that may reach a method) after
//   two or more others nests the steps before it: a+b+f() is _q_add(_q_add(a, b), f()). Operators
//   over constants and locals do not (a+b+(c*2) stays one call): only their methods could tell.
//   A call takes at most kMaxChainOperands operands; longer chains nest the same way.
// - Nesting: our parser counts a level for each expression inside another and each block (its
//   recursion is bounded by kMaxLevels); parentheses write nothing. What it writes nests about as
//   the source does, within 5.1's 200 levels; the runtime loads it on a fresh thread so that the
//   whole budget is there, and reports 5.1's limits as the dialect's syntax errors.
// - There are no booleans: a comparison or `not` whose value is used becomes (x and 1 or nil);
//   where only its truth counts (if, while, until, and/or inside them) it stays native. In a value,
//   `a and b` and `a or b` are written so that they give nil, never false. A chain of `and` (or of
//   `or`) is written as one group, since 5.1 groups it the same way. `a > b` is written
//   `not (a <= b)` and `a >= b` `not (a < b)`: the dialect counts unordered numbers as greater, and
//   an error names the operands in source order. The dialect decides order by the difference, so
//   two equal infinities are not "equal" either: `a <= b` is (a < b or a == b and a ~= 1e999 and
//   a ~= -1e999) between names, native beside a finite constant, and _q_le(a, b) otherwise.
// - Events a metatable cannot express ("gettable"/"settable" on tables, "index" for every table,
//   the order events) are raised by the runtime's own operations: t[k] is read as
//   (not _q_F[1] and t[k] or _q_F[1] and _q_get(t, k) or nil) (flag 4, a superset, where k may be
//   nil and t is no local: see EmitRead), a comparison as
//   (not _q_F[2] and <native> or _q_F[2] and _q_lt(a, b)), a store t[k] = v as
//   do local _q_t1, _q_k1, _q_v1 = t, k, v; if _q_F[1] then _q_set(...) else _q_t1[_q_k1] = _q_v1 end end.
//   The flags are set only while such methods exist, so the native way runs otherwise. Operands
//   that may run code (calls, operators) always take the routed way. o:m(...) on an object that
//   is not a local looks m up through _q_mobj while the flag is set, o evaluated once. A call
//   reads a third flag, set while a "function" method exists for every table, and then calls f
//   through _q_fn(f), which makes a plain table callable.
// - `and` and `or` have the same priority and group to the left: the tree keeps that grouping and
//   the generator parenthesises.
// - A call inside an argument list or a constructor gives one value: it is parenthesised there.
//   `return f()` becomes `return _q_ret(f())`, so the caller's frame stays on the stack for error
//   reports (5.1 would make it a tail call).
// - %name copies the value of `name` in the directly enclosing function when the closure is made.
//   A function with such upvalues becomes (function(_q_u_a, ...) return function ... end end)(a, ...),
//   so each closure gets its own copies.
// - Names that 5.1 reserves (true, false, for, in, break): locals and parameters are renamed
//   (_q_x prefix), globals become _q_G["true"], fields t["in"], methods _q_self(t, "in", ...).
// - Locals of a repeat body are not seen by its until condition: the body becomes a do block.
// - A function with `...` gets its `arg` table (with n) from _q_pack(...).
// - $if, $ifnot, $else, $end, $endinput are decided while translating; $debug and $nodebug do
//   nothing. A first line starting with # is skipped.
// - Long strings [[...]] nest and keep a newline that follows [[; `--[[` is a line comment.
#include "game/script/ScriptTranslator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

#include "game/script/ScriptNumber.h"

namespace {

constexpr int EOZ = -1;
constexpr int kMaxIfs = 5;
constexpr int kPragmaSize = 20;
constexpr int kMaxOps = 20;
// Our parser's own nesting (an expression inside another, a block inside another): bounds its
// recursion. Parentheses cost a level here but nothing in the code written, so this is looser than
// Lua 5.1's 200 levels, which bound the nesting of what is written (kMaxDepth).
constexpr int kMaxLevels = 1000;
constexpr int kMaxDepth = 200;
// Operands of one call of a chain's helper: 5.1 gives a call at most about 250 registers.
constexpr int kMaxChainOperands = 100;
constexpr std::size_t kMaxUpvalues = 32; // the compiler's, so that a file runs on both paths or on neither

enum Token : int {
    TK_AND = 257,
    TK_DO,
    TK_ELSE,
    TK_ELSEIF,
    TK_END,
    TK_FUNCTION,
    TK_IF,
    TK_LOCAL,
    TK_NIL,
    TK_NOT,
    TK_OR,
    TK_REPEAT,
    TK_RETURN,
    TK_THEN,
    TK_UNTIL,
    TK_WHILE,
    TK_NAME,
    TK_CONC,
    TK_DOTS,
    TK_EQ,
    TK_GE,
    TK_LE,
    TK_NE,
    TK_NUMBER,
    TK_STRING,
    TK_EOS
};

const char* const kReserved[] = {"and", "do",  "else", "elseif", "end",    "function", "if",    "local",
                                 "nil", "not", "or",   "repeat", "return", "then",     "until", "while"};

// Words Lua 5.1 reserves beyond the dialect's own.
bool IsNewReserved(const std::string& name) {
    return name == "true" || name == "false" || name == "for" || name == "in" || name == "break";
}

bool StartsWithOurPrefix(const std::string& name) {
    return name.compare(0, 3, "_q_") == 0;
}

bool IsAlpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}
bool IsAlnum(int c) {
    return IsAlpha(c) || IsDigit(c);
}
bool IsCntrl(int c) {
    return (c >= 0 && c < 32) || c == 127;
}

std::string TokenText(int token) {
    if (token < 256)
        return std::string(1, static_cast<char>(token));
    if (token <= TK_WHILE)
        return kReserved[token - TK_AND];
    switch (token) {
    case TK_CONC:
        return "..";
    case TK_DOTS:
        return "...";
    case TK_EQ:
        return "==";
    case TK_GE:
        return ">=";
    case TK_LE:
        return "<=";
    case TK_NE:
        return "~=";
    default:
        return "";
    }
}

std::string Clip(const std::string& s, std::size_t n) {
    return s.size() <= n ? s : s.substr(0, n);
}

struct SyntaxError {
    std::string message;
};

// ---------------------------------------------------------------------------------------------
// Lexer

class CLexer {
public:
    CLexer(std::string_view source, const std::string& chunkName, const CScriptTranslator::GlobalTest& test)
        : m_src(source), m_chunkId(ScriptChunkId(chunkName)), m_isDefined(test) {
        m_ifs[0].skip = false;
        m_ifs[0].elsepart = true; // no $else at the outer level
        if (!m_src.empty() && m_src[0] == '#')
            while (m_pos < m_src.size() && m_src[m_pos] != '\n')
                ++m_pos;
        m_current = '\n';
        m_line = 0;
    }

    // Reads the next token.
    void Next() {
        token = Lex();
        if (token == TK_EOS)
            tokenLine = m_line;
    }

    [[noreturn]] void Error(const std::string& message) { SyntaxErrorAt(message, m_buffer); }

    [[noreturn]] void SyntaxErrorAt(const std::string& message, std::string token) {
        if (token.empty())
            token = "<eof>";
        throw SyntaxError{"( LUA \\ luaX_syntaxerror ) " + Clip(message, 100) + "; last token read: `" +
                          Clip(token, 50) + "' at line " + std::to_string(m_line) + " in " +
                          Clip(m_chunkId, 80)};
    }

    int Line() const { return m_line; }

    int token = 0;
    int tokenLine = 1; // line on which the current token starts
    double number = 0; // TK_NUMBER
    std::string text;  // TK_NAME, TK_STRING

private:
    void Advance() { m_current = m_pos < m_src.size() ? static_cast<unsigned char>(m_src[m_pos++]) : EOZ; }

    void SaveAndNext() {
        if (m_current != EOZ)
            m_buffer += static_cast<char>(m_current);
        Advance();
    }

    void SkipSpace() {
        while (m_current == ' ' || m_current == '\t' || m_current == '\r')
            Advance();
    }

    std::string ReadName() {
        std::string name;
        SkipSpace();
        while (IsAlnum(m_current) || m_current == '_') {
            if (static_cast<int>(name.size()) >= kPragmaSize)
                SyntaxErrorAt("pragma too long", name);
            name += static_cast<char>(m_current);
            Advance();
        }
        return name;
    }

    bool CheckCondition(const std::string& name) {
        if (name == "nil")
            return false;
        if (name == "1")
            return true;
        if (!name.empty() && (IsAlpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
            return m_isDefined && m_isDefined(name);
        SyntaxErrorAt("invalid $if condition", name);
    }

    void Pragma() {
        static const char* const kPragmas[] = {"debug", "nodebug", "endinput", "end", "ifnot", "if", "else"};
        bool skip = m_ifs[m_ifLevel].skip;
        Advance(); // the $
        std::string name = ReadName();
        int which = -1;
        for (int i = 0; i < 7; ++i)
            if (name == kPragmas[i])
                which = i;
        bool ifnot = false;
        switch (which) {
        case 0:
        case 1: // debug information is always kept
            break;
        case 2:
            if (!skip) {
                m_pos = m_src.size();
                m_current = EOZ;
                m_ifLevel = 0;
            }
            break;
        case 3:
            if (m_ifLevel == 0)
                SyntaxErrorAt("unmatched $end", "$end");
            --m_ifLevel;
            break;
        case 4:
            ifnot = true;
            [[fallthrough]];
        case 5: {
            if (m_ifLevel == kMaxIfs - 1)
                SyntaxErrorAt("too many nested $ifs", "$if");
            name = ReadName(); // the condition, also the name a later message quotes
            ++m_ifLevel;
            IfState& s = m_ifs[m_ifLevel];
            s.elsepart = false;
            s.condition = CheckCondition(name) ? !ifnot : ifnot;
            s.skip = skip || !s.condition;
            break;
        }
        case 6: {
            IfState& s = m_ifs[m_ifLevel];
            if (s.elsepart)
                SyntaxErrorAt("unmatched $else", "$else");
            s.elsepart = true;
            s.skip = m_ifs[m_ifLevel - 1].skip || s.condition;
            break;
        }
        default:
            SyntaxErrorAt("unknown pragma", name);
        }
        SkipSpace();
        if (m_current != '\n' && m_current != EOZ)
            SyntaxErrorAt("invalid pragma format", name);
    }

    // At a line end: counts the line, reads the $ lines that follow and skips what a false $if
    // leaves out. A loop where the interpreter recurses, so that long runs of such lines cost no
    // stack.
    void IncLine() {
        for (;;) {
            Advance(); // the line end
            ++m_line;
            if (m_current == '$') {
                Pragma();
                if (m_current == '\n')
                    continue;
            }
            bool again = false;
            while (m_ifs[m_ifLevel].skip) {
                if (m_current == '\n') {
                    again = true;
                    break;
                }
                if (m_current == EOZ)
                    Error("input ends inside a $if");
                Advance();
            }
            if (!again)
                return;
        }
    }

    int ReadLongString() {
        int nesting = 0;
        for (;;) {
            switch (m_current) {
            case EOZ:
                Error("unfinished long string");
            case '[':
                SaveAndNext();
                if (m_current == '[') {
                    ++nesting;
                    SaveAndNext();
                }
                continue;
            case ']':
                SaveAndNext();
                if (m_current == ']') {
                    if (nesting == 0) {
                        SaveAndNext();
                        text = m_buffer.substr(2, m_buffer.size() - 4);
                        return TK_STRING;
                    }
                    --nesting;
                    SaveAndNext();
                }
                continue;
            case '\n':
                m_buffer += '\n';
                IncLine();
                continue;
            default:
                SaveAndNext();
            }
        }
    }

    int ReadString(int delimiter) {
        SaveAndNext();
        while (m_current != delimiter) {
            switch (m_current) {
            case EOZ:
            case '\n':
                Error("unfinished string");
            case '\\':
                Advance();
                switch (m_current) {
                case 'a':
                    m_buffer += '\a';
                    Advance();
                    break;
                case 'b':
                    m_buffer += '\b';
                    Advance();
                    break;
                case 'f':
                    m_buffer += '\f';
                    Advance();
                    break;
                case 'n':
                    m_buffer += '\n';
                    Advance();
                    break;
                case 'r':
                    m_buffer += '\r';
                    Advance();
                    break;
                case 't':
                    m_buffer += '\t';
                    Advance();
                    break;
                case 'v':
                    m_buffer += '\v';
                    Advance();
                    break;
                case '\n':
                    m_buffer += '\n';
                    IncLine();
                    break;
                default:
                    if (IsDigit(m_current)) {
                        int c = 0;
                        int i = 0;
                        do {
                            c = 10 * c + (m_current - '0');
                            Advance();
                        } while (++i < 3 && IsDigit(m_current));
                        if (c > 255)
                            Error("escape sequence too large");
                        m_buffer += static_cast<char>(c);
                    } else {
                        SaveAndNext(); // \\, \", \' and any other character stand for themselves
                    }
                }
                break;
            default:
                SaveAndNext();
            }
        }
        SaveAndNext();
        text = m_buffer.substr(1, m_buffer.size() - 2);
        return TK_STRING;
    }

    int ReadNumber(bool startedWithPoint) {
        if (!startedWithPoint) {
            do
                SaveAndNext();
            while (IsDigit(m_current));
            if (m_current == '.') {
                SaveAndNext();
                if (m_current == '.') {
                    m_buffer += '.';
                    Error("ambiguous syntax (decimal point x string concatenation)");
                }
            }
        }
        while (IsDigit(m_current))
            SaveAndNext();
        if (m_current == 'e' || m_current == 'E') {
            SaveAndNext(); // the E
            SaveAndNext(); // a sign or the first digit
            while (IsDigit(m_current))
                SaveAndNext();
        }
        if (!ScriptLiteralToNumber(m_buffer, number))
            Error("invalid numeric format");
        return TK_NUMBER;
    }

    int Lex() {
        m_buffer.clear();
        for (;;) {
            tokenLine = m_line;
            switch (m_current) {
            case ' ':
            case '\t':
            case '\r':
                Advance();
                continue;
            case '\n':
                IncLine();
                continue;
            case '-':
                SaveAndNext();
                if (m_current != '-')
                    return '-';
                do
                    Advance();
                while (m_current != '\n' && m_current != EOZ);
                m_buffer.clear();
                continue;
            case '[':
                SaveAndNext();
                if (m_current != '[')
                    return '[';
                SaveAndNext();
                return ReadLongString();
            case '=':
                SaveAndNext();
                if (m_current != '=')
                    return '=';
                SaveAndNext();
                return TK_EQ;
            case '<':
                SaveAndNext();
                if (m_current != '=')
                    return '<';
                SaveAndNext();
                return TK_LE;
            case '>':
                SaveAndNext();
                if (m_current != '=')
                    return '>';
                SaveAndNext();
                return TK_GE;
            case '~':
                SaveAndNext();
                if (m_current != '=')
                    return '~';
                SaveAndNext();
                return TK_NE;
            case '"':
            case '\'':
                return ReadString(m_current);
            case '.':
                SaveAndNext();
                if (m_current == '.') {
                    SaveAndNext();
                    if (m_current == '.') {
                        SaveAndNext();
                        return TK_DOTS;
                    }
                    return TK_CONC;
                }
                if (!IsDigit(m_current))
                    return '.';
                return ReadNumber(true);
            case EOZ:
                if (m_ifLevel > 0)
                    Error("input ends inside a $if");
                return TK_EOS;
            default:
                if (IsDigit(m_current))
                    return ReadNumber(false);
                if (m_current != '_' && !IsAlpha(m_current)) {
                    int c = m_current;
                    if (IsCntrl(c)) {
                        char code[8];
                        std::snprintf(code, sizeof code, "0x%02X", c);
                        SyntaxErrorAt("invalid control char", code);
                    }
                    SaveAndNext();
                    return c;
                }
                do
                    SaveAndNext();
                while (IsAlnum(m_current) || m_current == '_');
                for (int i = 0; i <= TK_WHILE - TK_AND; ++i)
                    if (m_buffer == kReserved[i])
                        return TK_AND + i;
                text = m_buffer;
                return TK_NAME;
            }
        }
    }

    struct IfState {
        bool elsepart = false;
        bool condition = false;
        bool skip = false;
    };

    std::string_view m_src;
    std::size_t m_pos = 0;
    int m_current = EOZ;
    int m_line = 0;
    std::string m_buffer; // text of the token being read, for messages
    std::string m_chunkId;
    const CScriptTranslator::GlobalTest& m_isDefined;
    IfState m_ifs[kMaxIfs];
    int m_ifLevel = 0;
};

// ---------------------------------------------------------------------------------------------
// Tree

// Operators in the interpreter's order: two unary ones, then the binary ones.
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
constexpr int kBinaryTokens[] = {TK_EQ, TK_NE, '>', '<', TK_LE, TK_GE, TK_CONC, '+', '-', '*', '/', '^'};

enum class EK {
    Nil,
    Number,
    String,
    Function,
    Table,
    Local,
    Global,
    Upvalue,
    Index,
    Field,
    Call,
    Method,
    Binary,
    Unary,
    And,
    Or
};

struct Expr;
struct Block;
struct FuncBody;

struct Args {
    enum Kind { List, Table, String } kind = List;
    int openLine = 0;
    int closeLine = 0;
    std::vector<Expr*> list; // List: the expressions; Table and String: the one argument
};

struct Field {
    bool listItem = true;
    bool nameKey = false; // name = value
    std::string name;
    Expr* key = nullptr; // [key] = value
    Expr* value = nullptr;
    int line = 0;
};

struct Expr {
    EK kind = EK::Nil;
    int line = 0;  // first token
    int depth = 1; // nesting of the generated code
    // A chain of one flattening operator (a + b + c) is one call of its helper until an operand
    // that runs code follows two or more operands: the steps before it are made first, by a call
    // nested as the first operand (`nests`). `group` counts the operands of the current call
    // (at most kMaxChainOperands). Small, so that the record keeps its size.
    std::int8_t group = 0;
    bool nests = false;
    // Operators over constants and locals only: the only code it runs is operator methods.
    bool operatorsOnly = false;
    bool parenthesized = false; // a number in parentheses: a minus before it is no literal
    double number = 0;
    std::string text;  // string value, name, or the 5.1 name of a local or upvalue
    Expr* a = nullptr; // operand, object, table
    Expr* b = nullptr; // second operand, key
    int op = 0;
    int closeLine = 0; // ']' of an index, '}' of a constructor
    Args* args = nullptr;
    FuncBody* func = nullptr;
    std::vector<Field> fields;
};

struct Upvalue {
    std::string name;
    std::string param;      // the 5.1 parameter that holds the copy
    Expr* source = nullptr; // in the enclosing function
};

struct FuncBody {
    int line = 0; // 'function'
    int closeParenLine = 0;
    int endLine = 0;
    bool method = false;
    bool vararg = false;
    std::vector<std::string> params; // 5.1 names
    std::vector<int> paramLines;
    Block* body = nullptr;
    std::vector<Upvalue> upvalues;
};

enum class SK { Local, Assign, Call, Do, While, Repeat, If, Return, Function };

struct IfClause {
    int line = 0;
    Expr* cond = nullptr;
    int thenLine = 0;
    Block* body = nullptr;
};

struct Stat {
    SK kind = SK::Call;
    int line = 0;
    std::vector<std::string> names; // Local: 5.1 names
    std::vector<int> nameLines;
    std::vector<Expr*> targets; // Assign
    std::vector<Expr*> exprs;   // Local, Assign, Return
    int eqLine = 0;
    Expr* expr = nullptr; // Call: the call; While, Repeat: the condition
    Block* body = nullptr;
    int midLine = 0; // 'do' of while, 'until' of repeat, 'else' of if
    int endLine = 0;
    std::vector<IfClause> clauses;
    Block* elseBody = nullptr;
    // Function: base name, optional '.' or ':' name, body
    Expr* target = nullptr;
    std::string fieldName;
    bool hasField = false;
    FuncBody* func = nullptr;
};

struct Block {
    std::vector<Stat*> stats;
};

// Operands read again at no cost and with no effect.
bool Trivial(const Expr* e) {
    return e->kind == EK::Nil || e->kind == EK::Number || e->kind == EK::String || e->kind == EK::Local ||
           e->kind == EK::Upvalue;
}

// Operands whose evaluation runs no code but operator methods. A chain's step is not made before
// such an operand (the cost of a call per step would fall on common code): its methods may run
// before the earlier steps' methods.
bool OperatorsOnly(const Expr* e) {
    return Trivial(e) || e->operatorsOnly;
}

// ---------------------------------------------------------------------------------------------
// Parser

struct LocalVar {
    std::string name;
    std::string name51;
};

struct FuncState {
    FuncState* prev = nullptr;
    std::vector<LocalVar> actives;
    FuncBody* body = nullptr; // null for the main chunk
};

class CParser {
public:
    CParser(CLexer& lex) : m_lex(lex) {}

    Block* Chunk() {
        FuncState main;
        m_fs = &main;
        m_lex.Next();
        Block* b = ParseChunk();
        if (m_lex.token != TK_EOS)
            m_lex.Error("<eof> expected");
        m_fs = nullptr;
        return b;
    }

private:
    struct Level {
        explicit Level(CParser& p) : parser(p) {
            if (++parser.m_levels > kMaxLevels)
                parser.m_lex.Error("chunk has too many syntax levels");
        }
        ~Level() { --parser.m_levels; }
        CParser& parser;
    };

    Expr* NewExpr(EK kind, int line) {
        m_exprs.emplace_back();
        Expr* e = &m_exprs.back();
        e->kind = kind;
        e->line = line;
        return e;
    }
    Stat* NewStat(SK kind, int line) {
        m_stats.emplace_back();
        Stat* s = &m_stats.back();
        s->kind = kind;
        s->line = line;
        return s;
    }
    Block* NewBlock() {
        m_blocks.emplace_back();
        return &m_blocks.back();
    }

    void SetDepth(Expr* e, int depth) {
        e->depth = depth;
        if (depth > kMaxDepth)
            m_lex.Error("expression too complex");
    }

    // --- tokens

    bool Optional(int token) {
        if (m_lex.token != token)
            return false;
        m_lex.Next();
        return true;
    }

    [[noreturn]] void ErrorExpected(int token) {
        m_lex.Error("`" + Clip(TokenText(token), 20) + "' expected");
    }

    void Check(int token) {
        if (m_lex.token != token)
            ErrorExpected(token);
        m_lex.Next();
    }

    // Checks the token that closes `who`, opened on line `where`.
    int CheckMatch(int what, int who, int where) {
        if (m_lex.token != what) {
            if (where == m_lex.Line())
                ErrorExpected(what);
            m_lex.Error("`" + Clip(TokenText(what), 20) + "' expected (to close `" +
                        Clip(TokenText(who), 20) + "' at line " + std::to_string(where) + ")");
        }
        int line = m_lex.tokenLine;
        m_lex.Next();
        return line;
    }

    std::string CheckName() {
        if (m_lex.token != TK_NAME)
            m_lex.Error("<name> expected");
        std::string name = m_lex.text;
        m_lex.Next();
        return name;
    }

    // --- names

    static std::string LocalName51(const std::string& name) {
        if (IsNewReserved(name) || StartsWithOurPrefix(name))
            return "_q_x" + name;
        return name;
    }

    static const LocalVar* FindLocal(const FuncState* fs, const std::string& name) {
        for (auto it = fs->actives.rbegin(); it != fs->actives.rend(); ++it)
            if (it->name == name)
                return &*it;
        return nullptr;
    }

    // A name as the interpreter resolves it in `fs`: a local of that function or a global; a
    // local of an outer function cannot be reached.
    Expr* SingleVar(FuncState* fs, const std::string& name, int line) {
        if (const LocalVar* v = FindLocal(fs, name)) {
            Expr* e = NewExpr(EK::Local, line);
            e->text = v->name51;
            return e;
        }
        for (FuncState* level = fs->prev; level; level = level->prev)
            if (FindLocal(level, name))
                m_lex.SyntaxErrorAt("cannot access a variable in outer scope", name);
        Expr* e = NewExpr(EK::Global, line);
        e->text = name;
        return e;
    }

    Expr* UpvalueRef(const std::string& name, int line) {
        if (!m_fs->prev)
            m_lex.SyntaxErrorAt("cannot access upvalue in main", name);
        if (FindLocal(m_fs, name))
            m_lex.SyntaxErrorAt("cannot access an upvalue in current scope", name);
        FuncBody* body = m_fs->body;
        const Upvalue* found = nullptr;
        for (const Upvalue& u : body->upvalues)
            if (u.name == name)
                found = &u;
        if (!found) {
            if (body->upvalues.size() == kMaxUpvalues) // named with the token after the name
                m_lex.Error("too many upvalues (limit=" + std::to_string(kMaxUpvalues) + ")");
            Upvalue u;
            u.name = name;
            u.param = "_q_u_" + name;
            u.source = SingleVar(m_fs->prev, name, line);
            body->upvalues.push_back(u);
            found = &body->upvalues.back();
        }
        Expr* e = NewExpr(EK::Upvalue, line);
        e->text = found->param;
        return e;
    }

    // --- blocks and statements

    Block* ParseChunk() {
        Level level(*this);
        Block* b = NewBlock();
        for (;;) {
            Stat* s = Statement();
            if (!s)
                break;
            b->stats.push_back(s);
            Optional(';');
        }
        if (m_lex.token == TK_RETURN) {
            Stat* s = NewStat(SK::Return, m_lex.tokenLine);
            m_lex.Next();
            s->exprs = ExprList();
            Optional(';');
            b->stats.push_back(s);
        }
        return b;
    }

    Block* ParseBlock() {
        std::size_t active = m_fs->actives.size();
        Block* b = ParseChunk();
        m_fs->actives.resize(active);
        return b;
    }

    Stat* Statement() {
        int line = m_lex.tokenLine;
        int lexLine = m_lex.Line();
        switch (m_lex.token) {
        case TK_IF:
            return IfStat(line, lexLine);
        case TK_WHILE: {
            Stat* s = NewStat(SK::While, line);
            m_lex.Next();
            s->expr = Exp1();
            s->midLine = m_lex.tokenLine;
            Check(TK_DO);
            s->body = ParseBlock();
            s->endLine = CheckMatch(TK_END, TK_WHILE, lexLine);
            return s;
        }
        case TK_DO: {
            Stat* s = NewStat(SK::Do, line);
            m_lex.Next();
            s->body = ParseBlock();
            s->endLine = CheckMatch(TK_END, TK_DO, lexLine);
            return s;
        }
        case TK_REPEAT: {
            Stat* s = NewStat(SK::Repeat, line);
            m_lex.Next();
            s->body = ParseBlock();
            s->midLine = CheckMatch(TK_UNTIL, TK_REPEAT, lexLine);
            s->expr = Exp1();
            return s;
        }
        case TK_FUNCTION:
            if (m_fs->prev)
                return nullptr; // function statements only in the main chunk
            return FunctionStat(line, lexLine);
        case TK_LOCAL: {
            Stat* s = NewStat(SK::Local, line);
            m_lex.Next();
            do {
                s->nameLines.push_back(m_lex.tokenLine);
                s->names.push_back(CheckName());
            } while (Optional(','));
            if (m_lex.token == '=') {
                s->eqLine = m_lex.tokenLine;
                m_lex.Next();
                s->exprs = ExprList1();
            }
            for (std::string& name : s->names) {
                std::string name51 = LocalName51(name);
                m_fs->actives.push_back({name, name51});
                name = name51;
            }
            return s;
        }
        case TK_NAME:
        case '%':
            return NameStat(line);
        case TK_RETURN:
        case ';':
        case TK_ELSE:
        case TK_ELSEIF:
        case TK_END:
        case TK_UNTIL:
        case TK_EOS:
            return nullptr;
        default:
            m_lex.Error("unexpected token");
        }
    }

    Stat* IfStat(int line, int lexLine) {
        Stat* s = NewStat(SK::If, line);
        for (;;) {
            IfClause c;
            c.line = m_lex.tokenLine;
            m_lex.Next(); // if or elseif
            c.cond = Exp1();
            c.thenLine = m_lex.tokenLine;
            Check(TK_THEN);
            c.body = ParseBlock();
            s->clauses.push_back(c);
            if (m_lex.token == TK_ELSEIF)
                continue;
            if (m_lex.token == TK_ELSE) {
                s->midLine = m_lex.tokenLine;
                m_lex.Next();
                s->elseBody = ParseBlock();
            }
            break;
        }
        s->endLine = CheckMatch(TK_END, TK_IF, lexLine);
        return s;
    }

    Stat* FunctionStat(int line, int lexLine) {
        Stat* s = NewStat(SK::Function, line);
        m_lex.Next();
        int nameLine = m_lex.tokenLine;
        s->target = SingleVar(m_fs, CheckName(), nameLine);
        bool method = false;
        if (m_lex.token == ':' || m_lex.token == '.') {
            method = m_lex.token == ':';
            m_lex.Next();
            s->hasField = true;
            s->fieldName = CheckName();
        }
        s->func = Body(method, line, lexLine);
        return s;
    }

    Stat* NameStat(int line) {
        Expr* v = VarOrFunc();
        if (v->kind == EK::Call || v->kind == EK::Method) {
            Stat* s = NewStat(SK::Call, line);
            s->expr = v;
            return s;
        }
        if (v->kind == EK::Upvalue)
            m_lex.Error("syntax error");
        Stat* s = NewStat(SK::Assign, line);
        s->targets.push_back(v);
        while (m_lex.token == ',') {
            m_lex.Next();
            Expr* t = VarOrFunc();
            if (t->kind == EK::Call || t->kind == EK::Method || t->kind == EK::Upvalue)
                m_lex.Error("syntax error");
            s->targets.push_back(t);
        }
        s->eqLine = m_lex.tokenLine;
        Check('=');
        s->exprs = ExprList1();
        return s;
    }

    // --- functions

    FuncBody* Body(bool method, int line, int lexLine) {
        m_bodies.emplace_back();
        FuncBody* f = &m_bodies.back();
        f->line = line;
        f->method = method;
        FuncState fs;
        fs.prev = m_fs;
        fs.body = f;
        m_fs = &fs;
        Check('(');
        if (method)
            fs.actives.push_back({"self", "self"});
        if (m_lex.token == TK_DOTS) {
            m_lex.Next();
            f->vararg = true;
        } else if (m_lex.token == TK_NAME) {
            for (;;) {
                int pline = m_lex.tokenLine;
                std::string name = CheckName();
                std::string name51 = LocalName51(name);
                fs.actives.push_back({name, name51});
                f->params.push_back(name51);
                f->paramLines.push_back(pline);
                if (m_lex.token != ',')
                    break;
                m_lex.Next();
                if (m_lex.token == TK_DOTS) {
                    m_lex.Next();
                    f->vararg = true;
                    break;
                }
                if (m_lex.token != TK_NAME)
                    m_lex.Error("NAME or `...' expected");
            }
        } else if (m_lex.token != ')') {
            m_lex.Error("NAME or `...' expected");
        }
        if (f->vararg)
            fs.actives.push_back({"arg", "arg"});
        f->closeParenLine = m_lex.tokenLine;
        Check(')');
        f->body = ParseChunk();
        f->endLine = CheckMatch(TK_END, TK_FUNCTION, lexLine);
        m_fs = fs.prev;
        return f;
    }

    // --- expressions

    std::vector<Expr*> ExprList() {
        switch (m_lex.token) {
        case TK_ELSE:
        case TK_ELSEIF:
        case TK_END:
        case TK_UNTIL:
        case TK_EOS:
        case ';':
        case ')':
            return {};
        default:
            return ExprList1();
        }
    }

    std::vector<Expr*> ExprList1() {
        std::vector<Expr*> list;
        list.push_back(ParseExpr());
        while (m_lex.token == ',') {
            m_lex.Next();
            list.push_back(ParseExpr());
        }
        return list;
    }

    Expr* Exp1() {
        static const int kFollow[] = {TK_ELSE, TK_ELSEIF, TK_THEN,     TK_IF,  TK_WHILE, TK_REPEAT, TK_DO,
                                      TK_NAME, TK_LOCAL,  TK_FUNCTION, TK_END, TK_UNTIL, TK_RETURN, ')',
                                      ']',     '}',       ';',         TK_EOS, ','};
        Expr* e = ParseExpr();
        for (int t : kFollow)
            if (m_lex.token == t)
                return e;
        m_lex.Error("ill-formed expression");
    }

    // expr -> arith_exp {(and | or) arith_exp}: both of the same priority, grouped to the left.
    Expr* ParseExpr() {
        Level level(*this);
        Expr* e = ArithExp();
        while (m_lex.token == TK_AND || m_lex.token == TK_OR) {
            EK kind = m_lex.token == TK_AND ? EK::And : EK::Or;
            m_lex.Next();
            Expr* r = ArithExp();
            Expr* n = NewExpr(kind, e->line);
            n->a = e;
            n->b = r;
            n->operatorsOnly = OperatorsOnly(e) && OperatorsOnly(r);
            // a chain of one of them is written without nesting: (a and b and c)
            SetDepth(n,
                     e->kind == kind ? std::max(e->depth, 1 + r->depth) : 1 + std::max(e->depth, r->depth));
            e = n;
        }
        return e;
    }

    struct OpEntry {
        int op;
        int line;
    };

    void PushOp(std::vector<OpEntry>& ops, int op, int line) {
        if (static_cast<int>(ops.size()) >= kMaxOps)
            m_lex.Error("expression too complex");
        ops.push_back({op, line});
    }

    // Whether a chain a op b op c is written as one call.
    static bool Flattens(int op) {
        return op == OP_ADD || op == OP_SUB || op == OP_MUL || op == OP_DIV || op == OP_CONC;
    }

    void PopTo(std::vector<OpEntry>& ops, std::vector<Expr*>& operands, int priority) {
        while (!ops.empty() && kPriority[ops.back().op] >= priority) {
            OpEntry entry = ops.back();
            ops.pop_back();
            if (entry.op < kFirstBinary) {
                Expr* x = operands.back();
                operands.pop_back();
                Expr* n = NewExpr(EK::Unary, entry.line);
                n->op = entry.op;
                n->a = x;
                n->operatorsOnly = OperatorsOnly(x);
                SetDepth(n, 1 + x->depth);
                operands.push_back(n);
            } else {
                Expr* r = operands.back();
                operands.pop_back();
                Expr* l = operands.back();
                operands.pop_back();
                Expr* n = NewExpr(EK::Binary, l->line);
                n->op = entry.op;
                n->a = l;
                n->b = r;
                bool chain = Flattens(entry.op) && l->kind == EK::Binary && l->op == entry.op;
                n->group = 2;
                n->operatorsOnly = OperatorsOnly(l) && OperatorsOnly(r);
                if (chain && ((!OperatorsOnly(r) && l->group >= 2) || l->group >= kMaxChainOperands)) {
                    n->nests = true;
                    SetDepth(n, std::max(l->depth + 1, 1 + r->depth));
                } else if (chain) {
                    n->group = static_cast<std::int8_t>(l->group + 1);
                    SetDepth(n, std::max(l->depth, 1 + r->depth));
                } else {
                    SetDepth(n, 1 + std::max(l->depth, r->depth));
                }
                operands.push_back(n);
            }
        }
    }

    void PrefixExp(std::vector<OpEntry>& ops, std::vector<Expr*>& operands) {
        while (m_lex.token == TK_NOT || m_lex.token == '-') {
            PushOp(ops, m_lex.token == TK_NOT ? OP_NOT : OP_MINUS, m_lex.tokenLine);
            m_lex.Next();
        }
        operands.push_back(SimpleExp());
    }

    int BinaryOp(int token) const {
        for (int i = 0; i < 12; ++i)
            if (kBinaryTokens[i] == token)
                return kFirstBinary + i;
        return -1;
    }

    Expr* ArithExp() {
        std::vector<OpEntry> ops;
        std::vector<Expr*> operands;
        PrefixExp(ops, operands);
        for (int op; (op = BinaryOp(m_lex.token)) >= 0;) {
            // '^' is right associative: a higher priority keeps a pending '^' on the stack
            PopTo(ops, operands, op == OP_POW ? kPriority[op] + 1 : kPriority[op]);
            PushOp(ops, op, m_lex.tokenLine);
            m_lex.Next();
            PrefixExp(ops, operands);
        }
        PopTo(ops, operands, 0);
        return operands.back();
    }

    Expr* SimpleExp() {
        int line = m_lex.tokenLine;
        switch (m_lex.token) {
        case TK_NUMBER: {
            Expr* e = NewExpr(EK::Number, line);
            e->number = m_lex.number;
            m_lex.Next();
            return e;
        }
        case TK_STRING: {
            Expr* e = NewExpr(EK::String, line);
            e->text = m_lex.text;
            m_lex.Next();
            return e;
        }
        case TK_NIL:
            m_lex.Next();
            return NewExpr(EK::Nil, line);
        case '{':
            return Constructor();
        case TK_FUNCTION: {
            int lexLine = m_lex.Line();
            m_lex.Next();
            Expr* e = NewExpr(EK::Function, line);
            e->func = Body(false, line, lexLine);
            return e;
        }
        case '(': {
            m_lex.Next();
            Expr* e = ParseExpr(); // parentheses change nothing in the dialect, but -(0)
            Check(')');
            if (e->kind == EK::Number)
                e->parenthesized = true;
            return e;
        }
        case TK_NAME:
        case '%':
            return VarOrFunc();
        default:
            m_lex.Error("<expression> expected");
        }
    }

    Expr* VarOrFunc() {
        int line = m_lex.tokenLine;
        Expr* v;
        if (Optional('%'))
            v = UpvalueRef(CheckName(), line);
        else
            v = SingleVar(m_fs, CheckName(), line);
        return VarOrFuncTail(v);
    }

    Expr* VarOrFuncTail(Expr* v) {
        for (;;) {
            switch (m_lex.token) {
            case '.': {
                m_lex.Next();
                Expr* e = NewExpr(EK::Field, v->line);
                e->a = v;
                e->closeLine = m_lex.tokenLine;
                e->text = CheckName();
                SetDepth(e, v->depth + 1);
                v = e;
                break;
            }
            case '[': {
                m_lex.Next();
                Expr* e = NewExpr(EK::Index, v->line);
                e->a = v;
                e->b = Exp1();
                e->closeLine = m_lex.tokenLine;
                Check(']');
                SetDepth(e, 1 + std::max(v->depth, e->b->depth));
                v = e;
                break;
            }
            case ':': {
                m_lex.Next();
                Expr* e = NewExpr(EK::Method, v->line);
                e->a = v;
                e->text = CheckName();
                e->args = FuncArgs();
                SetDepth(e, 1 + std::max(v->depth, ArgsDepth(e->args)));
                v = e;
                break;
            }
            case '(':
            case TK_STRING:
            case '{': {
                Expr* e = NewExpr(EK::Call, v->line);
                e->a = v;
                e->args = FuncArgs();
                SetDepth(e, 1 + std::max(v->depth, ArgsDepth(e->args)));
                v = e;
                break;
            }
            default:
                return v;
            }
        }
    }

    static int ArgsDepth(const Args* args) {
        int d = 0;
        for (const Expr* e : args->list)
            d = std::max(d, e->depth);
        return d;
    }

    Args* FuncArgs() {
        m_args.emplace_back();
        Args* a = &m_args.back();
        a->openLine = m_lex.tokenLine;
        switch (m_lex.token) {
        case '(': {
            int lexLine = m_lex.Line();
            m_lex.Next();
            a->kind = Args::List;
            a->list = ExprList();
            a->closeLine = CheckMatch(')', '(', lexLine);
            break;
        }
        case '{':
            a->kind = Args::Table;
            a->list.push_back(Constructor());
            break;
        case TK_STRING: {
            a->kind = Args::String;
            Expr* e = NewExpr(EK::String, m_lex.tokenLine);
            e->text = m_lex.text;
            m_lex.Next();
            a->list.push_back(e);
            break;
        }
        default:
            m_lex.Error("function arguments expected");
        }
        return a;
    }

    // constructor -> '{' part [';' part] '}', one part a list and the other keyed fields.
    Expr* Constructor() {
        int lexLine = m_lex.Line();
        Expr* t = NewExpr(EK::Table, m_lex.tokenLine);
        Check('{');
        int firstKind = Part(t);
        if (m_lex.token == ';') {
            m_lex.Next();
            int secondKind = Part(t);
            if (firstKind == secondKind)
                m_lex.Error("invalid constructor syntax");
        }
        t->closeLine = CheckMatch('}', '{', lexLine);
        int depth = 0;
        for (const Field& f : t->fields)
            depth = std::max({depth, f.value->depth, f.key ? f.key->depth : 0});
        SetDepth(t, 1 + depth);
        return t;
    }

    // Returns 0 for a list part, 1 for keyed fields, and the closing token for an empty part.
    int Part(Expr* t) {
        switch (m_lex.token) {
        case ';':
        case '}':
            return m_lex.token;
        case TK_NAME: {
            int line = m_lex.tokenLine;
            std::string name = m_lex.text;
            Expr* v = ParseExpr();
            if (m_lex.token == '=') {
                if (v->kind != EK::Global && v->kind != EK::Local)
                    m_lex.Error("unexpected token");
                m_lex.Next();
                Field f;
                f.listItem = false;
                f.nameKey = true;
                f.name = name;
                f.line = line;
                f.value = Exp1();
                t->fields.push_back(f);
                RecFields(t);
                return 1;
            }
            Field f;
            f.value = v;
            f.line = line;
            t->fields.push_back(f);
            ListFields(t);
            return 0;
        }
        case '[':
            RecField(t);
            RecFields(t);
            return 1;
        default: {
            Field f;
            f.line = m_lex.tokenLine;
            f.value = Exp1();
            t->fields.push_back(f);
            ListFields(t);
            return 0;
        }
        }
    }

    void RecFields(Expr* t) {
        while (m_lex.token == ',') {
            m_lex.Next();
            if (m_lex.token == ';' || m_lex.token == '}')
                break;
            RecField(t);
        }
    }

    void ListFields(Expr* t) {
        while (m_lex.token == ',') {
            m_lex.Next();
            if (m_lex.token == ';' || m_lex.token == '}')
                break;
            Field f;
            f.line = m_lex.tokenLine;
            f.value = Exp1();
            t->fields.push_back(f);
        }
    }

    void RecField(Expr* t) {
        Field f;
        f.listItem = false;
        f.line = m_lex.tokenLine;
        switch (m_lex.token) {
        case TK_NAME:
            f.nameKey = true;
            f.name = CheckName();
            break;
        case '[':
            m_lex.Next();
            f.key = Exp1();
            Check(']');
            break;
        default:
            m_lex.Error("<name> or `[' expected");
        }
        Check('=');
        f.value = Exp1();
        t->fields.push_back(f);
    }

    CLexer& m_lex;
    FuncState* m_fs = nullptr;
    int m_levels = 0;
    std::deque<Expr> m_exprs;
    std::deque<Stat> m_stats;
    std::deque<Block> m_blocks;
    std::deque<FuncBody> m_bodies;
    std::deque<Args> m_args;
};

// ---------------------------------------------------------------------------------------------
// Generator

std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32 || c == 127) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%03d", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string NumberLiteral(double value) {
    if (value == std::numeric_limits<double>::infinity())
        return "1e999";
    if (value == -std::numeric_limits<double>::infinity())
        return "-1e999";
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

bool IsPlainName(const std::string& name) {
    return !IsNewReserved(name) && !StartsWithOurPrefix(name);
}

class CGenerator {
public:
    std::string Run(const Block* chunk, int lastLine) {
        m_out = "local";
        for (int i = 0; i < kScriptChunkArgumentCount; ++i)
            m_out += std::string(i ? ", " : " ") + kScriptChunkArguments[i];
        m_out += " = ...;";
        EmitBlock(chunk);
        At(lastLine);
        return m_out;
    }

private:
    enum Ctx { Value, Cond };

    void At(int line) {
        while (m_line < line) {
            m_out += '\n';
            ++m_line;
        }
    }

    // A call's '(' follows a name, a closing bracket or `function`; after a keyword or an
    // operator it opens a group and gets its space.
    bool OpensCall() const {
        if (m_last == "function")
            return true;
        if (m_last.empty() || IsKeyword(m_last))
            return false;
        char c = m_last.back();
        return IsAlnum(static_cast<unsigned char>(c)) || c == '_' || c == ')' || c == ']' || c == '}' ||
               c == '"';
    }

    static bool IsKeyword(const std::string& word) {
        for (const char* k : kReserved)
            if (word == k)
                return true;
        return false;
    }

    void Put(const std::string& token) {
        char prev = m_out.empty() ? '\n' : m_out.back();
        char first = token.empty() ? ' ' : token[0];
        bool tight = prev == '\n' || prev == '(' || prev == '[' || prev == '.' || prev == ':' ||
                     first == ')' || first == ']' || first == ',' || first == ';' || first == '.' ||
                     first == ':' || first == '[' || (first == '(' && OpensCall());
        if (!tight)
            m_out += ' ';
        m_out += token;
        m_last = token;
    }

    void PutAt(int line, const std::string& token) {
        At(line);
        Put(token);
    }

    // --- statements

    void EmitBlock(const Block* b) {
        for (std::size_t i = 0; i < b->stats.size(); ++i) {
            // A call statement may begin with '(' (a routed read): a ';' keeps 5.1 from taking it
            // as a call of the statement before.
            if (i > 0 && b->stats[i]->kind == SK::Call && m_last != ";")
                Put(";");
            EmitStat(b->stats[i]);
        }
    }

    void EmitStat(const Stat* s) {
        switch (s->kind) {
        case SK::Local:
            PutAt(s->line, "local");
            for (std::size_t i = 0; i < s->names.size(); ++i) {
                if (i)
                    Put(",");
                PutAt(s->nameLines[i], s->names[i]);
            }
            if (!s->exprs.empty()) {
                PutAt(s->eqLine, "=");
                EmitList(s->exprs, ListKind::Assign);
            }
            break;
        case SK::Assign:
            if (HasTableTarget(s)) {
                EmitTableAssign(s);
                break;
            }
            for (std::size_t i = 0; i < s->targets.size(); ++i) {
                if (i)
                    Put(",");
                Emit(s->targets[i], Value);
            }
            PutAt(s->eqLine, "=");
            EmitList(s->exprs, ListKind::Assign);
            break;
        case SK::Call:
            Emit(s->expr, Value);
            break;
        case SK::Do:
            PutAt(s->line, "do");
            EmitBlock(s->body);
            PutAt(s->endLine, "end");
            break;
        case SK::While:
            PutAt(s->line, "while");
            Emit(s->expr, Cond);
            PutAt(s->midLine, "do");
            EmitBlock(s->body);
            PutAt(s->endLine, "end");
            break;
        case SK::Repeat: {
            // The until condition does not see the body's locals: a body that declares some
            // becomes a block of its own.
            bool locals = std::any_of(s->body->stats.begin(), s->body->stats.end(),
                                      [](const Stat* b) { return b->kind == SK::Local; });
            PutAt(s->line, "repeat");
            if (locals)
                Put("do");
            EmitBlock(s->body);
            if (locals)
                PutAt(s->midLine, "end");
            PutAt(s->midLine, "until");
            Emit(s->expr, Cond);
            break;
        }
        case SK::If:
            for (std::size_t i = 0; i < s->clauses.size(); ++i) {
                const IfClause& c = s->clauses[i];
                PutAt(c.line, i ? "elseif" : "if");
                Emit(c.cond, Cond);
                PutAt(c.thenLine, "then");
                EmitBlock(c.body);
            }
            if (s->elseBody) {
                PutAt(s->midLine, "else");
                EmitBlock(s->elseBody);
            }
            PutAt(s->endLine, "end");
            break;
        case SK::Return:
            PutAt(s->line, "return");
            EmitList(s->exprs, ListKind::Return);
            break;
        case SK::Function:
            EmitFunctionStat(s);
            break;
        }
    }

    static bool HasTableTarget(const Stat* s) {
        for (const Expr* t : s->targets)
            if (t->kind == EK::Index || t->kind == EK::Field)
                return true;
        return false;
    }

    // Stores into tables go through _q_set for their "settable" methods. The tables and keys are
    // evaluated first, left to right, then the values; the stores go from the last target to the
    // first, as the dialect does them:
    // do local _q_t1, _q_k1, _q_v1, _q_v2 = t, k, e1, e2; x = _q_v2; _q_set(_q_t1, _q_k1, _q_v1) end
    void EmitTableAssign(const Stat* s) {
        const std::vector<Expr*>& targets = s->targets;
        if (targets.size() == 1 && s->exprs.size() == 1) {
            // t[k] = v: do local _q_t1, _q_k1, _q_v1 = t, k, v; <store> end
            const Expr* t = targets[0];
            PutAt(s->line, "do");
            for (const char* w : {"local", "_q_t1", ",", "_q_k1", ",", "_q_v1", "="})
                Put(w);
            Emit(t->a, Value);
            Put(",");
            if (t->kind == EK::Index)
                Emit(t->b, Value);
            else
                Put(Quote(t->text));
            Put(",");
            At(s->eqLine);
            Emit(s->exprs[0], Value);
            Put(";");
            PutStore("_q_t1", "_q_k1", "_q_v1");
            Put("end");
            return;
        }
        PutAt(s->line, "do");
        Put("local");
        bool first = true;
        auto name = [](const char* kind, std::size_t i) {
            return std::string("_q_") + kind + std::to_string(i + 1);
        };
        auto comma = [&] {
            if (!first)
                Put(",");
            first = false;
        };
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (targets[i]->kind == EK::Index || targets[i]->kind == EK::Field) {
                comma();
                Put(name("t", i));
                comma();
                Put(name("k", i));
            }
        }
        for (std::size_t i = 0; i < targets.size(); ++i) {
            comma();
            Put(name("v", i));
        }
        Put("=");
        first = true;
        for (const Expr* t : targets) {
            if (t->kind == EK::Index) {
                comma();
                Emit(t->a, Value);
                comma();
                Emit(t->b, Value);
            } else if (t->kind == EK::Field) {
                comma();
                Emit(t->a, Value);
                comma();
                Put(Quote(t->text));
            }
        }
        At(s->eqLine);
        comma();
        EmitList(s->exprs, ListKind::Assign);
        for (std::size_t i = targets.size(); i-- > 0;) {
            Put(";");
            const Expr* t = targets[i];
            if (t->kind == EK::Index || t->kind == EK::Field) {
                PutStore(name("t", i), name("k", i), name("v", i));
            } else {
                Emit(t, Value);
                Put("=");
                Put(name("v", i));
            }
        }
        Put("end");
    }

    // A store of evaluated values: native while no "settable" or "gettable" method exists for a
    // tag tables can have (_q_F[1]), else through _q_set. The flag is read after the values, right
    // before the store.
    void PutStore(const std::string& t, const std::string& k, const std::string& v) {
        for (const char* w : {"if", "_q_F", "[", "1", "]", "then", "_q_set", "("})
            Put(w);
        for (const std::string& w : {t, std::string(","), k, std::string(","), v})
            Put(w);
        for (const char* w : {")", "else"})
            Put(w);
        Put(t);
        Put("[");
        Put(k);
        Put("]");
        Put("=");
        Put(v);
        Put("end");
    }

    // Operands whose evaluation runs no script code of its own beyond index methods (no calls, no
    // operators), so that reading the mode flags before them is as good as after them. A dual
    // read writes its operands twice, so reads inside it count against `levels`: a long chain
    // a.b.c.d is routed from its third level on rather than written out 2^n times.
    static bool Pure(const Expr* e, int levels = 2) {
        switch (e->kind) {
        case EK::Nil:
        case EK::Number:
        case EK::String:
        case EK::Local:
        case EK::Upvalue:
        case EK::Global:
            return true;
        case EK::Index:
            return levels > 0 && Pure(e->a, levels - 1) && Pure(e->b, levels - 1);
        case EK::Field:
            return levels > 0 && Pure(e->a, levels - 1);
        default:
            return false;
        }
    }

    // Constants that are no infinity.
    static bool Finite(const Expr* e) {
        return e->kind == EK::String ||
               (e->kind == EK::Number && std::isfinite(RoundScriptNumber(e->number)));
    }

    // (_q_F[n] and <routed> or not _q_F[n] and <native> or nil): one of the two runs, each
    // evaluating the operands once.
    void PutModeTest(int flag) {
        Put("_q_F");
        Put("[");
        Put(std::to_string(flag));
        Put("]");
    }

    void EmitFunctionStat(const Stat* s) {
        const Expr* base = s->target;
        bool plainBase = base->kind == EK::Local || IsPlainName(base->text);
        bool plainField = !s->hasField || !IsNewReserved(s->fieldName);
        At(s->line);
        if (s->hasField) {
            // function t.f / t:f: a store into the table
            PutAt(s->line, "do");
            for (const char* w : {"local", "_q_t1", ",", "_q_k1", ",", "_q_v1", "="})
                Put(w);
            Emit(base, Value);
            Put(",");
            Put(Quote(s->fieldName));
            Put(",");
            EmitFunction(s->func);
            Put(";");
            PutStore("_q_t1", "_q_k1", "_q_v1");
            Put("end");
            return;
        }
        if (s->func->upvalues.empty() && plainBase && plainField) {
            Put("function");
            Emit(base, Value);
            if (s->hasField) {
                Put(s->func->method ? ":" : ".");
                Put(s->fieldName);
            }
            EmitParamsAndBody(s->func, false);
            return;
        }
        Emit(base, Value);
        if (s->hasField)
            PutKey(s->fieldName);
        Put("=");
        EmitFunction(s->func);
    }

    enum class ListKind { Assign, Return, Args, Items };

    // An expression list. In assignments the last call gives all its values; in a return, too,
    // but through _q_ret; in argument lists and constructors only one.
    void EmitList(const std::vector<Expr*>& list, ListKind kind) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i)
                Put(",");
            const Expr* e = list[i];
            bool last = i + 1 == list.size();
            bool call = e->kind == EK::Call || e->kind == EK::Method;
            if (last && call && kind == ListKind::Return) {
                PutAt(e->line, "_q_ret");
                Put("(");
                Emit(e, Value);
                Put(")");
            } else if (last && call && kind != ListKind::Assign) {
                PutAt(e->line, "(");
                Emit(e, Value);
                Put(")");
            } else {
                Emit(e, Value);
            }
        }
    }

    // --- expressions

    static bool IsBoolish(const Expr* e) {
        return e->kind == EK::Unary ? e->op == OP_NOT
                                    : e->kind == EK::Binary && e->op >= OP_EQ && e->op <= OP_GE;
    }

    // `not`, == and ~= never reach a method: their value is 1 or nil.
    static bool GivesOneOrNil(const Expr* e) {
        return e->kind == EK::Unary ? e->op == OP_NOT
                                    : e->kind == EK::Binary && (e->op == OP_EQ || e->op == OP_NE);
    }

    void PutKey(const std::string& name) {
        if (IsNewReserved(name)) {
            Put("[");
            Put(Quote(name));
            Put("]");
        } else {
            Put(".");
            Put(name);
        }
    }

    void Emit(const Expr* e, Ctx ctx) {
        switch (e->kind) {
        case EK::Nil:
            PutAt(e->line, "nil");
            return;
        case EK::Number:
            PutAt(e->line, NumberLiteral(e->number));
            return;
        case EK::String:
            PutAt(e->line, Quote(e->text));
            return;
        case EK::Local:
        case EK::Upvalue:
            PutAt(e->line, e->text);
            return;
        case EK::Global:
            if (IsPlainName(e->text)) {
                PutAt(e->line, e->text);
            } else {
                PutAt(e->line, "_q_G");
                Put("[");
                Put(Quote(e->text));
                Put("]");
            }
            return;
        case EK::Index:
        case EK::Field:
            EmitRead(e);
            return;
        case EK::Call:
            EmitCallee(e->a);
            EmitArgs(e->args, nullptr);
            return;
        case EK::Method:
            if (IsNewReserved(e->text)) {
                PutAt(e->line, "_q_self");
                Put("(");
                Emit(e->a, Value);
                Put(",");
                Put(Quote(e->text));
                EmitArgs(e->args, e->a);
            } else if (e->a->kind == EK::Local || e->a->kind == EK::Upvalue) {
                // The method is looked up with the dialect's "gettable"; the object is a name,
                // read twice at no cost.
                Expr lookup;
                lookup.kind = EK::Field;
                lookup.line = e->line;
                lookup.closeLine = e->line;
                lookup.a = e->a;
                lookup.text = e->text;
                EmitCallee(&lookup);
                Put("(");
                Emit(e->a, Value);
                if (!e->args->list.empty()) {
                    Put(",");
                    EmitList(e->args->list, ListKind::Args);
                }
                PutAt(e->args->kind == Args::List ? e->args->closeLine : m_line, ")");
            } else {
                // Any other object is evaluated once, through _q_mobj while table reads are
                // routed: (_q_F[1] and _q_mobj(o, "m") or o):m(...), or _q_mobj(o, "m"):m(...)
                // when o runs code of its own, so that the flag is read after it.
                bool pure = Pure(e->a);
                At(e->line);
                if (pure) {
                    // also while plain tables are callable: the method may be one
                    Put("(");
                    Put("(");
                    PutModeTest(1);
                    Put("or");
                    PutModeTest(3);
                    Put(")");
                    Put("and");
                }
                Put("_q_mobj");
                Put("(");
                Emit(e->a, Value);
                Put(",");
                Put(Quote(e->text));
                Put(")");
                if (pure) {
                    Put("or");
                    Emit(e->a, Value);
                    Put(")");
                }
                Put(":");
                Put(e->text);
                EmitArgs(e->args, nullptr);
            }
            return;
        case EK::Function:
            EmitFunction(e->func);
            return;
        case EK::Table:
            EmitTable(e);
            return;
        case EK::Unary:
            EmitUnary(e, ctx);
            return;
        case EK::Binary:
            EmitBinary(e, ctx);
            return;
        case EK::And:
        case EK::Or:
            EmitLogic(e, ctx);
            return;
        }
    }

    void EmitReadKey(const Expr* e) {
        if (e->kind == EK::Index)
            EmitSingle(e->b);
        else
            Put(Quote(e->text));
    }

    // t[k] through _q_get, or natively while no method a metatable cannot express exists (for
    // operands that run no code of their own):
    // (not _q_F[1] and t[k] or _q_F[1] and _q_get(t, k) or nil), each way evaluating t and k once.
    // A key that may be nil beside a table that is no local takes the fourth flag, which is also
    // set while any "getglobal", "index" or "gettable" method exists: the native way reads the
    // table a second time for a nil key's error, which must then run no method.
    void EmitRead(const Expr* e) {
        bool dual = Pure(e);
        int flag = e->kind == EK::Index && !Finite(e->b) && !Trivial(e->a) ? 4 : 1;
        At(e->line);
        if (dual) {
            Put("(");
            Put("not");
            PutModeTest(flag);
            Put("and");
            Emit(e->a, Value);
            if (e->kind == EK::Index) {
                // a nil key reads as an error, as it stores as one: (k or _q_nk(t))
                Put("[");
                Emit(e->b, Value);
                if (!Finite(e->b)) {
                    Put("or");
                    Put("_q_nk");
                    Put("(");
                    Emit(e->a, Value);
                    Put(")");
                }
                Put("]");
            } else {
                PutKey(e->text);
            }
            Put("or");
            PutModeTest(flag);
            Put("and");
        }
        Put("_q_get");
        Put("(");
        Emit(e->a, Value);
        Put(",");
        EmitReadKey(e);
        PutAt(e->closeLine, ")");
        if (!dual)
            return;
        Put("or");
        Put("nil");
        Put(")");
    }

    // The value called. A plain table is callable once a "function" method is set for every table
    // (_q_F[3]): (_q_F[3] and _q_fn(f) or f), or _q_fn(f) when f runs code of its own. _q_fn never
    // gives nil (nil becomes a stand-in that calls it), so f is read once.
    void EmitCallee(const Expr* f) {
        if (!Pure(f)) {
            PutAt(f->line, "_q_fn");
            Put("(");
            EmitSingle(f);
            Put(")");
            return;
        }
        PutAt(f->line, "(");
        PutModeTest(3);
        Put("and");
        Put("_q_fn");
        Put("(");
        Emit(f, Value);
        Put(")");
        Put("or");
        Emit(f, Value);
        Put(")");
    }

    // Arguments in parentheses. After _q_self's own arguments (`selfCall`), only a comma.
    void EmitArgs(const Args* args, const Expr* selfCall) {
        if (!selfCall)
            Put("(");
        if (!args->list.empty()) {
            if (selfCall)
                Put(",");
            EmitList(args->list, ListKind::Args);
        }
        PutAt(args->kind == Args::List ? args->closeLine : m_line, ")");
    }

    void EmitTable(const Expr* t) {
        // A list part followed by [key] fields: the list stores last in 5.1, first in the dialect.
        bool listFirst = !t->fields.empty() && t->fields.front().listItem;
        bool keyedAfter = false;
        for (const Field& f : t->fields)
            if (!f.listItem && f.key)
                keyedAfter = true;
        if (listFirst && keyedAfter) {
            PutAt(t->line, "_q_tbl");
            Put("(");
            EmitFields(t, true);
            Put(",");
            EmitFields(t, false);
            PutAt(t->closeLine, ")");
            return;
        }
        At(t->line);
        Put("{");
        bool first = true;
        for (std::size_t i = 0; i < t->fields.size(); ++i)
            EmitField(t, i, first);
        PutAt(t->closeLine, "}");
    }

    void EmitFields(const Expr* t, bool list) {
        Put("{");
        bool first = true;
        for (std::size_t i = 0; i < t->fields.size(); ++i)
            if (t->fields[i].listItem == list)
                EmitField(t, i, first);
        Put("}");
    }

    void EmitField(const Expr* t, std::size_t i, bool& first) {
        const Field& f = t->fields[i];
        if (!first)
            Put(",");
        first = false;
        if (f.listItem) {
            bool lastItem = true;
            for (std::size_t j = i + 1; j < t->fields.size(); ++j)
                if (t->fields[j].listItem)
                    lastItem = false;
            const Expr* v = f.value;
            if (lastItem && (v->kind == EK::Call || v->kind == EK::Method)) {
                PutAt(v->line, "(");
                Emit(v, Value);
                Put(")");
            } else {
                Emit(v, Value);
            }
            return;
        }
        At(f.line);
        if (f.nameKey) {
            if (IsNewReserved(f.name)) {
                Put("[");
                Put(Quote(f.name));
                Put("]");
            } else {
                Put(f.name);
            }
        } else {
            Put("[");
            Emit(f.key, Value);
            Put("]");
        }
        Put("=");
        Emit(f.value, Value);
    }

    void EmitFunction(const FuncBody* f) {
        At(f->line);
        if (!f->upvalues.empty()) {
            Put("(");
            Put("function");
            Put("(");
            for (std::size_t i = 0; i < f->upvalues.size(); ++i) {
                if (i)
                    Put(",");
                Put(f->upvalues[i].param);
            }
            Put(")");
            Put("return");
        }
        Put("function");
        EmitParamsAndBody(f, f->method);
        if (!f->upvalues.empty()) {
            Put("end");
            Put(")");
            Put("(");
            for (std::size_t i = 0; i < f->upvalues.size(); ++i) {
                if (i)
                    Put(",");
                Emit(f->upvalues[i].source, Value);
            }
            Put(")");
        }
    }

    void EmitParamsAndBody(const FuncBody* f, bool explicitSelf) {
        Put("(");
        bool first = true;
        if (explicitSelf) {
            Put("self");
            first = false;
        }
        for (std::size_t i = 0; i < f->params.size(); ++i) {
            if (!first)
                Put(",");
            first = false;
            PutAt(f->paramLines[i], f->params[i]);
        }
        if (f->vararg) {
            if (!first)
                Put(",");
            Put("...");
        }
        PutAt(f->closeParenLine, ")");
        if (f->vararg) {
            for (const char* t : {"local", "arg", "=", "_q_pack", "(", "...", ")", ";"})
                Put(t);
        }
        EmitBlock(f->body);
        PutAt(f->endLine, "end");
    }

    void EmitUnary(const Expr* e, Ctx ctx) {
        if (e->op == OP_MINUS) {
            const Expr* x = e->a;
            // The dialect reads a minus before a number as part of it, and -0 as the whole number
            // 0; before a parenthesised 0 it is the operator, which gives -0.
            bool literal = x->kind == EK::Number && !x->parenthesized;
            if (literal && x->number == 0) {
                PutAt(e->line, "0");
                return;
            }
            if (literal) {
                PutAt(e->line, NumberLiteral(-x->number));
                return;
            }
            PutAt(e->line, "_q_unm");
            Put("(");
            EmitSingle(x);
            Put(")");
            return;
        }
        PutAt(e->line, "(");
        Put("not");
        Emit(e->a, Cond);
        if (ctx == Value) {
            Put("and");
            Put("1");
            Put("or");
            Put("nil");
        }
        Put(")");
    }

    // The operands of a chain of one flattening operator, leftmost first, and the positions of
    // those before which the steps so far are made by a call of their own.
    static void Chain(const Expr* e, int op, std::vector<const Expr*>& out,
                      std::vector<std::size_t>& nested) {
        std::vector<const Expr*> nodes;
        while (e->kind == EK::Binary && e->op == op) {
            nodes.push_back(e);
            e = e->a;
        }
        out.push_back(e);
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
            if ((*it)->nests)
                nested.push_back(out.size());
            out.push_back((*it)->b);
        }
    }

    void EmitBinary(const Expr* e, Ctx ctx) {
        static const char* const kHelpers[] = {nullptr,  nullptr,  nullptr,  nullptr,  nullptr,
                                               nullptr,  nullptr,  nullptr,  "_q_cat", "_q_add",
                                               "_q_sub", "_q_mul", "_q_div", "_q_pow"};
        if (e->op >= OP_CONC) {
            std::vector<const Expr*> operands;
            std::vector<std::size_t> nested; // operands that begin a call around the steps before
            if (e->op == OP_POW)
                operands = {e->a, e->b};
            else
                Chain(e, e->op, operands, nested);
            At(e->line);
            for (std::size_t k = 0; k <= nested.size(); ++k) {
                Put(kHelpers[e->op]);
                Put("(");
            }
            std::size_t next = 0;
            for (std::size_t i = 0; i < operands.size(); ++i) {
                if (next < nested.size() && nested[next] == i) {
                    Put(")");
                    ++next;
                }
                if (i)
                    Put(",");
                EmitSingle(operands[i]);
            }
            Put(")");
            return;
        }
        bool order = e->op >= OP_GT && e->op <= OP_GE;
        bool dual = order && Pure(e->a, 1) && Pure(e->b, 1);
        // `<=` and `>` differ from 5.1's where both operands are the same infinity (their difference
        // is unordered, so "greater"). Native `<=` is exact beside a finite constant or a text;
        // between two names the test of that case reads them again; other operands are routed.
        bool infinities = (e->op == OP_LE || e->op == OP_GT) && !Finite(e->a) && !Finite(e->b);
        if (infinities && !(Trivial(e->a) && Trivial(e->b)))
            dual = false;
        if (order && !dual) {
            EmitOrderCall(e);
            return;
        }
        // Natively while no order method exists (_q_F[2]), else through _q_lt and friends:
        // (not _q_F[2] and <native> or _q_F[2] and _q_lt(a, b) [or nil])
        At(e->line);
        if (dual) {
            Put("(");
            Put("not");
            PutModeTest(2);
            Put("and");
        }
        Put("(");
        bool negate = e->op == OP_GT || e->op == OP_GE;
        if (negate) {
            Put("not");
            Put("(");
        }
        if (infinities)
            Put("(");
        Emit(e->a, Value);
        switch (e->op) {
        case OP_EQ:
            Put("==");
            break;
        case OP_NE:
            Put("~=");
            break;
        case OP_LT:
        case OP_GE:
            Put("<");
            break;
        case OP_LE:
        case OP_GT:
            Put(infinities ? "<" : "<=");
            break;
        }
        Emit(e->b, Value);
        if (infinities) {
            // a < b or a == b and a is finite
            Put("or");
            Emit(e->a, Value);
            Put("==");
            Emit(e->b, Value);
            for (const char* infinity : {"1e999", "-1e999"}) {
                Put("and");
                Emit(e->a, Value);
                Put("~=");
                Put(infinity);
            }
            Put(")");
        }
        if (negate)
            Put(")");
        if (ctx == Value) {
            Put("and");
            Put("1");
            Put("or");
            Put("nil");
        }
        Put(")");
        if (dual) {
            Put("or");
            PutModeTest(2);
            Put("and");
            EmitOrderCall(e);
            if (ctx == Value) {
                Put("or");
                Put("nil");
            }
            Put(")");
        }
    }

    void EmitOrderCall(const Expr* e) {
        static const char* const kOrder[] = {"_q_gt", "_q_lt", "_q_le", "_q_ge"};
        PutAt(e->line, kOrder[e->op - OP_GT]);
        Put("(");
        Emit(e->a, Value);
        Put(",");
        EmitSingle(e->b);
        Put(")");
    }

    // An operand handed to a helper: a call gives its first result only, as any operand does, and
    // never spreads its other results over the helper's further arguments.
    void EmitSingle(const Expr* e) {
        if (e->kind != EK::Call && e->kind != EK::Method) {
            Emit(e, Value);
            return;
        }
        Put("(");
        Emit(e, Value);
        Put(")");
    }

    // A chain of `and` (or of `or`) is one group, as 5.1 groups it the same way:
    // (a and b and c); in a value, a first operand that is a comparison or `not` gives 1 or nil:
    // (a and b and c or nil), (a and 1 or b or c).
    void EmitLogic(const Expr* e, Ctx ctx) {
        bool isAnd = e->kind == EK::And;
        const char* op = isAnd ? "and" : "or";
        const Expr* pair[2] = {e->a, e->b}; // the usual case, without a list
        std::vector<const Expr*> chain;
        if (e->a->kind == e->kind) {
            for (const Expr* x = e; x->kind == e->kind; x = x->a)
                chain.push_back(x->b);
            const Expr* leftmost = e;
            while (leftmost->kind == e->kind)
                leftmost = leftmost->a;
            chain.push_back(leftmost);
            std::reverse(chain.begin(), chain.end());
        }
        const Expr* const* operands = chain.empty() ? pair : chain.data();
        const std::size_t count = chain.empty() ? 2 : chain.size();
        const Expr* first = operands[0];
        PutAt(e->line, "(");
        // An order comparison through a method gives the method's result, which `or` passes on.
        bool boolish = ctx == Value && (isAnd ? IsBoolish(first) : GivesOneOrNil(first));
        Emit(first, boolish ? Cond : ctx);
        if (boolish && !isAnd) {
            Put("and");
            Put("1");
        }
        for (std::size_t i = 1; i < count; ++i) {
            Put(op);
            Emit(operands[i], ctx);
        }
        if (boolish && isAnd) {
            Put("or");
            Put("nil");
        }
        Put(")");
    }

    std::string m_out;
    std::string m_last;
    int m_line = 1;
};

} // namespace

std::string ScriptChunkId(const std::string& chunkName) {
    constexpr std::size_t kMax = 60;
    if (!chunkName.empty() && chunkName[0] == '@')
        return "file `" + Clip(chunkName.substr(1), kMax) + "'";
    std::size_t end = chunkName.find('\n');
    std::string first = chunkName.substr(0, end);
    bool cut = end != std::string::npos || first.size() > kMax;
    return "string `" + Clip(first, kMax) + (cut ? "...'" : "'");
}

bool CScriptTranslator::Translate(std::string_view source, const std::string& chunkName,
                                  const GlobalTest& isGlobalDefined) {
    m_text.clear();
    m_error.clear();
    try {
        CLexer lexer(source, chunkName, isGlobalDefined);
        CParser parser(lexer);
        const Block* chunk = parser.Chunk();
        CGenerator generator;
        m_text = generator.Run(chunk, lexer.Line());
        return true;
    } catch (const SyntaxError& e) {
        m_error = e.message;
        return false;
    }
}
