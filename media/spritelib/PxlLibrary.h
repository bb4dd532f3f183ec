// Our sprite library: the 24 exports the binding looks up, linked into the program and registered
// with host/Library.h under both names the binding loads ("pxl_p6.dll" and "pxl_p5.dll").
//
// It draws sprite and animation data in our own layout (docs/sprite-format.md) into 15- and 16-bit
// targets, clipped to the target and to the data, and tests points against opaque pixels. Exports
// that nothing in the game calls and that have no meaning for this layout do nothing and report
// failure (0); the header comment of each says which.
#pragma once

#include <cstdint>

#include "host/Library.h"
#include "media/sprite/SpriteTypes.h"

constexpr const char* kPxlLibraryP6 = "pxl_p6.dll";
constexpr const char* kPxlLibraryP5 = "pxl_p5.dll";

// The export table, in binding order, under the exports' names.
HostLibraryExports PxlExports();
// Registers the table under both library names, unless something is registered there already (a
// test's table); safe to call again.
void PxlRegister();

// The exports, in their own namespace so that the engine reaches them only through the binding.
// Draws and tests return 1 for done and 0 for refused: data, frame, face or target that
// do not hold together, or a library that is not initialised for a 15- or 16-bit display.
namespace pxl {

// Stores the display's format; 0 on success, 6 for a missing format or an unknown mode.
std::int8_t SprDll_Init(const char* cpuName, const SprChannelFormat* format, std::int32_t value);
void SprDll_Free();
// Draws a sprite frame with its top-left corner at (x, y) plus the frame's offset.
std::int8_t AFF_SPR(const void* data, const SprTarget* target, std::int32_t x, std::int32_t y,
                    std::int32_t frame);
// Draws one face picture of an animation frame at its place in the face; 1 also when the frame does
// not touch the face.
std::int8_t AFF_SPW(const void* data, const SprTarget* target, std::int32_t frame, std::int32_t face);
// Converts the 512-byte palette at block + 8 to display pixels.
std::int32_t SPR_CONVPAL32(void* block);
// Converts the 1024-byte palette at block + 8 to display pixels (the first 16 bits of each entry).
std::int32_t SPR_CONVPAL16(void* block);
// Width and height of a sprite frame, or of an animation frame's first face picture; 0, 0 on failure.
std::int32_t GET_SPRT(const void* data, std::int32_t frame, std::int32_t* out);
// Sets / reads the drawing offset of a sprite frame (the negated hot spot).
std::int32_t MOD_SPROFF(void* data, std::int32_t x, std::int32_t y, std::int32_t frame);
std::int32_t GET_SPROFF(const void* data, std::int32_t frame, std::int32_t* out);
// Number of frames; 0 for data that does not hold together.
std::int32_t GET_NBSPR(const void* data);
// Turns the 5-5-5 direct pixels of every picture into the display's format.
std::int32_t CONV_SPR32_64(void* data);
// 1 when the point lies on an opaque pixel of the frame placed as AFF_SPR would draw it.
std::int8_t SPR_COLLISION(const void* data, SprPoint point, std::int32_t x, std::int32_t y,
                          std::int32_t frame);
// The same for a face picture, the point in face pixels.
std::int8_t SPW_COLLISION(const void* data, SprPoint point, std::int32_t frame, std::int32_t face);

// Never called by the game; they draw nothing and return 0.
std::int8_t AFF_SPRZOOM(const void* data, const SprTarget* target, std::int32_t x, std::int32_t y,
                        std::int32_t frame, std::int32_t zoom);
std::int8_t AFF_SPRTRS50(const void* data, const SprTarget* target, std::int32_t x, std::int32_t y,
                         std::int32_t frame, std::int32_t level);
std::int8_t AFF_SPRTRS(const void* data, const SprTarget* target, std::int32_t x, std::int32_t y,
                       std::int32_t frame, std::int32_t level);
std::int8_t AFF_SPRALPHA(const void* data, const SprTarget* target, std::int32_t x, std::int32_t y,
                         std::int32_t frame, std::int32_t level);
std::int8_t AFF_SPRECL(const void* data, const SprTarget* target, std::int32_t x, std::int32_t y,
                       std::int32_t frame, std::int32_t level);
std::int8_t AFF_SPROMB(const void* data, const SprTarget* target, std::int32_t x, std::int32_t y,
                       std::int32_t frame, std::int32_t level);
// Never called; our layout has no depth: 0.
std::int32_t GET_SPRZ(const void* data, std::int32_t frame);
// Never called; palettes are converted once at load and kept: nothing to save, restore or shade, 0.
std::int32_t SPR_RESTOPAL(void* data);
std::int32_t SPR_SAVPAL(void* data);
std::int32_t SPR_OMBREPAL(void* data);
std::int32_t SPR_REPAL(void* data);
} // namespace pxl
