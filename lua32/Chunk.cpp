// Loading functions: the checks of a precompiled chunk's header (the float build), its prototypes
// and constants, and the decoding of their code for the machine.
//
// While a prototype is being read it lies on the stack, so that a collection that a refused or
// counted block brings sees its constants; a nested prototype is one of its parent's constants.
#include "lua32/Chunk.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

#include "lua32/Api.h"
#include "lua32/Collector.h"
#include "lua32/Number.h"
#include "lua32/SystemMemory.h"

namespace lua32 {

namespace {

constexpr int kVersion = 0x32;
constexpr int kNumberSize = 4;
constexpr double kTestNumber = 314159265.358979323846;
// Chunks nest functions at most this deep (compiled source is bounded by the compiler's levels).
constexpr int kMaxNesting = 200;
constexpr std::size_t kCodeStart = 2; // code[0] and code[1] are the stack size and the parameters
constexpr std::size_t kMaxDecodedCode = std::size_t{1} << 29;
// The room for a nested function's constants made at first, before they are read.
constexpr std::size_t kFirstConstantRoom = 4096;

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

constexpr int OperandBytes(int op) {
    constexpr int kBytes[] = {0, 1, 2, 2, 3};
    return kBytes[kOperands[op]];
}

// The bytes of each instruction, its opcode's with its operands; 0 for a byte that is no opcode.
constexpr std::array<unsigned char, 256> MakeInstructionBytes() {
    std::array<unsigned char, 256> bytes{};
    for (int op = 0; op < 64; ++op)
        bytes[static_cast<std::size_t>(op)] = static_cast<unsigned char>(1 + OperandBytes(op));
    return bytes;
}

constexpr std::array<unsigned char, 256> kInstructionBytes = MakeInstructionBytes();

struct LoadError {
    std::string message;
};

// A prototype's code made in one block of the state's with room for its constants and, when `keep`
// is given, the `size` bytes of code kept there until the function first runs (DecodedCode::Decode).
struct CodeBlock {
    DecodedCode* code = nullptr;
    Value* constants = nullptr;
    std::uint32_t bytes = 0;
};

CodeBlock MakeCode(State& state, std::size_t constants, const unsigned char* keep, std::size_t size,
                   bool apart) {
    static_assert(std::is_trivially_copyable_v<Value> && std::is_trivially_destructible_v<Value>);
    static_assert(alignof(DecodedCode) >= alignof(Value));
    // Each place of the code starts at most one run and one instruction: the indexes stay in range.
    if (size >= kMaxDecodedCode || constants > kMaxDecodedCode)
        throw std::bad_alloc();
    constexpr std::size_t head = (sizeof(DecodedCode) + alignof(Value) - 1) / alignof(Value) * alignof(Value);
    const std::size_t valueBytes = constants * sizeof(Value);
    const std::size_t bytes = head + valueBytes + (keep ? size : 0);
    if (bytes > UINT32_MAX)
        throw std::bad_alloc();
    void* block = apart ? AllocateApart(state, bytes) : AllocateRaw(state, bytes);
    CodeBlock made;
    made.code = new (block) DecodedCode;
    made.bytes = static_cast<std::uint32_t>(bytes);
    auto* room = static_cast<unsigned char*>(block) + head;
    made.constants = reinterpret_cast<Value*>(room);
    if (keep && size > 0) {
        unsigned char* code = room + valueBytes;
        std::memcpy(code, keep, size);
        made.code->loaded = code;
    }
    made.code->size = static_cast<std::uint32_t>(size);
    return made;
}

// `apart`: from the C library (AllocateApart), for compiled source, whose compiler frees each
// function's code as its block is made.
void NewCode(State& state, Proto* p, std::size_t constants, const unsigned char* keep, std::size_t size,
             bool apart) {
    const CodeBlock made = MakeCode(state, constants, keep, size, apart);
    p->code = made.code;
    p->codeApart = apart;
    p->codeBytes = made.bytes;
    p->constants = Constants(made.constants, constants);
}

// Room for `room` constants, those read kept, before the code is decoded.
void GrowConstants(State& state, Proto* p, std::size_t room) {
    const CodeBlock made = MakeCode(state, room, p->code->loaded, p->code->size, p->codeApart);
    std::copy(p->constants.begin(), p->constants.end(), made.constants);
    p->constants = Constants(made.constants, room, p->constants.size());
    FreeCode(state, p);
    p->code = made.code;
    p->codeBytes = made.bytes;
}

// The strings of the short texts a load has made, by their texts (Undumper::Text). Kept on the
// thread from one load to the next, not cleared (a small chunk's load costs nothing more): an entry
// holds only for the load whose number it bears, as its string may be collected after that load.
struct TextCache {
    static constexpr int kBits = 10;
    static constexpr std::size_t kLongest = 64;
    struct Entry {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        String* string = nullptr;
        std::uint32_t length = 0;
        std::uint32_t load = 0; // the load that made it; none is 0
    };
    std::uint32_t load = 0;
    Entry entries[std::size_t{1} << kBits];

    // The thread's cache, emptied for a new load.
    static TextCache& ForLoad() {
        static thread_local TextCache cache;
        if (++cache.load == 0) {
            std::fill(std::begin(cache.entries), std::end(cache.entries), Entry{});
            cache.load = 1;
        }
        return cache;
    }
};

class Undumper {
public:
    Undumper(State& state, ChunkInput& in, const std::string& name)
        : m_state(state), m_in(in), m_name(name), m_texts(TextCache::ForLoad()), m_load(m_texts.load) {}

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
        if (depth > kMaxNesting)
            Fail("functions nested too deeply in " + m_name);
        const int lineDefined = static_cast<int>(Long() & 0x7fffffff);
        bool named = false;
        const std::string_view source = ReadString(&named);
        const std::uint32_t size = Long();
        // The code is read where it lies in the input, which outlives the load.
        if (m_in.bytes.size() - m_in.at < size)
            Fail("unexpected end of file in " + m_name);
        const auto* code = reinterpret_cast<const unsigned char*>(m_in.bytes.data() + m_in.at);
        m_in.at += size;
        // Code that does not end in ENDCODE is refused at once, as the reference refuses it. Other
        // damage (an unknown opcode, an instruction running past the end) the reference would run:
        // it is refused too, but only once the whole chunk has been read, so that a damaged chunk
        // stops with the reference's words wherever the reference stops reading it.
        if (size > 0 && code[size - 1] != 0)
            Fail("bad code in " + m_name);
        const bool sound = size >= kCodeStart + 1 && SoundCode(code, size);
        m_damaged = m_damaged || !sound;
        const std::uint32_t locals = Long();
        for (std::uint32_t i = 0; i < locals; ++i) {
            Long();
            const std::string_view local = ReadString(nullptr); // none where a scope ends
            if (!local.empty())
                Text(local); // made as it is read, kept by nothing
        }
        const std::uint32_t count = Long();

        Proto* p = NewProto(m_state);
        CheckStack(m_state, 1);
        Value* slot = m_state.top;
        Push(m_state, Value::Prt(p));
        p->lineDefined = lineDefined;
        // Each constant takes a byte at least: a count beyond the bytes left ends the input first.
        // The main function has room for all at once; a nested one's room grows as its constants
        // are read, so that damaged counts at each level of nesting take no more than they read.
        const std::size_t most = std::min<std::size_t>(count, m_in.bytes.size() - m_in.at);
        const std::size_t room = depth == 0 ? most : std::min(most, kFirstConstantRoom);
        // The chunk's main function runs as soon as it is loaded: it is decoded from where its code
        // lies, without a copy; the others keep their code until they first run.
        NewCode(m_state, p, room, sound && depth > 0 ? code : nullptr, size, false);
        // A function without a source name has the chunk's (compiled source leaves them out).
        if (named) {
            p->source = Text(source);
        } else {
            // Made with the first function, which holds it while the chunk loads.
            if (!m_source)
                m_source = Intern(m_state, m_name);
            p->source = m_source;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            const int type = Byte();
            if (p->constants.Full()) {
                if (p->constants.size() >= most)
                    Fail("unexpected end of file in " + m_name); // never: each constant took a byte
                GrowConstants(m_state, p, std::min(most, std::max<std::size_t>(1, p->constants.size() * 2)));
            }
            switch (type) {
            case 1:
                p->constants.Add(Value::Num(ReadNumber()));
                break;
            case 2:
                p->constants.Add(Value::Str(Text(ReadString(nullptr))));
                break;
            case 4: {
                Proto* nested = Function(depth + 1);
                p->constants.Add(Value::Prt(nested));
                --m_state.top;
                break;
            }
            case 6:
                p->constants.Add(Value());
                break;
            default:
                Fail("cannot load constant #" + std::to_string(i) + ": type=" + std::to_string(type) +
                     " in " + m_name);
            }
        }
        DecodedCode& decoded = *p->code;
        if (sound && depth == 0)
            DecodeCode(code, size, {p->constants.data(), p->constants.size()}, decoded);
        if (!m_chunk)
            m_chunk = std::make_shared<const std::string>(m_name);
        decoded.chunk = m_chunk;
        if (sound) {
            decoded.stackSize = code[0];
            decoded.params = code[1] & 127;
            decoded.vararg = code[1] >= 128;
        }
        p->function = NewLuaClosure(m_state, p, 0);
        m_state.top = slot + 1;
        return p;
    }

    // After the whole chunk is read: damaged code found on the way is refused now.
    void CheckDamage() {
        if (m_damaged)
            Fail("bad code in " + m_name);
    }

private:
    [[noreturn]] void Fail(const std::string& message) { throw LoadError{message}; }

    // The string of `text`, which lies in the input. The same short texts recur in function after
    // function (field and global names): those made in this load are found again in a small cache,
    // which spares the string table's keyed hash and its scattered probes. Sound because nothing is
    // collected while a chunk loads, so that each string cached stays alive; and the string found is
    // the one Intern would return, so that no string is made or counted otherwise. A text of up to
    // 16 bytes is told by its first and last 8 alone, a longer one by its middle bytes too: a text
    // costs at most one comparison more than Intern's own.
    String* Text(std::string_view text) {
        const std::size_t n = text.size();
        if (n == 0 || n > TextCache::kLongest)
            return Intern(m_state, text);
        const char* p = text.data();
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        if (n >= 8) {
            std::memcpy(&head, p, 8);
            std::memcpy(&tail, p + n - 8, 8);
        } else if (std::endian::native == std::endian::little &&
                   static_cast<std::size_t>(m_in.bytes.data() + m_in.bytes.size() - p) >= 8) {
            std::memcpy(&head, p, 8); // the bytes after the text are the input's
            head &= ~std::uint64_t{0} >> (64 - 8 * n);
        } else {
            for (std::size_t i = 0; i < n; ++i)
                head |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
        }
        const std::uint64_t mark = (head ^ std::rotl(tail, 29) ^ n) * 0xff51afd7ed558ccdu;
        TextCache::Entry& e = m_texts.entries[mark >> (64 - TextCache::kBits)];
        if (e.load == m_load && e.length == n && e.head == head && e.tail == tail &&
            (n <= 16 || std::memcmp(e.string->data + 8, p + 8, n - 16) == 0))
            return e.string;
        String* s = Intern(m_state, text);
        e = {head, tail, s, static_cast<std::uint32_t>(n), m_load};
        return s;
    }

    int Byte() {
        int c = m_in.Next();
        if (c < 0)
            Fail("unexpected end of file in " + m_name);
        return c;
    }

    std::uint32_t Long() {
        if (m_in.bytes.size() - m_in.at >= 4) {
            const auto* b = reinterpret_cast<const unsigned char*>(m_in.bytes.data() + m_in.at);
            m_in.at += 4;
            return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
        }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | static_cast<std::uint32_t>(Byte());
        return v;
    }

    // Where the string lies in the input, which outlives the load.
    std::string_view ReadString(bool* present) {
        std::uint32_t n = Long();
        if (present)
            *present = n != 0;
        if (n == 0)
            return {};
        if (m_in.bytes.size() - m_in.at < n)
            Fail("unexpected end of file in " + m_name);
        const std::string_view text = m_in.bytes.substr(m_in.at, n - 1); // the stored zero is dropped
        m_in.at += n;
        return text;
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
        const std::size_t n = static_cast<std::size_t>(Byte());
        // Read where it lies in the input.
        if (m_in.bytes.size() - m_in.at < n)
            Fail("unexpected end of file in " + m_name);
        const std::string_view text = m_in.bytes.substr(m_in.at, n);
        m_in.at += n;
        float value = 0;
        if (!ValidNumberText(text) || !TextToNumber(text, value))
            Fail("cannot convert number '" + std::string(text) + "' in " + m_name);
        return value;
    }

    // An optional '-', digits, an optional '.' and digits, an optional exponent, then blanks.
    static bool ValidNumberText(std::string_view s) {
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

    // Every opcode known and no instruction running past the end.
    static bool SoundCode(const unsigned char* code, std::size_t size) {
        std::size_t pc = kCodeStart;
        while (pc < size) {
            const std::size_t length = kInstructionBytes[code[pc]];
            if (length == 0)
                return false;
            pc += length;
        }
        return pc == size;
    }

    State& m_state;
    ChunkInput& m_in;
    const std::string& m_name;
    int m_numberSize = 0;
    std::shared_ptr<const std::string> m_chunk; // the name the chunk's functions share
    bool m_damaged = false;     // code the reference would run, refused once the chunk is read
    String* m_source = nullptr; // the chunk's name as a string, once made
    TextCache& m_texts;
    std::uint32_t m_load; // this load's number in m_texts
};

// --- the decoder

// The operand bytes of each opcode: the first operand (0, 1 or 2 bytes), and with the byte that
// follows it in CALL, TAILCALL, SETLIST and CLOSURE. Other bytes are no opcodes.
struct OperandTables {
    unsigned char first[256] = {};
    unsigned char all[256] = {};
    bool jump[256] = {}; // jumps, either way and either width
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
    for (int op : {ONTJMP, ONTJMPW, ONFJMP, ONFJMPW, JMP, JMPW, IFFJMP, IFFJMPW, IFTUPJMP, IFTUPJMPW,
                   IFFUPJMP, IFFUPJMPW})
        t.jump[op] = true;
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
//
// Sound code whose jumps land where instructions start is read once, in order (WriteInOrder). Other
// code is read twice: to learn where jumps land and what it makes (its runs of numbers joined as if
// no jump landed inside one), and to write it in room of that size, so that what it keeps beside
// the code is two bits for each byte and an entry for each landing place. Numbers pushed one after
// another where no jump lands become one instruction with their values in a pool.
// The decoder's working room, kept from one function to the next (a decode is never nested in
// another): a loop of small loads makes none of it anew.
struct DecoderRoom {
    std::vector<bool> seen;                                 // the places decoded from, in this reading
    std::vector<std::size_t> targets;                       // where jumps land, in order
    std::vector<bool> landing;                              // a bit for each place where a jump lands
    std::vector<std::int32_t> targetIndex;                  // the instruction written at each of targets
    std::vector<std::pair<std::size_t, std::size_t>> jumps; // (instruction, target place)
    std::vector<std::size_t> starts;                        // where runs wait to be decoded
    std::vector<bool> landed;                               // a bit for each instruction a jump lands on

    // What a large function made is given back, so that the room kept stays small.
    void Trim() {
        constexpr std::size_t kKept = std::size_t{1} << 16;
        auto trim = [](auto& v, std::size_t kept) {
            if (v.capacity() > kept)
                std::remove_reference_t<decltype(v)>().swap(v);
        };
        trim(seen, kKept * 8);
        trim(landing, kKept * 8);
        trim(landed, kKept * 8);
        trim(targets, kKept / 8);
        trim(targetIndex, kKept / 4);
        trim(jumps, kKept / 16);
        trim(starts, kKept / 8);
    }
};

class CodeDecoder {
public:
    CodeDecoder(const unsigned char* code, std::size_t size, std::span<const Value> constants,
                DecodedCode& out, DecoderRoom& room)
        : m_code(code), m_size(size), m_constants(constants), m_out(out), m_seen(room.seen),
          m_targets(room.targets), m_landing(room.landing), m_targetIndex(room.targetIndex),
          m_jumps(room.jumps), m_starts(room.starts), m_landed(room.landed) {}

    void Decode() {
        m_targets.clear();
        m_jumps.clear();
        if (WriteInOrder())
            return;
        // Damaged code, or jumps that land where no instruction starts: the two readings decode it.
        m_targets.clear();
        m_jumps.clear();
        m_out.code.clear();
        m_out.pool.clear();
        m_out.places = CodePlaces();
        m_poolSize = 0;
        m_pushRun = false;
        m_reading = Reading::kTargets;
        m_seen.assign(m_size, false);
        Explore();
        m_jumps.reserve(m_targets.size());
        std::sort(m_targets.begin(), m_targets.end());
        m_targets.erase(std::unique(m_targets.begin(), m_targets.end()), m_targets.end());
        m_landing.assign(m_size, false);
        for (std::size_t target : m_targets)
            if (target < m_size)
                m_landing[target] = true;
        // A place where a jump lands inside a run of numbers the first reading joined ends the run
        // there: the rare code that does so takes more room, and gives back what it does not use.
        m_out.code.reserve(m_codeSize + 2);
        m_out.pool.reserve(m_poolSize);
        m_out.places.Reserve(m_codeSize + 2);
        m_targetIndex.assign(m_targets.size(), -1);
        m_reading = Reading::kWrite;
        m_poolSize = 0;
        m_seen.assign(m_size, false);
        Explore();
        Finish();
    }

private:
    // Sound code whose jumps land where instructions start (all the compiler writes), read once in
    // order and written as it is read, in room for the most it could make that is then given back:
    // the readings' first run reads it so, and the runs from its jumps' targets meet code decoded
    // before. What it makes is what the readings make. Where no jump lands (most of a large main
    // function: stores, calls, constructors, closures) the arithmetic runs are fused as they are
    // written; else the jumps are resolved at the end, and the runs fused where no jump lands
    // inside. False on damaged code, or a jump landing where no instruction starts (inside a run of
    // numbers this reading joined), left to the readings (what it wrote is dropped).
    bool WriteInOrder() {
        if (m_size <= kCodeStart)
            return false;
        // An instruction a byte at most, and the three past the end.
        const std::size_t most = m_size - kCodeStart + 3;
        m_out.code.reserve(most);
        Instr* const first = m_out.code.data();
        Instr* at = first;
        CodePlaces::Writer places(m_out.places, most);
        m_reading = Reading::kWrite;
        const unsigned char* const code = m_code;
        const std::size_t size = m_size;
        const Value* const constants = m_constants.data();
        const std::size_t count = m_constants.size();
        bool pushRun = false; // the last instruction written pushes numbers
        bool jumps = false;   // a jump was read (one before the code included)
        std::size_t pc = kCodeStart;
        while (pc < size) {
            const std::size_t start = pc;
            int pending = 0;
            int op = 0;
            int n = 0;
            int c = 0;
            for (;;) {
                const int byte = code[pc];
                const int width = kOperandTables.first[byte];
                const std::size_t all = kOperandTables.all[byte];
                if (pc + 1 + all > size || byte >= 64)
                    return false;
                n = pending + (width == 2 ? code[pc + 1] << 8 | code[pc + 2] : width == 1 ? code[pc + 1] : 0);
                c = all > static_cast<std::size_t>(width) ? code[pc + 1 + static_cast<std::size_t>(width)]
                                                          : 0;
                pc += 1 + all;
                op = ShortForm(byte);
                if (op != LONGARG)
                    break;
                if (n > 0x100 || pc >= size)
                    return false;
                pending = n << 16;
            }
            const auto index = static_cast<std::size_t>(n);
            bool pushes = true; // a number
            Number number = 0;
            switch (op) {
            case PUSHNUMBER:
                number = static_cast<Number>(n);
                break;
            case PUSHNUMBERNEG:
                number = -static_cast<Number>(n);
                break;
            case PUSHCONSTANT:
                if (index >= count)
                    return false;
                pushes = constants[index].IsNumber();
                if (pushes)
                    number = constants[index].n;
                break;
            case GETGLOBAL:
            case GETDOTTED:
            case PUSHSELF:
            case SETGLOBAL:
                if (index >= count || !constants[index].IsString())
                    return false;
                pushes = false;
                break;
            case CLOSURE:
                if (c > 254 || index >= count || constants[index].type != Type::kProto)
                    return false;
                pushes = false;
                break;
            case ONTJMP:
            case ONFJMP:
            case JMP:
            case IFFJMP:
                m_jumps.emplace_back(static_cast<std::size_t>(at - first), pc + index);
                jumps = true;
                pushes = false;
                break;
            case IFTUPJMP:
            case IFFUPJMP:
                if (index + kCodeStart > pc)
                    c = 1; // raises when it jumps
                else
                    m_jumps.emplace_back(static_cast<std::size_t>(at - first), pc - index);
                jumps = true;
                pushes = false;
                break;
            default:
                pushes = false;
                break;
            }
            Instr in;
            if (pushes) {
                // Joined to the run before it where it can be.
                if (pushRun && JoinRun(at[-1], number))
                    continue;
                in.op = kOpPushNumber;
                in.number = number;
            } else {
                in.op = static_cast<std::uint8_t>(op);
                in.c = static_cast<std::uint8_t>(c);
                in.n = n;
            }
            *at = in;
            if ((op == SETLOCAL || op == SETGLOBAL) && at - first >= 3 && !jumps)
                FuseArith(at);
            ++at;
            places.Add(static_cast<std::uint32_t>(start));
            pushRun = pushes;
        }
        // The step past the end finds no instruction, as do the jumps past it (Finish), and the
        // report reads a place at the one after that.
        Instr end;
        end.op = kOpBadCode;
        for (int i = 0; i < 3; ++i) {
            *at++ = end;
            places.Add(static_cast<std::uint32_t>(size));
        }
        places.Done();
        m_out.code.set_size(static_cast<std::size_t>(at - first));
        if (jumps && !ResolveJumps())
            return false;
        m_out.code.shrink_to_fit();
        m_out.pool.shrink_to_fit();
        return true;
    }

    // The jumps of code read in order as indexes of the instructions where they land, as Finish
    // makes them, and the runs fused where no jump lands inside (those fused before the first jump
    // are made again). False when a jump lands where no instruction starts.
    bool ResolveJumps() {
        const std::size_t size = m_size;
        m_targets.clear();
        for (const auto& jump : m_jumps)
            if (jump.second < size)
                m_targets.push_back(jump.second);
        std::sort(m_targets.begin(), m_targets.end());
        m_targets.erase(std::unique(m_targets.begin(), m_targets.end()), m_targets.end());
        m_targetIndex.assign(m_targets.size(), -1);
        m_out.places.Find(m_targets, m_targetIndex);
        for (std::int32_t index : m_targetIndex)
            if (index < 0)
                return false;
        // Every jump past the end lands on the second of the three instructions there.
        const auto pastEnd = static_cast<std::int32_t>(m_out.code.size() - 2);
        std::vector<bool>& landing = m_landed;
        landing.assign(m_out.code.size() - 1, false);
        for (const auto& [index, target] : m_jumps) {
            Instr& in = m_out.code[index];
            in.n = target < size ? IndexOf(target) : pastEnd;
            landing[static_cast<std::size_t>(in.n)] = true;
        }
        for (Instr& in : m_out.code) {
            if (in.op == kOpLocalArith || in.op == kOpGlobalArith) {
                in.op = in.op == kOpLocalArith ? PUSHLOCAL : GETGLOBAL;
                in.c = 0;
                in.d = 0;
            }
        }
        // Fused as Finish fuses them, before the last instruction is added.
        const std::size_t all = m_out.code.size();
        m_out.code.set_size(all - 1);
        Fuse(landing);
        m_out.code.set_size(all);
        return true;
    }

    // The run of three instructions before `last` (a SETLOCAL or SETGLOBAL) as one arithmetic, as
    // Fuse marks it, where no jump lands.
    static void FuseArith(Instr* last) {
        Instr& first = last[-3];
        const Instr& number = last[-2];
        const Instr& operation = last[-1];
        const bool local = first.op == PUSHLOCAL;
        if (!(local ? last->op == SETLOCAL : first.op == GETGLOBAL && last->op == SETGLOBAL) ||
            operation.op < ADDOP || operation.op > DIVOP || last->n > 0xffff)
            return;
        const bool secondLocal = number.op == PUSHLOCAL && number.n <= kMaxFusedLocal;
        if (number.op != kOpPushNumber && !secondLocal)
            return;
        first.op = local ? kOpLocalArith : kOpGlobalArith;
        first.d = static_cast<std::uint16_t>(last->n);
        first.c = static_cast<std::uint8_t>(operation.op | (secondLocal ? kFusedSecondLocal : 0));
    }

    void Finish() {
        // Where every jump past the end lands: the next step finds no instruction.
        const auto pastEnd = static_cast<std::int32_t>(m_out.code.size());
        Instr end;
        end.op = kOpBadCode;
        Append(end, m_size);
        std::vector<bool>& landing = m_landed;
        landing.assign(m_out.code.size(), false);
        for (const auto& [index, target] : m_jumps) {
            Instr& in = m_out.code[index];
            in.n = target < m_size ? IndexOf(target) : pastEnd;
            landing[static_cast<std::size_t>(in.n)] = true;
        }
        Fuse(landing);
        // Never run: the next instruction of the one past the end, where the report reads a place.
        Append(end, m_size);
        if (m_out.code.capacity() > m_out.code.size())
            m_out.code.shrink_to_fit();
        if (m_out.pool.capacity() > m_out.pool.size())
            m_out.pool.shrink_to_fit();
    }

    void Explore() {
        std::vector<std::size_t>& starts = m_starts;
        starts.assign(1, kCodeStart);
        while (!starts.empty()) {
            std::size_t start = starts.back();
            starts.pop_back();
            if (start < m_size && !m_seen[start])
                Run(start, starts);
        }
    }

    void Run(std::size_t pc, std::vector<std::size_t>& starts) {
        m_pushRun = false;
        for (;;) {
            Instr in;
            const std::size_t at = pc;
            if (pc < m_size && m_seen[pc]) {
                // Goes on at the instruction decoded from here before.
                Jump(pc, starts, false);
                in.op = kOpGoto;
                Emit(in, at);
                return;
            }
            if (pc < m_size)
                m_seen[pc] = true;
            const bool whole = One(pc, in, starts);
            Emit(in, at);
            if (!whole)
                return;
        }
    }

    // The instruction decoded at `at`, on the second and third readings.
    void Emit(const Instr& in, std::size_t at) {
        const bool landing = m_reading == Reading::kWrite && at < m_size && m_landing[at];
        if (landing) {
            // The first instruction decoded from there (a run that meets it later goes on at it).
            const auto target = std::lower_bound(m_targets.begin(), m_targets.end(), at);
            std::int32_t& index = m_targetIndex[static_cast<std::size_t>(target - m_targets.begin())];
            if (index < 0)
                index = static_cast<std::int32_t>(m_out.code.size());
        }
        Instr& last = m_reading == Reading::kWrite && !m_out.code.empty() ? m_out.code.back() : m_last;
        if (in.op == kOpPushNumber && !landing && m_pushRun && JoinRun(last, in.number))
            return;
        m_pushRun = in.op == kOpPushNumber;
        if (m_reading == Reading::kTargets) {
            ++m_codeSize;
            m_last = in;
            return;
        }
        Append(in, at);
    }

    void Append(const Instr& in, std::size_t at) {
        m_out.code.push_back(in);
        m_out.places.Add(static_cast<std::uint32_t>(at));
    }

    static bool IsByte(Number x) {
        return x >= 0 && x <= 255 && x == static_cast<int>(x) && !std::signbit(x);
    }

    // Adds `x` to the numbers `last` pushes, a number or a run of them.
    bool JoinRun(Instr& last, Number x) {
        if (last.op == kOpPushNumber) {
            const Number first = last.number;
            last.op = IsByte(first) && IsByte(x) ? kOpPushBytes : kOpPushFloats;
            last.n = static_cast<std::int32_t>(m_poolSize);
            last.d = 1;
            PoolAdd(last, first);
        } else if (last.d == 0xffff || (last.op == kOpPushBytes && !IsByte(x)) ||
                   m_poolSize > static_cast<std::size_t>(INT32_MAX) - 8) {
            return false;
        }
        ++last.d;
        PoolAdd(last, x);
        return true;
    }

    void PoolAdd(const Instr& run, Number x) {
        const std::size_t bytes = run.op == kOpPushBytes ? 1 : sizeof x;
        m_poolSize += bytes;
        if (m_reading != Reading::kWrite)
            return;
        PodBuffer32<std::uint8_t>& pool = m_out.pool;
        if (bytes == 1) {
            pool.push_back(static_cast<std::uint8_t>(x));
            return;
        }
        std::memcpy(pool.Extend(sizeof x), &x, sizeof x);
    }

    std::int32_t IndexOf(std::size_t place) const {
        const auto i = std::lower_bound(m_targets.begin(), m_targets.end(), place) - m_targets.begin();
        return m_targetIndex[static_cast<std::size_t>(i)];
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
        for (std::size_t i = 0; i + 3 < m_out.code.size(); ++i) {
            Instr& first = m_out.code[i];
            const Instr& number = m_out.code[i + 1];
            const Instr& operation = m_out.code[i + 2];
            const Instr& last = m_out.code[i + 3];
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
        }
    }

    // A jump (or a run meeting decoded code: `follow` false) from the instruction being decoded.
    void Jump(std::size_t target, std::vector<std::size_t>& starts, bool follow = true) {
        if (m_reading == Reading::kWrite)
            m_jumps.emplace_back(m_out.code.size(), target);
        else if (m_reading == Reading::kTargets)
            m_targets.push_back(target);
        if (follow)
            starts.push_back(target);
    }

    const unsigned char* m_code;
    std::size_t m_size;
    std::span<const Value> m_constants;
    DecodedCode& m_out;
    enum class Reading { kTargets, kWrite };
    Reading m_reading = Reading::kTargets;
    std::vector<bool>& m_seen;
    std::vector<std::size_t>& m_targets;
    std::vector<bool>& m_landing;
    std::vector<std::int32_t>& m_targetIndex;
    std::size_t m_codeSize = 0; // the instructions the first reading made
    std::size_t m_poolSize = 0; // the pool's bytes so far
    Instr m_last;               // the last instruction the first reading made
    bool m_pushRun = false;     // the last instruction made pushes numbers
    std::vector<std::pair<std::size_t, std::size_t>>& m_jumps;
    std::vector<std::size_t>& m_starts;
    std::vector<bool>& m_landed;
};

} // namespace

void DecodedCode::Decode(std::span<const Value> constants) {
    try {
        DecodeCode(loaded, size, constants, *this);
    } catch (...) {
        // A refused block: the code is left as loaded, to be decoded when it next runs.
        code = {};
        pool = {};
        places = CodePlaces();
        throw;
    }
    loaded = nullptr;
}

void DecodeCode(const unsigned char* code, std::size_t size, std::span<const Value> constants,
                DecodedCode& out) {
    // Each place of the code starts at most one run and one instruction: the indexes stay in range.
    if (size >= kMaxDecodedCode)
        throw std::bad_alloc();
    static thread_local DecoderRoom room;
    CodeDecoder(code, size, constants, out, room).Decode();
    room.Trim();
}

bool LoadChunk(State& state, ChunkInput& in, const std::string& name, std::string& error) {
    Value* top = state.top;
    try {
        Undumper undumper(state, in, name);
        undumper.Header();
        Proto* p = undumper.Function(0);
        undumper.CheckDamage();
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
    return LoadSource(state, WholeText(source), name, error);
}

namespace {

// Makes the prototypes of compiled functions as the loader makes those of a chunk, in the same
// order (each function's locals' names, its prototype, its source name with the first, its
// constants, its decoded code, its function), each function's code freed once decoded.
class Builder {
public:
    Builder(State& state, const std::string& name, const TextList32& texts)
        : m_state(state), m_name(name), m_texts(texts), m_strings(texts.size(), nullptr) {}

    // The prototype of `f`, left on top of the stack.
    Proto* Function(CompiledFunction32& f) {
        for (const CompiledFunction32::Local& local : f.locals)
            if (local.named)
                Text(local.name); // made as a chunk's are, kept by nothing
        std::vector<CompiledFunction32::Local>().swap(f.locals);
        Proto* p = NewProto(m_state);
        CheckStack(m_state, 1);
        Value* slot = m_state.top;
        Push(m_state, Value::Prt(p));
        p->lineDefined = f.lineDefined;
        if (!m_source)
            m_source = Intern(m_state, m_name);
        p->source = m_source;
        const unsigned char* code = f.code.data();
        // A large source's functions take their code from the C library, which serves each from
        // what the compiler frees; a few functions' take it from the slabs.
        NewCode(m_state, p, f.constants.size(), code, f.code.size(), ++m_functions > kFunctionsInSlabs);
        for (CompiledFunction32::Constant& k : f.constants) {
            switch (k.type) {
            case 1:
                p->constants.Add(Value::Num(k.number));
                break;
            case 2:
                p->constants.Add(Value::Str(Text(k.text)));
                break;
            case 4: {
                Proto* nested = Function(*f.functions[k.function]);
                p->constants.Add(Value::Prt(nested));
                f.functions[k.function].reset();
                --m_state.top;
                break;
            }
            default:
                p->constants.Add(Value());
            }
        }
        f.constants = {};
        std::vector<std::unique_ptr<CompiledFunction32>>().swap(f.functions);
        DecodedCode& decoded = *p->code;
        decoded.lines = std::move(f.lines);
        decoded.stackSize = code[0];
        decoded.params = code[1] & 127;
        decoded.vararg = code[1] >= 128;
        f.code = {};
        p->function = NewLuaClosure(m_state, p, 0);
        m_state.top = slot + 1;
        return p;
    }

private:
    // Each text is interned once: nothing is collected while a chunk loads.
    String* Text(std::uint32_t id) {
        String*& s = m_strings[id];
        if (!s)
            s = Intern(m_state, m_texts[id]);
        return s;
    }

    State& m_state;
    const std::string& m_name;
    const TextList32& m_texts;
    std::vector<String*> m_strings;
    static constexpr std::size_t kFunctionsInSlabs = 64;
    std::size_t m_functions = 0; // made so far
    String* m_source = nullptr;  // the chunk's name as a string, once made
};

} // namespace

bool LoadSource(State& state, const SourceReader& source, const std::string& name, std::string& error) {
    CompiledChunk32 compiled;
    auto defined = [&state](const std::string& global) { return !Intern(state, global)->global.IsNil(); };
    try {
        if (!CompileFunctions32(source, name, state.debug, defined, compiled, error))
            return false;
    } catch (const std::bad_alloc&) {
        error = "not enough memory to load " + name;
        return false;
    }
    for (const std::string& local : compiled.implicitLocals)
        Intern(state, local); // made by the compile, kept by nothing
    Value* top = state.top;
    try {
        Proto* p = Builder(state, name, compiled.texts).Function(*compiled.main);
        state.top = top;
        Push(state, FunctionValue(p->function));
    } catch (const std::bad_alloc&) {
        state.top = top;
        error = "not enough memory to load " + name;
        return false;
    }
    return true;
}

int RunSource(State& state, const SourceReader& reader, const std::string& name) {
    Value* base = state.top;
    std::string error;
    CheckCollection(state); // on entry, before the parse: what the load leaves waits for later
    const std::size_t before = state.gc.blocks;
    // Loaded under protection, as 3.2.2 loads: a refused block of memory ends the load (reported
    // where it was refused), not its caller.
    bool loaded = false;
    if (!RunProtected(state, base, [&] { loaded = LoadSource(state, reader, name, error); }))
        return 1;
    if (!loaded) {
        ReportError(state, error);
        state.top = base;
        return 1;
    }
    LoadRoom room(state, before); // while the chunk runs
    if (ProtectedCall(state, base, kMultipleResults) != 0) {
        state.top = base;
        return 1;
    }
    return 0;
}

std::string_view TextModeReader::operator()() {
    while (!m_ended) {
        std::string_view bytes = m_bytes();
        m_text.clear();
        if (bytes.empty()) {
            m_ended = true;
            if (m_heldCR)
                m_text.push_back('\r');
            return m_text;
        }
        if (m_heldCR && bytes[0] != '\n')
            m_text.push_back('\r');
        m_heldCR = false;
        // Each CR LF's CR is dropped: the bytes between them are copied whole.
        const std::size_t last = bytes.size() - 1;
        std::size_t from = 0;
        for (std::size_t i = bytes.find('\r'); i < last; i = bytes.find('\r', i + 1)) {
            if (bytes[i + 1] != '\n')
                continue;
            m_text.append(bytes.data() + from, i - from);
            from = i + 1;
        }
        if (from < last)
            m_text.append(bytes.data() + from, last - from);
        if (bytes[last] == '\r')
            m_heldCR = true;
        else
            m_text.push_back(bytes[last]);
        if (!m_text.empty())
            return m_text;
    }
    return {};
}

namespace {

// How far ahead of the bytes copied the gathered room is made ready: a few calls for a large input,
// and little made ready that the room, fitted to its bytes at the end, gives back unused.
constexpr std::size_t kReadyAhead = std::size_t{1} << 18;

// Makes the pages of [from, to) present and writable in one call, rather than one fault for
// each page as the copy first touches it: on a large input those faults cost more than the copy.
// Only a hint; where the system refuses it, the pages fault in as before.
void MakeReady(char* from, char* to) {
#if defined(MADV_POPULATE_WRITE)
    static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // From the page that holds `from` (a room's first page holds its block's head too): one stretch
    // ends where the next begins.
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(from) & ~(page - 1);
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)from;
    (void)to;
#endif
}

} // namespace

void ChunkInput::Gather(std::string_view first, const SourceReader& reader) {
    Release();
    std::size_t size = 0;
    std::size_t room = 0;
    std::size_t ready = 0; // bytes of the room made ready
    for (std::string_view block = first; !block.empty(); block = reader()) {
        if (room - size < block.size()) {
            std::size_t wanted = std::max<std::size_t>(room * 2, std::size_t{1} << 16);
            while (wanted - size < block.size())
                wanted *= 2;
            char* grown = static_cast<char*>(SystemRealloc(m_owned, wanted));
            if (!grown)
                throw std::bad_alloc();
            m_owned = grown;
            room = wanted;
            ready = size; // a room that moved by copying is ready up to its bytes alone
        }
        if (ready - size < block.size()) {
            const std::size_t to = std::min(room, size + block.size() + kReadyAhead);
            MakeReady(m_owned + ready, m_owned + to);
            ready = to;
        }
        std::memcpy(m_owned + size, block.data(), block.size());
        size += block.size();
    }
    // Held while the chunks load: no more than their size.
    if (m_owned && room - size > size / 16) {
        if (char* fitted = static_cast<char*>(std::realloc(m_owned, size ? size : 1)))
            m_owned = fitted;
    }
    bytes = std::string_view(m_owned, size);
    at = 0;
}

void ChunkInput::Release() {
    std::free(m_owned);
    m_owned = nullptr;
}

int RunChunks(State& state, ChunkInput& in, const std::string& name) {
    Value* base = state.top;
    std::string error;
    for (;;) {
        CheckCollection(state); // before each chunk, and before the end is found
        const int first = in.Next();
        if (first == -1)
            break;
        state.top = base;
        const std::size_t before = state.gc.blocks;
        bool loaded = false;
        if (first != 27) {
            error = name + " is not a Lua binary file";
        } else if (!RunProtected(state, base, [&] { loaded = LoadChunk(state, in, name, error); })) {
            return 1; // refused memory, reported where it was refused
        }
        if (loaded) {
            if (in.at == in.bytes.size() && in.Owns()) {
                in.bytes = {};
                in.at = 0;
                in.Release();
            }
            LoadRoom room(state, before); // while the chunk runs
            if (ProtectedCall(state, base, kMultipleResults) == 0)
                continue;
            state.top = base;
            return 1; // reported where it happened
        }
        state.top = base;
        ReportError(state, error);
        return 1;
    }
    return 0;
}

} // namespace lua32
