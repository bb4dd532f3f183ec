// The state's calls and error path: how a C function sees its arguments and hands its results,
// what a protected call puts back after an error, and the stack's overflow.
#include "lua32/State.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace lua32 {
namespace {

// C closures made by hand: the tests do not go through the collector.
class Closures {
public:
    ~Closures() {
        for (Closure* c : m_made) {
            c->~Closure();
            ::operator delete(c);
        }
    }
    Value Make(CFunction fn, std::vector<Value> upvalues = {}) {
        void* raw = ::operator new(sizeof(Closure) + upvalues.size() * sizeof(Value));
        auto* c = new (raw) Closure();
        c->cfunction = fn;
        c->upvalueCount = static_cast<std::uint32_t>(upvalues.size());
        for (std::size_t i = 0; i < upvalues.size(); ++i)
            new (&c->upvalues[i]) Value(upvalues[i]);
        m_made.push_back(c);
        return FunctionValue(c);
    }

private:
    std::vector<Closure*> m_made;
};

class StateTest : public ::testing::Test {
protected:
    ~StateTest() override { CloseState(&state); }

    State& state = *OpenState();
    Closures closures;
};

// What the last C function saw: its places and arguments.
CStack gSeen;
std::vector<Number> gArgs;

// Records its arguments (numbers) and returns their sum and count.
void SumArgs() {
    State& s = *CurrentState();
    gSeen = s.cs;
    gArgs.clear();
    Number sum = 0;
    for (std::size_t i = 0; i < s.cs.num; ++i) {
        const Value& v = s.stack[s.cs.lua2C + i];
        gArgs.push_back(v.n);
        sum += v.n;
    }
    // An object of its own first: results are what it pushes above its objects.
    Push(s, Value::Num(99));
    ++s.cs.base;
    Push(s, Value::Num(sum));
    Push(s, Value::Num(static_cast<Number>(s.cs.num)));
}

TEST_F(StateTest, CFunctionSeesArgumentsThenUpvaluesAndHandsWhatItPushed) {
    Push(state, Value::Num(7)); // below the call: stays
    Value* func = state.top;
    Push(state, closures.Make(SumArgs, {Value::Num(100)}));
    Push(state, Value::Num(1));
    Push(state, Value::Num(2));
    Call(state, func, kMultipleResults);
    EXPECT_EQ(gSeen.lua2C, 2u);
    EXPECT_EQ(gSeen.num, 3u);
    EXPECT_EQ(gSeen.base, 5u);
    EXPECT_EQ(gArgs, (std::vector<Number>{1, 2, 100}));
    ASSERT_EQ(state.top, func + 2);
    EXPECT_EQ(func[0].n, 103);
    EXPECT_EQ(func[1].n, 3);
    EXPECT_EQ(state.stack[0].n, 7);
    // The engine's places are back.
    EXPECT_EQ(state.cs.base, 0u);
    EXPECT_EQ(state.cCalls, 0);
}

TEST_F(StateTest, ResultsAreAdjustedToTheCount) {
    for (int wanted : {0, 1, 2, 4}) {
        state.top = state.stack;
        Value* func = state.top;
        Push(state, closures.Make(SumArgs));
        Push(state, Value::Num(5));
        Call(state, func, wanted);
        ASSERT_EQ(state.top, func + wanted) << wanted;
        if (wanted >= 1) {
            EXPECT_EQ(func[0].n, 5);
        }
        if (wanted >= 2) {
            EXPECT_EQ(func[1].n, 1);
        }
        for (int i = 2; i < wanted; ++i)
            EXPECT_TRUE(func[i].IsNil());
    }
}

void Fails() {
    State& s = *CurrentState();
    s.blocks.push_back(s.cs);
    s.blockFloor = 5;
    Push(s, Value::Num(1));
    RaiseSilently(s);
}

void CallsFailing() {
    State& s = *CurrentState();
    Value* func = s.top;
    Push(s, s.stack[s.cs.lua2C]); // its argument: the failing function
    int status = ProtectedCall(s, func, 0);
    Push(s, Value::Num(static_cast<Number>(status)));
}

TEST_F(StateTest, ProtectedCallPutsBackTheStackAndTheInterfacesPlaces) {
    Push(state, Value::Num(1));
    state.cs.base = 1;
    Value* func = state.top;
    Push(state, closures.Make(Fails));
    Push(state, Value::Num(2));
    EXPECT_EQ(ProtectedCall(state, func, 1), 1);
    EXPECT_EQ(state.top, func);
    EXPECT_EQ(state.cs.base, 1u);
    EXPECT_TRUE(state.blocks.empty());
    EXPECT_EQ(state.blockFloor, 0u);
    EXPECT_EQ(state.protectedDepth, 0);
    EXPECT_EQ(state.cCalls, 0);

    // Nested: the inner protected call ends the error; the outer call goes on.
    state.cs.base = 0;
    state.top = state.stack;
    func = state.top;
    Push(state, closures.Make(CallsFailing));
    Push(state, closures.Make(Fails));
    EXPECT_EQ(ProtectedCall(state, func, 1), 0);
    ASSERT_EQ(state.top, func + 1);
    EXPECT_EQ(func[0].n, 1);
}

bool gUnprotected = false;

TEST_F(StateTest, AnErrorOutsideEveryProtectedCallEndsThroughTheInterface) {
    state.unprotected = [](State&, std::string_view) { gUnprotected = true; };
    Value* func = state.top;
    Push(state, closures.Make(Fails));
    gUnprotected = false;
    EXPECT_THROW(Call(state, func, 0), ErrorUnwind);
    EXPECT_TRUE(gUnprotected);
}

// The error method: records its message and the Lua activations it sees.
std::vector<std::string> gReported;
void RecordsMessage() {
    State& s = *CurrentState();
    const Value& m = s.stack[s.cs.lua2C];
    gReported.push_back(m.IsString() ? std::string(m.s->Text()) : "?");
}

void RaisesWhileReporting() {
    Raise(*CurrentState(), "second");
}

TEST_F(StateTest, AnErrorIsHandedToTheErrorMethodWhereItHappens) {
    std::vector<std::string> logged;
    static std::vector<std::string>* sLog = nullptr;
    sLog = &logged;
    state.writeLog = [](std::string_view line) { sLog->emplace_back(line); };
    String* method = Intern(state, "_ERRORMESSAGE");

    // None: the report goes nowhere.
    Value* func = state.top;
    Push(state, Value::Num(3));
    EXPECT_EQ(ProtectedCall(state, func, 0), 1);
    EXPECT_TRUE(logged.empty());

    SetGlobal(*state.strings, method, closures.Make(RecordsMessage));
    gReported.clear();
    Push(state, Value::Num(3));
    EXPECT_EQ(ProtectedCall(state, func, 0), 1);
    EXPECT_EQ(gReported, (std::vector<std::string>{"call expression not a function"}));
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(state.top, func);

    // An error method that raises: its own error is not reported, the first goes to the log.
    SetGlobal(*state.strings, method, closures.Make(RaisesWhileReporting));
    Push(state, Value::Num(3));
    EXPECT_EQ(ProtectedCall(state, func, 0), 1);
    EXPECT_EQ(logged, (std::vector<std::string>{"lua error: call expression not a function"}));
    EXPECT_FALSE(state.reporting);
    EXPECT_EQ(state.protectedDepth, 0);
    SetGlobal(*state.strings, method, Value());
}

void ThrowsItsOwn() {
    Push(*CurrentState(), Value::Num(5));
    throw std::runtime_error("no such sound");
}

// An engine function's own exception stops at the call: the function gives -1 and the log says
// why; the script goes on.
TEST_F(StateTest, AnEnginesExceptionBecomesTheFunctionsFailure) {
    std::vector<std::string> logged;
    static std::vector<std::string>* sLog = nullptr;
    sLog = &logged;
    state.writeLog = [](std::string_view line) { sLog->emplace_back(line); };
    Value* func = state.top;
    Push(state, closures.Make(ThrowsItsOwn));
    Push(state, Value::Num(1));
    EXPECT_EQ(ProtectedCall(state, func, kMultipleResults), 0);
    ASSERT_EQ(state.top, func + 1);
    EXPECT_EQ(func[0].n, -1);
    EXPECT_EQ(logged, (std::vector<std::string>{"Erreur ( LUA \\ CFunction ) : no such sound"}));
    EXPECT_EQ(state.cCalls, 0);
}

// Pushes until the stack overflows; the depth reached goes to gPushed.
std::size_t gPushed = 0;
void PushesForever() {
    State& s = *CurrentState();
    for (gPushed = 0;; ++gPushed) {
        CheckStack(s, 1);
        Push(s, Value::Num(1));
    }
}

TEST_F(StateTest, ValuesPushedByFewFunctionsOverflowUnderTheirOwnName) {
    SetGlobal(*state.strings, Intern(state, "_ERRORMESSAGE"), closures.Make(RecordsMessage));
    gReported.clear();
    Value* func = state.top;
    Push(state, closures.Make(PushesForever));
    EXPECT_EQ(ProtectedCall(state, func, 0), 1);
    EXPECT_EQ(gReported, (std::vector<std::string>{"Lua2C - C2Lua overflow"}));
    EXPECT_LT(gPushed, kStackLimit);
    EXPECT_GT(gPushed, kStackLimit - 200);
    // The stack is usable again.
    EXPECT_EQ(state.top, func);
    Push(state, closures.Make(SumArgs));
    Call(state, func, 1);
    EXPECT_EQ(func[0].n, 0);
}

} // namespace
} // namespace lua32
