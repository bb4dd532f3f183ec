/*
 * Reads a listing line by line, checks the id, cuts the fields at tabs and hands them to the
 * callback straight away. The first bad line ends the reading, so entries before it have already
 * been delivered when false is returned.
 */
#include "tools/files/IdListing.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept; before an unknown
        // character it is dropped, so \q gives q.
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

bool ReadIdListing(
    const std::string& path, const char* program, std::size_t fieldCount,
    const std::function<void(std::uint32_t id, const std::vector<std::string>& fields)>& entry) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", program, path.c_str());
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // The binary stream leaves the CR of a CR LF line end in place.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        char* end = nullptr;
        unsigned long id = std::strtoul(line.c_str(), &end, 10);
        std::size_t start = line.find('\t');
        std::vector<std::string> fields;
        // The digits must run right up to the first tab: "12x" before the tab is refused.
        bool ok = start != std::string::npos && end == line.c_str() + start;
        // Cuts all fields but the last, which takes the rest of the line, further tabs included.
        while (ok && fields.size() + 1 < fieldCount) {
            std::size_t tab = line.find('\t', start + 1);
            ok = tab != std::string::npos;
            if (ok) {
                fields.push_back(line.substr(start + 1, tab - start - 1));
                start = tab;
            }
        }
        if (!ok) {
            std::fprintf(stderr, "%s: %s:%d: expected id and %zu tab-separated fields\n", program,
                         path.c_str(), number, fieldCount);
            return false;
        }
        fields.push_back(Unescape(line.substr(start + 1)));
        entry(static_cast<std::uint32_t>(id), fields);
    }
    return true;
}
