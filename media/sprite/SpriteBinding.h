// The binding of the sprite-drawing library: chooses the build by processor class, loads it by name
// through host/Library.h and binds its 24 exports, tells it the display's pixel layout, loads sprite
// (.spr) and animation (.spw) files through file hooks, and wraps the exports the game calls.
//
// One process-wide state, used from the main thread only. Every function reports through its code;
// nothing is thrown or logged. While the library is not bound, the wrappers fail (see each).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/Cpu.h"
#include "host/Win32Types.h"
#include "media/sprite/SpriteTypes.h"

class CFileManager;
struct DDPIXELFORMAT;

constexpr int kSprOk = 0;
constexpr int kSprLoadFailed = 1;    // the library file failed to load
constexpr int kSprExportMissing = 2; // an export is missing; also: the library is not bound
constexpr int kSprFileError = 3;     // a file failed to open or to read, or its data does not fit
constexpr int kSprBadSignature = 4;
constexpr int kSprDrawFailed = 5;
constexpr int kSprBadFormat = 6; // not a plain RGB format, or a file hook missing
constexpr int kSprBadVersion = 8;

constexpr int kSprVersion = 11702;
constexpr const char* kSprLibraryP6 = "pxl_p6.dll";
constexpr const char* kSprLibraryP5 = "pxl_p5.dll";

constexpr int kSprCpuNameSize = 20;
constexpr int kSprCpuClassCount = 6;
// Processor names by class: "i386", "i486", "Pentium", "PentiumMMX", "PentiumPro", "PentiumII".
extern const char SprCpuNames[kSprCpuClassCount][kSprCpuNameSize];

constexpr std::size_t kSprErrorTextSize = 256;

// File hooks. open returns a handle, 0 on failure. read returns the count read, 0 on failure; a size
// of 0 asks for everything from the current position to the end of the file, which must fit in
// `capacity` bytes (else nothing is read). The context is the one given with the hooks.
using SprOpenHook = int (*)(const char* name, CFileManager* files);
using SprReadHook = int (*)(int handle, void* buffer, int size, int capacity, CFileManager* files);
using SprCloseHook = int (*)(int handle, CFileManager* files);

// Processor class: 0 (386) .. 5 (Pentium II class), or -1 for a family other than 4, 5 and 6. The
// alignment-check flag exists on every processor this program runs on, so 0 is never detected.
int Spr_GetCpuClass(ICpuProvider& cpu = HostCpu());

// The channel format of an RGB display format given field by field; kSprBadFormat unless the flags
// are exactly DDPF_RGB. A zero mask gives shift 0 and loss 8.
int SprMakeChannelFormat(DWORD flags, DWORD rgbBitCount, DWORD redMask, DWORD greenMask, DWORD blueMask,
                         SprChannelFormat* out);

// Builds the channel format of a DirectDraw pixel format and runs Spr_InitDll with it; 6 for none.
int Spr_Init(int version, const DDPIXELFORMAT* format, int value);
// Version 11702 only; loads the build for this processor, keeps a copy of the format and the value
// and returns the library's own initialisation result, sign-extended from 8 bits.
int Spr_InitDll(int version, const SprChannelFormat* format, int value);
// Unloads any library first, then loads fileName and binds the 24 exports in order: 0, 1 or 2.
int Spr_LoadDll(const char* fileName);
// Tells the library to free itself, unloads it and unsets the entry points and the file hooks. 0.
int Spr_FreeDll();

// One use count for every user of the library, so that one user cannot free it while another still
// draws: each loaded sprite or animation holds a use. A use taken while the library is not bound runs
// Spr_Init and installs the hooks, and returns the first failing code of the two; otherwise 0. The
// use counts even when the initialisation fails, so that every Spr_AddRef is paired with a release.
int Spr_AddRef(int version, const DDPIXELFORMAT* format, int value, SprOpenHook open, SprReadHook read,
               SprCloseHook close, CFileManager* files);
// Gives a use back; the last one frees the library. Returns the uses left (0 also when none was held).
int Spr_Release();
int Spr_GetUseCount();

// 0, or 6 when a hook is missing (the hooks in place stay).
int Spr_SetFileCallbacks(SprOpenHook open, SprReadHook read, SprCloseHook close, CFileManager* files);

// Loads a sprite or animation file into buffer (capacity bytes): the file from its offset 8, then the
// palette and data conversions its flags ask for. Codes 0, 2 (library not bound), 3 or 4.
int Spr_LoadFile(const char* path, void* buffer, std::size_t capacity);
int Spw_LoadFile(const char* path, void* buffer, std::size_t capacity);

// 0 when drawn, 5 when the library refused or is not bound.
int Spr_Aff(const void* data, const SprTarget* target, int x, int y, int frame);
int Spw_Aff(const void* data, const SprTarget* target, int frame, int face);
// The library's result, sign-extended; 0 while not bound.
int Spr_Collision(const void* data, SprPoint point, int x, int y, int frame);
int Spw_Collision(const void* data, SprPoint point, int frame, int face);
// The export's result; 0 while not bound (Spr_Gett then also sets out to 0, 0).
int Spr_Gett(const void* data, int frame, std::int32_t* out);
int Spr_GetNb(const void* data);
int Spr_Modoff(void* data, int x, int y, int frame);
int Spr_ConvPal32(void* block);
int Spr_ConvPal16(void* block);
int Spr_Conv32_64(void* data);

// The library file name (code 1), the missing export's recorded name (code 2) or the file path
// (code 3) of the last such failure.
const char* Spr_GetErrorText();
