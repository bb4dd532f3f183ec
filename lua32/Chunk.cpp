// Loading functions: the checks of a precompiled chunk's header (the float build), its prototypes
// and constants, and when their code is decoded for the machine (the decoder is Decoder.cpp).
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
#include <span>
#include <type_traits>
#include <utility>

#include "lua32/Api.h"
#include "lua32/Collector.h"
#include "lua32/Decoder.h"
#include "lua32/Number.h"
#include "lua32/SystemMemory.h"

namespace lua32 {

namespace {

constexpr int kVersion = 0x32;
constexpr int kNumberSize = 4;
constexpr double kTestNumber = 314159265.358979323846;
// Chunks nest functions at most this deep (compiled source is bounded by the compiler's levels).
constexpr int kMaxNesting = 200;
// The room for a nested function's constants made at first, before they are read.
constexpr std::size_t kFirstConstantRoom = 4096;
// The functions without upvalues a chunk's load makes with their prototypes: the main function's and
// those it defines, which it almost always evaluates (a level's handlers), made beside their
// prototypes (a level's collections walk them faster so). Deeper ones are most often closed with
// upvalues: theirs waits for a first evaluation without (FunctionOf). Compiled source makes only
// the main function's: its peak comes as its prototypes are made, the compiler's buffers still held.
constexpr int kFunctionsMadeAtLoad = 1;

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

// A block of a prototype's constants and code this large has its pages made ready at once.
constexpr std::size_t kReadyBlock = std::size_t{1} << 17;
// Code or lines this large, dropped once copied, are copied a stretch at a time (CopyOut).
constexpr std::size_t kLargeCopy = std::size_t{1} << 18;

struct LoadError {
    std::string message;
};

// A prototype's code made in one block of the state's with room for its constants and, when `keep`
// is given, the `size` bytes of code kept there until the function first runs (DecodedCode::Decode),
// then its table of lines (compiled source's).
struct CodeBlock {
    DecodedCode* code = nullptr;
    Value* constants = nullptr;
    std::uint32_t bytes = 0;
};

// Copies `bytes` from `from` to `to`. Where `from` is dropped once copied and large, a stretch at a
// time, the pages of each stretch copied given back as the next is made: the two copies of a huge
// function's code are then never both whole.
void CopyOut(void* to, const void* from, std::size_t bytes, bool dropped) {
    constexpr std::size_t kStretch = std::size_t{1} << 16;
    if (!dropped || bytes < kLargeCopy) {
        std::memcpy(to, from, bytes);
        return;
    }
    auto* out = static_cast<char*>(to);
    // The source is the caller's to drop: nothing reads it again.
    auto* in = const_cast<char*>(static_cast<const char*>(from));
    std::size_t given = 0; // bytes of the source up to the last page given back
    for (std::size_t done = 0; done < bytes;) {
        const std::size_t n = std::min(kStretch, bytes - done);
        MakePagesReady(out + done, out + done + n);
        std::memcpy(out + done, in + done, n);
        done += n;
        char* first;
        char* last;
        if (GiveBackPages(in + given, in + done, first, last) && last > first)
            given = static_cast<std::size_t>(last - in);
    }
}

// `dropped`: the code and lines given are dropped once copied (CopyOut).
CodeBlock MakeCode(State& state, std::size_t constants, const unsigned char* keep, std::size_t size,
                   bool apart, std::span<const LineEntry> lines = {}, bool dropped = false) {
    static_assert(std::is_trivially_copyable_v<Value> && std::is_trivially_destructible_v<Value>);
    static_assert(alignof(DecodedCode) >= alignof(Value));
    // Each place of the code starts at most one run and one instruction: the indexes stay in range.
    if (size >= kMaxDecodedCode || constants > kMaxDecodedCode)
        throw std::bad_alloc();
    constexpr std::size_t head = (sizeof(DecodedCode) + alignof(Value) - 1) / alignof(Value) * alignof(Value);
    const std::size_t valueBytes = constants * sizeof(Value);
    static_assert(alignof(LineEntry) <= alignof(std::size_t) && alignof(std::size_t) <= alignof(Value) &&
                  sizeof(std::size_t) % alignof(LineEntry) == 0 && std::is_trivially_copyable_v<LineEntry>);
    const std::size_t codeEnd = head + valueBytes + (keep ? size : 0);
    const std::size_t linesAt =
        (codeEnd + alignof(std::size_t) - 1) / alignof(std::size_t) * alignof(std::size_t);
    const std::size_t bytes =
        lines.empty() ? codeEnd : linesAt + sizeof(std::size_t) + lines.size() * sizeof(LineEntry);
    if (bytes > UINT32_MAX)
        throw std::bad_alloc();
    void* block = apart ? AllocateApart(state, bytes) : AllocateRaw(state, bytes);
    // A huge function's constants and code are written in order once: its pages are made at once
    // (those of what CopyOut copies a stretch at a time, a stretch at a time).
    if (bytes >= kReadyBlock)
        MakePagesReady(static_cast<char*>(block),
                       static_cast<char*>(block) + (dropped ? head + valueBytes : bytes));
    CodeBlock made;
    made.code = new (block) DecodedCode;
    made.bytes = static_cast<std::uint32_t>(bytes);
    auto* room = static_cast<unsigned char*>(block) + head;
    made.constants = reinterpret_cast<Value*>(room);
    if (keep && size > 0) {
        unsigned char* code = room + valueBytes;
        CopyOut(code, keep, size, dropped);
        made.code->loaded = code;
    }
    made.code->size = static_cast<std::uint32_t>(size);
    if (!lines.empty()) {
        auto* count = reinterpret_cast<std::size_t*>(static_cast<unsigned char*>(block) + linesAt);
        *count = lines.size();
        CopyOut(count + 1, lines.data(), lines.size() * sizeof(LineEntry), dropped);
        made.code->lines = CodeLines(count);
    }
    return made;
}

// `apart`: from the C library (AllocateApart), for compiled source, whose compiler frees each
// function's code as its block is made.
void NewCode(State& state, Proto* p, std::size_t constants, const unsigned char* keep, std::size_t size,
             bool apart, std::span<const LineEntry> lines = {}, bool dropped = false) {
    const CodeBlock made = MakeCode(state, constants, keep, size, apart, lines, dropped);
    p->code = made.code;
    p->codeApart = apart;
    p->codeBytes = made.bytes;
    p->constants = Constants(made.constants, constants);
}

// Room for `room` constants, those read kept, before the code is decoded.
void GrowConstants(State& state, Proto* p, std::size_t room) {
    const CodeBlock made =
        MakeCode(state, room, p->code->loaded, p->code->size, p->codeApart, p->code->lines.Span());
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

    // The prototype that starts here.
    Proto* Function(int depth) {
        if (depth > kMaxNesting)
            Fail("functions nested too deeply in " + m_name);
        // The prototype comes first, and each string as it is read, as the reference makes them:
        // a load that stops anywhere in the function leaves them to the next collection. Nothing
        // is collected while a chunk loads: the prototypes take no place on the stack, as they take
        // none in the reference's (the stack's growth is its).
        Proto* p = NewProto(m_state);
        p->lineDefined = static_cast<int>(Long() & 0x7fffffff);
        bool named = false;
        const std::string_view source = ReadString(&named);
        // A function without a source name has the chunk's (compiled source leaves them out).
        if (named) {
            p->source = Text(source);
        } else {
            // Made with the first function, which holds it while the chunk loads.
            if (!m_source)
                m_source = Intern(m_state, m_name);
            p->source = m_source;
        }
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
        // The main function's long straight code is found sound as its first slice is decoded, below:
        // it is not walked once more before.
        bool sound = depth > 0 && size >= kCodeStart + 1 && SoundCode(code, size);
        m_damaged = m_damaged || (depth > 0 && !sound);
        // The main function's code is decoded once its constants are read: the input before its
        // end is kept. A nested function's code is copied with its prototype (its first bytes read
        // now), so that the input it lies in may be given back while the rest is read.
        if (depth == 0)
            m_keep = m_in.at;
        // Read now: a nested function's input may be given back before its constants end (the
        // main function's is kept).
        const bool headRead = sound || (depth == 0 && size >= kCodeStart + 1);
        const unsigned char head[2] = {headRead ? code[0] : std::uint8_t{0},
                                       headRead ? code[1] : std::uint8_t{0}};
        const std::uint32_t locals = Long();
        for (std::uint32_t i = 0; i < locals; ++i) {
            Long();
            const std::string_view local = ReadString(nullptr); // none where a scope ends
            if (!local.empty())
                Text(local); // made as it is read, kept by nothing
        }
        const std::uint32_t count = Long();

        // Each constant takes a byte at least: a count beyond the bytes left ends the input first.
        // The main function has room for all at once; a nested one's room grows as its constants
        // are read, so that damaged counts at each level of nesting take no more than they read.
        // The functions open at once hold a byte of the input at least for each of their constants:
        // a function whose count keeps their rooms within the input's size has its room whole at
        // once (a huge function's constants read without copies), others grow theirs.
        const std::size_t most = std::min<std::size_t>(count, m_in.bytes.size() - m_in.at);
        const std::size_t room =
            depth == 0 || m_open + most <= m_in.bytes.size() ? most : std::min(most, kFirstConstantRoom);
        // The chunk's main function runs as soon as it is loaded: it is decoded from where its code
        // lies, without a copy; the others keep their code until they first run.
        NewCode(m_state, p, room, sound && depth > 0 ? code : nullptr, size, false);
        const OpenRoom open(m_open, room);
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
                p->constants.Add(Value::Str(Text(ReadString(nullptr), true)));
                break;
            case 4: {
                Proto* nested = Function(depth + 1);
                p->constants.Add(Value::Prt(nested));
                break;
            }
            case 6:
                p->constants.Add(Value());
                break;
            default:
                Fail("cannot load constant #" + std::to_string(i) + ": type=" + std::to_string(-type) + " [" +
                     BadConstantType(type) + "] in " + m_name);
            }
            Forget();
        }
        if (depth == 0) {
            const std::span<const Value> constants{p->constants.data(), p->constants.size()};
            if (DecodedOutweighs(size, m_state.heap.Held()) &&
                DecodeFirstSlice(code, size, constants, *p->code)) {
                // Decoded in slices as it runs (DecodedCode::once), the first now, the others from
                // its code where it lies in the input, which RunChunks keeps until the chunk has run.
                // Straight code the first slice reads whole is sound.
                sound = true;
                p->code->loaded = code;
                p->code->once = true;
                CountDecoded(m_state, *p->code);
            } else {
                sound = size >= kCodeStart + 1 && SoundCode(code, size);
                m_damaged = m_damaged || !sound;
                if (sound) {
                    DecodeCode(code, size, constants, *p->code);
                    CountDecoded(m_state, *p->code);
                }
            }
        }
        DecodedCode& decoded = *p->code;
        if (!m_chunk)
            m_chunk = std::make_shared<const std::string>(m_name);
        decoded.chunk = m_chunk;
        if (sound) {
            decoded.stackSize = head[0];
            decoded.params = head[1] & 127;
            decoded.vararg = head[1] >= 128;
        }
        if (depth <= kFunctionsMadeAtLoad)
            MakeFunction(m_state, p);
        return p;
    }

    // After the whole chunk is read: damaged code found on the way is refused now.
    void CheckDamage() {
        if (m_damaged)
            Fail("bad code in " + m_name);
    }

private:
    [[noreturn]] void Fail(const std::string& message) { throw LoadError{message}; }

    // The constants' room of a function being read, counted while it is open.
    class OpenRoom {
    public:
        OpenRoom(std::size_t& open, std::size_t room) : m_open(open), m_room(room) { m_open += room; }
        ~OpenRoom() { m_open -= m_room; }
        OpenRoom(const OpenRoom&) = delete;
        OpenRoom& operator=(const OpenRoom&) = delete;

    private:
        std::size_t& m_open;
        std::size_t m_room;
    };

    // Gives back the input read since the last time, a stretch at a time: past the main function's
    // code, nothing read is read again (strings are made and nested code copied as they are read).
    // A large file of many functions then holds its bytes and its prototypes at once only a
    // stretch at a time. A smaller file keeps its pages: the C library hands them to the next load
    // (a level entered again) with no page to fault in, which costs more than the peak it spares.
    void Forget() {
        static constexpr std::size_t kStretch = std::size_t{1} << 18;
        static constexpr std::size_t kLargeFile = std::size_t{4} << 20;
        const std::size_t from = std::max(m_forgotten, m_keep);
        if (m_in.at < from + kStretch || m_in.bytes.size() < kLargeFile)
            return;
        m_in.Forget(from, m_in.at);
        m_forgotten = m_in.at;
    }

    // The name the reference gives a constant's type that no chunk holds: its tags' names.
    static const char* BadConstantType(int type) {
        switch (type) {
        case 0:
            return "userdata";
        case 3:
            return "table";
        case 5:
        case 7:
            return "function";
        case 8:
        case 9:
        case 10:
            return "mark";
        case 11:
            return "line";
        default:
            return "?";
        }
    }

    // The string of `text`, which lies in the input. The same short texts recur in function after
    // function (field and global names): those made in this load are found again in a small cache,
    // which spares the string table's keyed hash and its scattered probes. Sound because nothing is
    // collected while a chunk loads, so that each string cached stays alive; and the string found is
    // the one Intern would return, so that no string is made or counted otherwise. A text of up to
    // 16 bytes is told by its first and last 8 alone, a longer one by its middle bytes too: a text
    // costs at most one comparison more than Intern's own.
    // `ahead`: a string constant, whose next constant may be one too.
    String* Text(std::string_view text, bool ahead = false) {
        const std::size_t n = text.size();
        if (n == 0 || n > TextCache::kLongest) {
            const std::uint64_t hashed = TakeFetched(text);
            if (ahead)
                FetchNextText();
            return InternText(text, hashed);
        }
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
        const std::uint64_t hashed = TakeFetched(text);
        if (ahead)
            FetchNextText();
        String* s = InternText(text, hashed);
        e = {head, tail, s, static_cast<std::uint32_t>(n), m_load};
        return s;
    }

    // When the next constant is a string, the string table's slot for it is fetched while this
    // one is interned: a function of thousands of texts met for the first time waits for each.
    void FetchNextText() {
        const std::size_t at = m_in.at;
        if (m_in.bytes.size() - at < 6 || m_in.bytes[at] != 2)
            return;
        const auto* b = reinterpret_cast<const unsigned char*>(m_in.bytes.data() + at + 1);
        const std::uint32_t n =
            std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
        if (n > 1 && m_in.bytes.size() - at - 5 >= n) {
            m_fetched = m_in.bytes.substr(at + 5, n - 1);
            m_fetchedHash = PrefetchIntern(m_state, m_fetched);
        }
    }

    // The hash FetchNextText gave for `text` (the same bytes of the input) with bit 32 set, else 0:
    // a text is hashed once.
    std::uint64_t TakeFetched(std::string_view text) {
        const bool same = !text.empty() && text.data() == m_fetched.data() && text.size() == m_fetched.size();
        m_fetched = {};
        return same ? std::uint64_t{1} << 32 | m_fetchedHash : 0;
    }
    String* InternText(std::string_view text, std::uint64_t hashed) {
        return hashed ? InternHashed(m_state, text, static_cast<std::uint32_t>(hashed))
                      : Intern(m_state, text);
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
        // Read where it lies in the input, up to its first zero byte.
        if (m_in.bytes.size() - m_in.at < n)
            Fail("unexpected end of file in " + m_name);
        std::string_view text = m_in.bytes.substr(m_in.at, n);
        m_in.at += n;
        text = text.substr(0, text.find('\0'));
        bool digits = false;
        float value = 0;
        if (!ValidNumberText(text, digits) || (digits && !TextToNumber(text, value)))
            Fail("cannot convert number '" + std::string(text) + "' in " + m_name);
        if (!digits && text.starts_with('-'))
            value = -0.0f; // no digits at all ("", ".", "-", "e5") is a zero
        return value;
    }

    // An optional '-', digits, an optional '.' and digits, an optional exponent, then blanks; the
    // digits may be missing. `digits` tells whether there are any before the exponent.
    static bool ValidNumberText(std::string_view s, bool& digits) {
        std::size_t i = 0;
        auto digit = [&](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
        if (i < s.size() && s[i] == '-')
            ++i;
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
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            ++i;
            if (i < s.size() && (s[i] == '+' || s[i] == '-'))
                ++i;
            if (!digit(i))
                return false;
            while (digit(i))
                ++i;
        }
        while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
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
    std::string_view m_fetched; // the text FetchNextText hashed, and its hash
    std::uint32_t m_fetchedHash = 0;
    std::uint32_t m_load;        // this load's number in m_texts
    std::size_t m_open = 0;      // the constants' room of the functions being read
    std::size_t m_keep = 0;      // the input up to here is read again: the main function's code
    std::size_t m_forgotten = 0; // the input up to here is given back
};

} // namespace

bool LoadChunk(State& state, ChunkInput& in, const std::string& name, std::string& error) {
    Value* top = state.top;
    try {
        Undumper undumper(state, in, name);
        undumper.Header();
        Proto* p = undumper.Function(0);
        undumper.CheckDamage();
        state.top = top;
        CheckStack(state, 1);
        Push(state, FunctionValue(FunctionOf(state, p)));
    } catch (const LoadError& e) {
        state.top = top;
        error = e.message;
        return false;
    } catch (const std::bad_alloc&) {
        state.top = top;
        error = "not enough memory"; // 3.2.2's words: no name
        return false;
    }
    return true;
}

bool LoadSource(State& state, std::string_view source, const std::string& name, std::string& error) {
    return LoadSource(state, WholeText(source), name, error);
}

namespace {

// Makes the prototype of each compiled function as its compile ends (its code, numbers and nested
// prototypes), then, once the chunk has compiled, what a chunk's loader makes in its order (each
// function's locals' names, its source name with the first, its constants' strings, nested
// functions where their constants stand, its function): the strings are interned as a chunk's
// load interns them, and the compiler holds one function's code at a time, not the chunk's.
class Builder final : public FunctionSink32 {
public:
    Builder(State& state, const std::string& name) : m_state(state), m_name(name) {}

    std::uint32_t Closed(CompiledFunction32& f) override {
        const auto id = static_cast<std::uint32_t>(m_made.size());
        Made& made = m_made.emplace_back();
        made.first = static_cast<std::uint32_t>(m_items.size());
        Proto* p = NewProto(m_state);
        made.p = p;
        p->lineDefined = f.lineDefined;
        const unsigned char* code = f.code.data();
        // From the slabs: the compiler frees nothing as functions end that the C library could
        // serve the blocks from.
        // The compiler writes the next function's code and lines over these: a copy a stretch at a
        // time where the code outweighs what the state holds, which its two copies would raise.
        NewCode(m_state, p, f.constants.size(), code, f.code.size(), false, f.lines,
                DecodedOutweighs(f.code.size(), m_state.heap.Held()));
        for (const CompiledFunction32::Local& local : f.locals)
            if (local.named)
                m_items.push_back({kLocal, local.name});
        for (const CompiledFunction32::Constant& k : f.constants) {
            const auto at = static_cast<std::uint32_t>(p->constants.size());
            switch (k.type) {
            case 1:
                p->constants.Add(Value::Num(k.number));
                break;
            case 2:
                p->constants.Add(Value()); // its string made in order, at the end
                m_items.push_back({at, k.text});
                break;
            case 4:
                p->constants.Add(Value::Prt(m_made[k.function].p));
                m_items.push_back({at | kNested, k.function});
                break;
            default:
                p->constants.Add(Value());
            }
        }
        m_made[id].end = static_cast<std::uint32_t>(m_items.size());
        DecodedCode& decoded = *p->code;
        decoded.stackSize = code[0];
        decoded.params = code[1] & 127;
        decoded.vararg = code[1] >= 128;
        return id;
    }

    // The chunk's function (the last handed over), its strings and functions made, left on top of
    // the stack.
    Proto* Finish(const TextList32& texts) {
        m_texts = &texts;
        m_strings.assign(texts.size(), nullptr);
        ReserveStrings(m_state, texts.size()); // each text becomes a string, if none has yet
        return Function(static_cast<std::uint32_t>(m_made.size() - 1));
    }

    // After a syntax error: the prototypes made so far, without their code, as the reference's
    // compiler leaves those of the functions it ended.
    std::size_t Abandon() {
        for (const Made& made : m_made) {
            FreeCode(m_state, made.p);
            made.p->constants = Constants();
        }
        return m_made.size();
    }
    Proto* MadeProto(std::size_t i) const { return m_made[i].p; }

private:
    struct Made {
        Proto* p = nullptr;
        std::uint32_t first = 0; // its items in m_items
        std::uint32_t end = 0;
    };
    // A local's name, a string constant (its index) or a nested function (kNested with its index);
    // `text` the text or the nested function's entry in m_made.
    struct Item {
        std::uint32_t what;
        std::uint32_t text;
    };
    static constexpr std::uint32_t kLocal = 0xFFFFFFFF;
    static constexpr std::uint32_t kNested = 0x80000000;

    Proto* Function(std::uint32_t id, int depth = 0) {
        const Made made = m_made[id];
        Proto* p = made.p;
        CheckStack(m_state, 1);
        Value* slot = m_state.top;
        Push(m_state, Value::Prt(p));
        std::uint32_t i = made.first;
        for (; i < made.end && m_items[i].what == kLocal; ++i)
            Text(m_items[i].text); // made as a chunk's are, kept by nothing
        if (!m_source)
            m_source = Intern(m_state, m_name);
        p->source = m_source;
        // The hashes of the texts fetched ahead, each in the place of its item's index modulo
        // kAhead: a text is hashed once.
        std::uint64_t ahead[kAhead] = {};
        for (; i < made.end; ++i) {
            const std::uint64_t hashed = ahead[i % kAhead];
            ahead[i % kAhead] = i + kAhead < made.end ? FetchText(m_items[i + kAhead]) : 0;
            const Item item = m_items[i];
            if (item.what & kNested) {
                Function(item.text, depth + 1);
                --m_state.top;
            } else {
                p->constants.Set(item.what, Value::Str(Text(item.text, hashed)));
            }
        }
        if (depth == 0)
            MakeFunction(m_state, p);
        m_state.top = slot + 1;
        return p;
    }

    // The string table's slot of a constant's text a few constants ahead is fetched while this one
    // is interned: a large function's texts are new, and each would wait for its slot in turn.
    static constexpr std::uint32_t kAhead = 8;
    // Its text's hash with kHashed, 0 when nothing was fetched.
    static constexpr std::uint64_t kHashed = std::uint64_t{1} << 32;
    std::uint64_t FetchText(Item item) {
        if (item.what & kNested || m_strings[item.text])
            return 0;
        return kHashed | PrefetchIntern(m_state, (*m_texts)[item.text]);
    }

    // Each text is interned once: nothing is collected while a chunk loads. `hashed` is what
    // FetchText gave for it.
    String* Text(std::uint32_t id, std::uint64_t hashed = 0) {
        String*& s = m_strings[id];
        if (!s) {
            const std::string_view text = (*m_texts)[id];
            s = hashed ? InternHashed(m_state, text, static_cast<std::uint32_t>(hashed))
                       : Intern(m_state, text);
        }
        return s;
    }

    State& m_state;
    const std::string& m_name;
    std::vector<Made> m_made; // by the order the functions' compiles ended
    PodBuffer32<Item> m_items;
    const TextList32* m_texts = nullptr;
    std::vector<String*> m_strings;
    String* m_source = nullptr; // the chunk's name as a string, once made
};

// What the reference's compiler has made when it meets a syntax error, left to the next collection
// as it leaves them: the chunk's name, every name and string read, the names of the locals it
// declared itself, and a prototype for each function begun (those ended made already, `made` of
// them). It holds each function's prototype on the stack while the function is compiled (the stack
// grows as for the deepest nesting) and reports its error with those of the functions not ended
// there.
void LeaveFailedCompile(State& state, const std::string& name, const CompiledChunk32& compiled,
                        Builder& built) {
    const std::size_t made = built.Abandon();
    Intern(state, name);
    for (std::size_t i = 0; i < compiled.texts.size(); ++i)
        Intern(state, compiled.texts[i]);
    for (const std::string& local : compiled.implicitLocals)
        Intern(state, local);
    for (std::size_t i = 0; i < compiled.begun; ++i) {
        Proto* p = i < made ? built.MadeProto(i) : NewProto(state);
        if (i < compiled.deepest) {
            CheckStack(state, 1);
            Push(state, Value::Prt(p));
        }
    }
    state.top -= compiled.deepest - compiled.open;
}

} // namespace

bool LoadSource(State& state, const SourceReader& source, const std::string& name, std::string& error) {
    CompiledChunk32 compiled;
    Builder builder(state, name);
    compiled.sink = &builder;
    auto defined = [&state](const std::string& global) { return !Intern(state, global)->global.IsNil(); };
    try {
        if (!CompileFunctions32(source, name, state.debug, defined, compiled, error)) {
            LeaveFailedCompile(state, name, compiled, builder);
            return false;
        }
    } catch (const std::bad_alloc&) {
        error = "not enough memory"; // 3.2.2's words: no name
        return false;
    }
    for (const std::string& local : compiled.implicitLocals)
        Intern(state, local); // made by the compile, kept by nothing
    Value* top = state.top;
    try {
        Proto* p = builder.Finish(compiled.texts);
        // Its closure is made here and handed to the caller, which calls it once (running a file or
        // dostring) or drops it; no constant holds its prototype and no script or C function can
        // reach the closure, so it runs at most once: decoded in slices where that pays.
        p->code->once = DecodedOutweighs(p->code->size, state.heap.Held());
        state.top = top;
        Push(state, FunctionValue(FunctionOf(state, p)));
    } catch (const std::bad_alloc&) {
        state.top = top;
        error = "not enough memory"; // 3.2.2's words: no name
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
        const std::string_view bytes = m_bytes();
        if (m_text.size() < bytes.size() + 1)
            m_text.resize(bytes.size() + 1);
        if (bytes.empty()) {
            m_ended = true;
            return {m_text.data(), m_mode.Finish(m_text.data())};
        }
        const std::size_t written = m_mode.Translate(bytes, m_text.data(), m_text.size()).written;
        if (written > 0)
            return {m_text.data(), written};
    }
    return {};
}

namespace {

// How far ahead of the bytes copied the gathered room is made ready: a few calls for a large input,
// and little made ready that the room, fitted to its bytes at the end, gives back unused.
constexpr std::size_t kReadyAhead = std::size_t{1} << 18;
// The room reserved when the gathered bytes reach a huge page: address space, not memory.
constexpr std::size_t kMappedRoom = std::size_t{256} << 20;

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
            char* grown;
            if (m_mapped) {
                grown = static_cast<char*>(SystemGrowMapping(m_owned, m_mapped, wanted));
                if (!grown)
                    throw std::bad_alloc();
                m_mapped = wanted;
            } else if (wanted >= kHugePageBytes) {
                // On huge pages from there (each small page's first touch costs a fault), with room
                // reserved to grow into, so that the bytes are never held twice by a copy; under a
                // limit of address space that refuses the reserve, the room alone (its growth then
                // moves its pages, copying none).
                grown = static_cast<char*>(SystemMapHuge(wanted, kMappedRoom));
                if (grown)
                    wanted = std::max(wanted, kMappedRoom);
                else if (!(grown = static_cast<char*>(SystemMapHuge(wanted))))
                    throw std::bad_alloc();
                if (size)
                    std::memcpy(grown, m_owned, size);
                Release();
                m_mapped = wanted;
            } else {
                grown = static_cast<char*>(SystemRealloc(m_owned, wanted));
                if (!grown)
                    throw std::bad_alloc();
            }
            m_owned = grown;
            room = wanted;
            ready = size; // a room that moved by copying is ready up to its bytes alone
        }
        if (ready - size < block.size()) {
            const std::size_t to = std::min(room, size + block.size() + kReadyAhead);
            MakePagesReady(m_owned + ready, m_owned + to);
            ready = to;
        }
        std::memcpy(m_owned + size, block.data(), block.size());
        size += block.size();
    }
    // Held while the chunks load: no more than their size.
    if (m_mapped) {
        const std::size_t page = SystemPageBytes();
        const std::size_t kept = (size + page - 1) / page * page;
        if (kept && kept < m_mapped) {
            SystemUnmap(m_owned + kept, m_mapped - kept);
            m_mapped = kept;
        }
    } else if (m_owned && room - size > size / 16) {
        if (char* fitted = static_cast<char*>(std::realloc(m_owned, size ? size : 1)))
            m_owned = fitted;
    }
    bytes = std::string_view(m_owned, size);
    at = 0;
}

void ChunkInput::Forget(std::size_t from, std::size_t to) {
    if (!m_owned || to > bytes.size() || from >= to)
        return;
    // Pages wholly inside the block: the C library reads nothing of a block in use, and writes its
    // own words there only once it is freed.
    GiveBackPages(m_owned + from, m_owned + to);
}

void ChunkInput::Release() {
    if (m_mapped)
        SystemUnmap(m_owned, m_mapped);
    else
        std::free(m_owned);
    m_owned = nullptr;
    m_mapped = 0;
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
            // A main function decoded as it runs reads its code from the input: the input is kept
            // until it has run (its pages of code given back as the slices pass them).
            const DecodedCode& main = *state.top[-1].cl->proto->code;
            const bool reads = main.once && main.loaded;
            if (in.at == in.bytes.size() && in.Owns() && !reads) {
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
