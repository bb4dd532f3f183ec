// The decoder of a prototype's code: the 3.2 machine's bytes to the instructions the machine runs.
#include "lua32/Decoder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "lua32/Compiler.h"
#include "lua32/Machine.h"
#include "lua32/SystemMemory.h"
#include "lua32/ThreadKept.h"

namespace lua32 {

namespace {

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
        bool jumps = false; // a jump was read (one before the code included)
        std::size_t pc = kCodeStart;
        if (!ReadInOrder<Pass::kWhole>(pc, at, first, &places, jumps, 0))
            return false;
        EndCode(at, places);
        places.Done();
        m_out.code.set_size(static_cast<std::size_t>(at - first));
        if (jumps && !ResolveJumps())
            return false;
        m_out.code.shrink_to_fit();
        m_out.pool.shrink_to_fit();
        return true;
    }

public:
    // Straight code (no jump) that is sound with its constants, as WriteInOrder would read it: what
    // it makes, counted, so that the slices are written in room reserved for all of it.
    bool ScanStraight(std::size_t& instructions, std::size_t& poolBytes) {
        if (m_size <= kCodeStart)
            return false;
        Instr scratch[2];
        Instr* at = scratch + 1;
        m_reading = Reading::kTargets; // nothing written to the pool
        m_poolSize = 0;
        bool jumps = false;
        std::size_t pc = kCodeStart;
        m_counted = 0;
        m_far = 0;
        m_lastPlace = 0;
        m_sliceStart = 0;
        m_longestSlice = 0;
        if (!ReadInOrder<Pass::kScan>(pc, at, scratch, nullptr, jumps, 0))
            return false;
        m_longestSlice = std::max(m_longestSlice, m_counted - m_sliceStart);
        for (int i = 0; i < 3; ++i)
            CountPlace(m_size);
        instructions = m_counted;
        poolBytes = m_poolSize;
        return true;
    }

    // The first slice of straight code ScanStraight counted. Each slice is written at the start of
    // room for the longest and the instruction that ends it (or the three past the end), and so are
    // its places: the pages of one slice serve them all, faulted in once, where fresh pages for each
    // cost a fault a page. The pool is reserved for all.
    void FirstSlice(std::size_t poolBytes) {
        m_out.code.reserve(m_longestSlice + 3);
        m_out.pool.reserve(poolBytes);
        CodePlaces::Writer places(m_out.places, m_longestSlice + 3);
        // Room that any slice's far places fit: the bytes counted stay those held.
        m_out.places.ReserveFar(m_far);
        Slice(kCodeStart, places);
    }

    // The slice that starts where the instruction at `at` in the code's room ended the one before
    // (kOpNextSlice), written over it from the room's start. The pages of the code as loaded before
    // it go back to the system.
    void NextSlice(std::size_t at) {
        const auto pc = static_cast<std::size_t>(m_out.code[at].n);
        const std::size_t base = m_out.places.RingBase();
        // Nothing reads the code before the slice again. The call before gave back the whole pages
        // before the last slice: from a page before it on, none is left.
        const std::size_t before = m_out.places.At(base);
        auto* code = reinterpret_cast<char*>(const_cast<unsigned char*>(m_code));
        GiveBackPages(code + (before > kPageBack ? before - kPageBack : 0), code + pc);
        m_out.places.StartRing(base + at);
        CodePlaces::Writer places(m_out.places, 0);
        Slice(pc, places);
    }

private:
    // More than a page of any system's.
    static constexpr std::size_t kPageBack = std::size_t{64} << 10;

    // How the loop over code in order is used: the whole code written at once, counted without
    // writing anything, or written a slice at a time.
    enum class Pass { kWhole, kScan, kSlice };

    // The slice from code place `pc`, at the room's start.
    void Slice(std::size_t pc, CodePlaces::Writer& places) {
        Instr* const first = m_out.code.data();
        Instr* at = first;
        m_reading = Reading::kWrite;
        m_poolSize = m_out.pool.size();
        bool jumps = false;
        ReadInOrder<Pass::kSlice>(pc, at, first, &places, jumps, kSliceInstructions);
        if (pc < m_size) {
            Instr next;
            next.op = kOpNextSlice;
            next.n = static_cast<std::int32_t>(pc);
            *at = next;
            places.Add(static_cast<std::uint32_t>(pc));
        } else {
            EndCode(at, places);
        }
        places.Done();
        m_out.code.set_size(static_cast<std::size_t>(at - first) + (pc < m_size ? 1 : 0));
    }

    // The step past the end finds no instruction, as do the jumps past it (Finish), and the report
    // reads a place at the one after that.
    void EndCode(Instr*& at, CodePlaces::Writer& places) {
        Instr end;
        end.op = kOpBadCode;
        for (int i = 0; i < 3; ++i) {
            *at++ = end;
            places.Add(static_cast<std::uint32_t>(m_size));
        }
    }

    // An instruction counted by ScanStraight, from `place`, and whether its place is too far from
    // the last for a step (CodePlaces::Add).
    void CountPlace(std::size_t place) {
        if (m_counted++ % CodePlaces::kMarkEvery != 0 && (place < m_lastPlace || place - m_lastPlace >= 255))
            ++m_far;
        m_lastPlace = place;
    }

    // A slice may end after an instruction that neither pushes numbers (a run joins those that
    // follow) nor starts a run that is fused as one (the run's first three instructions).
    static bool EndsSlice(int op) {
        return op != kOpPushNumber && op != PUSHLOCAL && op != GETGLOBAL && (op < ADDOP || op > DIVOP);
    }

    // Reads the code in order from `pc` and writes it at `at` (kScan: counts it in m_counted, `at`
    // a scratch pair whose first is the last instruction made). kSlice stops at the first place
    // after instruction `stop` where a slice may end. False on damaged code, and for kScan on a jump.
    template <Pass kPass>
    bool ReadInOrder(std::size_t& pcInOut, Instr*& atInOut, Instr* const first, CodePlaces::Writer* places,
                     bool& jumps, std::size_t stop) {
        const unsigned char* const code = m_code;
        const std::size_t size = m_size;
        const Value* const constants = m_constants.data();
        const std::size_t count = m_constants.size();
        Instr* at = atInOut;
        bool pushRun = false; // the last instruction written pushes numbers
        std::size_t pc = pcInOut;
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
                if constexpr (kPass == Pass::kScan)
                    return false;
                m_jumps.emplace_back(static_cast<std::size_t>(at - first), pc + index);
                jumps = true;
                pushes = false;
                break;
            case IFTUPJMP:
            case IFFUPJMP:
                if constexpr (kPass == Pass::kScan)
                    return false;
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
            pushRun = pushes;
            if constexpr (kPass == Pass::kScan) {
                at[-1] = in;
                CountPlace(start);
                // Where Slice would end a slice (not at the code's end, where the last ends).
                if (m_counted - m_sliceStart >= kSliceInstructions && !pushes && EndsSlice(op) && pc < size) {
                    m_longestSlice = std::max(m_longestSlice, m_counted - m_sliceStart);
                    m_sliceStart = m_counted;
                }
                continue;
            }
            if ((op == SETLOCAL || op == SETGLOBAL) && at - first >= 3 && !jumps)
                FuseArith(at);
            ++at;
            places->Add(static_cast<std::uint32_t>(start));
            if constexpr (kPass == Pass::kSlice) {
                if (static_cast<std::size_t>(at - first) >= stop && !pushes && EndsSlice(op))
                    break;
            }
        }
        pcInOut = pc;
        atInOut = at;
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
        PodBuffer32<std::uint8_t, std::uint32_t>& pool = m_out.pool;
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
    std::size_t m_counted = 0;  // the instructions ScanStraight made
    std::size_t m_far = 0;      // and their places too far for a step
    std::size_t m_lastPlace = 0;
    std::size_t m_sliceStart = 0;   // where ScanStraight's slice starts
    std::size_t m_longestSlice = 0; // the most instructions of a slice
    std::size_t m_poolSize = 0;     // the pool's bytes so far
    Instr m_last;                   // the last instruction the first reading made
    bool m_pushRun = false;         // the last instruction made pushes numbers
    std::vector<std::pair<std::size_t, std::size_t>>& m_jumps;
    std::vector<std::size_t>& m_starts;
    std::vector<bool>& m_landed;
};

} // namespace

void DecodedCode::Decode(std::span<const Value> constants) {
    try {
        // A chunk's main function runs once: straight code is decoded as it runs, from the code as
        // loaded, which stays.
        if (once && DecodeFirstSlice(loaded, size, constants, *this))
            return;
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

bool DecodeFirstSlice(const unsigned char* code, std::size_t size, std::span<const Value> constants,
                      DecodedCode& out) {
    if (size < kSlicedFrom || size >= kMaxDecodedCode)
        return false;
    DecoderRoom room; // straight code uses none of it
    CodeDecoder decoder(code, size, constants, out, room);
    std::size_t instructions = 0;
    std::size_t poolBytes = 0;
    if (!decoder.ScanStraight(instructions, poolBytes))
        return false;
    decoder.FirstSlice(poolBytes);
    return true;
}

void DecodeNextSlice(const unsigned char* code, std::size_t size, std::span<const Value> constants,
                     DecodedCode& out, std::size_t at) {
    DecoderRoom room;
    CodeDecoder(code, size, constants, out, room).NextSlice(at);
}

void DecodeCode(const unsigned char* code, std::size_t size, std::span<const Value> constants,
                DecodedCode& out) {
    // Each place of the code starts at most one run and one instruction: the indexes stay in range.
    if (size >= kMaxDecodedCode)
        throw std::bad_alloc();
    ThreadKept<DecoderRoom> room;
    struct Trimmed {
        DecoderRoom& room;
        ~Trimmed() { room.Trim(); }
    } trimmed{*room};
    CodeDecoder(code, size, constants, out, *room).Decode();
}

} // namespace lua32
