// Process-level calls: the command line, thread priority, COM start-up, the backend choice.
#pragma once

#include <string>
#include <vector>

#include "host/Win32Types.h"

// The whole command line as Windows hands it over: the program path first, arguments quoted
// where they contain blanks. Built from main()'s argv by HostSetCommandLine.
LPCSTR GetCommandLineA();
void HostSetCommandLine(int argc, const char* const* argv);
// Sets the command line text as is (tests of the splitter).
void HostSetCommandLineText(const std::string& text);
// The arguments HostSetCommandLine built the command line from, as main() got them; null once the
// line was set as text. No text carries every argument through the splitting of the command line
// (a double quote never survives it), so the entry takes these when there are any.
const std::vector<std::string>* HostCommandLineArguments();

HINSTANCE HostGetInstance();

// Thread priorities mean nothing to the game on Linux: reads give normal, sets succeed and do nothing.
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;
HANDLE GetCurrentThread();
int GetThreadPriority(HANDLE thread);
BOOL SetThreadPriority(HANDLE thread, int priority);

// COM needs no start-up here.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

enum class HostBackend { Headless, Sdl };
// BELVARENNE_BACKEND chooses ("sdl" or "headless"); without it, sdl when a display exists.
HostBackend HostGetBackend();
void HostSetBackend(HostBackend backend);
