/*
 * Gives tests scratch files, a list of this process's open files and a switchable clock, with the
 * two classes undoing their setup in their destructors.
 */
#include "host/testing/HostTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

std::vector<std::string> OpenFilesBelow(const std::string& folder) {
    std::vector<std::string> open;
    std::error_code ec;
    // With `ec` passed, a folder that cannot be listed gives an empty result instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code link;
        std::filesystem::path target = std::filesystem::read_symlink(entry.path(), link);
        if (!link && target.string().rfind(folder, 0) == 0)
            open.push_back(target.string());
    }
    return open;
}

CTempDir::CTempDir() {
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "belv-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

CTempDir::~CTempDir() {
    std::error_code ec;
    // The error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ec);
}

std::string CTempDir::Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::path p = std::filesystem::path(m_path) / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p.string();
}

std::string CTempDir::Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

CVirtualClockScope::CVirtualClockScope(std::uint64_t startMicros) {
    // Set before the switch, so the virtual clock starts at the requested time.
    HostSetVirtualClock(startMicros);
    HostUseVirtualClock(true);
}

CVirtualClockScope::~CVirtualClockScope() {
    HostUseVirtualClock(false);
}
