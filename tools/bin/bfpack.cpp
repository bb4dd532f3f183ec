// bfpack: packs a folder tree into a ".BF" archive.
//
//   bfpack [--store | --compress | --smallest] [--prefix DIR] FOLDER ARCHIVE
//
// Every file below FOLDER becomes an entry at its relative path (below DIR when given); entries
// are stored, LZSS-compressed, or (the default) compressed when that makes them smaller.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tools/archive/BigFileWriter.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: bfpack [--store | --compress | --smallest] [--prefix DIR] FOLDER ARCHIVE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    CBigFileWriter::EPacking packing = CBigFileWriter::EPacking::Smallest;
    std::string prefix;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        std::string option = argv[i];
        if (option == "--store") {
            packing = CBigFileWriter::EPacking::Store;
        } else if (option == "--compress") {
            packing = CBigFileWriter::EPacking::Compress;
        } else if (option == "--smallest") {
            packing = CBigFileWriter::EPacking::Smallest;
        } else if (option == "--prefix" && i + 1 < argc) {
            prefix = argv[++i];
        } else {
            return Usage();
        }
    }
    if (argc - i != 2)
        return Usage();
    try {
        CBigFileWriter writer;
        if (!writer.AddFolder(argv[i], prefix, packing)) {
            std::fprintf(stderr, "bfpack: cannot pack %s (unreadable, or two names differ only in case)\n",
                         argv[i]);
            return 1;
        }
        if (!writer.WriteTo(argv[i + 1])) {
            std::fprintf(stderr, "bfpack: cannot write %s\n", argv[i + 1]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bfpack: %s\n", e.what());
        return 1;
    }
    return 0;
}
