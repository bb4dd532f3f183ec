/*
 * Keeps two lists behind one mutex: export tables registered by file name, and the modules loaded
 * from them. LoadLibraryA turns a registered table into a counted HostModule whose address is the
 * handle, GetProcAddress searches that module's table, and FreeLibrary drops the module with its
 * last use. A module shares ownership of its table, so registering or unregistering a name leaves
 * loaded modules as they were.
 */
#include "host/Library.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

struct HostModule {
    std::string key;
    std::shared_ptr<const HostLibraryExports> exports;
    int uses = 0;
};

namespace {

// Below this value a procedure "name" is an ordinal on the original; we have none.
constexpr std::uintptr_t kOrdinalLimit = 0x10000;

// The lock covers both containers. Modules are held through unique_ptr because their addresses are
// the handles and must stay put when the vector grows.
struct LibraryTable {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<const HostLibraryExports>> registered;
    std::vector<std::unique_ptr<HostModule>> loaded;
};

LibraryTable& Table() {
    static LibraryTable* table = new LibraryTable; // outlives static destructors that free modules
    return *table;
}

std::string Key(const std::string& name) {
    std::string key = name;
    // The parameter is unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

// The loaded module behind a handle, or null; the handle itself is never dereferenced unchecked.
HostModule* FindLoaded(LibraryTable& table, HMODULE handle) {
    for (auto& m : table.loaded)
        if (m.get() == handle)
            return m.get();
    return nullptr;
}

} // namespace

std::optional<HostLibraryExports> HostRegisterLibrary(const std::string& fileName,
                                                      HostLibraryExports exports) {
    LibraryTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    // operator[] creates an empty slot for a new name, so a null slot means that nothing was
    // registered.
    auto& slot = table.registered[Key(fileName)];
    std::optional<HostLibraryExports> previous;
    if (slot)
        previous = *slot;
    slot = std::make_shared<const HostLibraryExports>(std::move(exports));
    return previous;
}

bool HostRegisterLibraryIfAbsent(const std::string& fileName, HostLibraryExports exports) {
    LibraryTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto& slot = table.registered[Key(fileName)];
    if (slot)
        return false;
    slot = std::make_shared<const HostLibraryExports>(std::move(exports));
    return true;
}

bool HostUnregisterLibrary(const std::string& fileName) {
    LibraryTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.registered.erase(Key(fileName)) != 0;
}

HMODULE LoadLibraryA(LPCSTR fileName) {
    if (!fileName)
        return nullptr;
    LibraryTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    const std::string key = Key(fileName);
    // Loaded modules are searched before the registered tables, so a loaded name keeps giving the
    // same handle even after it was unregistered or given a new table.
    for (auto& m : table.loaded) {
        if (m->key == key) {
            ++m->uses;
            return m.get();
        }
    }
    auto found = table.registered.find(key);
    if (found == table.registered.end())
        return nullptr;
    auto module = std::make_unique<HostModule>();
    module->key = key;
    module->exports = found->second;
    module->uses = 1;
    table.loaded.push_back(std::move(module));
    return table.loaded.back().get();
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    // Values below the limit are ordinals, not strings, and must be turned away before the
    // comparison below reads through the pointer.
    if (!procName || reinterpret_cast<std::uintptr_t>(procName) < kOrdinalLimit)
        return nullptr;
    LibraryTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    HostModule* m = FindLoaded(table, module);
    if (!m)
        return nullptr;
    for (const HostLibraryExport& e : *m->exports)
        if (e.name == procName)
            return e.proc;
    return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
    LibraryTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    HostModule* m = FindLoaded(table, module);
    if (!m)
        return FALSE;
    // Destroying the module makes its handle unknown to FindLoaded. The registered table is not
    // touched, so a name that is still registered can be loaded again.
    if (--m->uses == 0)
        std::erase_if(table.loaded, [m](const std::unique_ptr<HostModule>& p) { return p.get() == m; });
    return TRUE;
}
