// The game program's entry, kept in the library so that tests run the whole program in process.
#pragma once

// Hands the command line to the host, builds the geometry buffer, installs the game's three hooks and
// enters the run frame as the Windows entry would. Ends the process; returns only when the geometry
// buffer cannot be built (kExitFailure).
int BelvarenneMain(int argc, char** argv);
