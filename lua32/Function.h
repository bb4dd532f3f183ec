// Functions: prototypes (a function's code as the machine runs it, its constants and where it comes
// from) and closures (a prototype or a C function with the values it captured). Lua and C
// functions alike are closures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "lua32/Value.h"

namespace lua32 {

struct State;
struct DecodedCode; // the machine's form of a prototype's code (Machine.h)

// A C function: it reads its arguments with lua_getparam and pushes its results.
using CFunction = void (*)();

// A prototype's constants: room for as many as the loader was told, made with the prototype's code
// in one block (Chunk.cpp), and filled as they are read; what is filled is what the collector sees.
class Constants {
public:
    Constants() = default;
    // At most kMaxDecodedCode constants (the loader refuses more).
    Constants(Value* room, std::size_t size, std::size_t filled = 0)
        : m_data(room), m_size(static_cast<std::uint32_t>(filled)), m_room(static_cast<std::uint32_t>(size)) {
    }
    const Value* begin() const { return m_data; }
    const Value* end() const { return m_data + m_size; }
    const Value* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const Value& operator[](std::size_t i) const { return m_data[i]; }
    bool Full() const { return m_size == m_room; }
    // Within the room (Full() false).
    void Add(const Value& v) { m_data[m_size++] = v; }
    void Set(std::size_t i, const Value& v) { m_data[i] = v; }

private:
    Value* m_data = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_room = 0;
};

// The small members come first, in the room the object's head leaves after its own: a large file
// holds a prototype for each of its functions.
struct Proto : GcObject {
    bool codeApart = false; // the block `code` heads was taken with AllocateApart
    int lineDefined = 0;
    // The values the collector must keep alive for the prototype: its constants (numbers, strings
    // and nested prototypes), its source name and its function. Nothing else in a prototype refers
    // to a collected object.
    Constants constants;
    String* source = nullptr;
    // The function of this prototype without upvalues, made once, by the loader or when first
    // needed (FunctionOf): every evaluation of a function expression that captures nothing gives
    // this one value. The collector marks it with the prototype. A function closed only with
    // upvalues never needs it.
    Closure* function = nullptr;
    DecodedCode* code = nullptr; // owned; freed with the prototype (FreeCode)
    // The bytes of the block `code` heads (its constants' room and its code as loaded after it),
    // taken with AllocateRaw or AllocateApart.
    std::uint32_t codeBytes = 0;

    Proto();
    ~Proto();
};

struct Closure : GcObject {
    Proto* proto = nullptr;        // a Lua function's prototype, null for a C function
    CFunction cfunction = nullptr; // a C function's code
    std::uint32_t upvalueCount = 0;
    bool builtin = false; // one of the runtime's own built-in functions
    Value upvalues[1];    // `upvalueCount` values (the object is allocated to hold them)

    Closure() : GcObject(Kind::kClosure) {}
    bool IsC() const { return proto == nullptr; }
};

// A new prototype (counts as a block), filled by the loader.
Proto* NewProto(State& state);
// Destroys a prototype's code and gives back its block (its constants' room with it).
void FreeCode(State& state, Proto* p);
// Destroys what a prototype's code owns beyond the state's blocks, its block left as it is: the
// close, which then gives back every block whole.
void DropCode(Proto* p);
// A new closure with room for `upvalues` values, all nil (counts as a block).
Closure* NewLuaClosure(State& state, Proto* proto, std::uint32_t upvalues);
Closure* NewCClosure(State& state, CFunction fn, std::uint32_t upvalues);
// The prototype's function without upvalues, made at its first need. It counts no block and
// checks for no collection, as the one the loader would have made.
Closure* MakeFunction(State& state, Proto* p);
inline Closure* FunctionOf(State& state, Proto* p) {
    return p->function ? p->function : MakeFunction(state, p);
}

inline Value FunctionValue(Closure* c) {
    return Value::Fn(c, c->IsC());
}

} // namespace lua32
