// dlgpack: writes a dialogue file from a text listing.
//
//   dlgpack SOURCE OUTPUT
//
// Each line of SOURCE is "id<TAB>voice file<TAB>subtitle"; in the subtitle, \n, \t and \\ stand
// for a line end, a tab and a backslash. Bytes are kept as they are (Windows-1252). Empty lines
// and lines starting with # are skipped.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tools/files/DialogFileWriter.h"

namespace {

std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dlgpack SOURCE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "dlgpack: cannot read %s\n", argv[1]);
        return 1;
    }
    CDialogFileWriter writer;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::size_t first = line.find('\t');
        std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        char* end = nullptr;
        unsigned long id = std::strtoul(line.c_str(), &end, 10);
        if (second == std::string::npos || end != line.c_str() + first) {
            std::fprintf(stderr, "dlgpack: %s:%d: expected id<TAB>voice<TAB>text\n", argv[1], number);
            return 1;
        }
        writer.Add(static_cast<std::uint32_t>(id), line.substr(first + 1, second - first - 1),
                   Unescape(line.substr(second + 1)));
    }
    if (!writer.WriteTo(argv[2])) {
        std::fprintf(stderr, "dlgpack: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
