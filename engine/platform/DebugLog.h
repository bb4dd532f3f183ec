// The debug log: one text file rewritten at start, one line appended per message.
#pragma once

// Truncates the file, remembers the path and writes the banner. False when the file cannot be
// opened; later lines still go to the debugger output when that is on.
bool DebugLogOpen(const char* path, bool toFile, bool toDebugger);
// Appends the message and one line end. Silent on every failure.
void DebugLogWrite(const char* message);
