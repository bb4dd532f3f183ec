/*
 * Reads the less common parts of the source (`$` lines, strings with escapes or in brackets),
 * raises the syntax errors, and makes, grows and gives back the table that numbers the texts. The
 * token loop holds the next byte in m_current and a token's bytes in m_buffer, or in the block
 * through m_view. The readers here start from that state, leave m_current on the byte after what
 * they read, and pass a finished string to CTexts::Find. An error never returns to its caller, so
 * the frames it passes may hold nothing that needs destroying.
 */
#include "lua32/Lexer.h"
#include "lua32/SystemMemory.h"

#include <algorithm>
#include <charconv>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace lua32 {

// A byte token is its own text and a reserved word's is looked up by its distance from TK_AND.
// Names, numbers, strings and the end of the source have no fixed text and give an empty string.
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

// Moves the buffers out of `scratch`, which is left without slots: a second CTexts made meanwhile
// on the same scratch finds size 0 and makes its own 32.
CTexts::CTexts(TextList32& texts, CompileScratch& scratch)
    : m_texts(texts), m_scratch(scratch), m_info(std::move(scratch.info)), m_slots(std::move(scratch.slots)) {
    m_texts.clear();
    m_info.clear();
    if (m_slots.size() < 32 || m_slots.size() > CompileScratch::kKeptSlots)
        m_slots = TextSlots(32); // else empty, as it was given back
}

CTexts::~CTexts() {
    // A table past the limit is freed with its info, and the scratch stays empty, so the next
    // compile starts again at 32 slots.
    if (m_slots.size() > CompileScratch::kKeptSlots)
        return;
    const std::size_t mask = m_slots.size() - 1;
    // With 4096 slots, up to 511 texts are emptied one by one; from 512 on the whole table is
    // cleared.
    if (m_info.size() * 8 < m_slots.size()) {
        for (std::uint32_t id = 0; id < m_info.size(); ++id) {
            std::size_t i = Index(m_info[id].hash, mask);
            // Looks for the exact id and does not stop at an empty slot, since this loop may
            // already have emptied slots earlier in the same run.
            while (m_slots[i].id != id + 1)
                i = (i + 1) & mask;
            m_slots[i] = Slot{};
        }
    } else {
        m_slots.Empty();
    }
    m_scratch.slots = std::move(m_slots);
    m_scratch.info = std::move(m_info);
}

namespace {

// A table of a huge page or more is asked for as huge pages (a hint): each new text looks in a slot
// at random, and with small pages each look first waited for its page's address.
void* MapSlots(std::size_t bytes) {
    if (bytes < kHugePageBytes)
        return SystemMap(bytes);
    void* block = SystemMapHuge(bytes);
    if (block) // made at once, as SystemMap makes its pages
        MakePagesReady(static_cast<char*>(block), static_cast<char*>(block) + bytes);
    return block;
}

} // namespace

TextSlots::TextSlots(std::size_t size) : m_size(size) {
    // Mapped() reads m_size, so the size is set before this. Both ways must give zeroed memory, as
    // id 0 marks an empty slot. At eight bytes a slot, mapping starts at 32768 slots.
    void* block = Mapped() ? MapSlots(size * sizeof(TextSlot)) : SystemCalloc(size, sizeof(TextSlot));
    if (!block) {
        m_size = 0;
        throw std::bad_alloc();
    }
    m_data = static_cast<TextSlot*>(block);
}

TextSlots::~TextSlots() {
    // The size alone tells how the block was obtained, so m_size must not change while m_data is
    // held. A moved-from table has size 0 and frees a null pointer.
    if (Mapped())
        SystemUnmap(m_data, m_size * sizeof(TextSlot));
    else
        std::free(m_data);
}

// Each slot's text placed again from the slot alone: the old slots are read in order, and the new
// ones written in two runs (a slot's first place in the larger table is its place in the smaller,
// or as far again).
void CTexts::Grow() {
    // Find calls this before it places the new text, so that text is in m_info but in no slot yet.
    // From 32 slots the first growth comes with the 25th text (25 * 4 > 32 * 3).
    TextSlots grown(m_slots.size() * 2);
    const std::size_t mask = grown.size() - 1;
    // The check holds the hash's upper 24 bits, and Index rotates them to the bottom, so a mask of
    // at most 24 bits picks the same slot from either. In a larger table the length in the check's
    // low byte would reach the index.
    const bool byCheck = grown.size() <= kIndexedByCheck;
    for (const Slot& slot : m_slots) {
        if (slot.id == 0)
            continue;
        std::size_t i = Index(byCheck ? slot.check : m_info[slot.id - 1].hash, mask);
        // The texts are known to differ, so the first empty slot will do and none are compared.
        while (grown[i].id != 0)
            i = (i + 1) & mask;
        grown[i] = slot;
    }
    m_slots = std::move(grown);
}

ReservedWords::ReservedWords() {
    for (std::uint64_t m = 0x9E3779B97F4A7C15ull;; m += 0x6A09E667F3BCC908ull) { // stays odd
        // Only the tokens are cleared for a new try: a word left from a failed one does no harm,
        // because Find also wants a nonzero token at its place.
        std::fill(std::begin(tokens), std::end(tokens), 0);
        bool placed = true;
        for (int token = TK_AND; token <= TK_WHILE && placed; ++token) {
            const std::uint64_t w = Word(kReserved[token - TK_AND]);
            const std::size_t i = static_cast<std::size_t>((w * m) >> kShift);
            // The product's top six bits give a place from 0 to 63. If it is taken, the inner loop
            // ends and the next multiplier is tried.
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

// Filled during static initialization. Before that its tokens are all zero and Find would take
// every reserved word for a name, so no compile may run earlier.
const ReservedWords s_reserved;

void CLexer::Error(std::string_view message) {
    // Lex resets m_view for each token, so a null view means the text was gathered in m_buffer. At
    // the end of the source both are empty, which SyntaxMessage shows as <eof>.
    SyntaxErrorAt(message, m_view.data() ? m_view : std::string_view(m_buffer));
}

namespace {

// The text of a syntax error into `text`, made before the jump: the jump's frame keeps nothing to
// destroy. `message` and `token` lie outside `text`. Appended in place, as the error costs what the
// reference's does.
[[gnu::noinline]] void SyntaxMessage(std::string& text, std::string_view message, std::string_view token,
                                     int line, const std::string& chunkName) {
    if (token.empty())
        token = "<eof>";
    char digits[16];
    char* digitsEnd = std::to_chars(digits, digits + sizeof digits, line).ptr;
    text.reserve(320); // the longest: one block
    text.assign("( LUA \\ luaX_syntaxerror ) ");
    text.append(message.substr(0, 100)).append("; last token read: `").append(token.substr(0, 50));
    text.append("' at line ").append(digits, static_cast<std::size_t>(digitsEnd - digits)).append(" in ");
    // The chunk's id is appended whole and then cut to 80 bytes, counted from here.
    const std::size_t id = text.size();
    AppendScriptChunkId(text, chunkName);
    if (text.size() - id > 80)
        text.resize(id + 80);
}

} // namespace

void CLexer::SyntaxErrorAt(std::string_view message, std::string_view token) {
    // The text goes into the lexer's own member, which outlives the jump; a throw carries a copy
    // of it.
    SyntaxMessage(error, message, token, m_line, m_chunkName);
    if (jump)
        Jump(*jump);
    throw SyntaxError{error};
}

bool CLexer::CheckCondition(const std::string& name) {
    // Tested before the name rule, which "nil" would also pass. A name counts as false when no
    // test was given, and any other word, such as "2", is an error.
    if (name == "nil")
        return false;
    if (name == "1")
        return true;
    if (!name.empty() && (IsAlpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
        return m_isDefined && m_isDefined(name);
    SyntaxErrorAt("invalid $if condition", name);
}

void CLexer::Pragma() {
    static const char* const kPragmas[] = {"debug", "nodebug", "endinput", "end", "ifnot", "if", "else"};
    bool skip = m_ifs[m_ifLevel].skip;
    Advance(); // the $
    ReadName();
    const std::string& name = m_pragma; // also the condition, once read: a later message quotes it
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
            // Dropping the block and setting m_ended keeps Refill from asking the reader again.
            // Level 0 lets the source end inside an open $if without an error.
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
        // Level 0 is the outer text, so with kMaxIfs at 5 four $ifs may nest and the fifth is
        // refused.
        if (m_ifLevel == kMaxIfs - 1)
            SyntaxErrorAt("too many nested $ifs", "$if");
        ReadName(); // the condition
        ++m_ifLevel;
        IfState& s = m_ifs[m_ifLevel];
        s.elsepart = false;
        // Holds the outcome after $ifnot is applied: for `$ifnot X` with X defined it is false, so
        // the part up to $else is skipped.
        s.condition = CheckCondition(name) ? !ifnot : ifnot;
        s.skip = skip || !s.condition;
        break;
    }
    case 6: {
        IfState& s = m_ifs[m_ifLevel];
        // True after a first $else and from the start at level 0, so this also keeps the index
        // m_ifLevel - 1 below from going negative.
        if (s.elsepart)
            SyntaxErrorAt("unmatched $else", "$else");
        s.elsepart = true;
        s.skip = m_ifs[m_ifLevel - 1].skip || s.condition;
        break;
    }
    default:
        SyntaxErrorAt("unknown pragma", name);
    }
    // The line end is left unread for IncLine, which counts it and looks for another `$` line
    // after it.
    SkipSpace();
    if (m_current != '\n' && m_current != EOZ)
        SyntaxErrorAt("invalid pragma format", name);
}

// Starts with "[[" already in m_buffer. Inner pairs are counted, so `[[a[[b]]c]]` gives `a[[b]]c`;
// a backslash is an ordinary byte here.
int CLexer::ReadLongString() {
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
            // IncLine passes the line end without saving it. It also obeys `$` lines inside the
            // string, and neither they nor the text they skip reach m_buffer.
            m_buffer += '\n';
            IncLine();
            continue;
        default:
            SaveAndNext();
        }
    }
}

// Starts on the opening quote. Both quotes are saved, so that an error can quote the token as
// read, and are cut off before the lookup.
int CLexer::ReadEscapedString(int delimiter) {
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
                    // Takes one to three decimal digits: `\0651` gives byte 65 and then the
                    // character 1, while `\300` is too large.
                    do {
                        c = 10 * c + (m_current - '0');
                        Advance();
                    } while (++i < 3 && IsDigit(m_current));
                    if (c > 255)
                        Error("escape sequence too large");
                    m_buffer += static_cast<char>(c);
                } else {
                    // At the end of the source this saves nothing, and the next pass reports the
                    // unfinished string.
                    SaveAndNext(); // \\, \", \' and any other character stand for themselves
                }
            }
            break;
        default: {
            // The plain bytes up to the next delimiter, escape or line end in this block at once: a
            // file read in small blocks brings most long strings here.
            m_buffer += static_cast<char>(m_current);
            std::size_t end = m_pos;
            while (end < m_block.size() && m_block[end] != delimiter && m_block[end] != '\\' &&
                   m_block[end] != '\n')
                ++end;
            m_buffer.append(m_block.data() + m_pos, end - m_pos);
            // Advance then reads the byte that ended the run, or takes the next block, where the
            // loop goes on with the same string.
            m_pos = end;
            Advance();
        }
        }
    }
    SaveAndNext();
    text = texts.Find(std::string_view(m_buffer).substr(1, m_buffer.size() - 2));
    return TK_STRING;
}

} // namespace lua32
