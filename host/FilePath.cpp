#include "host/FilePath.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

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
    // closed however the search ends (a name's text refused memory)
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
    if (!d)
        return exact;
    std::string found;
    while (dirent* e = ::readdir(d.get())) {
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
    static constexpr std::size_t kBufferBytes = std::size_t{1} << 16;
    FILE* raw;
    FILE* stream = nullptr;           // the text stream, when HostFread knows it
    std::unique_ptr<char[]> buffer{}; // the raw file's, when read only
};

// The read-only text streams, so that HostFread can read them in blocks.
std::mutex gTextLock;
std::unordered_map<FILE*, TextReader*> gTextStreams;

// Up to `size` bytes of text, translated a block at a time. A CR that ends a block is settled by
// the byte after it, which is put back unless it is the LF: the file's position is then always that
// of the next byte to hand out.
ssize_t ReadText(FILE* raw, char* buf, size_t size) {
    size_t out = 0;
    while (out < size) {
        size_t n = std::fread(buf + out, 1, size - out, raw);
        if (n == 0)
            break;
        char* from = buf + out;
        char* const end = from + n;
        char* to = from;
        while (from < end) {
            auto* cr = static_cast<char*>(std::memchr(from, '\r', static_cast<size_t>(end - from)));
            char* stop = cr ? cr : end;
            if (to != from)
                std::memmove(to, from, static_cast<size_t>(stop - from));
            to += stop - from;
            if (!cr)
                break;
            int next = cr + 1 < end ? static_cast<unsigned char>(cr[1]) : std::getc(raw);
            if (next == '\n') {
                *to++ = '\n';
                from = cr + 2;
            } else {
                *to++ = '\r';
                from = cr + 1;
                if (cr + 1 == end && next != EOF)
                    std::ungetc(next, raw);
            }
        }
        out = static_cast<size_t>(to - buf);
    }
    if (out == 0 && std::ferror(raw))
        return -1;
    return static_cast<ssize_t>(out);
}

ssize_t TextRead(void* cookie, char* buf, size_t size) {
    return ReadText(static_cast<TextReader*>(cookie)->raw, buf, size);
}

ssize_t TextWrite(void* cookie, const char* buf, size_t size) {
    auto* t = static_cast<TextReader*>(cookie);
    return static_cast<ssize_t>(std::fwrite(buf, 1, size, t->raw));
}

int TextSeek(void* cookie, off64_t* offset, int whence) {
    auto* t = static_cast<TextReader*>(cookie);
    if (std::fseek(t->raw, static_cast<long>(*offset), whence) != 0)
        return -1;
    *offset = std::ftell(t->raw);
    return 0;
}

int TextClose(void* cookie) {
    auto* t = static_cast<TextReader*>(cookie);
    {
        std::lock_guard<std::mutex> lock(gTextLock);
        if (t->stream)
            gTextStreams.erase(t->stream);
    }
    int r = std::fclose(t->raw);
    delete t;
    return r;
}

TextReader* FindTextStream(FILE* file) {
    std::lock_guard<std::mutex> lock(gTextLock);
    auto it = gTextStreams.find(file);
    return it == gTextStreams.end() ? nullptr : it->second;
}

// Whether the stream holds bytes of its own still to be read: bytes put back by ungetc, in its
// buffer or in its area for them (glibc's flag for reading from that area).
bool HoldsBytes(FILE* file) {
    constexpr int kReadingPutBack = 0x100;
    return file->_IO_read_ptr < file->_IO_read_end || (file->_flags & kReadingPutBack) != 0;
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
    // A block refused from here on closes the file before it goes on (nothing is left open).
    std::unique_ptr<TextReader> kept;
    try {
        kept = std::make_unique<TextReader>(TextReader{raw});
        // Scripts are read through text mode a few hundred bytes at a time: a larger buffer than the
        // default 4 KB asks the system for a large file in a sixteenth of the reads. The C library
        // takes a size only with a buffer of ours, which outlives the file (TextClose).
        kept->buffer = std::make_unique<char[]>(TextReader::kBufferBytes);
    } catch (...) {
        std::fclose(raw);
        throw;
    }
    std::setvbuf(raw, kept->buffer.get(), _IOFBF, TextReader::kBufferBytes);
    cookie_io_functions_t io{TextRead, TextWrite, TextSeek, TextClose};
    FILE* f = fopencookie(kept.get(), m.c_str(), io);
    if (!f) {
        std::fclose(raw);
        return nullptr;
    }
    TextReader* reader = kept.release(); // the stream's now: TextClose frees it
    // Unbuffered, so that the stream holds no decoded bytes of its own: its position is then the
    // file offset of the next byte, as text mode gives it, and a seek to any position it reported
    // reads on from there. Reads still go through the file's own buffer, and HostFread reads a
    // read-only one in blocks.
    std::setvbuf(f, nullptr, _IONBF, 0);
    if (m.find('+') == std::string::npos) {
        bool listed = false;
        {
            std::lock_guard<std::mutex> lock(gTextLock);
            try {
                gTextStreams[f] = reader;
                reader->stream = f;
                listed = true;
            } catch (const std::bad_alloc&) {
            }
        }
        if (!listed) {
            std::fclose(f); // outside the lock: its close takes it
            throw std::bad_alloc();
        }
    }
    return f;
}

std::size_t HostFread(void* buffer, std::size_t size, FILE* file) {
    TextReader* t = FindTextStream(file);
    if (!t)
        return std::fread(buffer, 1, size, file);
    auto* out = static_cast<char*>(buffer);
    std::size_t got = 0;
    flockfile(file);
    if (HoldsBytes(file)) {
        got = std::fread(out, 1, size, file);
    } else if (!std::feof(file)) {
        while (got < size) {
            ssize_t n = ReadText(t->raw, out + got, size - got);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
                continue;
            }
            // The stream itself meets the end (or the error), and marks it as fread would.
            int c = std::getc(file);
            if (c == EOF)
                break;
            out[got++] = static_cast<char>(c);
        }
    }
    funlockfile(file);
    return got;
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
