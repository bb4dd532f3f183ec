// LoadLibraryA, GetProcAddress and FreeLibrary over a table of built-in libraries.
//
// Nothing is ever loaded from disk: a library exists only when code linked into the program has
// registered its export table under a file name. Names are matched whole and without regard to
// case; there is no search path and there are no ordinals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/Win32Types.h"

using FARPROC = std::intptr_t (*)();

struct HostLibraryExport {
    std::string name;
    FARPROC proc = nullptr;
};

using HostLibraryExports = std::vector<HostLibraryExport>;

// Makes a library loadable under fileName with these exports, replacing any table registered under
// that name. Returns the table that was registered before, if any. A module that is loaded keeps
// the table it was loaded with until it is freed.
std::optional<HostLibraryExports> HostRegisterLibrary(const std::string& fileName,
                                                      HostLibraryExports exports);
// Registers only when nothing is registered under that name; true when it registered.
bool HostRegisterLibraryIfAbsent(const std::string& fileName, HostLibraryExports exports);
// Removes the name from the table; loaded modules stay usable until freed. False when unknown.
bool HostUnregisterLibrary(const std::string& fileName);

// Casts a function to the table's pointer type, and a looked-up export back to its own type. The
// detour through void (*)() says that the cast between function types is meant.
template <class F>
FARPROC HostExport(F* function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}
template <class Proc>
Proc HostProc(FARPROC proc) {
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(proc));
}

// The module of a registered library: loading a name that is loaded already returns the same
// handle and counts one more use. Null when nothing is registered under the name.
HMODULE LoadLibraryA(LPCSTR fileName);
// The export of that exact name (case counts, as on the original), or null.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// Gives one use back; the last one unloads the module. FALSE for a handle that is not loaded.
BOOL FreeLibrary(HMODULE module);
