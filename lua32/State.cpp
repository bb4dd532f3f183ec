// A first cut of the state: the stack at its limit and the error path's unwinding. The machine's
// calls come with the machine.
#include "lua32/State.h"

#include <cstdlib>

namespace lua32 {

namespace {

constexpr std::size_t kStackSlots = 1 << 16;
State* gCurrent = nullptr;

} // namespace

State::State() {
    stack = static_cast<Value*>(std::calloc(kStackSlots, sizeof(Value)));
    top = stack;
    stackEnd = stack + kStackSlots;
    strings = std::make_unique<StringTable>();
}

State::~State() {
    std::free(stack);
}

State* CurrentState() {
    return gCurrent;
}

void CheckStack(State& state, std::size_t n) {
    if (static_cast<std::size_t>(state.stackEnd - state.top) < n)
        Raise(state, "stack size overflow");
}

void Raise(State&, std::string_view) {
    throw ErrorUnwind{};
}

void RaiseSilently(State&) {
    throw ErrorUnwind{};
}

} // namespace lua32
