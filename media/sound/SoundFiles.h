// The callbacks through which the Sound Library reads the game's APC files, through the game's
// file manager: whole sounds (the file read at open and decoded at once) and streams (the header
// at open, then a stretch of ADPCM decoded per read).
//
// The stream read and seek run on the library's timer thread; the opens and the close run on the
// caller's thread while no refill of that stream runs.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/Win32Types.h"
#include "media/sound/Apc.h"

// One open APC file as the callbacks see it; their user value.
struct SoundFileRecord {
    int handle = 0;
    // The whole file's size (whole sounds only).
    std::int32_t size = 0;
    // The whole file, for a whole sound.
    std::vector<std::uint8_t> data;
    std::uint16_t bits = 16;
    std::uint16_t channels = 1;
    ApcStreamState state;
    std::array<std::uint8_t, kApcHeaderSize> header{};
    // The next stream read starts the APC stream over from the saved header.
    bool restart = false;
};

// Whole sounds: open reads the whole file and reports its PCM size and format; read decodes it all.
int SoundFileOpen(const char* name, DWORD* bytes, DWORD* rate, DWORD* bits, DWORD* channels, void* user);
int SoundFileRead(void* destination, DWORD bytes, void* user);
// Both kinds: closes the file and frees the data.
int SoundFileClose(void* user);

// Streams: open reads the 32-byte header; each read decodes bytes / (2 x channels) frames.
int StreamFileOpen(const char* name, DWORD* bytes, DWORD* rate, DWORD* bits, DWORD* channels, void* user);
int StreamFileRead(void* destination, DWORD bytes, void* user);
// Origin 1 from the start, 2 from the current position, 4 from the end. 1 when the seek
// succeeded, 0 when it failed, -1 for another origin.
LONG StreamFileSeek(LONG offset, int origin, void* user);
