// The catalogue of rasterizer variants: one row per feature combination, processor class and target
// depth, each with its polygon setup, edge walker and span filler.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/RasterState.h"

// Key word of a row: processor classes in the low byte, target pixel formats in the second.
enum RendererTargetFlags : std::uint32_t {
    // Processor classes; 0x01, 0x04, 0x08 and 0x10 are the warp renderer's kinds of those values.
    RendererClassPortable = 0x01,
    RendererClassMmx = 0x04,
    RendererClassPentiumII = 0x08,
    RendererClassK63D = 0x10,
    RendererClassPentiumIII = 0x20,
    RendererClassMask = 0xFF,

    // Target formats; the values are the warp renderer's target codes shifted into the second byte.
    RendererTarget555 = 0x0200,
    RendererTarget565 = 0x0400,
    RendererTarget1516 = 0x0600,
    RendererTarget24 = 0x0800,
    RendererTarget32 = 0x1000,
    // Only the shadow rows carry it; their portable span writes 16-bit pixels.
    RendererTargetShadow = 0x2000,
    RendererTargetMask = 0xFF00,
};

// Feature bits of a row's mode, also the running variant's Mode in the render state.
enum RenderModeFlags : std::uint32_t {
    RenderModeFlat = 0x1,
    RenderModeInvZ = 0x2,    // reciprocal depth is interpolated
    RenderModeZBuffer = 0x4, // a Z buffer is read or written
    RenderModeTexture = 0x8,
    RenderModeShadow = 0x10,
    RenderModeZ32 = 0x100, // 32-bit Z buffer ("Zi32")
    RenderModeZ15 = 0x800, // 16-bit Z buffer of the high halves ("b15")
    RenderModeTexel32 = 0x4000,
    RenderModeTexel8 = 0x8000,
    RenderModeShadowRow = 0x10000, // the shadow functions are stepped per row
    RenderModeWireframe = 0x40000,
    RenderModeGouraudRgb = 0x80000,
    RenderModeGouraudMono = 0x100000,
    RenderModeFastPerspective = 0x200000, // only together with RenderModeInvZ
    RenderModeOpacity = 0x400000,         // colour key
    RenderModeAdd = 0x2000000,
    RenderModeSrcSubDest = 0x4000000,
    RenderModeDestSubSrc = 0x8000000,
    RenderModeVar = 0x10000000,
    // Marks the FastPerspective rows of the processor-specific 15/16-bit groups; no routine reads it.
    RenderModeBlockPerspective = 0x40000000,

    // The perspective pair the setups and walkers test together.
    RenderModePerspective = RenderModeInvZ | RenderModeFastPerspective,
};

struct PolyRendererRecord {
    std::uint32_t Target; // RendererTargetFlags
    std::uint32_t Mode;   // RenderModeFlags
    RasterRoutine Setup;
    RasterRoutine EdgeWalker; // null only in the row "wireframe"
    RasterRoutine Span;       // null only in the row "wireframe"
    const char* Name;         // a label; the row's behaviour follows its Mode
};

constexpr std::size_t kPolyRendererTableSize = 518;

// Four blocks: portable (134 rows), K6-3D (139), Pentium II and III (140), MMX (105). No two rows
// share (Target, Mode).
extern const PolyRendererRecord PolyRendererTable[kPolyRendererTableSize];
