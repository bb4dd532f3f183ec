// Turns a failed DirectInput or DirectDraw/Direct3D result into a message naming the code and the
// engine operation, and throws it as the engine's exception.
#pragma once

#include <span>

#include "host/Win32Types.h"

struct DirectXErrorName {
    HRESULT code;
    const char* name;
};

// Throws Vendral::CDirectInputException "Direct Input (NAME) : CONTEXT\n" with the code; the
// message is empty for a code the table does not know. Where several names share a code, the
// last of them in the table names it.
[[noreturn]] void ThrowDirectInputError(const char* context, HRESULT code);
// The same with "Direct Draw (NAME) : CONTEXT\n" and Vendral::CDirectDrawException, for
// DirectDraw and Direct3D failures alike.
[[noreturn]] void ThrowDirectDrawError(const char* context, HRESULT code);

// The tables, in their search order.
std::span<const DirectXErrorName> DirectInputErrorNames();
std::span<const DirectXErrorName> DirectDrawErrorNames();
