// What the runtime's tests share: a state opened through the C interface with its print and log
// sinks caught, the reading of fixture files, and a budget of steps that ends a run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lua32::test {

// The seed of the string hash in every state the tests open (set when the tests start).
inline constexpr std::uint64_t kTestHashSeed = 0x5eed;

// The bytes of a file, empty when it cannot be read.
std::string ReadFile(const std::string& path);

// The chunk the compiler writes of `source` (numbers as text, no debug information); a syntax
// error fails the test and gives "".
std::string ChunkOfSource(const std::string& source, const std::string& name);

// A state for one test: what print writes and the log's lines. The sinks, the file loader and the
// step hook are set back when it closes (the close runs the "gc" methods left under the hook a test
// set, then the hook goes).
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
    // What print wrote since the last call, byte for byte (a line an error cut short included).
    std::string TakeText();
    // The log's lines that hold `text`.
    std::vector<std::string> Matching(const std::string& text) const;

    std::string printed;
    std::vector<std::string> log;
};

// A step hook on the state that ends the run with the error "budget spent" once it has been called
// more than `calls` times, every `every` steps; CountHookCalls says how often it was. The state
// scope's end takes it off.
void SetCountBudget(int every, int calls);
int CountHookCalls();

} // namespace lua32::test
