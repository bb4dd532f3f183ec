// The warp renderer's variants: which routine family and span each processor kind and mode gets,
// and the tables that give the routines of a family and of a span.
//
// The chooser only names a family and a span; the tables below turn names into routines. A family
// or span not written yet runs the portable routine of its mode: a processor-specific routine
// replaces its stand-in by changing one table entry.
#pragma once

#include <cstdint>
#include <optional>

#include "raster/RasterState.h"
#include "scene/warp/WarpRenderer.h"

enum class WarpFamily : std::uint8_t {
    Portable, // DrawPolygonC, EdgeWalkC
    P5,       // DrawPolygonP5, EdgeWalkP5, EdgeWalkMaskedP5
    PII,      // DrawPolygonPII, EdgeWalkPII, EdgeWalkMaskedPII
    K63D,     // DrawPolygonK63D, EdgeWalkK63D, EdgeWalkMaskedK63D
    Count,
};

enum class WarpSpan : std::uint8_t {
    C16,
    C16BF,
    C24,
    C32,
    C24BF,
    C32BF,
    CZ16,
    CZ32,
    P5,
    MMX16,
    MMX16BF,
    MMXZ16,
    MMXZ32,
    MMXZ32Copy,
    PII24,
    PII32,
    PII24BF,
    PII32BF,
    PIVZ16,
    K63D16,
    K63D24,
    K63D32,
    K63DZ16,
    K63DZ32,
    Count,
};

struct WarpFamilyRoutines {
    const char* setupName;
    const char* edgeWalkerName;
    const char* maskedEdgeWalkerName;
    RasterRoutine setup;
    RasterRoutine edgeWalker;
    RasterRoutine maskedEdgeWalker;
    // The routines are the portable ones standing in for the family.
    bool standIn;
};

struct WarpSpanRoutine {
    const char* name;
    RasterRoutine span;
    bool standIn;
};

const WarpFamilyRoutines& WarpFamilyTable(WarpFamily family);
const WarpSpanRoutine& WarpSpanTable(WarpSpan span);

// One choice of the chooser.
struct WarpChoice {
    WarpFamily family;
    WarpSpan span;
    const char* name;
    // The Z rows of the processor-specific families take the masked edge walker when maskedZ is on.
    bool maskable;
};

// The decision table. mode is the mode word masked with kWarpChooserMask; nothing when the kind
// has no variant for it.
std::optional<WarpChoice> ChooseWarpVariant(WarpCpuKind kind, std::uint32_t mode, bool bilinear,
                                            bool copyDepth, bool target32, bool zBuffer32);
