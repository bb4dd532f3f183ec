// inspack: writes an install list.
//
//   inspack OUTPUT [--archive DISC NAME...]... [--loose NAME...]
//
// Each --archive declares the next numbered archive (0.BF, 1.BF, ...) on a 0-based disc, or on the
// hard disk for "hd", and lists the names that follow in it; --loose lists the names that follow as
// loose files of the install folder.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/files/InstallListWriter.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: inspack OUTPUT [--archive DISC NAME...]... [--loose NAME...]\n");
        return 2;
    }
    CInstallListWriter writer;
    int target = -1;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--archive") == 0 && i + 1 < argc) {
            std::string disc = argv[++i];
            target =
                writer.AddBigFile(disc == "hd" ? CInstallListWriter::kHardDisk : std::atoi(disc.c_str()));
        } else if (std::strcmp(argv[i], "--loose") == 0) {
            target = CInstallListWriter::kLoose;
        } else if (target < 0) {
            std::fprintf(stderr, "inspack: %s comes before --archive or --loose\n", argv[i]);
            return 2;
        } else {
            writer.AddFile(argv[i], target);
        }
    }
    if (!writer.WriteTo(argv[1])) {
        std::fprintf(stderr, "inspack: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
