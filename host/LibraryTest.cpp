/*
 * Exercises the library table through its public calls, with two functions returning 7 and 8 so
 * that a call shows which table an export came from. CLibraryScope undoes a test's registration at
 * the end, because the table is shared by the whole process. The tests also free what they load,
 * since a module left loaded would go on answering to its name.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/Library.h"

namespace {

int Seven() {
    return 7;
}
int Eight() {
    return 8;
}

using IntProc = int (*)();

// Casts the pointer back to the function's real type, as calling it through FARPROC's type would
// be undefined. proc must not be null.
int Call(FARPROC proc) {
    return HostProc<IntProc>(proc)();
}

// Registers a table for the test's length and puts back whatever was there.
class CLibraryScope {
public:
    CLibraryScope(const std::string& name, HostLibraryExports exports)
        : m_name(name), m_previous(HostRegisterLibrary(name, std::move(exports))) {}
    // An empty m_previous means that the name was new, so it is removed instead of being left
    // behind with an empty table.
    ~CLibraryScope() {
        if (m_previous)
            HostRegisterLibrary(m_name, *m_previous);
        else
            HostUnregisterLibrary(m_name);
    }

private:
    std::string m_name;
    std::optional<HostLibraryExports> m_previous;
};

TEST(Library, ResolvesRegisteredExportsByExactName) {
    CLibraryScope scope("test_a.dll", {{"Seven", HostExport(&Seven)}, {"Eight", HostExport(&Eight)}});
    // Another spelling of the registered name checks that case is ignored here, while the export
    // "seven" below must fail.
    HMODULE m = LoadLibraryA("TEST_A.DLL");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Call(GetProcAddress(m, "Seven")), 7);
    EXPECT_EQ(Call(GetProcAddress(m, "Eight")), 8);
    EXPECT_EQ(GetProcAddress(m, "seven"), nullptr);
    EXPECT_EQ(GetProcAddress(m, "Nine"), nullptr);
    EXPECT_EQ(GetProcAddress(m, nullptr), nullptr);
    // Ordinals are not supported and must not be read as a pointer.
    EXPECT_EQ(GetProcAddress(m, reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(3))), nullptr);
    EXPECT_EQ(FreeLibrary(m), TRUE);
}

TEST(Library, UnknownNamesAndPathsDoNotLoad) {
    CLibraryScope scope("test_b.dll", {{"Seven", HostExport(&Seven)}});
    EXPECT_EQ(LoadLibraryA("missing.dll"), nullptr);
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    // No search path: a name with a folder is another name.
    EXPECT_EQ(LoadLibraryA("C:\\Windows\\test_b.dll"), nullptr);
    EXPECT_EQ(LoadLibraryA("./test_b.dll"), nullptr);
}

TEST(Library, CountsUsesAndRefusesHandlesThatAreNotLoaded) {
    CLibraryScope scope("test_c.dll", {{"Seven", HostExport(&Seven)}});
    HMODULE a = LoadLibraryA("test_c.dll");
    HMODULE b = LoadLibraryA("Test_C.dll");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(FreeLibrary(a), TRUE);
    EXPECT_NE(GetProcAddress(b, "Seven"), nullptr) << "one use is left";
    EXPECT_EQ(FreeLibrary(b), TRUE);
    // b is stale now, but it is merely compared with the addresses of loaded modules, so this
    // gives null and the next free gives FALSE.
    EXPECT_EQ(GetProcAddress(b, "Seven"), nullptr);
    EXPECT_EQ(FreeLibrary(b), FALSE);
    EXPECT_EQ(FreeLibrary(nullptr), FALSE);
}

TEST(Library, ALoadedModuleKeepsItsTableWhenTheNameIsRegisteredAgain) {
    CLibraryScope scope("test_d.dll", {{"Value", HostExport(&Seven)}});
    HMODULE old = LoadLibraryA("test_d.dll");
    {
        CLibraryScope replaced("test_d.dll", {{"Value", HostExport(&Eight)}});
        EXPECT_EQ(Call(GetProcAddress(old, "Value")), 7);
        // old has to go first: while it is loaded, LoadLibraryA would return it again, still with
        // the table that holds Seven.
        FreeLibrary(old);
        HMODULE fresh = LoadLibraryA("test_d.dll");
        EXPECT_EQ(Call(GetProcAddress(fresh, "Value")), 8);
        FreeLibrary(fresh);
    }
    // The inner scope has ended and put the outer table back, so a new load finds Seven.
    HMODULE back = LoadLibraryA("test_d.dll");
    EXPECT_EQ(Call(GetProcAddress(back, "Value")), 7);
    FreeLibrary(back);
}

TEST(Library, RegisterIfAbsentKeepsAnExistingTable) {
    CLibraryScope scope("test_e.dll", {{"Value", HostExport(&Seven)}});
    EXPECT_FALSE(HostRegisterLibraryIfAbsent("TEST_E.dll", {{"Value", HostExport(&Eight)}}));
    HMODULE m = LoadLibraryA("test_e.dll");
    EXPECT_EQ(Call(GetProcAddress(m, "Value")), 7);
    // Without this free the module would stay loaded, and loading the name after it is
    // unregistered would still succeed.
    FreeLibrary(m);
    EXPECT_TRUE(HostUnregisterLibrary("test_e.dll"));
    EXPECT_EQ(LoadLibraryA("test_e.dll"), nullptr);
    EXPECT_TRUE(HostRegisterLibraryIfAbsent("test_e.dll", {{"Value", HostExport(&Eight)}}));
    HMODULE n = LoadLibraryA("test_e.dll");
    EXPECT_EQ(Call(GetProcAddress(n, "Value")), 8);
    FreeLibrary(n);
}

} // namespace
