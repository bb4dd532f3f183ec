#include "host/FilePath.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/DebugOutput.h"

namespace {

std::mutex gDriveLock;
bool gDrivesLoaded = false;
std::vector<std::pair<char, std::string>> gDrives;

// The entries not understood are returned, for the log.
std::vector<std::string> ParseDrives(const std::string& table) {
    gDrives.clear();
    std::vector<std::string> refused;
    size_t start = 0;
    while (start <= table.size()) {
        size_t end = table.find(',', start);
        if (end == std::string::npos)
            end = table.size();
        std::string item = table.substr(start, end - start);
        if (item.size() >= 3 && item[1] == '=' && std::isalpha(static_cast<unsigned char>(item[0])))
            gDrives.emplace_back(static_cast<char>(std::toupper(static_cast<unsigned char>(item[0]))),
                                 item.substr(2));
        else if (!item.empty())
            refused.push_back(item);
        start = end + 1;
    }
    return refused;
}

std::vector<std::string> LoadDrives() {
    if (gDrivesLoaded)
        return {};
    const char* env = std::getenv("BELVARENNE_DRIVES");
    gDrivesLoaded = true;
    return ParseDrives(env ? env : "");
}

// One line for the log naming the entries not understood (outside the drive lock: writing the log
// maps its path).
void ReportRefusedDrives(const std::vector<std::string>& refused) {
    if (refused.empty())
        return;
    std::string line = "Erreur ( HostDrives ) : BELVARENNE_DRIVES, entr\xE9"
                       "es non comprises, ignor\xE9"
                       "es : ";
    for (std::size_t i = 0; i < refused.size(); ++i) {
        if (i)
            line += ", ";
        line += refused[i];
    }
    HostLogLine(line);
}

std::vector<std::string> SplitComponents(std::string_view path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!cur.empty())
                parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        parts.push_back(cur);
    return parts;
}

// Finds `name` in `dir`, exact first, then without regard to case.
std::string MatchComponent(const std::string& dir, const std::string& name) {
    std::string exact = HostJoinPath(dir, name);
    struct stat st;
    if (::stat(exact.c_str(), &st) == 0)
        return exact;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return exact;
    std::string found;
    while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            found = HostJoinPath(dir, e->d_name);
            break;
        }
    }
    ::closedir(d);
    return found.empty() ? exact : found;
}

bool HasParentComponent(const std::vector<std::string>& parts) {
    for (const auto& p : parts)
        if (p == "..")
            return true;
    return false;
}

std::string ResolveComponents(std::string base, const std::vector<std::string>& parts) {
    for (const auto& p : parts) {
        if (p == ".")
            continue;
        base = MatchComponent(base, p);
    }
    return base;
}

} // namespace

std::string HostJoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty())
        return name;
    if (dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

std::vector<std::pair<char, std::string>> HostDrives() {
    std::vector<std::string> refused;
    std::vector<std::pair<char, std::string>> drives;
    {
        std::lock_guard<std::mutex> lock(gDriveLock);
        refused = LoadDrives();
        drives = gDrives;
    }
    ReportRefusedDrives(refused);
    return drives;
}

void HostSetDrives(const std::string& table) {
    std::vector<std::string> refused;
    {
        std::lock_guard<std::mutex> lock(gDriveLock);
        refused = ParseDrives(table);
        gDrivesLoaded = true;
    }
    ReportRefusedDrives(refused);
}

std::string HostMapPath(std::string_view path) {
    if (path.empty())
        return {};
    std::string base;
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
        for (const auto& [l, dir] : HostDrives())
            if (l == letter)
                base = dir;
        if (base.empty())
            return {};
        path.remove_prefix(2);
    } else if (path[0] == '/' || path[0] == '\\') {
        base = "/";
    }
    auto parts = SplitComponents(path);
    if (HasParentComponent(parts))
        return {};
    if (parts.empty())
        return base.empty() ? std::string(".") : base;
    return ResolveComponents(base, parts);
}

std::string HostResolveUnder(const std::string& root, std::string_view relative) {
    if (relative.empty())
        return root;
    if (relative[0] == '\\' || relative[0] == '/')
        return {};
    if (relative.size() >= 2 && relative[1] == ':')
        return {};
    auto parts = SplitComponents(relative);
    if (HasParentComponent(parts))
        return {};
    return ResolveComponents(root, parts);
}

namespace {

// Text-mode reading: a CR directly before an LF is dropped.
struct TextReader {
    FILE* raw;
    bool pendingCr = false;
};

ssize_t TextRead(void* cookie, char* buf, size_t size) {
    auto* t = static_cast<TextReader*>(cookie);
    size_t out = 0;
    while (out < size) {
        int c = std::fgetc(t->raw);
        if (c == EOF) {
            if (t->pendingCr) {
                buf[out++] = '\r';
                t->pendingCr = false;
            }
            break;
        }
        if (t->pendingCr) {
            t->pendingCr = false;
            if (c != '\n')
                buf[out++] = '\r';
            if (out == size) {
                std::ungetc(c, t->raw);
                break;
            }
        }
        if (c == '\r') {
            t->pendingCr = true;
            continue;
        }
        buf[out++] = static_cast<char>(c);
    }
    if (out == 0 && std::ferror(t->raw))
        return -1;
    return static_cast<ssize_t>(out);
}

ssize_t TextWrite(void* cookie, const char* buf, size_t size) {
    auto* t = static_cast<TextReader*>(cookie);
    return static_cast<ssize_t>(std::fwrite(buf, 1, size, t->raw));
}

int TextSeek(void* cookie, off64_t* offset, int whence) {
    auto* t = static_cast<TextReader*>(cookie);
    t->pendingCr = false;
    if (std::fseek(t->raw, static_cast<long>(*offset), whence) != 0)
        return -1;
    *offset = std::ftell(t->raw);
    return 0;
}

int TextClose(void* cookie) {
    auto* t = static_cast<TextReader*>(cookie);
    int r = std::fclose(t->raw);
    delete t;
    return r;
}

} // namespace

FILE* HostFopen(const char* path, const char* mode) {
    if (!path || !mode)
        return nullptr;
    std::string mapped = HostMapPath(path);
    if (mapped.empty())
        return nullptr;
    std::string m;
    bool binary = false;
    for (const char* p = mode; *p; ++p) {
        if (*p == 't')
            continue;
        if (*p == 'b')
            binary = true;
        m += *p;
    }
    if (!binary)
        m += 'b';
    FILE* raw = std::fopen(mapped.c_str(), m.c_str());
    if (!raw || binary || mode[0] != 'r')
        return raw;
    auto* reader = new TextReader{raw};
    cookie_io_functions_t io{TextRead, TextWrite, TextSeek, TextClose};
    FILE* f = fopencookie(reader, m.c_str(), io);
    if (!f) {
        std::fclose(raw);
        delete reader;
        return nullptr;
    }
    // Unbuffered, so that the stream holds no decoded bytes of its own: its position is then the
    // file offset of the next byte, as text mode gives it, and a seek to any position it reported
    // reads on from there. Reads still go through the file's own buffer.
    std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

bool HostAddDrive(char letter, const std::string& folder) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (letter < 'A' || letter > 'Z' || folder.empty())
        return false;
    std::vector<std::string> refused;
    {
        std::lock_guard<std::mutex> lock(gDriveLock);
        refused = LoadDrives();
        auto it =
            std::find_if(gDrives.begin(), gDrives.end(), [&](const auto& d) { return d.first == letter; });
        if (it != gDrives.end())
            it->second = folder;
        else
            gDrives.emplace_back(letter, folder);
    }
    ReportRefusedDrives(refused);
    return true;
}
