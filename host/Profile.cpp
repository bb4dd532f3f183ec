/*
 * Imitates the Windows ini-file calls, and the calls for the Windows and current directories, on
 * POSIX files. Each ini call turns the file name into a path and reads the file afresh into lines,
 * so nothing is cached between calls. A read walks those lines and returns at the first match; a
 * write builds a new list of lines and swaps the whole file for it. No lock is held from the read
 * to the swap, so two writers at once can each start from the same old text and the later one
 * wins.
 */
#include "host/Profile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/FilePath.h"

namespace {

// An environment variable that is set but empty counts as unset. The environment is read on each
// call, so a change takes effect at once. Without a home directory the result is relative:
// "./.config/belvarenne".
std::string WindowsDirectory() {
    if (const char* w = std::getenv("BELVARENNE_WINDIR"); w && *w)
        return w;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        return std::string(x) + "/belvarenne";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/belvarenne";
}

// A single slash or backslash anywhere makes the name a path, which goes through HostMapPath
// instead of the Windows directory. That mapping can give an empty string, which the write call
// checks for.
std::string IniPath(LPCSTR fileName) {
    std::string name = fileName ? fileName : "";
    if (name.find_first_of("\\/") == std::string::npos)
        return HostJoinPath(WindowsDirectory(), name);
    return HostMapPath(name);
}

// The file's lines without their line ends; false when it exists but cannot be read whole (a
// missing file reads as empty).
bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
    lines.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Failing to open is harmless only when nothing is there. Any other cause, such as denied
        // permission, returns false so that a writer doesn't take the file for an empty one.
        struct stat info {};
        return ::stat(path.c_str(), &info) != 0 && errno == ENOENT;
    }
    std::string line;
    while (std::getline(in, line)) {
        // Files with CR LF, with LF alone or with both give the same lines.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return !in.bad();
}

// For readers: a file that can't be read yields whatever lines were got, so lookups fall back to
// their defaults.
std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    ReadLines(path, lines);
    return lines;
}

// A write may take only part of the bytes, so the loop goes on from the count done so far. An
// interrupted call is repeated; another error, or no progress, gives false.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes the rename itself durable; a folder that cannot be synced changes nothing.
void SyncFolderOf(const std::string& path) {
    // The folder of "a/b.ini" is "a", of "/b.ini" it is "/", and of a bare "b.ini" it is the
    // current one.
    std::size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Replaces the file's contents in one step: a file beside it is written, flushed to the disk and
// renamed over it. On any failure the old file stays as it was and nothing is left beside it.
bool ReplaceFile(const std::string& path, const std::string& contents) {
    std::string target = path;
    // Through a link, the file it names is replaced and the link stays.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    // The old file's mode is taken before anything is written, because the rename puts a new file
    // in its place and the old permissions would be lost with it.
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    // Process id and counter together keep temporary names apart between processes and between
    // threads. The file lies in the target's own folder because rename can't cross file systems.
    static std::atomic<unsigned> counter{0};
    const std::string temporary =
        target + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
    // O_EXCL makes an existing file of that name an error instead of overwriting it.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, contents);
    if (ok && existed)
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    // The data must be on the disk before the rename: otherwise a crash could leave the final name
    // pointing at an empty or partial file.
    if (ok)
        ok = ::fsync(fd) == 0;
    // The descriptor is closed whether or not the earlier steps worked, and a late write error
    // reported here also stops the rename.
    if (::close(fd) != 0)
        ok = false;
    if (ok)
        ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolderOf(target);
    return true;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Text after the closing bracket is ignored and blanks inside are trimmed: " [ A ] x" gives "A". A
// line without a closing bracket is no section.
bool IsSection(const std::string& line, std::string* name) {
    std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[')
        return false;
    size_t close = t.find(']');
    if (close == std::string::npos)
        return false;
    *name = Trim(t.substr(1, close - 1));
    return true;
}

// The first equals sign splits, so "a=b=c" gives key "a" and value "b=c".
bool SplitKey(const std::string& line, std::string* key, std::string* value) {
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    *key = Trim(line.substr(0, eq));
    *value = Trim(line.substr(eq + 1));
    return true;
}

bool Same(const std::string& a, const char* b) {
    return ::strcasecmp(a.c_str(), b) == 0;
}

// Copies a list of texts, each zero-ended, with a final zero; cut as Windows does.
DWORD CopyList(const std::vector<std::string>& items, LPSTR out, DWORD size) {
    if (!out || size == 0)
        return 0;
    if (size == 1) {
        out[0] = 0;
        return 0;
    }
    DWORD pos = 0;
    for (const auto& item : items) {
        for (char c : item) {
            if (pos + 2 >= size) {
                out[pos] = 0;
                out[pos + 1] = 0;
                return size - 2;
            }
            out[pos++] = c;
        }
        if (pos + 2 >= size) {
            out[pos] = 0;
            out[pos + 1] = 0;
            return size - 2;
        }
        out[pos++] = 0;
    }
    out[pos] = 0;
    return pos;
}

// Copies at most size - 1 characters and always adds the zero, which the returned count leaves
// out.
DWORD CopyText(const std::string& text, LPSTR out, DWORD size) {
    if (!out || size == 0)
        return 0;
    DWORD n = static_cast<DWORD>(std::min<size_t>(text.size(), size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return n;
}

// Quotes go only as a matching pair; the length test keeps a lone quote from counting as both
// ends.
std::string Unquote(const std::string& v) {
    if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
        return v.substr(1, v.size() - 2);
    return v;
}

bool HasLineBreak(LPCSTR s) {
    return s && std::strpbrk(s, "\r\n") != nullptr;
}

// Makes each folder above the file in turn: "/a/b/w.ini" gives "/a", then "/a/b". Starting at 1
// skips the root. Results are ignored because most often the folder exists already; a real failure
// shows when the temporary file can't be opened.
void MakeParentDirs(const std::string& path) {
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] == '/') {
            std::string dir = path.substr(0, i);
            ::mkdir(dir.c_str(), 0755);
        }
    }
}

// The two results can be told apart by comparing with size: a return below it is the length
// copied, while one equal or above means nothing was copied and that much room is needed.
DWORD CopyDirectory(const std::string& dir, LPSTR out, DWORD size) {
    if (!out || size <= dir.size())
        return static_cast<DWORD>(dir.size() + 1);
    std::memcpy(out, dir.c_str(), dir.size() + 1);
    return static_cast<DWORD>(dir.size());
}

} // namespace

// One pass serves lookup and both lists. Sections of the same name act as one, because the scan
// goes on past the end of the first; of duplicate keys, the first one found answers. A list
// ignores the default.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR out, DWORD size,
                               LPCSTR fileName) {
    std::vector<std::string> lines = ReadLines(IniPath(fileName));
    std::vector<std::string> names;
    std::string current;
    bool inSection = false;
    for (const auto& line : lines) {
        std::string name;
        if (IsSection(line, &name)) {
            current = name;
            inSection = section && Same(name, section);
            if (!section)
                names.push_back(name);
            continue;
        }
        if (!section || !inSection)
            continue;
        std::string k, v;
        if (!SplitKey(line, &k, &v))
            continue;
        if (!key) {
            names.push_back(k);
            continue;
        }
        if (Same(k, key))
            return CopyText(Unquote(v), out, size);
    }
    if (!section || !key)
        return CopyList(names, out, size);
    std::string def = defaultValue ? defaultValue : "";
    // The default loses its trailing blanks but, unlike a stored value, keeps its leading blanks
    // and quotes.
    size_t e = def.find_last_not_of(' ');
    def = (e == std::string::npos) ? std::string() : def.substr(0, e + 1);
    return CopyText(def, out, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR fileName) {
    char buf[64];
    // A length of 0 stands for a missing key as well as an empty value, and both give the default.
    // Text without leading digits gives 0, and "12ab" gives 12.
    if (GetPrivateProfileStringA(section, key, "", buf, sizeof buf, fileName) == 0)
        return static_cast<UINT>(defaultValue);
    return static_cast<UINT>(std::strtol(buf, nullptr, 10));
}

// Copies the file line by line, changing only what lies in the named section. Other lines keep
// their text and order, though every line end becomes CR LF.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
    if (!section || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
        return FALSE;
    std::string path = IniPath(fileName);
    if (path.empty())
        return FALSE;
    // A file that exists but cannot be read is not overwritten with what little was read.
    std::vector<std::string> lines;
    if (!ReadLines(path, lines))
        return FALSE;
    std::vector<std::string> result;
    bool inSection = false, sectionSeen = false, written = false;
    // Adds the pair at most once, and does nothing for a deletion. It runs when the section ends
    // without the key having been seen, so a new key lands at the end of the first section of that
    // name.
    auto addPair = [&] {
        if (key && value && !written) {
            result.push_back(std::string(key) + "=" + value);
            written = true;
        }
    };
    for (const auto& line : lines) {
        std::string name;
        if (IsSection(line, &name)) {
            if (inSection)
                addPair();
            inSection = Same(name, section);
            if (inSection)
                sectionSeen = true;
            // With a null key the header is dropped here and the lines below it further down,
            // until the next header.
            if (inSection && !key)
                continue;
            result.push_back(line);
            continue;
        }
        if (inSection) {
            if (!key)
                continue;
            std::string k, v;
            if (SplitKey(line, &k, &v) && Same(k, key)) {
                // The first match is replaced in place and takes the caller's spelling of the key.
                // Later duplicates are dropped, so a replacement or a deletion leaves no second
                // value behind.
                if (value && !written) {
                    result.push_back(std::string(key) + "=" + value);
                    written = true;
                }
                continue;
            }
        }
        result.push_back(line);
    }
    // The last section has no header after it to trigger this, so the end of the file does.
    if (inSection)
        addPair();
    if (!sectionSeen && key && value) {
        result.push_back(std::string("[") + section + "]");
        addPair();
    }
    MakeParentDirs(path);
    std::string contents;
    for (const auto& line : result)
        contents += line + "\r\n";
    return ReplaceFile(path, contents) ? TRUE : FALSE;
}

UINT GetWindowsDirectoryA(LPSTR out, UINT size) {
    return CopyDirectory(WindowsDirectory(), out, size);
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR out) {
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf))
        return 0;
    return CopyDirectory(buf, out, size);
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
    if (!path)
        return FALSE;
    std::string mapped = HostMapPath(path);
    return (!mapped.empty() && ::chdir(mapped.c_str()) == 0) ? TRUE : FALSE;
}
