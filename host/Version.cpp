/*
 * Answers version queries from an in-memory table of lower-case module names and version texts. A
 * caller asks for the size, has a block of that size filled, then queries pointers into the block.
 * The first two steps read the table under its lock; the query uses the block alone, so later
 * table changes do not reach a block already filled.
 */
#include "host/Version.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace {

constexpr char kBlockMagic[4] = {'H', 'V', 'E', 'R'};
constexpr WORD kLanguage = 0x0409;
constexpr WORD kCodePage = 0x04B0;
constexpr std::size_t kHeaderBytes = 8; // magic, language, code page

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Either slash ends the directory part: "C:\WINDOWS\DSOUND.DLL" becomes "dsound.dll".
std::string ModuleName(const char* file) {
    std::string path = file;
    std::size_t slash = path.find_last_of("\\/");
    return Lower(slash == std::string::npos ? path : path.substr(slash + 1));
}

std::map<std::string, std::string> BuiltInTable() {
    return {{"dsound.dll", "4.07.00.0700"}};
}

std::mutex gLock;
std::map<std::string, std::string>& Table() {
    static std::map<std::string, std::string> table = BuiltInTable();
    return table;
}

// Returns a copy of the text, so callers can use it after the lock is released.
std::optional<std::string> VersionOf(LPCSTR file) {
    if (!file)
        return std::nullopt;
    std::lock_guard<std::mutex> guard(gLock);
    auto it = Table().find(ModuleName(file));
    if (it == Table().end())
        return std::nullopt;
    return it->second;
}

} // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR file, DWORD* handle) {
    if (handle)
        *handle = 0;
    std::optional<std::string> version = VersionOf(file);
    if (!version)
        return 0;
    // The extra byte is the terminating zero: "4.07.00.0700" has 12 characters and needs 8 + 12 +
    // 1 = 21 bytes.
    return static_cast<DWORD>(kHeaderBytes + version->size() + 1);
}

BOOL GetFileVersionInfoA(LPCSTR file, DWORD, DWORD length, void* data) {
    std::optional<std::string> version = VersionOf(file);
    // The text is looked up afresh and may have changed since the size was asked, so the length is
    // checked against the current one.
    if (!version || !data || length < kHeaderBytes + version->size() + 1)
        return FALSE;
    auto* bytes = static_cast<unsigned char*>(data);
    std::memcpy(bytes, kBlockMagic, 4);
    std::memcpy(bytes + 4, &kLanguage, 2);
    std::memcpy(bytes + 6, &kCodePage, 2);
    std::memcpy(bytes + kHeaderBytes, version->c_str(), version->size() + 1);
    return TRUE;
}

BOOL VerQueryValueA(const void* block, LPCSTR subBlock, void** buffer, UINT* length) {
    if (!block || !subBlock || !buffer || !length)
        return FALSE;
    const auto* bytes = static_cast<const unsigned char*>(block);
    // No block size is passed in, so the caller must hand over a block that GetFileVersionInfoA
    // filled. The results point into it and last only as long as it does.
    if (std::memcmp(bytes, kBlockMagic, 4) != 0)
        return FALSE;
    std::string query = Lower(subBlock);
    if (query == "\\varfileinfo\\translation") {
        *buffer = const_cast<unsigned char*>(bytes + 4);
        *length = 4;
        return TRUE;
    }
    WORD language, codePage;
    std::memcpy(&language, bytes + 4, 2);
    std::memcpy(&codePage, bytes + 6, 2);
    char expected[64];
    // The path must name the block's own language and code page, four hex digits each: 0x0409 and
    // 0x04B0 give "040904b0". It is built in lower case to match the lowered query.
    std::snprintf(expected, sizeof(expected), "\\stringfileinfo\\%04x%04x\\fileversion", language, codePage);
    if (query != expected)
        return FALSE;
    const char* text = reinterpret_cast<const char*>(bytes + kHeaderBytes);
    *buffer = const_cast<char*>(text);
    *length = static_cast<UINT>(std::strlen(text) + 1);
    return TRUE;
}

void HostSetFileVersion(const std::string& module, const std::string& fileVersion) {
    std::lock_guard<std::mutex> guard(gLock);
    // Only the case is folded here, so the module must be given without a directory to be found
    // later.
    if (fileVersion.empty())
        Table().erase(Lower(module));
    else
        Table()[Lower(module)] = fileVersion;
}

void HostResetFileVersions() {
    std::lock_guard<std::mutex> guard(gLock);
    Table() = BuiltInTable();
}
