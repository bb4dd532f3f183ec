#include "launcher/PorticoApp.h"

#include <string>

#include "host/Profile.h"
#include "host/Shell.h"

CPorticoApp theApp;

namespace {

constexpr const char* kIniFileName = "\\Q4_Game.ini";
constexpr const char* kInstallSection = "INSTALL";
constexpr const char* kPathKey = "PATH";
constexpr const char* kInstaller = ".\\Setup.exe";
constexpr DWORD kValueSize = 256;

// Reads a directory whose length is not known in advance: the getters report the size they need
// when the buffer is too small, so no length of directory is cut or refused.
template <typename Getter>
std::string ReadDirectory(Getter get) {
    std::string text;
    DWORD size = get(nullptr, 0);
    for (int attempt = 0; attempt < 4 && size > 0; ++attempt) {
        text.assign(size, '\0');
        DWORD length = get(text.data(), size);
        if (length < size) {
            text.resize(length);
            return text;
        }
        size = length;
    }
    return {};
}

} // namespace

BOOL CPorticoApp::InitInstance() {
    std::string startDirectory =
        ReadDirectory([](LPSTR out, DWORD size) { return GetCurrentDirectoryA(size, out); });
    std::string iniPath =
        ReadDirectory([](LPSTR out, DWORD size) { return DWORD{GetWindowsDirectoryA(out, size)}; }) +
        kIniFileName;

    std::string installPath(kValueSize, '\0');
    GetPrivateProfileStringA(kInstallSection, kPathKey, "", installPath.data(), kValueSize, iniPath.c_str());

    if (installPath[0] == '\0') {
        SetCurrentDirectoryA(startDirectory.c_str());
        // Whether the installer is there or starts is not the launcher's concern.
        ShellExecuteA(nullptr, "open", kInstaller, nullptr, nullptr, SW_SHOWNORMAL);
    }
    return FALSE;
}
