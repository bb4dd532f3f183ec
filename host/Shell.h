// ShellExecuteA for the "open" verb on a program file.
//
// The file is a Windows path mapped as every other path (host/FilePath.h). It is started directly
// (fork and exec, never through a shell) when it is an executable file; the new program runs on
// its own and is never waited for. Anything else starts nothing and returns an error value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/Win32Types.h"

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;

// Error values; success is any value above 32.
constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_PNF = 3;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_OOM = 8;
constexpr int ERROR_BAD_FORMAT = 11;
constexpr int SE_ERR_NOASSOC = 31;

// verb: null or "open" (without regard to case); other verbs have no program here.
// parameters: split by HostSplitParameters; each argument reaches the program unexpanded.
// directory: the new program's working directory; null or empty keeps the current one.
// The window and the show command mean nothing here.
HINSTANCE ShellExecuteA(HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        int showCommand);

// The result as a number: above 32 on success, else one of the error values.
inline std::intptr_t ShellExecuteResult(HINSTANCE result) {
    return reinterpret_cast<std::intptr_t>(result);
}

// Splits a parameter text by the Windows rules: blanks separate, double quotes group, and
// backslashes are literal except before a quote (2n backslashes and a quote give n backslashes and
// open or close a group; 2n + 1 give n backslashes and a literal quote).
std::vector<std::string> HostSplitParameters(const char* parameters);
