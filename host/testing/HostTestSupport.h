// Helpers for tests: a temporary folder, the files left open below a folder, a virtual clock for the
// length of a test.
#pragma once

#include <string>
#include <vector>

#include "host/Time.h"

// A fresh folder below the system's temporary folder, removed with everything in it at the end.
class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Path of a name below the folder.
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    // Writes a file below the folder (folders on the way are created) and returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const;
    static std::string Read(const std::string& path);

private:
    std::string m_path;
};

// The paths of the files the process holds open below a folder.
std::vector<std::string> OpenFilesBelow(const std::string& folder);

// Switches the host clock to a virtual one at `startMicros` for the scope's life.
class CVirtualClockScope {
public:
    explicit CVirtualClockScope(std::uint64_t startMicros = 1'000'000);
    ~CVirtualClockScope();
    CVirtualClockScope(const CVirtualClockScope&) = delete;
    CVirtualClockScope& operator=(const CVirtualClockScope&) = delete;
    void AdvanceMs(std::uint64_t ms) { HostAdvanceClock(ms * 1000); }
    void AdvanceMicros(std::uint64_t us) { HostAdvanceClock(us); }
};
