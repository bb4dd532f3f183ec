// MessageBoxA, answered by a responder: tests install one; the headless default prints the box to
// stderr and answers as if the first button were pressed (a Retry/Cancel box answers Cancel, since
// nobody can act on it); the window backend shows a real dialog.
#pragma once

#include <functional>
#include <string>

#include "host/Win32Types.h"

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TOPMOST = 0x40000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

using HostMessageBoxResponder =
    std::function<int(HWND owner, const std::string& text, const std::string& caption, UINT type)>;
// Installs the responder; an empty one restores the default. Returns the previous one.
HostMessageBoxResponder HostSetMessageBoxResponder(HostMessageBoxResponder responder);
// The answer a box of this type gets when nobody chooses: its first button, Cancel for Retry/Cancel.
int HostDefaultMessageBoxAnswer(UINT type);
