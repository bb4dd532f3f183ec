// collidekeys: writes two scripts that each fill a table with 8-byte string keys, to time side by
// side: one whose keys all share one hash under the runtime's former fixed string hash, one of
// random keys.
//
//   collidekeys COUNT ROUNDS COLLIDING.lua RANDOM.lua
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tools/lua32/CollidingKeys.h"

namespace {

bool Write(const char* path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: collidekeys COUNT ROUNDS COLLIDING.lua RANDOM.lua\n");
        return 2;
    }
    const std::size_t count = std::strtoul(argv[1], nullptr, 10);
    const int rounds = std::atoi(argv[2]);
    if (!Write(argv[3], lua32tools::KeysScript(lua32tools::KeysOfOneFixedHash(count, 0x1234567), rounds)) ||
        !Write(argv[4], lua32tools::KeysScript(lua32tools::RandomKeys(count, 1), rounds))) {
        std::fprintf(stderr, "collidekeys: cannot write the scripts\n");
        return 1;
    }
    return 0;
}
