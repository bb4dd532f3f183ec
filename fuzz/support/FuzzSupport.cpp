/*
 * Sets up a temporary data folder behind the game-wide file manager, and splits or joins fuzz
 * inputs made of several files. Construction writes the install list before loading it; a target
 * then puts its bytes, opens them by the returned path and can check for files left open. Failed
 * writes and leaks abort the process.
 */
#include "fuzz/support/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

#include "engine/platform/DebugLog.h"
#include "media/files/GameServices.h"
#include "tools/files/InstallListWriter.h"

void FuzzInit() {
    setenv("BELVARENNE_BACKEND", "headless", 1);
    DebugLogOpen(nullptr, false, false);
}

CFuzzData::CFuzzData(const std::vector<std::string>& names, const std::vector<std::string>& packed) {
    CInstallListWriter list;
    if (!packed.empty())
        list.AddBigFile(CInstallListWriter::kHardDisk);
    for (const std::string& name : packed)
        list.AddFile(name, 0);
    for (const std::string& name : names) {
        list.AddFile(name, CInstallListWriter::kLoose);
        // An empty file stands in for each loose name until Put overwrites it.
        dir.Write(name, "");
    }
    m_installList = dir.Write("Install.ins", list.Build());
    Install();
}

void CFuzzData::Install() {
    files.LoadInstallList(m_installList.c_str());
    // A request for a disc returns at once and changes nothing, so no prompt can stall a run.
    files.SetCdRequestCallback([](int, void*) {}, nullptr);
    files.SetRootPath(dir.Path().c_str());
    files.SetCdPath(dir.Path().c_str());
    SetGameFileManager(&files);
    SetGameFileSwitches(false, true);
}

CFuzzData::~CFuzzData() {
    // The global pointer is cleared here because the manager it refers to is a member, destroyed
    // right after this body.
    SetGameFileManager(nullptr);
}

std::string CFuzzData::Put(const std::string& name, std::string_view bytes) {
    const std::string path = dir / name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
    std::fclose(file);
    return GamePath(name);
}

void CFuzzData::CheckClosed(const char* what) {
    const std::size_t open = files.GetOpenFileCount();
    if (open != 0) {
        std::fprintf(stderr, "%s left %zu file(s) open\n", what, open);
        std::abort();
    }
}

std::vector<std::string_view> SplitFuzzInput(const std::uint8_t* data, std::size_t size, std::size_t parts) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> out;
    // Stops one short of the count, so the last part keeps any further separators: with two parts,
    // a, b and c joined give "a" and "b\n--8<--\nc". The views point into the caller's data.
    while (out.size() + 1 < parts) {
        const std::size_t at = rest.find(kFuzzSeparator);
        if (at == std::string_view::npos)
            break;
        out.push_back(rest.substr(0, at));
        rest.remove_prefix(at + kFuzzSeparator.size());
    }
    out.push_back(rest);
    out.resize(parts);
    return out;
}

std::string JoinFuzzInput(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += kFuzzSeparator;
        out += parts[i];
    }
    return out;
}
