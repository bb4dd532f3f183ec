// strpack: writes a string file from a text listing.
//
//   strpack SOURCE OUTPUT
//
// Each line of SOURCE is "id<TAB>text" (see tools/files/IdListing.h for escapes and comments).
#include <cstdio>

#include "tools/files/IdListing.h"
#include "tools/files/StringFileWriter.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: strpack SOURCE OUTPUT\n");
        return 2;
    }
    CStringFileWriter writer;
    if (!ReadIdListing(argv[1], "strpack", 1,
                       [&](std::uint32_t id, const std::vector<std::string>& f) { writer.Add(id, f[0]); }))
        return 1;
    if (!writer.WriteTo(argv[2])) {
        std::fprintf(stderr, "strpack: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
