#include "lua32/Function.h"

namespace lua32 {

struct DecodedCode {};

Proto::Proto() : GcObject(Kind::kProto) {}
Proto::~Proto() = default;

} // namespace lua32
