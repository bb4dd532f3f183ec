// dlgpack: writes a dialogue file from a text listing.
//
//   dlgpack SOURCE OUTPUT
//
// Each line of SOURCE is "id<TAB>voice file<TAB>subtitle" (see tools/files/IdListing.h for escapes
// and comments).
#include <cstdio>

#include "tools/files/DialogFileWriter.h"
#include "tools/files/IdListing.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dlgpack SOURCE OUTPUT\n");
        return 2;
    }
    CDialogFileWriter writer;
    if (!ReadIdListing(argv[1], "dlgpack", 2, [&](std::uint32_t id, const std::vector<std::string>& f) {
            writer.Add(id, f[0], f[1]);
        }))
        return 1;
    if (!writer.WriteTo(argv[2])) {
        std::fprintf(stderr, "dlgpack: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
