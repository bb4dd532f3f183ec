// The ini file through the profile calls the game and the launcher make: the sections listed, each
// section's keys listed (up to 64 of each), every value read whole, into a small buffer and as a
// number; then a value written, a key and a section deleted, and the file read again.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "host/Profile.h"

namespace {

// The texts of a zero-separated list that ends with a second zero.
std::vector<std::string> Names(const std::vector<char>& list, DWORD length) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < length && list[at] != 0 && out.size() < 16) {
        std::string name(&list[at]);
        at += name.size() + 1;
        out.push_back(name);
    }
    return out;
}

void ReadAll(const char* path) {
    std::vector<char> list(4096);
    const DWORD length = GetPrivateProfileStringA(nullptr, nullptr, "", list.data(), 4096, path);
    for (const std::string& section : Names(list, length)) {
        std::vector<char> keys(4096);
        const DWORD keyLength =
            GetPrivateProfileStringA(section.c_str(), nullptr, "", keys.data(), 4096, path);
        for (const std::string& key : Names(keys, keyLength)) {
            char value[256];
            GetPrivateProfileStringA(section.c_str(), key.c_str(), "default", value, sizeof value, path);
            char small[4];
            GetPrivateProfileStringA(section.c_str(), key.c_str(), "default", small, sizeof small, path);
            GetPrivateProfileIntA(section.c_str(), key.c_str(), -7, path);
        }
    }
    char value[256];
    GetPrivateProfileStringA("INSTALL", "PATH", "", value, sizeof value, path);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CFuzzData files({"Game.ini"});
    files.Put("Game.ini", std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string path = files.dir / "Game.ini";
    ReadAll(path.c_str());
    WritePrivateProfileStringA("MEMO", "Value", "12", path.c_str());
    WritePrivateProfileStringA("INSTALL", "PATH", nullptr, path.c_str());
    WritePrivateProfileStringA("Options", nullptr, nullptr, path.c_str());
    ReadAll(path.c_str());
    return 0;
}
