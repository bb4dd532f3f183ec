// Prototypes and closures: made counted and listed by the collector, freed only by it.
#include "lua32/Function.h"

#include <new>

#include "lua32/Collector.h"
#include "lua32/Machine.h"
#include "lua32/State.h"

namespace lua32 {

namespace {

static_assert(sizeof(void*) != 8 || sizeof(Proto) == 64, "a prototype fills its size class");

// A closure holds its upvalues after its head: room for at least one is in the head.
std::size_t ClosureBytes(std::uint32_t upvalues) {
    // Counts 0 and 1 both give sizeof(Closure); a count of 3 adds two Values.
    return sizeof(Closure) + (upvalues > 1 ? (upvalues - 1) * sizeof(Value) : 0);
}

Closure* NewClosure(State& state, std::uint32_t upvalues) {
    void* block = AllocateBytes(state, ClosureBytes(upvalues));
    Closure* c = new (block) Closure();
    // The head's constructor has already built upvalues[0], so the loop starts at 1.
    for (std::uint32_t i = 1; i < upvalues; ++i)
        new (&c->upvalues[i]) Value();
    c->upvalueCount = upvalues;
    return c;
}

} // namespace

Proto::Proto() : GcObject(Kind::kProto) {}
Proto::~Proto() = default;

Proto* NewProto(State& state) {
    void* block = AllocateBytes(state, sizeof(Proto));
    Proto* p = new (block) Proto();
    Link(state, p);
    return p;
}

Closure* NewLuaClosure(State& state, Proto* proto, std::uint32_t upvalues) {
    Closure* c = NewClosure(state, upvalues);
    c->proto = proto;
    // Linked last, when its count and prototype are set.
    Link(state, c);
    return c;
}

Closure* NewCClosure(State& state, CFunction fn, std::uint32_t upvalues) {
    Closure* c = NewClosure(state, upvalues);
    // proto stays null, which is how IsC() knows a C function.
    c->cfunction = fn;
    Link(state, c);
    return c;
}

Closure* MakeFunction(State& state, Proto* p) {
    // Kept in the prototype, so FunctionOf returns this same closure from then on.
    p->function = NewLuaClosure(state, p, 0);
    return p->function;
}

void FreeCode(State& state, Proto* p) {
    if (DecodedCode* code = p->code) {
        // Cleared first, so a second call finds null and does nothing.
        p->code = nullptr;
        code->~DecodedCode();
        if (p->codeApart)
            FreeApart(state, code);
        else
            FreeRaw(state, code, p->codeBytes);
    }
}

// With code left null, a later FreeCode would not give the block back.
void DropCode(Proto* p) {
    if (DecodedCode* code = p->code) {
        p->code = nullptr;
        code->~DecodedCode();
    }
}

void FreeProto(State& state, Proto* p) {
    // Must precede the destructor, which leaves code alone: FreeCode reads the prototype's fields.
    FreeCode(state, p);
    p->~Proto();
    FreeBytes(state, p, sizeof(Proto));
}

void FreeClosure(State& state, Closure* c) {
    // Taken while the closure still lives; upvalueCount must be unchanged since NewClosure for the
    // size to match.
    const std::size_t bytes = ClosureBytes(c->upvalueCount);
    c->~Closure();
    FreeBytes(state, c, bytes);
}

} // namespace lua32
