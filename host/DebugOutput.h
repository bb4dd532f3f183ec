// OutputDebugStringA: the debugger output is stderr when BELVARENNE_DEBUG is set, else nothing. Texts
// are Windows-1252, as every game text; the copy on stderr is UTF-8, for the terminal.
#pragma once

#include <functional>
#include <string>

#include "host/Win32Types.h"

void OutputDebugStringA(LPCSTR text);

// Tests catch the debugger output; an empty sink restores the default.
void HostSetDebugOutputSink(std::function<void(const std::string&)> sink);

// Lines the host has for the program's log (a setting it cannot read). The program's log takes them
// through the writer it installs; lines reported before that wait for it.
void HostSetLogWriter(std::function<void(const char*)> writer);
void HostLogLine(const std::string& line);

// A line for the player on the error output (a failed start): UTF-8 for the terminal, with its newline.
void HostErrorLine(const std::string& line);
