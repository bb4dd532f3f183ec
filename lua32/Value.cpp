/*
 * Turns a value's type into a string literal, which the caller must not free; three types share
 * one name.
 */
#include "lua32/Value.h"

namespace lua32 {

const char* TypeName(const Value& v) {
    switch (v.type) {
    case Type::kNil:
        return "nil";
    case Type::kNumber:
        return "number";
    case Type::kString:
        return "string";
    case Type::kTable:
        return "table";
    case Type::kLuaFunction:
    case Type::kCFunction:
    case Type::kProto:
        return "function";
    case Type::kUserdata:
        return "userdata";
    }
    // Reached only when `type` holds none of the enumerators.
    return "nil";
}

} // namespace lua32
