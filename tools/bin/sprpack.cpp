// sprpack: writes sprite (.spr) and animation (.spw) files from TGA frames.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/sprite/SprPack.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string message;
    const int code = SprPackMain(args, &message);
    if (code != 0)
        std::fprintf(stderr, "%s%s", code == 2 ? "" : "sprpack: ", message.c_str());
    return code;
}
