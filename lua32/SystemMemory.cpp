#include "lua32/SystemMemory.h"

#include <sys/mman.h>

namespace lua32 {

SystemRefusal gSystemRefusal = nullptr;

void* SystemMap(std::size_t bytes) {
    if (SystemRefuses(bytes))
        return nullptr;
    void* block =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void SystemUnmap(void* block, std::size_t bytes) {
    if (block)
        munmap(block, bytes);
}

} // namespace lua32
