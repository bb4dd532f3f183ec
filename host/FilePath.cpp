/*
 * Maps Windows-style paths to Linux ones and opens files through that mapping. HostMapPath picks a
 * base folder from the drive table, splits the rest into components, refuses "..", and resolves
 * the components one by one against the disk. The table is read from the environment on first use,
 * unless HostSetDrives filled it before. HostFopen and HostOpenText divide the modes between them
 * by HostReadsText, so a given mode is accepted by one of them at most.
 */
#include "host/FilePath.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/DebugOutput.h"

namespace {

// Guards both variables below; ParseDrives and LoadDrives expect the caller to hold it.
std::mutex gDriveLock;
bool gDrivesLoaded = false;
// Letters are stored in upper case and folders are never empty; HostMapPath relies on both.
std::vector<std::pair<char, std::string>> gDrives;

// The entries not understood are returned, for the log.
std::vector<std::string> ParseDrives(const std::string& table) {
    gDrives.clear();
    std::vector<std::string> refused;
    size_t start = 0;
    // The bound is inclusive, so an empty table or a trailing comma gives one last empty item,
    // which is dropped without being refused.
    while (start <= table.size()) {
        size_t end = table.find(',', start);
        if (end == std::string::npos)
            end = table.size();
        std::string item = table.substr(start, end - start);
        // Three characters are the least that hold a letter, '=' and a non-empty folder.
        if (item.size() >= 3 && item[1] == '=' && std::isalpha(static_cast<unsigned char>(item[0])))
            gDrives.emplace_back(static_cast<char>(std::toupper(static_cast<unsigned char>(item[0]))),
                                 item.substr(2));
        else if (!item.empty())
            refused.push_back(item);
        start = end + 1;
    }
    return refused;
}

// Parses the environment at most once. The refused entries go back to the caller, which can report
// them only after releasing the lock.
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

// Runs of separators give no empty components: "\Data//x" becomes "Data" and "x".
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
    // closed however the search ends (a name's text refused memory)
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
    // A folder that cannot be opened, such as one not created yet, leaves the name as written.
    if (!d)
        return exact;
    std::string found;
    while (dirent* e = ::readdir(d.get())) {
        // When several entries differ only in case, the first one readdir returns wins.
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            found = HostJoinPath(dir, e->d_name);
            break;
        }
    }
    return found.empty() ? exact : found;
}

bool HasParentComponent(const std::vector<std::string>& parts) {
    for (const auto& p : parts)
        if (p == "..")
            return true;
    return false;
}

// Each component is looked up in the folder already found, so the on-disk spelling carries
// forward: with a folder "Data" on disk, "DATA\a.txt" searches for "a.txt" inside "Data".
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
        // The caller gets a copy, so it can walk the table without holding the lock.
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
        // Marks the table as loaded so that a later lookup does not replace it with the
        // environment's.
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
        // Table folders are never empty, so an empty base means that the letter is not mapped.
        if (base.empty())
            return {};
        // What follows the colon is taken from the drive's folder, with or without a separator:
        // "D:x" and "D:\x" give the same path.
        path.remove_prefix(2);
    } else if (path[0] == '/' || path[0] == '\\') {
        base = "/";
    }
    auto parts = SplitComponents(path);
    // Checked before any disk lookup, and for a ".." anywhere, even where it would stay below the
    // base.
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
    // Any character before the colon is refused here, not only a letter.
    if (relative.size() >= 2 && relative[1] == ':')
        return {};
    auto parts = SplitComponents(relative);
    if (HasParentComponent(parts))
        return {};
    return ResolveComponents(root, parts);
}

bool HostReadsText(const char* mode) {
    return mode && mode[0] == 'r' && !std::strchr(mode, 'b');
}

FILE* HostFopen(const char* path, const char* mode) {
    if (!path || !mode)
        return nullptr;
    if (HostReadsText(mode)) {
        // Sets errno as a failed fopen would, since fopen itself is not reached.
        errno = EINVAL;
        return nullptr;
    }
    std::string mapped = HostMapPath(path);
    if (mapped.empty())
        return nullptr;
    // Drops 't' and 'b' wherever they stand, then adds a single 'b': "w+t" becomes "w+b" and "ab"
    // stays "ab".
    std::string binary;
    for (const char* p = mode; *p; ++p)
        if (*p != 't' && *p != 'b')
            binary += *p;
    return std::fopen(mapped.c_str(), (binary + 'b').c_str());
}

std::unique_ptr<CTextFile> HostOpenText(const char* path, const char* mode) {
    if (!path || !HostReadsText(mode))
        return nullptr;
    std::string mapped = HostMapPath(path);
    if (mapped.empty())
        return nullptr;
    return CTextFile::Open(mapped, std::strchr(mode, '+') != nullptr);
}

bool HostAddDrive(char letter, const std::string& folder) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (letter < 'A' || letter > 'Z' || folder.empty())
        return false;
    std::vector<std::string> refused;
    {
        std::lock_guard<std::mutex> lock(gDriveLock);
        // The environment's table must be loaded before the letter is added; a later first load
        // would clear the table and lose it.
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
