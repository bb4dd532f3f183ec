// The values of the 3.2 language: nil, numbers (single precision, as the game's interpreter is
// built), strings, tables, Lua functions, C functions and userdata. Every value but nil and numbers
// points at an object the collector owns.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lua32 {

using Number = float;

// The tags the language gives its own types; newtag gives -7, -8, ... below them.
constexpr int kTagUserdata = 0;
constexpr int kTagNumber = -1;
constexpr int kTagString = -2;
constexpr int kTagTable = -3;
constexpr int kTagLuaFunction = -4;
constexpr int kTagCFunction = -5;
constexpr int kTagNil = -6;
constexpr int kFirstUserTag = -7;

// What a value is. kProto is never seen by scripts: a prototype among a function's constants, which
// CLOSURE makes a function of.
enum class Type : std::uint8_t {
    kNil,
    kNumber,
    kString,
    kTable,
    kLuaFunction,
    kCFunction,
    kUserdata,
    kProto
};

// The kinds of collected objects: each lives on the collector's list of its kind.
enum class Kind : std::uint8_t { kString, kUserdata, kTable, kClosure, kProto };

// The head of every collected object.
struct GcObject {
    GcObject* next = nullptr; // the next object of the collector's list of this kind
    Kind kind;
    std::uint8_t marked = 0;
    explicit GcObject(Kind k) : kind(k) {}
};

struct String;
struct Userdata;
struct Table;
struct Closure;
struct Proto;

struct Value {
    union {
        Number n;
        GcObject* gc;
        String* s;
        Table* t;
        Closure* cl;
        Userdata* u;
        Proto* p;
    };
    Type type;

    Value() : gc(nullptr), type(Type::kNil) {}
    static Value Nil() { return Value(); }
    static Value Num(Number x) {
        Value v;
        v.n = x;
        v.type = Type::kNumber;
        return v;
    }
    static Value Str(String* x) { return Of(Type::kString, reinterpret_cast<GcObject*>(x)); }
    static Value Tab(Table* x) { return Of(Type::kTable, reinterpret_cast<GcObject*>(x)); }
    static Value Fn(Closure* x, bool isC) {
        return Of(isC ? Type::kCFunction : Type::kLuaFunction, reinterpret_cast<GcObject*>(x));
    }
    static Value User(Userdata* x) { return Of(Type::kUserdata, reinterpret_cast<GcObject*>(x)); }
    static Value Prt(Proto* x) { return Of(Type::kProto, reinterpret_cast<GcObject*>(x)); }

    bool IsNil() const { return type == Type::kNil; }
    bool IsNumber() const { return type == Type::kNumber; }
    bool IsString() const { return type == Type::kString; }
    bool IsTable() const { return type == Type::kTable; }
    bool IsFunction() const { return type == Type::kLuaFunction || type == Type::kCFunction; }
    bool IsCollected() const { return type >= Type::kString; }

private:
    static Value Of(Type t, GcObject* o) {
        Value v;
        v.gc = o;
        v.type = t;
        return v;
    }
};

// Raw equality, as the language has it: numbers by value (so NaN differs from itself), every other
// value by identity (strings are interned, so equal texts are one string).
inline bool RawEqual(const Value& a, const Value& b) {
    if (a.type != b.type)
        return false;
    if (a.type == Type::kNumber)
        return a.n == b.n;
    if (a.type == Type::kNil)
        return true;
    return a.gc == b.gc;
}

// The type names of `type`: "nil", "number", "string", "table", "function", "userdata".
const char* TypeName(const Value& v);

} // namespace lua32
