#include "lua32/SystemMemory.h"

namespace lua32 {

SystemRefusal gSystemRefusal = nullptr;

} // namespace lua32
