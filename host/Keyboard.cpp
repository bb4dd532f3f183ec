/*
 * Derives a keyboard layout handle from the locale in the environment. GetKeyboardLayout takes the
 * language fixed by HostSetKeyboardLayout when that is not 0; otherwise it reads the locale
 * variables afresh and looks the name up in kLanguages, ending at US English when nothing matches.
 */
#include "host/Keyboard.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr WORD kEnglishUnitedStates = 0x0409;

std::atomic<WORD> gFixedLayout{0};

struct LocaleLanguage {
    const char* name;
    WORD id;
};

// Language and country to the Windows language identifier; a language alone takes its first row.
constexpr LocaleLanguage kLanguages[] = {
    {"fr_FR", 0x040c}, {"fr_BE", 0x080c}, {"fr_CA", 0x0c0c}, {"fr_CH", 0x100c}, {"fr_LU", 0x140c},
    {"fr_MC", 0x180c}, {"en_US", 0x0409}, {"en_GB", 0x0809}, {"de_DE", 0x0407}, {"de_CH", 0x0807},
    {"de_AT", 0x0c07}, {"it_IT", 0x0410}, {"es_ES", 0x0c0a}, {"nl_NL", 0x0413}, {"nl_BE", 0x0813},
    {"pt_BR", 0x0416}, {"pt_PT", 0x0816},
};

// An empty variable counts as unset, so the search goes on to the next name.
const char* CurrentLocale() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return nullptr;
}

} // namespace

WORD HostLanguageIdFromLocale(const char* locale) {
    if (!locale)
        return kEnglishUnitedStates;
    std::string text(locale);
    text = text.substr(0, text.find_first_of(".@"));
    for (const auto& row : kLanguages) {
        if (text == row.name)
            return row.id;
    }
    std::string language = text.substr(0, text.find('_'));
    for (const auto& row : kLanguages) {
        // "fr_XX" gets here and takes the fr_FR row, 0x040c. The size test keeps out longer codes
        // such as "fra", whose first two letters would match as well.
        if (language.size() == 2 && std::strncmp(row.name, language.c_str(), 2) == 0)
            return row.id;
    }
    return kEnglishUnitedStates;
}

HKL GetKeyboardLayout(DWORD) {
    // Loaded once, so the test and the use see the same value even if another thread changes it.
    WORD fixed = gFixedLayout.load();
    WORD id = fixed ? fixed : HostLanguageIdFromLocale(CurrentLocale());
    // The device half of the handle repeats the language, as a standard layout does.
    return (static_cast<HKL>(id) << 16) | id;
}

void HostSetKeyboardLayout(WORD languageId) {
    gFixedLayout.store(languageId);
}
