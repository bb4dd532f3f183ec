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
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lua32/Number.h"
#include "lua32/ThreadStack.h"

namespace lua32 {

namespace {

constexpr int EOZ = -1;
constexpr int kMaxIfs = 5;
constexpr int kPragmaSize = 80;
constexpr int kMaxLevels = 1000;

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

constexpr std::string_view kReserved[] = {"and",    "do",    "else",  "elseif", "end", "function",
                                          "if",     "local", "nil",   "not",    "or",  "repeat",
                                          "return", "then",  "until", "while"};

bool IsAlpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}
bool IsAlnum(int c) {
    return IsAlpha(c) || IsDigit(c);
}
// The bytes of names, by the byte plus one (EOZ is none): 1 for a digit, 2 for a letter or '_'.
constexpr struct NameBytes {
    unsigned char is[257] = {};
    constexpr NameBytes() {
        for (int c = 0; c < 256; ++c)
            is[c + 1] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ? 2
                        : c >= '0' && c <= '9'                                       ? 1
                                                                                     : 0;
    }
} kNameBytes;
// A byte of a name after its first.
bool IsNameByte(int c) {
    return kNameBytes.is[c + 1] != 0;
}
// A byte a name starts with: one test, as each token starts.
bool IsNameStart(int c) {
    return kNameBytes.is[c + 1] == 2;
}
constexpr bool IsCntrl(int c) {
    return (c >= 0 && c < 32) || c == 127;
}
// What a token's first byte tells, by the byte plus one (EOZ is none): a name, blanks, a token of
// that byte alone (any byte neither of a name, nor blank, nor a control byte, nor one that starts
// a longer token), a number, a string, '=' or '==', or else (kOther).
constexpr struct LexBytes {
    enum : unsigned char { kOther, kName, kBlank, kSingle, kDigit, kQuote, kEqual };
    unsigned char kind[257] = {};
    constexpr LexBytes() {
        constexpr std::string_view longer = "-[=<>~\"'.";
        for (int c = 0; c < 256; ++c) {
            unsigned char k = kOther;
            if (kNameBytes.is[c + 1] == 2)
                k = kName;
            else if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
                k = kBlank;
            else if (kNameBytes.is[c + 1] == 0 && !IsCntrl(c) &&
                     longer.find(static_cast<char>(c)) == longer.npos)
                k = kSingle;
            else if (kNameBytes.is[c + 1] == 1)
                k = kDigit;
            else if (c == '"' || c == '\'')
                k = kQuote;
            else if (c == '=')
                k = kEqual;
            kind[c + 1] = k;
        }
    }
} kLexBytes;

std::string TokenText(int token) {
    if (token < 256)
        return std::string(1, static_cast<char>(token));
    if (token <= TK_WHILE)
        return std::string(kReserved[token - TK_AND]);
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

struct TextInfo {
    std::uint32_t hash;
    int hint;
};
// A text's slot tells it apart without reading the text when it is at most eight bytes long (most
// names): its hash, its length and its first bytes are the slot's (a large source's texts lie
// outside the cache, each a miss of its own after the slot's).
struct TextSlot {
    std::uint32_t id = 0;    // index + 1, 0 where empty
    std::uint32_t check = 0; // the hash's upper bytes, the length (255 for any longer) below them
    std::uint64_t word = 0;  // the first eight bytes, zeros after a shorter text's
};
struct VarDesc;

// The working storage of a compile, kept on its thread for the next one (a loop of `dostring`s
// compiles many small chunks): the text table and the spare buffers of functions being compiled.
// A compile takes it whole, so that one begun inside another (none is today) has its own. What
// outgrows kKeptSlots texts' room, kKeptEntries entries (kKeptCode bytes of code), or is past
// kKeptBuffers, goes back to the heap: less than 0.7 MB stays. A function's code and constants
// grow in the kept buffers and are copied out at its end at their size: one allocation each, none
// spare.
struct CompileScratch {
    static constexpr std::size_t kKeptSlots = 4096;
    static constexpr std::size_t kKeptEntries = 1024;
    static constexpr std::size_t kKeptCode = 8192;
    static constexpr std::size_t kKeptBuffers = 16; // of each kind: as many as functions nest

    std::vector<TextSlot> slots;
    std::vector<TextInfo> info;
    std::vector<std::vector<LineEntry32>> runs;
    std::vector<std::vector<std::uint32_t>> names;
    std::vector<std::vector<VarDesc>> upvalues;
    std::vector<PodBuffer32<unsigned char>> code;
    std::vector<PodBuffer32<CompiledFunction32::Constant>> constants;

    template <class V>
    static V Take(std::vector<V>& spares) {
        if (spares.empty())
            return {};
        V v = std::move(spares.back());
        spares.pop_back();
        v.clear();
        return v;
    }
    template <class V>
    static void Give(std::vector<V>& spares, V&& v, std::size_t kept = kKeptEntries) {
        if (Keeps(spares, v, kept))
            spares.push_back(std::move(v));
    }
    template <class V>
    static bool Keeps(const std::vector<V>& spares, const V& v, std::size_t kept = kKeptEntries) {
        return v.capacity() != 0 && v.capacity() <= kept && spares.size() < kKeptBuffers;
    }
    // Leaves in `v` its items at their size, its buffer kept for the next function when it can
    // be; else `v` stays as it is (a large one is not copied, nor one still in the room a function
    // is first given: most of a loop of small `dostring`s).
    template <class T>
    static void Fit(std::vector<PodBuffer32<T>>& spares, PodBuffer32<T>& v, std::size_t first,
                    std::size_t kept) {
        if (v.capacity() <= first || !Keeps(spares, v, kept))
            return;
        PodBuffer32<T> work = std::move(v);
        v = work.Fitted();
        spares.push_back(std::move(work));
    }
};

thread_local std::unique_ptr<CompileScratch> t_scratch;

// Every name and string the lexer reads, kept once: a token names its
// text by index, so that the compiler finds a text's constant without reading the text again.
class CTexts {
public:
    CTexts(TextList32& texts, CompileScratch& scratch)
        : m_texts(texts), m_scratch(scratch), m_info(std::move(scratch.info)),
          m_slots(std::move(scratch.slots)) {
        m_texts.clear();
        m_info.clear();
        if (m_slots.size() < 32 || m_slots.size() > CompileScratch::kKeptSlots)
            std::vector<Slot>(32).swap(m_slots); // else empty, as it was given back
    }
    // Gives the table back empty: a few texts' slots emptied one by one, so that a run of small
    // compiles after a larger one does not clear the larger one's room each time.
    ~CTexts() {
        if (m_slots.size() > CompileScratch::kKeptSlots)
            return;
        const std::size_t mask = m_slots.size() - 1;
        if (m_info.size() * 8 < m_slots.size()) {
            for (std::uint32_t id = 0; id < m_info.size(); ++id) {
                std::size_t i = m_info[id].hash & mask;
                while (m_slots[i].id != id + 1)
                    i = (i + 1) & mask;
                m_slots[i] = Slot{};
            }
        } else {
            std::fill(m_slots.begin(), m_slots.end(), Slot{});
        }
        m_scratch.slots = std::move(m_slots);
        m_scratch.info = std::move(m_info);
    }
    CTexts(const CTexts&) = delete;
    CTexts& operator=(const CTexts&) = delete;

    // The index of `text`, added when new.
    std::uint32_t Find(std::string_view text) { return Find(text, Hash(text), Word(text)); }

    // Asks for the slot of a text's hash ahead of its lookup: a large source's table lies outside
    // the cache, and a name's lookup waits on it.
    void Prefetch(std::uint32_t hash) const {
        __builtin_prefetch(m_slots.data() + (hash & (m_slots.size() - 1)));
    }

    // `word` is Word(text).
    std::uint32_t Find(std::string_view text, std::uint32_t hash, std::uint64_t word) {
        const std::size_t mask = m_slots.size() - 1;
        const Slot* const slots = m_slots.data();
        const std::uint32_t check = Check(hash, text.size());
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot slot = slots[i];
            if (slot.id == 0)
                break;
            if (slot.check != check || slot.word != word)
                continue;
            __builtin_prefetch(m_info.data() + slot.id - 1); // its constant is looked for next
            if (text.size() <= 8)
                return slot.id - 1;
            const std::string& t = m_texts[slot.id - 1];
            if (t.size() == text.size() && Same(t.data(), text.data(), text.size()))
                return slot.id - 1;
        }
        const auto id = static_cast<std::uint32_t>(m_texts.size());
        m_texts.emplace_back(text);
        m_info.push_back({hash, -1});
        if (m_texts.size() * 2 > m_slots.size())
            Grow();
        else
            Place(id, check, word);
        return id;
    }

    const std::string& Text(std::uint32_t id) const { return m_texts[id]; }
    // The constant index the text was last given in any function, -1 before the first.
    int& Hint(std::uint32_t id) { return m_info[id].hint; }

private:
    using Info = TextInfo;
    using Slot = TextSlot;

public:
    // Eight bytes at a time: names are short, and a multiply per byte was most of a lookup. A text
    // of at most eight bytes is one word (its bytes, zeros after), hashed without a branch on its
    // length (HashWord); a longer one word by word, the last word ending at its end.
    static constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    [[gnu::always_inline]] static std::uint32_t HashWord(std::uint64_t word, std::size_t n) {
        std::uint64_t h = ((n * kMul) ^ word) * kMul;
        h ^= h >> 29;
        h *= kMul;
        return static_cast<std::uint32_t>(h >> 32);
    }
    static std::uint32_t Hash(std::string_view text) {
        const char* p = text.data();
        std::size_t n = text.size();
        if (n <= 8) {
            std::uint64_t w = 0;
            std::memcpy(&w, p, n);
            return HashWord(w, n);
        }
        std::uint64_t h = n * kMul;
        auto mix = [&h](std::uint64_t w) {
            h = (h ^ w) * kMul;
            h ^= h >> 29;
        };
        for (; n > 8; p += 8, n -= 8)
            mix(Load64(p));
        mix(Load64(p + n - 8));
        h *= kMul;
        return static_cast<std::uint32_t>(h >> 32);
    }
    // A text's first eight bytes, zeros after a shorter one's: as HashWord takes a short text.
    static std::uint64_t Word(std::string_view text) {
        std::uint64_t w = 0;
        std::memcpy(&w, text.data(), std::min<std::size_t>(text.size(), sizeof w));
        return w;
    }
    // The first bytes of a text, as HashWord takes them, read from `p` where eight bytes lie.
    static std::uint64_t FirstWord(const char* p, std::size_t n) {
        return Load64(p) & (~std::uint64_t{0} >> (64 - 8 * n));
    }

private:
    // Two texts of n bytes alike; short ones (most names) compared in words, without a call.
    static bool Same(const char* a, const char* b, std::size_t n) {
        if (n > 16)
            return std::memcmp(a, b, n) == 0;
        if (n >= 8)
            return Load64(a) == Load64(b) && Load64(a + n - 8) == Load64(b + n - 8);
        if (n >= 4)
            return Load32(a) == Load32(b) && Load32(a + n - 4) == Load32(b + n - 4);
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
    static std::uint64_t Load64(const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    static std::uint32_t Load32(const char* p) {
        std::uint32_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }

    static std::uint32_t Check(std::uint32_t hash, std::size_t n) {
        return (hash & ~std::uint32_t{0xFF}) | static_cast<std::uint32_t>(std::min<std::size_t>(n, 0xFF));
    }

    void Place(std::uint32_t id, std::uint32_t check, std::uint64_t word) {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = m_info[id].hash & mask;
        while (m_slots[i].id != 0)
            i = (i + 1) & mask;
        m_slots[i] = Slot{id + 1, check, word};
    }

    void Grow() {
        const std::size_t size = m_slots.size() * 2;
        m_slots.clear();
        m_slots.resize(size);
        for (std::uint32_t id = 0; id < m_texts.size(); ++id) {
            const std::string& t = m_texts[id];
            Place(id, Check(m_info[id].hash, t.size()), Word(t));
        }
    }

    TextList32& m_texts;
    CompileScratch& m_scratch;
    std::vector<Info> m_info;
    std::vector<Slot> m_slots;
};

// ---------------------------------------------------------------------------------------------
// Lexer

// The reserved words as words (their bytes, zeros after: all are at most eight bytes long, and
// no name holds a zero byte, so equal words are equal names), placed by a multiplier found before
// any compile that gives each its own place: a name's word tells whether it is reserved with one
// multiply and one comparison, beside its hash rather than after it.
struct ReservedWords {
    static constexpr int kShift = 58; // 64 places
    std::uint64_t mul = 0;
    std::uint64_t words[64] = {};
    unsigned char tokens[64] = {}; // token - TK_AND + 1, 0 where none

    ReservedWords() {
        for (std::uint64_t m = 0x9E3779B97F4A7C15ull;; m += 0x6A09E667F3BCC908ull) { // stays odd
            std::fill(std::begin(tokens), std::end(tokens), 0);
            bool placed = true;
            for (int token = TK_AND; token <= TK_WHILE && placed; ++token) {
                const std::uint64_t w = Word(kReserved[token - TK_AND]);
                const std::size_t i = static_cast<std::size_t>((w * m) >> kShift);
                placed = tokens[i] == 0;
                words[i] = w;
                tokens[i] = static_cast<unsigned char>(token - TK_AND + 1);
            }
            if (placed) {
                mul = m;
                return;
            }
        }
    }
    static std::uint64_t Word(std::string_view text) {
        std::uint64_t w = 0;
        std::memcpy(&w, text.data(), std::min<std::size_t>(text.size(), sizeof w));
        return w;
    }
    // The token of the reserved word whose word is `w`, 0 for a name.
    int Find(std::uint64_t w) const {
        const std::size_t i = static_cast<std::size_t>((w * mul) >> kShift);
        return words[i] == w && tokens[i] != 0 ? TK_AND + tokens[i] - 1 : 0;
    }
};
const ReservedWords s_reserved;

class CLexer {
public:
    CLexer(const SourceReader& reader, const std::string& chunkName, const CompileGlobalTest& test,
           bool& debug, CTexts& texts)
        : texts(texts), m_read(reader), m_chunkName(chunkName), m_isDefined(test), m_debug(debug) {
        m_ifs[0].skip = false;
        m_ifs[0].elsepart = true; // no $else at the outer level
        if (Peek() == '#')
            while (Peek() != '\n' && Peek() != EOZ)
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

    [[noreturn]] void Error(const std::string& message) {
        SyntaxErrorAt(message, m_view.data() ? std::string(m_view) : m_buffer);
    }

    [[noreturn]] void SyntaxErrorAt(const std::string& message, std::string token) {
        if (token.empty())
            token = "<eof>";
        throw SyntaxError{"( LUA \\ luaX_syntaxerror ) " + Clip(message, 100) + "; last token read: `" +
                          Clip(token, 50) + "' at line " + std::to_string(m_line) + " in " +
                          Clip(ScriptChunkId(m_chunkName), 80)};
    }

    int Line() const { return m_line; }

    int token = 0;
    int tokenLine = 1;      // line on which the current token starts
    double number = 0;      // TK_NUMBER
    std::uint32_t text = 0; // TK_NAME, TK_STRING: the index of its text
    CTexts& texts;

private:
    [[gnu::always_inline]] void Advance() {
        if (m_pos < m_block.size()) [[likely]]
            m_current = static_cast<unsigned char>(m_block[m_pos++]);
        else
            AdvanceBlock();
    }
    [[gnu::noinline]] void AdvanceBlock() {
        m_current = Refill() ? static_cast<unsigned char>(m_block[m_pos++]) : EOZ;
    }

    // The next byte, not read yet (EOZ at the end).
    int Peek() {
        return m_pos < m_block.size() || Refill() ? static_cast<unsigned char>(m_block[m_pos]) : EOZ;
    }

    // Takes the reader's next block once the current one is read; false at the end of the source,
    // after which the reader is not asked again.
    bool Refill() {
        if (m_ended)
            return false;
        m_block = m_read();
        m_pos = 0;
        m_ended = m_block.empty();
        return !m_ended;
    }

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
        case 1:
            if (!skip)
                m_debug = which == 0;
            break;
        case 2:
            if (!skip) {
                m_block = {};
                m_pos = 0;
                m_ended = true;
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

    [[gnu::noinline]] int ReadLongString() {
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
                        text = texts.Find(std::string_view(m_buffer).substr(2, m_buffer.size() - 4));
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
        // At once where the string holds no escape and ends inside the block it starts in, before
        // its last byte.
        if (m_pos > 0 && m_pos <= m_block.size() &&
            static_cast<unsigned char>(m_block[m_pos - 1]) == m_current) {
            std::size_t end = m_pos;
            while (end < m_block.size() && m_block[end] != delimiter && m_block[end] != '\\' &&
                   m_block[end] != '\n')
                ++end;
            if (end + 1 < m_block.size() && m_block[end] == delimiter) {
                m_view = std::string_view(m_block.data() + m_pos - 1, end - m_pos + 2);
                text = texts.Find(std::string_view(m_block.data() + m_pos, end - m_pos));
                m_pos = end + 2;
                m_current = static_cast<unsigned char>(m_block[end + 1]);
                return TK_STRING;
            }
        }
        return ReadEscapedString(delimiter);
    }

    // A string byte by byte, its escapes replaced: out of the token loop, which it would slow.
    [[gnu::noinline]] int ReadEscapedString(int delimiter) {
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
        text = texts.Find(std::string_view(m_buffer).substr(1, m_buffer.size() - 2));
        return TK_STRING;
    }

    bool LiteralNumber(std::string_view literal) { return ScriptLiteralToNumber(literal, number); }

    // A number that starts with a digit and ends inside the block it starts in, before its last
    // byte: read at once, its bytes the same the loop below would save. kRead where it was a
    // whole number of a few digits, its value set (exact, as any reading gives it); kFound where
    // only its text (m_view) is.
    enum InBlock { kNone, kFound, kRead };
    InBlock ReadNumberInBlock() {
        if (!(m_pos > 0 && m_pos <= m_block.size() &&
              static_cast<unsigned char>(m_block[m_pos - 1]) == m_current))
            return kNone;
        const char* const first = m_block.data() + m_pos - 1;
        const char* const end = m_block.data() + m_block.size();
        const char* p = first;
        std::uint32_t whole = 0;
        while (p < end && IsDigit(static_cast<unsigned char>(*p)))
            whole = whole * 10 + static_cast<std::uint32_t>(*p++ - '0'); // wraps past 9 digits: unused
        if (p < end && p - first <= 9 && *p != '.' && *p != 'e' && *p != 'E') {
            number = RoundScriptNumber(static_cast<double>(whole));
            m_view = std::string_view(first, static_cast<std::size_t>(p - first));
            m_pos = static_cast<std::size_t>(p - m_block.data()) + 1;
            m_current = static_cast<unsigned char>(*p);
            return kRead;
        }
        if (p < end && *p == '.') {
            ++p;
            if (p < end && *p == '.')
                return kNone; // an error, reported as the loop reports it
        }
        while (p < end && IsDigit(static_cast<unsigned char>(*p)))
            ++p;
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end)
                ++p; // a sign or the first digit, whatever byte it is
            while (p < end && IsDigit(static_cast<unsigned char>(*p)))
                ++p;
        }
        if (p >= end)
            return kNone;
        m_view = std::string_view(first, static_cast<std::size_t>(p - first));
        m_pos = static_cast<std::size_t>(p - m_block.data()) + 1;
        m_current = static_cast<unsigned char>(*p);
        return kFound;
    }

    int ReadNumber(bool startedWithPoint) {
        const InBlock inBlock = startedWithPoint ? kNone : ReadNumberInBlock();
        if (inBlock == kRead)
            return TK_NUMBER;
        if (inBlock == kFound) {
            if (!LiteralNumber(m_view))
                Error("invalid numeric format");
            return TK_NUMBER;
        }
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
        if (!LiteralNumber(m_buffer))
            Error("invalid numeric format");
        return TK_NUMBER;
    }

    // Skips to the end of the line (a comment).
    void SkipLine() {
        for (;;) {
            const char* from = m_block.data() + m_pos;
            if (const void* end = std::memchr(from, '\n', m_block.size() - m_pos)) {
                m_pos += static_cast<std::size_t>(static_cast<const char*>(end) - from) + 1;
                m_current = '\n';
                return;
            }
            m_pos = m_block.size();
            Advance();
            if (m_current == '\n' || m_current == EOZ)
                return;
        }
    }

    // Where the name bytes from `pos` on end in the block: sixteen bytes at a time where the
    // block holds them (names of a few bytes end in the first sixteen, without a byte's branch).
    std::size_t NameEnd(std::size_t pos) const {
        const char* const data = m_block.data();
        const std::size_t size = m_block.size();
#if defined(__SSE2__)
        for (; pos + 16 <= size; pos += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
            const __m128i lower = _mm_or_si128(x, _mm_set1_epi8(0x20));
            // Signed compares: bytes from 0x80 on are below every bound.
            const __m128i alpha = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                                _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
            const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('0' - 1)),
                                                _mm_cmplt_epi8(x, _mm_set1_epi8('9' + 1)));
            const __m128i under = _mm_cmpeq_epi8(x, _mm_set1_epi8('_'));
            const unsigned names =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(alpha, digit), under)));
            if (names != 0xFFFF)
                return pos + static_cast<std::size_t>(__builtin_ctz(~names));
        }
#endif
        while (pos < size && IsNameByte(static_cast<unsigned char>(data[pos])))
            ++pos;
        return pos;
    }

    // A name into m_buffer, or m_view at once where it ends inside the block its first byte came
    // from.
    void ReadNameToken() {
        if (m_pos > 0 && m_pos <= m_block.size() &&
            static_cast<unsigned char>(m_block[m_pos - 1]) == m_current) {
            const std::size_t end = NameEnd(m_pos);
            if (end < m_block.size()) {
                m_view = std::string_view(m_block.data() + m_pos - 1, end - m_pos + 1);
                m_pos = end + 1;
                m_current = static_cast<unsigned char>(m_block[end]);
                return;
            }
        }
        do
            SaveAndNext();
        while (IsNameByte(m_current));
    }

    // Skips blanks and line ends from m_current on, in the block where it can: a line end whose
    // next byte lies in the block and starts no pragma only counts the line (nothing is being
    // skipped by a false $if while tokens are read: IncLine returns only past such lines).
    void SkipBlanks() {
        for (;;) {
            const char* const data = m_block.data();
            const std::size_t size = m_block.size();
            std::size_t pos = m_pos;
            int c = m_current;
            int line = m_line;
            for (;;) {
                if (c == '\n') {
                    if (pos >= size || data[pos] == '$')
                        break;
                    ++line;
                } else if (!(c == ' ' || c == '\t' || c == '\r') || pos >= size) {
                    break;
                }
                c = static_cast<unsigned char>(data[pos++]);
            }
            m_pos = pos;
            m_current = c;
            m_line = line;
            if (c == '\n')
                IncLine();
            else if (c == ' ' || c == '\t' || c == '\r')
                Advance(); // at the block's end
            else
                return;
        }
    }

    // A token whose text is always the same.
    int Fixed(int token, std::string_view text) {
        m_view = text;
        return token;
    }

    // The commonest tokens told by one table, in a function small enough to keep little state; the
    // others by LexRest.
    int Lex() {
        m_view = {};
        if (!m_buffer.empty())
            m_buffer.clear();
        for (;;) {
            // Spaces between tokens, without a call (line ends and a block's end are SkipBlanks').
            while (m_current == ' ' && m_pos < m_block.size())
                m_current = static_cast<unsigned char>(m_block[m_pos++]);
            tokenLine = m_line;
            switch (kLexBytes.kind[m_current + 1]) {
            case LexBytes::kName:
                return Name();
            case LexBytes::kBlank:
                SkipBlanks();
                continue;
            case LexBytes::kSingle: {
                const int c = m_current;
                m_char = static_cast<char>(c);
                Advance();
                m_view = std::string_view(&m_char, 1);
                return c;
            }
            case LexBytes::kDigit:
                return ReadNumber(false);
            case LexBytes::kQuote:
                return ReadString(m_current);
            case LexBytes::kEqual:
                Advance();
                if (m_current != '=')
                    return Fixed('=', "=");
                Advance();
                return Fixed(TK_EQ, "==");
            default:
                return LexRest();
            }
        }
    }

    [[gnu::noinline]] int LexRest() {
        for (;;) {
            tokenLine = m_line;
            if (IsNameStart(m_current))
                return Name();
            switch (m_current) {
            case ' ':
            case '\t':
            case '\r':
            case '\n':
                SkipBlanks();
                continue;
            case '-':
                Advance();
                if (m_current != '-')
                    return Fixed('-', "-");
                SkipLine();
                continue;
            case '[':
                SaveAndNext();
                if (m_current != '[')
                    return '[';
                SaveAndNext();
                return ReadLongString();
            case '=':
                Advance();
                if (m_current != '=')
                    return Fixed('=', "=");
                Advance();
                return Fixed(TK_EQ, "==");
            case '<':
                Advance();
                if (m_current != '=')
                    return Fixed('<', "<");
                Advance();
                return Fixed(TK_LE, "<=");
            case '>':
                Advance();
                if (m_current != '=')
                    return Fixed('>', ">");
                Advance();
                return Fixed(TK_GE, ">=");
            case '~':
                Advance();
                if (m_current != '=')
                    return Fixed('~', "~");
                Advance();
                return Fixed(TK_NE, "~=");
            case '"':
            case '\'':
                return ReadString(m_current);
            case '.':
                Advance();
                if (m_current == '.') {
                    Advance();
                    if (m_current == '.') {
                        Advance();
                        return Fixed(TK_DOTS, "...");
                    }
                    return Fixed(TK_CONC, "..");
                }
                if (!IsDigit(m_current))
                    return Fixed('.', ".");
                m_buffer += '.';
                return ReadNumber(true);
            case EOZ:
                if (m_ifLevel > 0)
                    Error("input ends inside a $if");
                return TK_EOS;
            case '(':
            case ')':
            case ',':
            case '{':
            case '}':
            case ']':
            case ';':
            case ':':
            case '+':
            case '*':
            case '/':
            case '^':
            case '%': {
                const int c = m_current;
                m_char = static_cast<char>(c);
                Advance();
                m_view = std::string_view(&m_char, 1);
                return c;
            }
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
                    m_char = static_cast<char>(c);
                    Advance();
                    m_view = std::string_view(&m_char, 1);
                    return c;
                }
                return Name();
            }
        }
    }

    int Name() {
        ReadNameToken();
        const std::string_view name = m_view.data() ? m_view : std::string_view(m_buffer);
        const std::size_t n = name.size();
        std::uint32_t hash;
        std::uint64_t w;
        if (n <= 8) {
            w = m_view.data() && static_cast<std::size_t>(m_block.data() + m_block.size() - name.data()) >= 8
                    ? CTexts::FirstWord(name.data(), n)
                    : ReservedWords::Word(name);
            hash = CTexts::HashWord(w, n);
            texts.Prefetch(hash);
            if (const int reserved = s_reserved.Find(w))
                return reserved;
        } else {
            hash = CTexts::Hash(name); // longer than any reserved word
            w = CTexts::Word(name);
        }
        text = texts.Find(name, hash, w);
        return TK_NAME;
    }

    struct IfState {
        bool elsepart = false;
        bool condition = false;
        bool skip = false;
    };

    const SourceReader& m_read;
    std::string_view m_block; // the reader's current block, read up to m_pos
    std::size_t m_pos = 0;
    bool m_ended = false;
    int m_current = EOZ;
    int m_line = 0;
    std::string m_buffer;           // text of the token being read, for messages
    std::string_view m_view;        // the same where it lies whole in the block: m_buffer is not used
    char m_char = 0;                // the text of a token of one byte that names none
    const std::string& m_chunkName; // outlives the compile
    const CompileGlobalTest& m_isDefined;
    bool& m_debug;
    IfState m_ifs[kMaxIfs];
    int m_ifLevel = 0;
};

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
    // The table the chunk carries: adjacent runs of one line merged.
    // Storage for the runs, emptied.
    void Adopt(std::vector<LineEntry32>&& runs) {
        m_runs = std::move(runs);
        m_runs.clear();
        m_size = 0;
    }
    std::vector<LineEntry32> Release() { return std::move(m_runs); }
    LineTable32 Table() const {
        std::size_t count = 0;
        for (std::size_t i = 0; i < m_runs.size(); ++i)
            count += i == 0 || m_runs[i - 1].line != m_runs[i].line;
        LineTable32 lines;
        lines.reserve(count);
        for (const LineEntry32& r : m_runs)
            if (lines.empty() || lines.back().line != r.line)
                lines.push_back(r);
        return lines;
    }

private:
    std::vector<LineEntry32> m_runs;
    std::size_t m_size = 0;
};

using Proto = CompiledFunction32;

enum class VarKind { Global, Local, Dot, Indexed, Exp };

struct VarDesc {
    VarKind k = VarKind::Exp;
    int info = 0; // Global, Dot: constant index; Local: stack index; Exp: pc of a call's count, 0 if closed
};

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
    CCompiler(CLexer& lex, bool& debug, CompileScratch& scratch)
        : m_lex(lex), m_debug(debug), m_scratch(scratch) {}

    // The names of the locals the compile declared itself.
    const std::vector<std::string>& ImplicitLocals() const { return m_implicitLocals; }
    // The functions begun so far, the chunk's own first, those of them not ended, and the most
    // that were not ended at once.
    std::size_t Begun() const { return m_begun; }
    std::size_t Open() const { return m_open; }
    std::size_t Deepest() const { return m_deepest; }

    std::unique_ptr<Proto> Chunk() {
        const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        const std::uintptr_t floor = CStackFloor(here);
        m_cStackLimit = floor == 0 ? 0 : floor + kCompilerCStackReserve;
        FuncState fs;
        InitState(fs);
        m_lex.Next();
        ChunkBody();
        if (m_lex.token != TK_EOS)
            m_lex.Error("<eof> expected");
        CloseFunc();
        ReleaseState(fs);
        return std::move(fs.f);
    }

private:
    // A level of nesting: past kMaxLevels, or near the end of the thread's stack (a small stack, or
    // the compile of a deeply nested `dostring`), a syntax error. The deepest nesting kMaxLevels
    // allows takes about 0.9 MB in an optimised build, 1.3 MB in a sanitised one.
    struct Level {
        explicit Level(CCompiler& c) : compiler(c) {
            const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
            if (++compiler.m_levels > kMaxLevels || here < compiler.m_cStackLimit)
                compiler.m_lex.Error("chunk has too many syntax levels");
        }
        ~Level() { --compiler.m_levels; }
        CCompiler& compiler;
    };

    // --- code

    void CheckLimit(int value, int limit, const char* what) {
        if (value > limit)
            m_lex.Error("too many " + std::string(what) + " (limit=" + std::to_string(limit) + ")");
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
        fs.f = std::make_unique<Proto>();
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
        m_fs->f->lines = m_fs->lines.Table();
        CompileScratch::Fit(m_scratch.code, m_fs->f->code, kFirstCode, CompileScratch::kKeptCode);
        CompileScratch::Fit(m_scratch.constants, m_fs->f->constants, kFirstConstants,
                            CompileScratch::kKeptEntries);
        m_fs = m_fs->prev;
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
        k.function = static_cast<std::uint32_t>(m_fs->f->functions.size());
        m_fs->f->functions.push_back(std::move(func.f));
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

    void Body(bool needself, int line) {
        FuncState fs;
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

    [[noreturn]] void ErrorExpected(int token) {
        m_lex.Error("`" + Clip(TokenText(token), 20) + "' expected");
    }

    void Check(int token) {
        if (m_lex.token != token)
            ErrorExpected(token);
        m_lex.Next();
    }

    void CheckMatch(int what, int who, int where) {
        if (m_lex.token != what) {
            if (where == m_lex.Line())
                ErrorExpected(what);
            m_lex.Error("`" + Clip(TokenText(what), 20) + "' expected (to close `" +
                        Clip(TokenText(who), 20) + "' at line " + std::to_string(where) + ")");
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
        Level level(*this);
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
        Level level(*this);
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
        Level level(*this);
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
    CLexer& m_lex;
    bool& m_debug;
    CompileScratch& m_scratch;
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
        String(m_source);
        Long(static_cast<std::uint32_t>(f.code.size()));
        m_out.chunk.append(reinterpret_cast<const char*>(f.code.data()), f.code.size());
        f.code = {};
        m_out.lines.push_back(std::move(f.lines));
        Long(static_cast<std::uint32_t>(f.locals.size()));
        for (const Proto::Local& v : f.locals) {
            Long(static_cast<std::uint32_t>(v.line));
            String(v.named ? &m_texts[v.name] : nullptr);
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
                m_out.chunk += static_cast<char>(n);
                m_out.chunk.append(text, n);
                break;
            }
            case 2:
                String(&m_texts[k.text]);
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

    void String(const std::string* s) {
        if (!s) {
            Long(0);
            return;
        }
        Long(static_cast<std::uint32_t>(s->size() + 1));
        m_out.chunk += *s;
        m_out.chunk += '\0';
    }

    Compiled32& m_out;
    const TextList32& m_texts;
    bool m_native;
    const std::string* m_source;
};

} // namespace

std::string ScriptChunkId(const std::string& chunkName) {
    // At most 67 bytes of the name; a string's id stops at its first line and marks a cut with
    // "...", written where the 67th byte's closing quote would be, so a line of 66 bytes keeps its
    // quote before it.
    constexpr std::size_t kMax = 67;
    constexpr std::size_t kPrefix = 8; // "string `"
    if (!chunkName.empty() && chunkName[0] == '@')
        return "file `" + chunkName.substr(1, kMax) + "'";
    std::size_t newline = chunkName.find('\n');
    std::size_t limit = newline < kMax ? newline : kMax;
    std::string id = "string `" + chunkName.substr(0, limit) + "'";
    if (limit + kPrefix <= id.size()) {
        id.resize(limit + kPrefix);
        id += "...'";
    }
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

bool CompileFunctions32(const SourceReader& source, const std::string& chunkName, bool& debug,
                        const CompileGlobalTest& isGlobalDefined, CompiledChunk32& out, std::string& error) {
    out.main.reset();
    out.implicitLocals.clear();
    out.begun = 0;
    out.open = 0;
    out.deepest = 0;
    error.clear();
    try {
        std::unique_ptr<CompileScratch> scratch = std::move(t_scratch);
        if (!scratch)
            scratch = std::make_unique<CompileScratch>();
        struct GiveBack {
            std::unique_ptr<CompileScratch>& scratch;
            ~GiveBack() { t_scratch = std::move(scratch); }
        } giveBack{scratch};
        CTexts texts(out.texts, *scratch);
        CLexer lexer(source, chunkName, isGlobalDefined, debug, texts);
        CCompiler compiler(lexer, debug, *scratch);
        try {
            out.main = compiler.Chunk();
        } catch (const SyntaxError& e) {
            // what was read is left for the loader to count (the texts too)
            out.implicitLocals = compiler.ImplicitLocals();
            out.begun = compiler.Begun();
            out.open = compiler.Open();
            out.deepest = compiler.Deepest();
            error = e.message;
            return false;
        }
        out.implicitLocals = compiler.ImplicitLocals();
        return true;
    } catch (const SyntaxError& e) {
        out.texts.clear();
        error = e.message;
        return false;
    }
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
    return true;
}

} // namespace lua32
