// Loading functions: chunks precompiled by the 3.2 compiler (float build, every form), and source
// compiled to the functions the compiler would write. Either way the result is a prototype whose
// code is decoded for the machine, and a closure of it pushed on the stack.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lua32/Compiler.h"
#include "lua32/Machine.h"
#include "lua32/State.h"
#include "textmode/TextMode.h"

namespace lua32 {

// The bytes of a file of chunks, read one at a time.
struct ChunkInput {
    explicit ChunkInput(std::string_view bytes = {}, std::size_t at = 0) : bytes(bytes), at(at) {}
    ChunkInput(const ChunkInput&) = delete;
    ChunkInput& operator=(const ChunkInput&) = delete;
    ~ChunkInput() { Release(); }
    std::string_view bytes;
    std::size_t at = 0;
    int Next() { return at < bytes.size() ? static_cast<unsigned char>(bytes[at++]) : -1; }

    // Gathers the blocks of `reader` after `first` as the input's own bytes. The room grows by
    // reallocation, which moves large blocks by remapping their pages rather than copying them, and
    // from 2 MB on is a mapping on huge pages with room reserved to grow into (a fault for each
    // small page cost more than the copy); its pages are made present a stretch at a time ahead of
    // the copy, not faulted in one by one. A refused block throws std::bad_alloc.
    void Gather(std::string_view first, const SourceReader& reader);
    // Frees the gathered bytes: once the last chunk is loaded, before it runs (the loaded functions
    // keep nothing of them).
    void Release();
    bool Owns() const { return m_owned != nullptr; }
    // Gives the whole pages of the gathered bytes [from, to) back to the system: bytes the loader
    // has read and will not read again. Their contents are lost (read as zeros); borrowed bytes are
    // left as they are.
    void Forget(std::size_t from, std::size_t to);

private:
    char* m_owned = nullptr;
    std::size_t m_mapped = 0; // the bytes of its mapping (SystemMapHuge), 0 for the C library's
};

// Loads one precompiled chunk whose first byte (27) has been read, and pushes its main function.
// False with the loader's message in `error` on a refusal, nothing pushed. A refused block of memory
// raises "not enough memory" as everywhere.
bool LoadChunk(State& state, ChunkInput& in, const std::string& name, std::string& error);

// Compiles source (the state's debug flag applies, and `$debug`/`$nodebug` change it; `$if` reads
// the globals) and pushes its main function: the compiled functions become prototypes directly, as
// the loader would make them of the chunk the compiler would write, never through its bytes. False
// with the syntax error in `error`.
bool LoadSource(State& state, std::string_view source, const std::string& name, std::string& error);

// The same, with the source read through `reader` as it compiles.
bool LoadSource(State& state, const SourceReader& reader, const std::string& name, std::string& error);

// Runs source read through `reader` as RunBuffer runs source: loads it (the syntax error reported,
// 1), then calls it, leaving its results from the top it found on. 0, or 1 after an error.
int RunSource(State& state, const SourceReader& reader, const std::string& name);

// Runs precompiled chunks one after the other as RunBuffer runs them, each run before the next is
// loaded, from the first chunk's first byte (27). 0, or 1 after an error (reported).
int RunChunks(State& state, ChunkInput& in, const std::string& name);

// A reader of text mode (CTextMode) over a reader of bytes.
class TextModeReader {
public:
    explicit TextModeReader(SourceReader bytes) : m_bytes(std::move(bytes)) {}
    std::string_view operator()();

private:
    SourceReader m_bytes;
    CTextMode m_mode;
    std::string m_text;
    bool m_ended = false;
};

} // namespace lua32
