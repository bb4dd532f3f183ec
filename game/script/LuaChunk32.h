// Chunks precompiled by the 3.2 compiler (float build) and the machine that runs their code over
// the 5.1 state. Only the files of this folder include it.
//
// A 3.2 function is a 5.1 C closure of RunFunction32: upvalue 1 is its prototype (a userdata whose
// environment table holds the constants, nested prototypes as functions), the others are the
// values the closure captured. So 5.1, the built-ins and the tag methods call it like any function,
// and values, tables, strings and garbage collection stay 5.1's. Calls from 3.2 code to 3.2 code
// run in the caller's own loop, so deep script recursion does not nest C calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/script/LuaRuntime.h"
#include "lua32/Compiler.h"

namespace lua32 {

// What the machine knows of a constant without reading the constants table.
struct Constant32 {
    bool isNumber = false;
    lua_Number number = 0;
};

// One instruction as the machine runs it, decoded once when its prototype is made: the operand whole
// (a LONGARG before it folded in), a jump's target as an instruction index, a damaged spot as an
// instruction that raises. The instructions are those of Op32 (each W form as its short one) and
// these of the decoded code alone.
enum DecodedOp32 : int {
    // A number on top: PUSHNUMBER, PUSHNUMBERNEG or a number constant (`number`).
    kOpHoldNumber = 64,
    // On at instruction n: where code decoded from a jump's target meets code decoded before.
    kOpGoto,
    // "bad code in precompiled function"; c 1: after the stack check the instruction made.
    kOpBadCode,
    // The commonest runs of instructions as one, where no jump lands inside the run. The run stays
    // in place after it: when its values are not plain numbers, the fused instruction does what the
    // run's first one does, and the run goes on from there.
    // The second value is a number or another PUSHLOCAL (`local`).
    kOpLocalArith,    // PUSHLOCAL n, a second value, the arithmetic c, SETLOCAL d
    kOpLocalCompare,  // PUSHLOCAL n, a second value, the order c, then a conditional jump
    kOpGlobalArith,   // GETGLOBAL n, a second value, the arithmetic c, SETGLOBAL d
    kOpGlobalCompare, // GETGLOBAL n, a second value, the order c, then a conditional jump
};

struct Instr32 {
    std::uint8_t op = 0;
    // CALL's and TAILCALL's arguments, SETLIST's count, CLOSURE's upvalues, CREATEARRAY's room for a
    // list of single values; a jump back: 1 when its target lies before the code; a fused run: its
    // operation, 0x80 when its second value is a local.
    std::uint8_t c = 0;
    // kOpLocalArith, kOpGlobalArith: the local or global it sets; SETLIST: 1 when its table was made
    // with room (remade without when a value is nil)
    std::uint16_t d = 0;
    std::int32_t n = 0;   // the operand; a jump: the index of its target
    std::uint32_t at = 0; // where it starts in the code (a folded LONGARG's place), for lines
    union {
        float number;        // kOpHoldNumber and the fused runs
        std::uint32_t local; // a fused run's second value when it is a local
        std::uint32_t back;  // a jump back: the bytes it goes back over, for the count hook
    };
    Instr32() : back(0) {}
};

// The decoded code of `size` bytes of `code` (the stack size and parameter bytes first), whose
// function has `constantCount` constants.
std::vector<Instr32> DecodeCode32(const unsigned char* code, std::size_t size, const Constant32* constants,
                                  std::size_t constantCount);

// A prototype as the machine reads it: one block, laid out in the userdata that is the function's
// first upvalue (this header, the code with its padding, the constants, the source name, the lines,
// the decoded code). It lives as long as a function value reaches it and needs no finaliser: a
// collection that runs while its code runs (a "gc" method that collects, the finalisers run when
// the state closes) cannot free it.
struct Proto32 {
    std::size_t size = 0; // bytes of code as loaded (padding follows)
    std::size_t constantCount = 0;
    std::size_t sourceLength = 0;
    std::size_t constantsAt = 0; // offset of the constants from the code
    int lineDefined = 0;
    // Compiled source only: where each part of the code comes from (LineEntry32, after the source
    // name), for error reports. Chunks have none: their lines are their SETLINEs.
    std::size_t lineCount = 0;
    std::size_t linesAt = 0; // offset of the lines from the code
    std::size_t instrCount = 0;
    std::size_t instrsAt = 0; // offset of the decoded code from the code

    // code[0] stack size, code[1] parameters, then instructions
    const unsigned char* Code() const { return reinterpret_cast<const unsigned char*>(this + 1); }
    const Constant32* Constants() const { return reinterpret_cast<const Constant32*>(Code() + constantsAt); }
    const Instr32* Instrs() const { return reinterpret_cast<const Instr32*>(Code() + instrsAt); }
    std::string Source() const {
        return std::string(reinterpret_cast<const char*>(Constants() + constantCount), sourceLength);
    }
    // The line of the instruction that ends before `pc`, 0 when unknown.
    int LineBefore(std::size_t pc) const;
};

// The C function of every 3.2 function value.
int RunFunction32(lua_State* L);
bool IsFunction32(lua_State* L, int idx);

// Where the activations of a running 3.2 function stand: its chunk's source name and the line of
// its last SETLINE (0 without debug information), innermost first. `running` counts the 3.2
// functions entered from C (each is one C level of the 5.1 stack) from the innermost: 0 is the
// last one entered.
struct ChunkPlace {
    std::string source;
    int line;
};
std::vector<ChunkPlace> RunningChunkPlaces(int running);

// The machine's own operations, for the C interface and the built-ins. x y on top -> 1 or nil, with the order
// event's methods (kEventLt .. kEventGe).
void OrderValues(lua_State* L, int event);
// The global named by the text on top replaces it, with "getglobal".
void GetGlobalValue(lua_State* L);
// name x on top -> (global name = x), with "setglobal"; both are popped.
void SetGlobalValue(lua_State* L);
// t i on top -> t[i], with "gettable" and "index".
void GetTableValue(lua_State* L);
// t[i] = v for the values at these indices, with "settable"; the stack stays.
void SetTableValue(lua_State* L, int t, int i, int v);

// A bit per event (1 << kEventGettable ...) for which some tag has a method now: while an event's
// bit is clear, no value's tag needs to be read for it. UpdateRoutingFlags keeps it.
extern unsigned gEventsWithMethods;
inline bool SomeTagHasMethod(int event) {
    return (gEventsWithMethods >> event & 1u) != 0;
}

// A new state: the tags remembered for metatables of the last one are forgotten (TagOf).
void ForgetRememberedTags();

// The bytes of a precompiled file, one at a time; -1 at its end.
using ChunkByteSource = std::function<int()>;

// Loads one chunk whose first byte (27) has been read, and pushes its main function. On a refusal
// pushes nothing and returns false with the message in `error`.
// `lines`, for compiled source, gives each function's lines in the order the chunk holds them.
bool UndumpChunk32(lua_State* L, const ChunkByteSource& next, const std::string& name, std::string& error,
                   const std::vector<LineTable32>* lines = nullptr);

// The loader in precompiled mode: every chunk of the stream is loaded and run in turn until the end
// or the first error, which is reported. 0 when all ran, with the last chunk's results left above
// the values that were on the stack; 1 otherwise, with nothing left.
int RunPrecompiled(lua_State* L, const ChunkByteSource& next, const std::string& name);

// RunPrecompiled on the open state, for lua_dobuffer and lua_dofile, with the API's stack
// discipline: the file's results become the results lua_getresult reads. 1 when no state is open.
int DoPrecompiled(const ChunkByteSource& next, const std::string& name);

} // namespace lua32
