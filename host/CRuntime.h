// The C runtime's random numbers as the game uses them: a 15-bit generator (0..32767).
#pragma once

// Seeds the generator (srand).
void HostSrand(unsigned int seed);
// The next number, 0..32767 (rand).
int HostRand();

constexpr int HOST_RAND_MAX = 0x7FFF;
