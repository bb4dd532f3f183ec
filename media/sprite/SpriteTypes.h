// The records and entry points shared by the sprite library binding and the sprite library it binds.
//
// The library is reached only through its exports, looked up by name; the pointer types below are the
// one definition of each export's arguments, used by the binding to call and by our library to define.
// Sprite data pointers are real pointers; every other argument is 32-bit.
#pragma once

#include <cstdint>

// How the display stores a pixel, as the library is told once (7 bytes).
struct SprChannelFormat {
    // 0: at most 16 bits per pixel and a colour mask reaches bit 15 (5-6-5); 1: other layouts of at
    // most 16 bits (5-5-5); 2: more than 16 bits per pixel.
    std::uint8_t mode = 0;
    // Zero bits below each mask, and 8 minus the length of the mask's run of one bits.
    std::uint8_t redShift = 0;
    std::uint8_t redLoss = 0;
    std::uint8_t greenShift = 0;
    std::uint8_t greenLoss = 0;
    std::uint8_t blueShift = 0;
    std::uint8_t blueLoss = 0;
};
static_assert(sizeof(SprChannelFormat) == 7);

constexpr std::uint8_t kSprMode565 = 0;
constexpr std::uint8_t kSprMode555 = 1;
constexpr std::uint8_t kSprModeDeep = 2;

// The image a draw writes into: pixels from `pixels`, `pitch` pixels per row, clipped to rows
// top .. bottom - 1 and columns left .. right - 1.
struct SprTarget {
    void* pixels = nullptr;
    std::int32_t pitch = 0;
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    std::int32_t left = 0;
    std::int32_t right = 0;
};

struct SprPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// A coordinate that means "no position": the frame is placed by the offsets stored with it alone.
constexpr std::int32_t kSprFixedPlace = INT32_MIN;

// Entry points of the library, in the order the binding binds them.
using SprDllInitProc = std::int8_t (*)(const char* cpuName, const SprChannelFormat* format,
                                       std::int32_t value);
using SprDllFreeProc = void (*)();
using SprAffProc = std::int8_t (*)(const void* data, const SprTarget* target, std::int32_t x, std::int32_t y,
                                   std::int32_t frame);
using SprAffZoomProc = std::int8_t (*)(const void* data, const SprTarget* target, std::int32_t x,
                                       std::int32_t y, std::int32_t frame, std::int32_t zoom);
using SpwAffProc = std::int8_t (*)(const void* data, const SprTarget* target, std::int32_t frame,
                                   std::int32_t face);
// The translucent, alpha, lightening and shadow draws: a level of 0 .. 255 where one applies.
using SprAffLevelProc = std::int8_t (*)(const void* data, const SprTarget* target, std::int32_t x,
                                        std::int32_t y, std::int32_t frame, std::int32_t level);
using SprConvPalProc = std::int32_t (*)(void* block);
using SprGetzProc = std::int32_t (*)(const void* data, std::int32_t frame);
// Fills out[0], out[1].
using SprGetPairProc = std::int32_t (*)(const void* data, std::int32_t frame, std::int32_t* out);
using SprModoffProc = std::int32_t (*)(void* data, std::int32_t x, std::int32_t y, std::int32_t frame);
using SprGetNbProc = std::int32_t (*)(const void* data);
using SprConvDataProc = std::int32_t (*)(void* data);
using SprPaletteProc = std::int32_t (*)(void* data);
using SprCollisionProc = std::int8_t (*)(const void* data, SprPoint point, std::int32_t x, std::int32_t y,
                                         std::int32_t frame);
using SpwCollisionProc = std::int8_t (*)(const void* data, SprPoint point, std::int32_t frame,
                                         std::int32_t face);

enum SprExport : int {
    kSprDllInit,
    kSprDllFree,
    kAffSpr,
    kAffSprZoom,
    kAffSpw,
    kAffSprTrs50,
    kAffSprTrs,
    kAffSprAlpha,
    kAffSprEcl,
    kAffSprOmb,
    kSprConvPal32,
    kSprConvPal16,
    kGetSprZ,
    kGetSprT,
    kModSprOff,
    kGetSprOff,
    kGetNbSpr,
    kConvSpr32To64,
    kSprRestoPal,
    kSprSavPal,
    kSprOmbrePal,
    kSprRepal,
    kSprCollision,
    kSpwCollision,
    kSprExportCount
};

struct SprExportName {
    const char* exportName;   // the name looked up in the library
    const char* recordedName; // the name kept as the error text when it is missing
};

// In binding order.
inline constexpr SprExportName kSprExportNames[kSprExportCount] = {
    {"SprDll_Init", "SprDll_Init"},
    {"SprDll_Free", "SprDll_Free"},
    {"AFF_SPR", "Spr_Aff"},
    {"AFF_SPRZOOM", "Spr_AffZoom"},
    {"AFF_SPW", "Spw_Aff"},
    {"AFF_SPRTRS50", "Spr_AffTrs50"},
    {"AFF_SPRTRS", "Spr_AffTrs"},
    {"AFF_SPRALPHA", "Spr_Alpha"},
    {"AFF_SPRECL", "Spr_Ecl"},
    {"AFF_SPROMB", "Spr_Omb"},
    {"SPR_CONVPAL32", "Spr_ConvPal32"},
    {"SPR_CONVPAL16", "Spr_ConvPal16"},
    {"GET_SPRZ", "Spr_Getz"},
    {"GET_SPRT", "Spr_Gett"},
    {"MOD_SPROFF", "Spr_Modoff"},
    {"GET_SPROFF", "Spr_Getoff"},
    {"GET_NBSPR", "Spr_GetNb"},
    {"CONV_SPR32_64", "Spr_Conv32_64"},
    {"SPR_RESTOPAL", "Spr_RestoPal"},
    {"SPR_SAVPAL", "Spr_SavPal"},
    {"SPR_OMBREPAL", "Spr_OmbrePal"},
    {"SPR_REPAL", "Spr_Repal"},
    {"SPR_COLLISION", "Spr_Collision"},
    {"SPW_COLLISION", "Spw_Collision"},
};
