// levelpack: writes a level file from a text description (docs/level-description.md).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/level/LevelPack.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string message;
    const int code = LevelPackMain(args, &message);
    if (code != 0)
        std::fprintf(stderr, "%s%s", code == 2 ? "" : "levelpack: ", message.c_str());
    return code;
}
