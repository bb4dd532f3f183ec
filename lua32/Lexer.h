// The compiler's lexer and its text table: source bytes to tokens, each name and string kept once
// and named by index. Internal to the library: only the compiler (Compiler.cpp) reads tokens.
// The token loop's small functions stay here, inline, so that they inline into the parser as they
// would in one file; what is cold (errors, $ lines, strings with escapes) is in Lexer.cpp.
#pragma once

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lua32/Compiler.h"
#include "lua32/Jump.h"
#include "lua32/Number.h"

namespace lua32 {

inline constexpr int EOZ = -1;
inline constexpr int kMaxIfs = 5;
inline constexpr int kPragmaSize = 80;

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

inline constexpr std::string_view kReserved[] = {"and",    "do",    "else",  "elseif", "end", "function",
                                                 "if",     "local", "nil",   "not",    "or",  "repeat",
                                                 "return", "then",  "until", "while"};

inline bool IsAlpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}
inline bool IsAlnum(int c) {
    return IsAlpha(c) || IsDigit(c);
}
// The bytes of names, by the byte plus one (EOZ is none): 1 for a digit, 2 for a letter or '_'.
inline constexpr struct NameBytes {
    unsigned char is[257] = {};
    constexpr NameBytes() {
        for (int c = 0; c < 256; ++c)
            is[c + 1] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ? 2
                        : c >= '0' && c <= '9'                                       ? 1
                                                                                     : 0;
    }
} kNameBytes;
// A byte of a name after its first.
inline bool IsNameByte(int c) {
    return kNameBytes.is[c + 1] != 0;
}
// A byte a name starts with: one test, as each token starts.
inline bool IsNameStart(int c) {
    return kNameBytes.is[c + 1] == 2;
}
constexpr bool IsCntrl(int c) {
    return (c >= 0 && c < 32) || c == 127;
}
// What a token's first byte tells, by the byte plus one (EOZ is none): a name, blanks, a token of
// that byte alone (any byte neither of a name, nor blank, nor a control byte, nor one that starts
// a longer token), a number, a string, '=' or '==', or else (kOther).
inline constexpr struct LexBytes {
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

std::string TokenText(int token);

// `s` cut to at most `n` bytes.
std::string Clip(const std::string& s, std::size_t n);

// A compile's syntax error, thrown by the lexer and the parser where the compile's entry set no
// jump target (SyntaxJump).
struct SyntaxError {
    std::string message;
};

// Where the compile's entry takes up a syntax error: the lexer jumps there from its raise, past
// every frame of the recursive descent, whose frames hold nothing to destroy (the states of the
// functions being compiled, the texts and the error's text are the compiler's and the lexer's). A
// throw would cost the unwinder's walk of each of those frames, twice.
using SyntaxJump = JumpTarget;

struct TextInfo {
    std::uint32_t hash;
    int hint;
};
// A text's slot tells most other texts apart without reading the text: three bytes of its hash and
// its length are the slot's. Eight bytes, so that a large source's table (outside the cache) takes
// half the misses it would with a text's first bytes beside them; a text is read only where its
// check matches, nearly always the text looked for.
struct TextSlot {
    std::uint32_t id = 0;    // index + 1, 0 where empty
    std::uint32_t check = 0; // the hash's upper bytes, the length (255 for any longer) below them
};
// The text table's slots, all empty when made. A large table's are a mapping of their own, given
// back whole as the table grows or ends (see SystemMap): they come zeroed without a pass of ours.
class TextSlots {
public:
    TextSlots() = default;
    explicit TextSlots(std::size_t size); // a power of two; throws std::bad_alloc when refused
    TextSlots(TextSlots&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}
    TextSlots& operator=(TextSlots&& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        return *this;
    }
    TextSlots(const TextSlots&) = delete;
    TextSlots& operator=(const TextSlots&) = delete;
    ~TextSlots();

    std::size_t size() const { return m_size; }
    TextSlot* data() { return m_data; }
    const TextSlot* data() const { return m_data; }
    TextSlot& operator[](std::size_t i) { return m_data[i]; }
    const TextSlot* begin() const { return m_data; }
    const TextSlot* end() const { return m_data + m_size; }
    void Empty() { std::fill(m_data, m_data + m_size, TextSlot{}); }

private:
    static constexpr std::size_t kMappedBytes = std::size_t{256} << 10;
    bool Mapped() const { return m_size * sizeof(TextSlot) >= kMappedBytes; }

    TextSlot* m_data = nullptr;
    std::size_t m_size = 0;
};
struct VarDesc; // the parser's (Compiler.cpp)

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

    TextSlots slots;
    PodBuffer32<TextInfo> info; // grows by reallocation: a large source's moves its pages, not copies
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

// Every name and string the lexer reads, kept once: a token names its
// text by index, so that the compiler finds a text's constant without reading the text again.
class CTexts {
public:
    CTexts(TextList32& texts, CompileScratch& scratch);
    // Gives the table back empty: a few texts' slots emptied one by one, so that a run of small
    // compiles after a larger one does not clear the larger one's room each time.
    ~CTexts();
    CTexts(const CTexts&) = delete;
    CTexts& operator=(const CTexts&) = delete;

    // The index of `text`, added when new.
    std::uint32_t Find(std::string_view text) { return Find(text, Hash(text)); }

    // Asks for the slot of a text's hash ahead of its lookup: a large source's table lies outside
    // the cache, and a name's lookup waits on it.
    void Prefetch(std::uint32_t hash) const {
        __builtin_prefetch(m_slots.data() + Index(hash, m_slots.size() - 1));
    }

    // `hash` is Hash(text).
    std::uint32_t Find(std::string_view text, std::uint32_t hash) {
        const std::size_t mask = m_slots.size() - 1;
        const Slot* const slots = m_slots.data();
        const std::uint32_t check = Check(hash, text.size());
        for (std::size_t i = Index(hash, mask);; i = (i + 1) & mask) {
            const Slot slot = slots[i];
            if (slot.id == 0)
                break;
            if (slot.check != check)
                continue;
            __builtin_prefetch(m_info.data() + slot.id - 1); // its constant is looked for next
            const std::string_view t = m_texts[slot.id - 1];
            if (t.size() == text.size() && Same(t.data(), text.data(), text.size()))
                return slot.id - 1;
        }
        const auto id = static_cast<std::uint32_t>(m_texts.size());
        m_texts.emplace_back(text);
        m_info.push_back({hash, -1});
        // Filled to three quarters: a large source's table grows less often and takes less room
        // (each growth places every text again, out of the cache).
        if (m_texts.size() * 4 > m_slots.size() * 3)
            Grow();
        Place(id, check);
        return id;
    }

    std::string_view Text(std::uint32_t id) const { return m_texts[id]; }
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
    // A text's first slot is taken from its hash's upper bytes, which its check keeps: a table of
    // at most kIndexedByCheck slots grows by a walk of its slots alone, in order, with no read of a
    // text's hash elsewhere (a large source's table lies outside the cache).
    static constexpr std::size_t kIndexedByCheck = std::size_t{1} << 24;
    static std::size_t Index(std::uint32_t hash, std::size_t mask) { return std::rotr(hash, 8) & mask; }

    void Place(std::uint32_t id, std::uint32_t check) {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = Index(m_info[id].hash, mask);
        while (m_slots[i].id != 0)
            i = (i + 1) & mask;
        m_slots[i] = Slot{id + 1, check};
    }

    void Grow();

    TextList32& m_texts;
    CompileScratch& m_scratch;
    PodBuffer32<Info> m_info;
    TextSlots m_slots;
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

    ReservedWords();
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
extern const ReservedWords s_reserved;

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

    // A syntax error at the token read last. Its text is made here, in `error`, and the lexer
    // jumps to `jump` (or throws, where none is set). No frame between the compile's entry and a
    // call of these may hold anything to destroy: a caller's message lies in a literal or in the
    // compiler's own text.
    [[noreturn, gnu::cold, gnu::noinline]] void Error(std::string_view message);
    [[noreturn, gnu::cold, gnu::noinline]] void SyntaxErrorAt(std::string_view message,
                                                              std::string_view token);

    int Line() const { return m_line; }

    std::string error;          // the last syntax error's text
    SyntaxJump* jump = nullptr; // where a syntax error goes, set by the compile's entry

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

    // A $ line's word, into m_pragma (the lexer's: a syntax error passes no string of a frame).
    void ReadName() {
        m_pragma.clear();
        SkipSpace();
        while (IsAlnum(m_current) || m_current == '_') {
            if (static_cast<int>(m_pragma.size()) >= kPragmaSize)
                SyntaxErrorAt("pragma too long", m_pragma);
            m_pragma += static_cast<char>(m_current);
            Advance();
        }
    }

    bool CheckCondition(const std::string& name);

    void Pragma();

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

    [[gnu::noinline]] int ReadLongString();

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
    [[gnu::noinline]] int ReadEscapedString(int delimiter);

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
        if (n <= 8) {
            const std::uint64_t w =
                m_view.data() && static_cast<std::size_t>(m_block.data() + m_block.size() - name.data()) >= 8
                    ? CTexts::FirstWord(name.data(), n)
                    : ReservedWords::Word(name);
            hash = CTexts::HashWord(w, n);
            texts.Prefetch(hash);
            if (const int reserved = s_reserved.Find(w))
                return reserved;
        } else {
            hash = CTexts::Hash(name); // longer than any reserved word
        }
        text = texts.Find(name, hash);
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
    std::string m_pragma;           // the word of a $ line read last
    char m_char = 0;                // the text of a token of one byte that names none
    const std::string& m_chunkName; // outlives the compile
    const CompileGlobalTest& m_isDefined;
    bool& m_debug;
    IfState m_ifs[kMaxIfs];
    int m_ifLevel = 0;
};

} // namespace lua32
