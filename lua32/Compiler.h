// The compiler of script source: the 3.2 dialect compiled to the instructions of the 3.2 machine,
// as functions that a loader makes prototypes of directly (source runs as the chunk the 3.2
// compiler would make of it), or written as that chunk, byte for byte. It depends on nothing but
// the number rules (Number.h).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lua32/SystemMemory.h"

namespace lua32 {

// The instructions of the 3.2 machine, as the compiler writes them and the machine runs them.
enum Op32 : int {
    ENDCODE,
    RETCODE,
    CALL,
    TAILCALL,
    PUSHNIL,
    POP,
    PUSHNUMBERW,
    PUSHNUMBER,
    PUSHNUMBERNEGW,
    PUSHNUMBERNEG,
    PUSHCONSTANTW,
    PUSHCONSTANT,
    PUSHUPVALUE,
    PUSHLOCAL,
    GETGLOBALW,
    GETGLOBAL,
    GETTABLE,
    GETDOTTEDW,
    GETDOTTED,
    PUSHSELFW,
    PUSHSELF,
    CREATEARRAYW,
    CREATEARRAY,
    SETLOCAL,
    SETGLOBALW,
    SETGLOBAL,
    SETTABLEPOP,
    SETTABLE,
    SETLISTW,
    SETLIST,
    SETMAP,
    NEQOP,
    EQOP,
    LTOP,
    LEOP,
    GTOP,
    GEOP,
    ADDOP,
    SUBOP,
    MULTOP,
    DIVOP,
    POWOP,
    CONCOP,
    MINUSOP,
    NOTOP,
    ONTJMPW,
    ONTJMP,
    ONFJMPW,
    ONFJMP,
    JMPW,
    JMP,
    IFFJMPW,
    IFFJMP,
    IFTUPJMPW,
    IFTUPJMP,
    IFFUPJMPW,
    IFFUPJMP,
    CLOSUREW,
    CLOSURE,
    SETLINEW,
    SETLINE,
    LONGARGW,
    LONGARG,
    CHECKSTACK
};

// The list items a SETLIST instruction stores at most: list constructors flush by this many.
constexpr int kListBlock = 64;

// Where the code of one function comes from: (first code offset, line) in code order, the line of
// every byte up to the next entry.
struct LineEntry32 {
    std::uint32_t pc;
    std::int32_t line;
};
using LineTable32 = std::vector<LineEntry32>;

struct Compiled32 {
    std::string chunk;              // the chunk's bytes, header included
    std::vector<LineTable32> lines; // one table per function, in the order the chunk holds them
    // Set before compiling: false leaves the functions' source names out of the chunk (each is the
    // chunk's name, which a loader is given anyway).
    bool sourceNames = true;
    // The names of the locals the compile declares itself ("self", "arg"): 3.2.2 makes each as a
    // string that nothing keeps (the names of the others are constants too).
    std::vector<std::string> implicitLocals;
};

// A growing array of plain items (bytes of code, constants; the decoder's instructions and numbers)
// in one block that grows and shrinks by reallocation: a large block's growth moves its pages rather
// than copying them to new ones (the main function of a large source holds megabytes of code and
// constants, each doubling of a vector's touching fresh memory), and room made for the most a
// function's code could make costs only what it fills. `Size` counts its items: a smaller one makes
// a smaller head, for buffers that many objects hold.
template <class T, class Size = std::size_t>
class PodBuffer32 {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PodBuffer32() = default;
    PodBuffer32(PodBuffer32&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
          m_capacity(std::exchange(other.m_capacity, 0)) {}
    PodBuffer32& operator=(PodBuffer32&& other) noexcept {
        if (this != &other) {
            std::free(m_data);
            m_data = std::exchange(other.m_data, nullptr);
            m_size = std::exchange(other.m_size, 0);
            m_capacity = std::exchange(other.m_capacity, 0);
        }
        return *this;
    }
    PodBuffer32(const PodBuffer32&) = delete;
    PodBuffer32& operator=(const PodBuffer32&) = delete;
    ~PodBuffer32() { std::free(m_data); }

    T* data() { return m_data; }
    const T* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }
    T& operator[](std::size_t i) { return m_data[i]; }
    const T& operator[](std::size_t i) const { return m_data[i]; }
    T& back() { return m_data[m_size - 1]; }

    void clear() { m_size = 0; }
    // The first `n` items, written by the caller in the room reserved.
    void set_size(std::size_t n) { m_size = static_cast<Size>(n); }
    void shrink_to_fit() {
        if (m_capacity > m_size)
            Reallocate(m_size);
    }
    void reserve(std::size_t n) {
        if (n > m_capacity)
            Reallocate(n);
    }
    void push_back(const T& item) {
        if (m_size == m_capacity)
            Reallocate(Grown(m_size + 1));
        m_data[m_size++] = item;
    }
    // `n` items added at the end, left for the caller to store.
    T* Extend(std::size_t n) {
        if (m_size + n > m_capacity) [[unlikely]]
            Reallocate(Grown(m_size + n));
        T* at = m_data + m_size;
        m_size = static_cast<Size>(m_size + n);
        return at;
    }
    T& emplace_back() {
        push_back(T{});
        return back();
    }
    // New items are value-initialized (zeros).
    void resize(std::size_t n) {
        if (n > m_capacity)
            Reallocate(Grown(n));
        if (n > m_size)
            std::memset(static_cast<void*>(m_data + m_size), 0, (n - m_size) * sizeof(T));
        m_size = static_cast<Size>(n);
    }
    // `count` copies of `item` opened at `at`.
    void insert(T* at, std::size_t count, const T& item) {
        const std::size_t i = static_cast<std::size_t>(at - m_data);
        if (m_size + count > m_capacity)
            Reallocate(Grown(m_size + count));
        std::memmove(static_cast<void*>(m_data + i + count), m_data + i, (m_size - i) * sizeof(T));
        for (std::size_t j = 0; j < count; ++j)
            m_data[i + j] = item;
        m_size = static_cast<Size>(m_size + count);
    }
    // A copy of the items at their size.
    PodBuffer32 Fitted() const {
        PodBuffer32 copy;
        if (m_size != 0) {
            copy.Reallocate(m_size);
            std::memcpy(static_cast<void*>(copy.m_data), m_data, m_size * sizeof(T));
            copy.m_size = m_size;
        }
        return copy;
    }

private:
    std::size_t Grown(std::size_t needed) const {
        return std::max({needed, std::size_t{m_capacity} * 2, kFirstRoom});
    }
    void Reallocate(std::size_t capacity) {
        if (capacity == 0) {
            std::free(m_data);
            m_data = nullptr;
            m_capacity = 0;
            return;
        }
        if (capacity > SIZE_MAX / sizeof(T) || capacity > std::numeric_limits<Size>::max())
            throw std::bad_alloc();
        void* p = SystemRealloc(static_cast<void*>(m_data), capacity * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        m_data = static_cast<T*>(p);
        m_capacity = static_cast<Size>(capacity);
    }

    static constexpr std::size_t kFirstRoom = 16;
    T* m_data = nullptr;
    Size m_size = 0;
    Size m_capacity = 0;
};

// A function as the compiler makes it, before anything is written or loaded: its code in the 3.2
// machine's bytes (the stack size and parameter bytes first), its lines, its locals' names (the -d
// form's: only when the debug flag was on) and its constants, nested functions among them (each
// kept in `functions`, by the order its constant was made). Texts are indexes into their chunk's
// `texts`.
struct CompiledFunction32 {
    struct Local {
        bool named = false; // false where a scope ends
        std::uint32_t name = 0;
        int line = 0;
    };
    struct Constant {
        int type = 0; // 1 number, 2 text, 4 function
        union {       // by the type: a large source holds many constants
            float number = 0;
            std::uint32_t text;
            std::uint32_t function; // its index in `functions`
        };
    };
    int lineDefined = 0;
    PodBuffer32<unsigned char> code;
    LineTable32 lines;
    std::vector<Local> locals;
    PodBuffer32<Constant> constants;
    std::vector<std::unique_ptr<CompiledFunction32>> functions;
};

// Takes each function as its compile ends, a nested one before the function that holds it (the
// chunk's own last), so that a loader makes its prototype at once and the compiler's room for it
// serves the next. What it returns stands for the function in its parent's constant (`function`,
// in place of an index in `functions`, which then stays empty). The function's code, constants,
// lines and locals are the compiler's again once it returns: it keeps nothing of them but the lines
// it moves out.
class FunctionSink32 {
public:
    virtual std::uint32_t Closed(CompiledFunction32& f) = 0;

protected:
    ~FunctionSink32() = default;
};

// Tells whether a global holds a value, for the `$if name` lines.
using CompileGlobalTest = std::function<bool(const std::string& name)>;

// How the chunk writes its numbers: as text (the compiler's default form) or as 4-byte floats (its
// -n form). Text cannot carry infinities: source loads with native numbers, and a chunk of text
// numbers is refused where it would hold one.
enum class ChunkNumbers { kText, kNative };

// Where source is read from as it compiles: each call gives the next block of bytes, which stays
// valid until the next call; an empty block is the end (the reader is not called again).
using SourceReader = std::function<std::string_view()>;

// A reader that gives `text` as one block.
SourceReader WholeText(std::string_view text);

// Compiles `source` as one chunk named `chunkName` ("@file" for a file). `debug` is the state's
// debug flag: on, the code records lines (SETLINE) and local names as the compiler's -d does;
// `$debug` and `$nodebug` lines change it for what follows, this chunk and later ones. False on a
// syntax error, with the interpreter's message in `error`, and where numbers as text would hold an
// infinity, which no loader reads back ("cannot convert number 'inf' in NAME", the compiler's words).
bool CompileSource32(std::string_view source, const std::string& chunkName, bool& debug,
                     const CompileGlobalTest& isGlobalDefined, Compiled32& out, std::string& error,
                     ChunkNumbers numbers = ChunkNumbers::kNative);
// The same, with the source read through `source` as the lexer goes: never held whole.
bool CompileSource32(const SourceReader& source, const std::string& chunkName, bool& debug,
                     const CompileGlobalTest& isGlobalDefined, Compiled32& out, std::string& error,
                     ChunkNumbers numbers = ChunkNumbers::kNative);

// The texts of a compile, by index. Its lists of places double in size and never move: a large
// source's texts are neither copied nor their memory touched twice as the list grows, as a vector's
// would be (tens of thousands of names), while a small compile takes one list of 16. The bytes lie
// end to end in blocks that never move either, with no string object (and no block) of their own.
class TextList32 {
public:
    std::size_t size() const { return m_size; }
    std::string_view operator[](std::size_t i) const {
        const std::size_t x = i + kFirst;
        const int b = std::bit_width(x) - 1 - kFirstBits;
        const std::uint64_t place = m_blocks[static_cast<std::size_t>(b)][x - (kFirst << b)];
        const auto* at = reinterpret_cast<const char*>(place & kAddressMask);
        std::size_t n = place >> kAddressBits;
        if (n == kLongSize)
            std::memcpy(&n, at - sizeof n, sizeof n);
        return {at, n};
    }
    void emplace_back(std::string_view text) {
        const std::size_t x = m_size + kFirst;
        const int b = std::bit_width(x) - 1 - kFirstBits;
        if (static_cast<std::size_t>(b) == m_blocks.size())
            m_blocks.push_back(std::make_unique_for_overwrite<std::uint64_t[]>(kFirst << b));
        m_blocks[static_cast<std::size_t>(b)][x - (kFirst << b)] = Keep(text);
        ++m_size;
    }
    void clear() {
        m_blocks.clear();
        m_bytes.clear();
        m_free = m_end = nullptr;
        m_size = 0;
    }

private:
    // A text's place in one word: its address below kAddressBits (as every address of the heap
    // on this system), its length above, or kLongSize there and the length in the word before
    // its bytes. Each list's room is left unwritten until its texts come: a large source's last
    // list is mostly room, whose pages are then never touched.
    static constexpr int kAddressBits = 48;
    static constexpr std::uint64_t kAddressMask = (std::uint64_t{1} << kAddressBits) - 1;
    static constexpr std::size_t kLongSize = 0xFFFF;

    std::uint64_t Keep(std::string_view text) {
        static const char kNone = 0;
        if (text.empty())
            return reinterpret_cast<std::uintptr_t>(&kNone);
        const bool isLong = text.size() >= kLongSize;
        const std::size_t needed = text.size() + (isLong ? sizeof(std::size_t) : 0);
        if (static_cast<std::size_t>(m_end - m_free) < needed) {
            // A block twice the last, up to kMostBytes, or one of the text's own size.
            const std::size_t last = m_bytes.empty() ? kFirstBytes / 2 : m_bytesLast;
            const std::size_t room = std::max(needed, std::min(last * 2, kMostBytes));
            m_bytes.push_back(std::make_unique_for_overwrite<char[]>(room));
            m_bytesLast = room;
            m_free = m_bytes.back().get();
            m_end = m_free + room;
        }
        if (isLong) {
            const std::size_t n = text.size();
            std::memcpy(m_free, &n, sizeof n);
            m_free += sizeof n;
        }
        char* at = m_free;
        std::memcpy(at, text.data(), text.size());
        m_free += text.size();
        const auto address = reinterpret_cast<std::uintptr_t>(at);
        if (address > kAddressMask)
            throw std::bad_alloc(); // no heap address lies so high on this system
        return address | static_cast<std::uint64_t>(isLong ? kLongSize : text.size()) << kAddressBits;
    }

    static constexpr int kFirstBits = 4;
    static constexpr std::size_t kFirst = std::size_t{1} << kFirstBits;
    static constexpr std::size_t kFirstBytes = 256;
    static constexpr std::size_t kMostBytes = std::size_t{1} << 20;
    std::vector<std::unique_ptr<std::uint64_t[]>> m_blocks;
    std::vector<std::unique_ptr<char[]>> m_bytes;
    std::size_t m_bytesLast = 0;
    char* m_free = nullptr;
    char* m_end = nullptr;
    std::size_t m_size = 0;
};

struct CompiledChunk32 {
    std::unique_ptr<CompiledFunction32> main;
    // Each name and string the source holds, once (and the reserved words, which no function names).
    TextList32 texts;
    // As in Compiled32.
    std::vector<std::string> implicitLocals;
    // After a syntax error: the functions begun (the 3.2.2 compiler makes a prototype as it begins
    // each, and holds it on the stack until the function ends), those not ended, and the most not
    // ended at once; `texts` and `implicitLocals` then hold what was read before the error.
    std::size_t begun = 0;
    std::size_t open = 0;
    std::size_t deepest = 0;
    // Set before compiling: each function is handed to it as it ends, and `main` is left empty.
    FunctionSink32* sink = nullptr;
};

// Compiles source read through `source` as CompileSource32 does, leaving the functions unwritten:
// what a loader makes prototypes of directly.
bool CompileFunctions32(const SourceReader& source, const std::string& chunkName, bool& debug,
                        const CompileGlobalTest& isGlobalDefined, CompiledChunk32& out, std::string& error);

// How the interpreter names a chunk in its messages: "file `x'" for "@x", else "string `...'" (its
// first line, cut at 67 bytes).
std::string ScriptChunkId(const std::string& chunkName);
// The same, appended to `out`.
void AppendScriptChunkId(std::string& out, std::string_view chunkName);

} // namespace lua32
