// What the runtime's tests share: a state opened through the C interface with its print and log
// sinks caught, and the reading of fixture files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lua32::test {

// The seed of the string hash in every state the tests open (set when the tests start).
inline constexpr std::uint64_t kTestHashSeed = 0x5eed;

// The bytes of a file, empty when it cannot be read.
std::string ReadFile(const std::string& path);

// A state for one test: what print writes and the log's lines. The sinks and the file loader are
// set back when it closes.
class ScriptScope {
public:
    ScriptScope();
    ~ScriptScope();
    ScriptScope(const ScriptScope&) = delete;
    ScriptScope& operator=(const ScriptScope&) = delete;

    // lua_dobuffer of source or chunks; an error outside every protected call gives 1.
    int Run(const std::string& bytes, const std::string& name = "@Test.scp");
    // The lines printed since the last call, without their line ends.
    std::vector<std::string> TakePrinted();
    // The log's lines that hold `text`.
    std::vector<std::string> Matching(const std::string& text) const;

    std::string printed;
    std::vector<std::string> log;
};

} // namespace lua32::test
