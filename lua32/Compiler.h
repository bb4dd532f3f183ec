// The compiler of script source: the 3.2 dialect compiled to the instructions of the 3.2 machine,
// as functions that a loader makes prototypes of directly (source runs as the chunk the 3.2
// compiler would make of it), or written as that chunk, byte for byte. It depends on nothing but
// the number rules (Number.h).
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// A function as the compiler makes it, before anything is written or loaded: its code in the 3.2
// machine's bytes (the stack size and parameter bytes first), its lines, its locals' names (the -d
// form's: only when the debug flag was on) and its constants, nested functions among them. Texts
// are indexes into their chunk's `texts`.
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
        };
        std::unique_ptr<CompiledFunction32> function;
    };
    int lineDefined = 0;
    std::vector<unsigned char> code;
    LineTable32 lines;
    std::vector<Local> locals;
    std::vector<Constant> constants;
};

// Tells whether a global holds a value, for the `$if name` lines.
using CompileGlobalTest = std::function<bool(const std::string& name)>;

// How the chunk writes its numbers: as text (the compiler's default form) or as 4-byte floats (its
// -n form). Text cannot carry infinities: source loads with native numbers.
enum class ChunkNumbers { kText, kNative };

// Where source is read from as it compiles: each call gives the next block of bytes, which stays
// valid until the next call; an empty block is the end (the reader is not called again).
using SourceReader = std::function<std::string_view()>;

// A reader that gives `text` as one block.
SourceReader WholeText(std::string_view text);

// Compiles `source` as one chunk named `chunkName` ("@file" for a file). `debug` is the state's
// debug flag: on, the code records lines (SETLINE) and local names as the compiler's -d does;
// `$debug` and `$nodebug` lines change it for what follows, this chunk and later ones. False on a
// syntax error, with the interpreter's message in `error`.
bool CompileSource32(std::string_view source, const std::string& chunkName, bool& debug,
                     const CompileGlobalTest& isGlobalDefined, Compiled32& out, std::string& error,
                     ChunkNumbers numbers = ChunkNumbers::kNative);
// The same, with the source read through `source` as the lexer goes: never held whole.
bool CompileSource32(const SourceReader& source, const std::string& chunkName, bool& debug,
                     const CompileGlobalTest& isGlobalDefined, Compiled32& out, std::string& error,
                     ChunkNumbers numbers = ChunkNumbers::kNative);

// The texts of a compile, by index. Its blocks double in size and never move: a large source's
// texts are neither copied nor their memory touched twice as the list grows, as a vector's would
// be (tens of thousands of names), while a small compile takes one block of 16.
class TextList32 {
public:
    std::size_t size() const { return m_size; }
    const std::string& operator[](std::size_t i) const {
        const std::size_t x = i + kFirst;
        const int b = std::bit_width(x) - 1 - kFirstBits;
        return m_blocks[static_cast<std::size_t>(b)][x - (kFirst << b)];
    }
    void emplace_back(std::string_view text) {
        const std::size_t x = m_size + kFirst;
        const int b = std::bit_width(x) - 1 - kFirstBits;
        if (static_cast<std::size_t>(b) == m_blocks.size())
            m_blocks.push_back(std::make_unique<std::string[]>(kFirst << b));
        m_blocks[static_cast<std::size_t>(b)][x - (kFirst << b)].assign(text);
        ++m_size;
    }
    void clear() {
        m_blocks.clear();
        m_size = 0;
    }

private:
    static constexpr int kFirstBits = 4;
    static constexpr std::size_t kFirst = std::size_t{1} << kFirstBits;
    std::vector<std::unique_ptr<std::string[]>> m_blocks;
    std::size_t m_size = 0;
};

struct CompiledChunk32 {
    std::unique_ptr<CompiledFunction32> main;
    // Each name and string the source holds, once (and the reserved words, which no function names).
    TextList32 texts;
    // As in Compiled32.
    std::vector<std::string> implicitLocals;
};

// Compiles source read through `source` as CompileSource32 does, leaving the functions unwritten:
// what a loader makes prototypes of directly.
bool CompileFunctions32(const SourceReader& source, const std::string& chunkName, bool& debug,
                        const CompileGlobalTest& isGlobalDefined, CompiledChunk32& out, std::string& error);

// How the interpreter names a chunk in its messages: "file `x'" for "@x", else "string `...'" (its
// first line, cut at 67 bytes).
std::string ScriptChunkId(const std::string& chunkName);

} // namespace lua32
