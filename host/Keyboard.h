// The keyboard layout of the thread: its low 16 bits are the language identifier of the locale
// (LC_ALL, LC_CTYPE, then LANG: "fr_FR" gives 0x040c, "fr_BE" 0x080c, "en_US" 0x0409; unknown or
// absent 0x0409). Tests set it.
#pragma once

#include <cstdint>

#include "host/Win32Types.h"

using HKL = std::uintptr_t;

HKL GetKeyboardLayout(DWORD thread);
// The language identifier of a locale name such as "fr_CA.UTF-8"; 0x0409 when unknown.
WORD HostLanguageIdFromLocale(const char* locale);
// Fixes the layout GetKeyboardLayout gives (tests); 0 returns to the locale.
void HostSetKeyboardLayout(WORD languageId);
