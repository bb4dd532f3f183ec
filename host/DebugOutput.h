// OutputDebugStringA: the debugger output is stderr when BELVARENNE_DEBUG is set, else nothing.
#pragma once

#include <functional>
#include <string>

#include "host/Win32Types.h"

void OutputDebugStringA(LPCSTR text);

// Tests catch the debugger output; an empty sink restores the default.
void HostSetDebugOutputSink(std::function<void(const std::string&)> sink);
