// strpack: writes a string file from text listings.
//
//   strpack SOURCE... OUTPUT
//
// Each line of a SOURCE is "id<TAB>text" (see tools/files/IdListing.h for escapes and comments); the
// sources are read in order, into one file.
#include <cstdio>

#include "tools/files/IdListing.h"
#include "tools/files/StringFileWriter.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: strpack SOURCE... OUTPUT\n");
        return 2;
    }
    CStringFileWriter writer;
    for (int i = 1; i + 1 < argc; ++i)
        if (!ReadIdListing(argv[i], "strpack", 1, [&](std::uint32_t id, const std::vector<std::string>& f) {
                writer.Add(id, f[0]);
            }))
            return 1;
    if (!writer.WriteTo(argv[argc - 1])) {
        std::fprintf(stderr, "strpack: cannot write %s\n", argv[argc - 1]);
        return 1;
    }
    return 0;
}
