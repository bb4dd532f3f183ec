#include "lua32/String.h"

namespace lua32 {

StringTable::StringTable() = default;
StringTable::~StringTable() = default;

} // namespace lua32
