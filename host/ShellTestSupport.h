// Helpers for tests of programs started detached: adopting and waiting for them, running a
// program to its end, and a stand-in program that records how it was started.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Makes this process the parent of its orphaned descendants, so that programs started detached
// (ShellExecuteA) can be waited for.
void HostAdoptDescendants();
// Waits until every child and adopted descendant has ended.
void HostWaitForDescendants();

// Runs a program in a working directory with extra environment variables, waits for it and
// returns its exit status (-1 when it could not run, 128 + signal when a signal ended it).
int HostRunProgram(const std::string& path, const std::vector<std::string>& args, const std::string& workDir,
                   const std::vector<std::pair<std::string, std::string>>& environment);

// Writes an executable script at `path` that, when run, writes its working directory and then
// each of its arguments, one a line, to `record` (which appears only when complete).
void HostWriteRecorder(const std::string& path, const std::string& record);
