/*
 * Reads versions through the full chain of size, block, translation and version string, then
 * checks the built-in entry and changes to the table. The helper builds its string query from the
 * translation it has just read, so both kinds of query are tested together. The table is shared by
 * the tests, which put the built-in entries back around their checks.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/Version.h"

namespace {

// The file version text of a module, read the way callers read it; empty when any step fails.
std::string FileVersionOf(const char* module) {
    DWORD handle = 1;
    DWORD size = GetFileVersionInfoSizeA(module, &handle);
    if (size == 0)
        return {};
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(module, handle, size, block.data()))
        return {};
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) || length != 4)
        return {};
    const auto* words = static_cast<const WORD*>(value);
    char query[64];
    // The precision pads each word to four digits, so 0x0409 becomes "0409"; the mixed case relies
    // on the query being matched without regard to case.
    std::snprintf(query, sizeof(query), "\\StringFileInfo\\%4.4x%4.4x\\FileVersion", words[0], words[1]);
    if (!VerQueryValueA(block.data(), query, &value, &length))
        return {};
    // The returned length counts the terminating zero, which the string must not include.
    return std::string(static_cast<const char*>(value), length - 1);
}

TEST(Version, TheBuiltInTableKnowsTheSoundLibrary) {
    HostResetFileVersions();
    EXPECT_EQ(FileVersionOf("dsound.dll"), "4.07.00.0700");
    EXPECT_EQ(FileVersionOf("C:\\WINDOWS\\SYSTEM\\DSOUND.DLL"), "4.07.00.0700");
    DWORD handle = 0;
    EXPECT_EQ(GetFileVersionInfoSizeA("ddraw.dll", &handle), 0u);
    EXPECT_EQ(GetFileVersionInfoSizeA(nullptr, &handle), 0u);

    std::vector<char> block(GetFileVersionInfoSizeA("dsound.dll", nullptr));
    // One byte too few must be refused, since the terminating zero would not fit.
    EXPECT_FALSE(GetFileVersionInfoA("dsound.dll", 0, static_cast<DWORD>(block.size() - 1), block.data()));
    ASSERT_TRUE(GetFileVersionInfoA("dsound.dll", 0, static_cast<DWORD>(block.size()), block.data()));
    void* value = nullptr;
    UINT length = 0;
    // The first query names code page 04e4 where the block holds 04b0; the second asks for a
    // string other than FileVersion.
    EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904e4\\FileVersion", &value, &length));
    EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\ProductName", &value, &length));
}

TEST(Version, TestsCanReplaceOrRemoveAVersion) {
    HostSetFileVersion("dsound.dll", "4.03");
    EXPECT_EQ(FileVersionOf("dsound.dll"), "4.03");
    HostSetFileVersion("dsound.dll", "");
    DWORD handle = 0;
    EXPECT_EQ(GetFileVersionInfoSizeA("dsound.dll", &handle), 0u);
    HostResetFileVersions();
    EXPECT_EQ(FileVersionOf("dsound.dll"), "4.07.00.0700");
}

} // namespace
