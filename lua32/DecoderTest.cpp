// The decoder: the runs it fuses, the numbers it keeps in its pool, the one reading in order
// against the two readings of any code, and where each decoded instruction came from.
#include "lua32/Decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "lua32/Compiler.h"
#include "lua32/Machine.h"
#include "lua32/State.h"
#include "lua32/String.h"
#include "lua32/testing/CodeBytes.h"

namespace lua32 {
namespace {

using test::Code;

// The decoded code holds the runs the machine does as one instruction, and nothing where a jump
// lands inside one.
DecodedCode Decoded(const std::string& code) {
    const std::vector<Value> constants;
    DecodedCode out;
    DecodeCode(reinterpret_cast<const unsigned char*>(code.data()), code.size(), constants, out);
    return out;
}

TEST(DecoderTest, TheDecoderFusesArithmeticAndOrderRuns) {
    DecodedCode decoded = Decoded(Code({2, 1, PUSHLOCAL, 0, PUSHNUMBER, 1, ADDOP, SETLOCAL, 0, ENDCODE}));
    ASSERT_GE(decoded.code.size(), 4u);
    EXPECT_EQ(decoded.code[0].op, kOpLocalArith);
    EXPECT_EQ(decoded.code[0].c, ADDOP);
    EXPECT_EQ(decoded.code[1].number, 1);

    // The jump back lands on the number: no run.
    decoded = Decoded(Code({2, 1, PUSHLOCAL, 0, PUSHNUMBER, 1, LTOP, IFTUPJMP, 4, ENDCODE}));
    EXPECT_EQ(decoded.code[0].op, PUSHLOCAL);
    decoded = Decoded(Code({2, 1, PUSHLOCAL, 0, PUSHNUMBER, 1, LTOP, IFFJMP, 0, ENDCODE}));
    EXPECT_EQ(decoded.code[0].op, kOpLocalCompare);
}

// Numbers pushed one after another are one instruction with their values in the pool, a byte each
// while they are whole numbers 0 to 255; a jump that lands among them starts a new run there, and
// each instruction keeps the place it was decoded from.
TEST(DecoderTest, TheDecoderKeepsRunsOfNumbersInItsPool) {
    const DecodedCode decoded = Decoded(Code(
        {9,          0,      PUSHNUMBER,    1, PUSHNUMBER, 2, PUSHNUMBER, 255, PUSHNUMBERW, 1, 0,
         PUSHNUMBER, 3,      PUSHNUMBERNEG, 0, PUSHNUMBER, 4, JMP,        0,   PUSHNUMBER,  5, PUSHNUMBER,
         6,          ENDCODE}));
    struct Expected {
        int op;
        int count;
        std::uint32_t place;
    };
    const Expected expected[] = {
        {kOpPushBytes, 3, 2}, {kOpPushFloats, 4, 8}, {JMP, 0, 17}, {kOpPushBytes, 2, 19}, {ENDCODE, 0, 23},
    };
    ASSERT_GE(decoded.code.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(decoded.code[i].op, expected[i].op) << i;
        if (expected[i].count) {
            EXPECT_EQ(decoded.code[i].d, expected[i].count) << i;
        }
        EXPECT_EQ(decoded.places.At(i), expected[i].place) << i;
    }
    const std::vector<std::uint8_t> bytes(decoded.pool.begin(), decoded.pool.begin() + 3);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 255}));
    std::vector<float> floats(4);
    std::memcpy(floats.data(), decoded.pool.data() + 3, 16);
    EXPECT_EQ(floats, (std::vector<float>{256, 3, -0.0f, 4}));
    EXPECT_TRUE(std::signbit(floats[2]));

    // A jump back to the second number splits the run there.
    const DecodedCode split =
        Decoded(Code({9, 0, PUSHNUMBER, 1, PUSHNUMBER, 2, PUSHNUMBER, 3, PUSHNIL, 0, IFTUPJMP, 8, ENDCODE}));
    EXPECT_EQ(split.code[0].op, kOpPushNumber);
    EXPECT_EQ(split.code[1].op, kOpPushBytes);
    EXPECT_EQ(split.code[1].d, 2);
    EXPECT_EQ(split.places.At(1), 4u);
}

// Constants of every kind the code may name: numbers, strings and nil.
std::vector<Value> MixedConstants(State& state) {
    return {Value::Num(2.5f), Value::Str(Intern(state, "a")), Value::Num(7), Value::Str(Intern(state, "b")),
            Value()};
}

// A repeatable run of numbers below a bound, from `seed`.
auto Numbers(std::uint32_t seed) {
    return [seed](std::uint32_t below) mutable {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % below);
    };
}

// Sound code is decoded in one reading in order; the same code with a damaged byte after its end
// is decoded by the two readings that decode any code. Up to the end both must make the same
// instructions, pool and places: runs of numbers (long ones split, places too far for a step), fused
// runs, LONGARGs, constants of every kind, jumps both ways (landing on a fused run's inside, among
// numbers, inside an instruction, before the code).
TEST(DecoderTest, CodeReadInOrderDecodesAsTheReadingsDo) {
    State* state = OpenState();
    const std::vector<Value> constants = MixedConstants(*state);
    auto next = Numbers(12345);
    auto decode = [&](const std::string& code) {
        DecodedCode out;
        DecodeCode(reinterpret_cast<const unsigned char*>(code.data()), code.size(), constants, out);
        return out;
    };
    constexpr int kJump = -1; // an instruction whose jump is chosen once every place is known
    for (int round = 0; round < 400; ++round) {
        const bool jumps = round % 2 == 1;
        std::vector<std::vector<int>> instructions;
        const int length = round == 0 ? 70000 : 1 + next(round < 300 ? 40 : 400);
        for (int i = 0; i < length; ++i) {
            const int local = next(3);
            std::vector<std::vector<int>> add;
            switch (round == 0 ? 0 : next(jumps ? 16 : 14)) {
            case 0:
                add = {{PUSHNUMBER, next(4) ? next(256) : 1}};
                break;
            case 1:
                add = {{PUSHNUMBERNEG, next(3)}};
                break;
            case 2:
                add = {{PUSHNUMBERW, next(3), next(256)}};
                break;
            case 3:
                add = {{PUSHCONSTANT, next(static_cast<std::uint32_t>(constants.size()))}};
                break;
            case 4:
                add = {{LONGARG, next(2), PUSHNUMBER, 1}};
                break;
            case 5:
                add = {{PUSHLOCAL, local}, {PUSHNUMBER, 1}, {ADDOP + next(5)}, {SETLOCAL, local}};
                break;
            case 6:
                add = {{GETGLOBAL, 1}, {PUSHLOCAL, local}, {SUBOP}, {SETGLOBAL, next(2) * 2 + 1}};
                break;
            case 7:
                add = {{PUSHLOCAL, local}, {PUSHNUMBER, 2}, {PUSHNUMBER, 3}, {ADDOP}, {SETLOCAL, local}};
                break;
            case 8:
                add = {{CALL, next(3), next(3)}};
                break;
            case 9:
                add = {{CREATEARRAY, next(9)}, {SETLIST, 0, next(9)}};
                break;
            case 10:
                add = {{GETDOTTED, 3}, {PUSHSELF, 1}, {SETMAP, 0}};
                break;
            case 11:
                add = {{SETLINEW, next(256), next(256)}, {POP, 1}};
                break;
            case 12:
                add = {{LONGARG, 0, SETLOCAL, local}, {PUSHNIL, 0}, {SETTABLE, 2}};
                break;
            case 13:
                add = {{PUSHLOCAL, local}, {LTOP}, {MULTOP}, {PUSHUPVALUE, 0}};
                break;
            case 14:
                add = {{PUSHLOCAL, local}, {PUSHNUMBER, 5}, {LTOP + next(4)}, {kJump}};
                break;
            default:
                add = {{kJump}};
                break;
            }
            instructions.insert(instructions.end(), add.begin(), add.end());
        }
        // Jumps take three bytes, so that every place is known before their targets are chosen.
        std::vector<int> places;
        int place = 2;
        for (const auto& in : instructions) {
            places.push_back(place);
            place += in[0] == kJump ? 3 : static_cast<int>(in.size());
        }
        const int endPlace = place;
        std::string body;
        for (std::size_t i = 0; i < instructions.size(); ++i) {
            std::vector<int> in = instructions[i];
            if (in[0] == kJump) {
                const int after = places[i] + 3;
                int target =
                    next(3)
                        ? places[static_cast<std::size_t>(next(static_cast<std::uint32_t>(places.size())))]
                        : endPlace;
                if (next(12) == 0 && target + 1 < endPlace)
                    ++target; // inside an instruction, or among numbers
                static constexpr int kForward[] = {JMPW, IFFJMPW, ONTJMPW, ONFJMPW};
                static constexpr int kBack[] = {IFTUPJMPW, IFFUPJMPW};
                int op = 0;
                int n = 0;
                if (next(20) == 0) {
                    op = kBack[next(2)];
                    n = after - 1; // before the code
                } else if (target >= after) {
                    op = kForward[next(4)];
                    n = target - after;
                } else {
                    op = kBack[next(2)];
                    n = after - target;
                }
                in = {op, n >> 8, n & 255};
            }
            for (int b : in)
                body += static_cast<char>(b);
        }
        const std::string code = Code({40, 2}) + body + Code({ENDCODE});
        const DecodedCode inOrder = decode(code);
        const DecodedCode readings = decode(code + Code({0xff}));
        // All but the two instructions the end adds, whose places differ by the damaged byte.
        ASSERT_EQ(readings.code.size(), inOrder.code.size()) << round;
        ASSERT_GE(inOrder.code.size(), 4u) << round;
        for (std::size_t i = 0; i + 2 < inOrder.code.size(); ++i) {
            const Instr& a = inOrder.code[i];
            const Instr& b = readings.code[i];
            // A run that reaches the end meets the damaged byte there.
            const bool atEnd = a.op == kOpBadCode && inOrder.places.At(i) == code.size();
            ASSERT_TRUE(a.op == b.op && (a.c == b.c || atEnd) && a.d == b.d && a.n == b.n)
                << round << " " << i << " " << int(a.op) << "/" << int(b.op) << " " << int(a.c) << "/"
                << int(b.c) << " " << a.d << "/" << b.d << " " << a.n << "/" << b.n;
            ASSERT_EQ(inOrder.places.At(i), readings.places.At(i)) << round << " " << i;
        }
        ASSERT_EQ(inOrder.pool.size(), readings.pool.size()) << round;
        EXPECT_TRUE(std::equal(inOrder.pool.begin(), inOrder.pool.end(), readings.pool.begin())) << round;
        EXPECT_EQ(inOrder.places.At(inOrder.code.size() - 1), code.size()) << round;
    }
    CloseState(state);
}

// Straight code (no jump) of a main function is decoded a slice at a time, each ended by an
// instruction that decodes the next over itself: slice by slice it makes what the whole decode makes
// (runs of numbers joined across what would be a slice's end, fused runs, LONGARGs, places, the pool),
// and the pages of the slices passed and of the code as loaded before them are no longer resident.
// Code with a jump, damaged code, code naming a constant of the wrong kind and short code are not
// decoded so.
TEST(DecoderTest, StraightCodeDecodedInSlicesIsTheWholeDecode) {
    State* state = OpenState();
    const std::vector<Value> constants = MixedConstants(*state);
    auto next = Numbers(777);
    std::string body;
    while (body.size() < kSlicedFrom + 300000) {
        std::vector<int> add;
        const int local = next(3);
        switch (next(12)) {
        case 0: // long runs of numbers, bytes and floats
            for (int i = 0, n = 1 + next(next(20) == 0 ? 3000 : 60); i < n; ++i) {
                const int kind = next(40);
                const std::vector<int> one = kind == 0   ? std::vector<int>{PUSHCONSTANT, 0}
                                             : kind == 1 ? std::vector<int>{PUSHNUMBERNEG, 1}
                                                         : std::vector<int>{PUSHNUMBER, next(256)};
                add.insert(add.end(), one.begin(), one.end());
            }
            break;
        case 1:
            add = {PUSHNUMBERW, next(3), next(256), PUSHCONSTANT, 2};
            break;
        case 2:
            add = {LONGARG, next(2), PUSHNUMBER, 1, PUSHCONSTANT, 1};
            break;
        case 3:
            add = {PUSHLOCAL, local, PUSHNUMBER, 1, ADDOP + next(5), SETLOCAL, local};
            break;
        case 4:
            add = {GETGLOBAL, 1, PUSHLOCAL, local, SUBOP, SETGLOBAL, next(2) * 2 + 1};
            break;
        case 5:
            add = {CALL, next(3), next(3), GETGLOBAL, 3, PUSHNUMBER, 4};
            break;
        case 6:
            add = {CREATEARRAY, next(9), SETLIST, 0, next(9)};
            break;
        case 7:
            add = {GETDOTTED, 3, PUSHSELF, 1, SETMAP, 0};
            break;
        case 8:
            add = {SETLINEW, next(256), next(256), POP, 1};
            break;
        case 9:
            add = {LONGARG, 0, SETLOCAL, local, PUSHNIL, 0, SETTABLE, 2};
            break;
        case 10:
            add = {PUSHLOCAL, local, LTOP, MULTOP, PUSHUPVALUE, 0};
            break;
        default:
            add = {GETGLOBAL, 1, PUSHNUMBER, 2, ADDOP, SETGLOBAL, 3,
                   PUSHLOCAL, 0, PUSHLOCAL,  1, DIVOP, SETLOCAL,  2};
            break;
        }
        for (int b : add)
            body += static_cast<char>(b);
    }
    const std::string code = Code({40, 2}) + body + Code({ENDCODE});
    const auto* bytes = reinterpret_cast<const unsigned char*>(code.data());
    DecodedCode whole;
    DecodeCode(bytes, code.size(), constants, whole);
    DecodedCode sliced;
    ASSERT_TRUE(DecodeFirstSlice(bytes, code.size(), constants, sliced));
    // Every slice is written in the room of the first: a slice's, not the whole code's.
    const Instr* const room = sliced.code.data();
    EXPECT_LT(sliced.code.capacity(), 2 * kSliceInstructions);
    EXPECT_GT(whole.code.size(), 6 * kSliceInstructions);
    EXPECT_EQ(sliced.pool.capacity(), whole.pool.capacity());
    EXPECT_LT(sliced.places.HeldBytes(), whole.places.HeldBytes() / 4); // and so are its places
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    auto resident = [&](const void* from, const void* to) { // of the whole pages within
        const auto first = (reinterpret_cast<std::uintptr_t>(from) + page - 1) / page * page;
        const auto last = reinterpret_cast<std::uintptr_t>(to) / page * page;
        std::size_t count = 0;
        for (std::uintptr_t at = first; at < last; at += page) {
            unsigned char in = 0;
            if (mincore(reinterpret_cast<void*>(at), page, &in) == 0)
                count += in & 1;
        }
        return std::make_pair(count, last > first ? (last - first) / page : 0);
    };
    std::size_t slices = 0;
    for (;;) {
        const std::size_t base = sliced.places.RingBase();
        ASSERT_EQ(sliced.code.data(), room);
        std::size_t end = 0;
        while (end < sliced.code.size() && sliced.code[end].op != kOpNextSlice)
            ++end;
        for (std::size_t i = 0; i < end; ++i) {
            const Instr& a = sliced.code[i];
            const Instr& b = whole.code[base + i];
            ASSERT_TRUE(a.op == b.op && a.c == b.c && a.d == b.d && a.n == b.n)
                << base + i << " " << int(a.op) << "/" << int(b.op) << " " << a.n << "/" << b.n;
            ASSERT_EQ(sliced.places.At(sliced.IndexOf(&sliced.code[i])), whole.places.At(base + i))
                << base + i;
        }
        if (end == sliced.code.size()) {
            EXPECT_EQ(base + end, whole.code.size());
            break;
        }
        ++slices;
        // Where the slice ends: an error there reads the place of the instruction it stands for.
        const std::size_t index = base + end;
        EXPECT_EQ(sliced.places.At(index), whole.places.At(index));
        EXPECT_EQ(sliced.places.At(index + 1), whole.places.At(index));
        DecodeNextSlice(bytes, code.size(), constants, sliced, end);
        EXPECT_EQ(sliced.places.RingBase(), index);
        if (slices == 3) {
            // The code as loaded before the slice.
            const auto [loaded, loadedAll] = resident(bytes, bytes + whole.places.At(index));
            EXPECT_GT(loadedAll, 8u);
            EXPECT_LE(loaded, 1u);
        }
    }
    EXPECT_GT(slices, 5u);
    ASSERT_EQ(sliced.pool.size(), whole.pool.size());
    EXPECT_TRUE(std::equal(whole.pool.begin(), whole.pool.end(), sliced.pool.begin()));

    // Not straight: each is decoded whole, and the first slice makes nothing.
    const std::string jump = Code({40, 2, JMP, 0}) + body + Code({ENDCODE});
    const std::string jumpBack = Code({40, 2}) + body + Code({PUSHNIL, 0, IFTUPJMP, 4, ENDCODE});
    const std::string numberNamed = Code({40, 2}) + body + Code({GETGLOBAL, 0, ENDCODE});
    const std::string pastConstants = Code({40, 2}) + body + Code({PUSHCONSTANT, 5, ENDCODE});
    const std::string damaged = Code({40, 2}) + body + Code({0xff, ENDCODE});
    const std::string cut = Code({40, 2}) + body + Code({CALL, 1});
    const std::string shortCode = Code({40, 2}) + body.substr(0, kSlicedFrom / 2) + Code({ENDCODE});
    for (const std::string* other :
         {&jump, &jumpBack, &numberNamed, &pastConstants, &damaged, &cut, &shortCode}) {
        DecodedCode out;
        EXPECT_FALSE(DecodeFirstSlice(reinterpret_cast<const unsigned char*>(other->data()), other->size(),
                                      constants, out));
        EXPECT_TRUE(out.code.empty());
    }
    CloseState(state);
}

// Where each instruction came from reads back as it was added, across whole places, steps too far
// or backwards for a byte, and the room growing past what was reserved.
TEST(DecoderTest, CodePlacesReadBackWhatWasAdded) {
    std::vector<std::uint32_t> places;
    std::uint32_t place = 2;
    for (std::uint32_t i = 0; i < 1000; ++i) {
        place = i % 97 == 5 ? place - 3 : i % 41 == 7 ? place + 300 : place + 1 + i % 4;
        places.push_back(place);
    }
    for (std::size_t reserved : {0, 1, 64, 100, 1000}) {
        CodePlaces code;
        EXPECT_EQ(code.At(0), 0u);
        if (reserved)
            code.Reserve(reserved);
        for (std::uint32_t p : places)
            code.Add(p);
        for (std::size_t i = 0; i < places.size(); ++i)
            ASSERT_EQ(code.At(i), places[i]) << reserved << " " << i;
        EXPECT_EQ(code.At(places.size()), places.back());
    }
}

} // namespace
} // namespace lua32
