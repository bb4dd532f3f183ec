// The engine's exception types: DirectX failures and the engine's own fatal conditions.
#pragma once

#include <stdexcept>

#include "host/Win32Types.h"

namespace Vendral {

struct CException : std::runtime_error {
    // A null message becomes an empty string, because building std::runtime_error from a null
    // pointer is undefined.
    explicit CException(const char* message) : std::runtime_error(message ? message : "") {}
};

struct CDirectXException : CException {
    CDirectXException(const char* message, HRESULT code) : CException(message), m_code(code) {}
    // Kept exactly as passed; what() returns the message alone, so a handler that needs the code
    // must catch this type or a derived one.
    HRESULT m_code;
};

struct CDirectInputException : CDirectXException {
    CDirectInputException(const char* message, HRESULT code) : CDirectXException(message, code) {}
};

struct CDirectDrawException : CDirectXException {
    CDirectDrawException(const char* message, HRESULT code) : CDirectXException(message, code) {}
};

} // namespace Vendral
