// The machine: runs the decoded code of Lua functions over the state's stack, and the operations of
// the language with their tag methods, for the C interface and the built-in functions.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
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
    // "bad code in CHUNK"; c 1: after the stack check the instruction made.
    kOpBadCode,
    // The commonest runs of instructions as one, where no jump lands inside the run. The run stays
    // in place after it: when its values are not plain numbers, the fused instruction does what the
    // run's first one does, and the run goes on from there. The second value is the run's next
    // instruction: a number or another PUSHLOCAL.
    kOpLocalArith,    // PUSHLOCAL n, a second value, the arithmetic c, SETLOCAL d
    kOpLocalCompare,  // PUSHLOCAL n, a second value, the order c, then a conditional jump
    kOpGlobalArith,   // GETGLOBAL n, a second value, the arithmetic c, SETGLOBAL d
    kOpGlobalCompare, // GETGLOBAL n, a second value, the order c, then a conditional jump
    // A run of d numbers pushed one after the other (a list constructor's items), where no jump
    // lands inside it: their values in the code's pool from byte n on, a byte each (whole numbers
    // 0 to 255) or a float each.
    kOpPushBytes,
    kOpPushFloats,
    // The end of a slice of a main function decoded as it runs (Decoder.h): decodes the next slice
    // from code place n at the start of the code's room, and runs on from there.
    kOpNextSlice,
};

struct Instr {
    std::uint8_t op = 0;
    // CALL's and TAILCALL's arguments, SETLIST's count, CLOSURE's upvalues, CREATEARRAY's room for a
    // list of single values; a jump back: 1 when its target lies before the code; a fused run: its
    // operation, 0x80 when its second value is a local.
    std::uint8_t c = 0;
    // kOpLocalArith, kOpGlobalArith: the local or global it sets; a run of numbers: their count
    std::uint16_t d = 0;
    union {
        std::int32_t n; // the operand; a jump: the index of its target
        Number number;  // kOpPushNumber
    };
    Instr() : n(0) {}
};
static_assert(sizeof(Instr) == 8, "the decoded code is 8 bytes an instruction");

// Where each decoded instruction starts in the code as loaded (a folded LONGARG's place), for the
// lines of the error report: a byte a step from the instruction before, a whole place every
// kMarkEvery instructions and where a step does not fit in a byte.
class CodePlaces {
    struct Steps;

public:
    static constexpr std::size_t kMarkEvery = 64;
    void Add(std::uint32_t place) {
        if (!m_steps || m_steps->count == m_steps->room) [[unlikely]]
            Grow(std::max<std::size_t>(16, m_steps ? m_steps->room * 2 : 0));
        Steps& s = *m_steps;
        const std::size_t index = s.count++;
        std::uint8_t& step = s.Bytes()[index];
        if (index % kMarkEvery == 0) {
            s.Marks()[index / kMarkEvery] = place;
            step = 0;
        } else if (place >= s.last && place - s.last < kFar) {
            step = static_cast<std::uint8_t>(place - s.last);
        } else {
            step = kFar;
            s.far.emplace_back(static_cast<std::uint32_t>(index), place);
        }
        s.last = place;
    }
    // The place of instruction `index` of the whole code.
    std::uint32_t At(std::size_t index) const;
    void Reserve(std::size_t instructions);
    // Into `indexes`, the first instruction added at each of `places` (ascending), or -1, where
    // the places were added in ascending order.
    void Find(std::span<const std::size_t> places, std::span<std::int32_t> indexes) const;

    // Adds places one after another in room reserved for all of them, what it adds held in the
    // writer until Done: the decoder's loop over code without jumps.
    class Writer {
    public:
        Writer(CodePlaces& places, std::size_t room) {
            places.Reserve(places.Count() + room);
            m_steps = places.m_steps.get();
            m_count = m_steps->count;
            m_last = m_steps->last;
            m_marks = m_steps->Marks();
            m_bytes = m_steps->Bytes();
        }
        void Add(std::uint32_t place) {
            const std::size_t index = m_count++;
            if (index % kMarkEvery == 0) {
                m_marks[index / kMarkEvery] = place;
                m_bytes[index] = 0;
            } else if (place >= m_last && place - m_last < kFar) {
                m_bytes[index] = static_cast<std::uint8_t>(place - m_last);
            } else {
                m_bytes[index] = kFar;
                m_steps->far.emplace_back(static_cast<std::uint32_t>(index), place);
            }
            m_last = place;
        }
        void Done() {
            m_steps->count = m_count;
            m_steps->last = m_last;
        }

    private:
        Steps* m_steps;
        std::size_t m_count;
        std::uint32_t m_last;
        std::uint32_t* m_marks;
        std::uint8_t* m_bytes;
    };

    // The bytes it holds.
    std::size_t HeldBytes() const;
    // Room for `count` places too far for a step, as `count` added one by one would have made.
    void ReserveFar(std::size_t count) {
        if (m_steps && count > 0)
            m_steps->far.reserve(std::bit_ceil(count));
    }
    // A main function decoded as it runs writes each slice at the start of its code's room, and
    // its places at the start of theirs: the index in the whole code of the instruction there (0
    // for code decoded whole).
    std::size_t RingBase() const { return m_steps ? m_steps->ringBase : 0; }
    // The places of a slice from instruction `index` on are added from the room's start (those
    // before it are read no more).
    void StartRing(std::size_t index);

private:
    std::size_t Count() const { return m_steps ? m_steps->count : 0; }
    static constexpr std::uint8_t kFar = 255;
    // Made when the code is decoded (a function that never runs keeps only a pointer), in one block:
    // this head, room for a whole place every kMarkEvery instructions, then a byte for each.
    struct Steps {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> far; // (index, place) by index
        std::size_t count = 0;
        std::size_t room = 0;
        std::uint32_t last = 0;
        std::uint32_t ringBase = 0;
        std::uint32_t* Marks() { return reinterpret_cast<std::uint32_t*>(this + 1); }
        std::uint8_t* Bytes() { return reinterpret_cast<std::uint8_t*>(Marks() + room / kMarkEvery + 1); }
    };
    struct FreeSteps {
        void operator()(Steps* steps) const;
    };
    // Room for `room` instructions, what was added kept.
    void Grow(std::size_t room);
    std::unique_ptr<Steps, FreeSteps> m_steps;
};

// The lines of compiled source's code: their count, then the entries, in the code's own block after
// the code (Chunk.cpp); a loaded prototype's head holds only a pointer.
class CodeLines {
public:
    CodeLines() = default;
    // `head`: the count, the entries following it.
    explicit CodeLines(const std::size_t* head) : m_head(head) {}
    bool empty() const { return m_head == nullptr; }
    std::size_t size() const { return m_head ? *m_head : 0; }
    const LineEntry& operator[](std::size_t i) const { return Entries()[i]; }
    std::span<const LineEntry> Span() const {
        return m_head ? std::span<const LineEntry>(Entries(), *m_head) : std::span<const LineEntry>();
    }

private:
    const LineEntry* Entries() const { return reinterpret_cast<const LineEntry*>(m_head + 1); }
    const std::size_t* m_head = nullptr;
};

// A prototype's code as the machine runs it, decoded when the function first runs: a loaded
// function that never runs keeps only its code as loaded.
struct DecodedCode {
    // The code as loaded (`size` bytes), until it is decoded: in the block a loaded prototype's code
    // is made in, after its constants' room (Chunk.cpp), and left there once decoded.
    const unsigned char* loaded = nullptr;
    PodBuffer32<Instr, std::uint32_t> code;
    PodBuffer32<std::uint8_t, std::uint32_t> pool; // the values of the runs of numbers
    CodePlaces places;
    CodeLines lines;            // compiled source only
    std::uint32_t size = 0;     // bytes of code as loaded, the stack size and parameter bytes first
    std::uint8_t stackSize = 0; // the code's first byte
    std::uint8_t params = 0;    // fixed parameters
    bool vararg : 1 = false;
    // Its decoded form counted as held by the state (CountDecoded), until it is freed.
    bool counted : 1 = false;
    // A chunk's main function, which runs once (the loader calls it; nothing else reaches it).
    bool once : 1 = false;
    // The name of the precompiled chunk the code came from (shared by its functions), for the words
    // of damaged code refused where it runs; null for compiled source.
    std::shared_ptr<const std::string> chunk;
    // The index in the whole code of the decoded instruction at `ip`.
    std::size_t IndexOf(const Instr* ip) const {
        return places.RingBase() + static_cast<std::size_t>(ip - code.data());
    }
    // The line of the instruction that ends before code offset `pc`, 0 when unknown.
    int LineBefore(std::size_t pc) const;
    // Decodes the code as loaded, which it then no longer reads (Chunk.cpp); a refused block leaves
    // it undecoded.
    void Decode(std::span<const Value> constants);
};

// The decoded form's bytes (instructions, the pool, the places) join what the state holds from the
// system, which the memory gate sees; UncountDecoded takes them off as the prototype is freed.
void CountDecoded(State& state, DecodedCode& code);
void UncountDecoded(State& state, DecodedCode& code);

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
