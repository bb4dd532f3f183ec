// The machine: runs the decoded code of Lua functions over the state's stack, and the operations of
// the language with their tag methods, for the C interface and the built-in functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lua32/Compiler.h"
#include "lua32/State.h"
#include "lua32/Value.h"

namespace lua32 {

// Where the code of one function comes from (Compiler.h): compiled source has a table of lines;
// chunks have only their SETLINEs.
using LineEntry = LineEntry32;

// One instruction as the machine runs it, decoded once when its prototype is made (Chunk.cpp): the
// operand whole (a LONGARG before it folded in), a jump's target as an instruction index, a damaged
// spot as an instruction that raises. The operations are the compiler's (Compiler.h, each W form as
// its short one) and these of the decoded code alone.
enum DecodedOp : int {
    // A number on top: PUSHNUMBER, PUSHNUMBERNEG or a number constant (`number`).
    kOpPushNumber = 64,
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

struct Instr {
    std::uint8_t op = 0;
    // CALL's and TAILCALL's arguments, SETLIST's count, CLOSURE's upvalues, CREATEARRAY's room for a
    // list of single values; a jump back: 1 when its target lies before the code; a fused run: its
    // operation, 0x80 when its second value is a local.
    std::uint8_t c = 0;
    // kOpLocalArith, kOpGlobalArith: the local or global it sets
    std::uint16_t d = 0;
    std::int32_t n = 0;   // the operand; a jump: the index of its target
    std::uint32_t at = 0; // where it starts in the code (a folded LONGARG's place), for lines
    union {
        Number number;       // kOpPushNumber and the fused runs
        std::uint32_t local; // a fused run's second value when it is a local
        std::uint32_t back;  // a jump back: the bytes it goes back over, for the step budget
    };
    Instr() : local(0) {}
};

// A prototype's code as the machine runs it.
struct DecodedCode {
    std::vector<Instr> code;
    std::vector<LineEntry> lines; // compiled source only
    std::size_t size = 0;         // bytes of code as loaded, the stack size and parameter bytes first
    int stackSize = 0;            // the code's first byte
    int params = 0;               // fixed parameters
    bool vararg = false;
    // The line of the instruction that ends before code offset `pc`, 0 when unknown.
    int LineBefore(std::size_t pc) const;
};

// Runs the Lua closure at `func` with the values above it as arguments; its results, adjusted to
// `results` (kMultipleResults: all), lie from `func` on and the top is after them. Calls made from
// its code to other Lua functions run in the same loop.
void Execute(State& state, Value* func, int results);

// The place of each running Lua activation, innermost first: its chunk's source name and line (0
// when unknown: no debug information).
struct Place {
    String* source = nullptr;
    int line = 0;
};
std::vector<Place> RunningPlaces(const State& state);

// --- the language's operations, with their tag methods
// The global `name` ("getglobal" for a nil, table or userdata value's tag).
Value GetGlobal(State& state, String* name);
// global `name` = v ("setglobal" of the old value's tag).
void SetGlobal(State& state, String* name, const Value& v);
// t[k] ("gettable", "index").
Value GetTable(State& state, const Value& t, const Value& k);
// t[k] = v ("settable").
void SetTable(State& state, const Value& t, const Value& k, const Value& v);
// a < b ("lt" when they are not two numbers or two strings).
bool LessThan(State& state, const Value& a, const Value& b);

} // namespace lua32
