// The polygon setups and edge walkers of the rasterizer's MMX and Pentium II rows: one template
// for every kind and both families, which hand their span routines the rows through gSpanState.
//
// A setup takes the fan Vertices .. VertexEnd of gRasterState (3 to 64 vertices), prepares each
// vertex in place once (X and Y + 0.5, texture coordinates scaled, and as the kind needs times
// InvZ, the intensity clamped to 0..1 (NaN 0) and times 32767, InvZ times 2^31), cuts the fan into
// triangles (vertex 0, i - 1, i), sorts each by the true rows of its vertices, builds up to three
// edges per triangle in gSpanState (EdgeA long, EdgeB upper short, EdgeC lower short), clips them
// to the clip rows and calls EdgeRoutine once per triangle that has rows inside the clip. Two
// edges that leave one top vertex are told apart by their slopes. The walker computes the triangle's
// per-pixel gradients (zero for a triangle of no area) and the packed integer steps of its kind, then for
// every row stores FirstX and, when the row's span [FirstX, EndX) is not empty, calls SpanRoutine with
// SpanEdge the left edge at the row's centre; PixelRow and DepthRow then advance by one row, drawn
// or not. Both ends of a span are clamped to [ClipLeft, ClipRight] before they are truncated, so
// no coordinate reaches a column outside the clip.
//
// Arithmetic: setup, walker and spans run under one CRoundTowardZero guard (host/FloatToInt.h),
// taken by the setup and given back when it returns: doubles stand in for the 53-bit precision,
// every store to a float field rounds toward zero and conversions truncate (0x80000000 out of
// range). A value used again before it is stored keeps its double form.
//
// The MMX family differs from the Pentium II family only in how it breaks ties between equal
// slopes or positions (which decide nothing but triangles of no area) and in ZStepSwapped.
//
// The K6-3D family walks the same triangles with the packed single-precision operations of
// raster/PackedFloat.h and takes no floating-point mode: every product and sum is a float, each
// division a multiplication by a reciprocal (one per edge, one per triangle in the walker, so equal
// x steps give saturated gradients), conversions truncate and saturate at 0x7FFFFFFF and
// 0x80000000, InvZ x 2^31 is an exponent add, and floats are compared through their bit patterns
// (PatternGreater). With only the lower part of a three-row triangle visible it compares the two
// edges' X at the first row rather than their steps. Each row is limited by one packed minimum of
// {right X, -left X} against ClipXPair; the first column travels with the call in PassedX, and
// FirstX is left alone. Its shadow walker steps ShadowRow with the rows.
#pragma once

#include <cstdint>

#include "raster/RasterState.h"
#include "raster/core/PolyRendererTable.h"

// What a setup prepares, what its edges carry and what its walker gives.
enum class FrontKind {
    Linear,             // U, V
    LinearGouraud,      // U, V, intensity
    Perspective,        // InvZ, U x InvZ, V x InvZ
    PerspectiveGouraud, // as Perspective, intensity
    ZLinear,            // as Linear, InvZ x 2^31 into a 32-bit Z buffer
    ZLinearGouraud,     // as ZLinear, intensity
    ZPerspective,       // as Perspective, 32-bit Z buffer
    ZPerspectiveGouraud,
    ZOnly,  // InvZ x 2^31, Z buffer only
    Shadow, // X only; target and Z buffer rows. Its walker comes with the shadow spans.
};

enum class FrontFamily {
    PentiumII, // float compares, also the Pentium III and 24/32-bit rows
    Mmx,       // float compares through the bit patterns, ZStepSwapped
    K63D,      // packed single precision, PassedX instead of FirstX
};

struct FrontTraits {
    bool Texture;     // U and V: UStepX, VStepX
    bool Perspective; // U, V times InvZ; the x32 gradients; ZStep from ZStepX x 2^31
    bool Gouraud;     // Color2: IntensityStepX, IntensityStep, IntensityStep2
    bool Depth;       // a Z buffer: DepthRow, ZStep
    bool Pixels;      // a target: PixelRow
    bool InvZ;        // the edges carry InvZ: ZStepX
    bool ScaleInvZ;   // the setup stores InvZ x 2^31
    bool Linear;      // UVStep, UStep2, VStep2
};

constexpr FrontTraits TraitsOf(FrontKind kind) {
    const bool zOnly = kind == FrontKind::ZOnly;
    const bool shadow = kind == FrontKind::Shadow;
    const bool perspective = kind == FrontKind::Perspective || kind == FrontKind::PerspectiveGouraud ||
                             kind == FrontKind::ZPerspective || kind == FrontKind::ZPerspectiveGouraud;
    const bool gouraud = kind == FrontKind::LinearGouraud || kind == FrontKind::PerspectiveGouraud ||
                         kind == FrontKind::ZLinearGouraud || kind == FrontKind::ZPerspectiveGouraud;
    const bool depth = zOnly || shadow || kind == FrontKind::ZLinear || kind == FrontKind::ZLinearGouraud ||
                       kind == FrontKind::ZPerspective || kind == FrontKind::ZPerspectiveGouraud;
    FrontTraits t{};
    t.Texture = !zOnly && !shadow;
    t.Perspective = perspective;
    t.Gouraud = gouraud;
    t.Depth = depth;
    t.Pixels = !zOnly;
    t.InvZ = !shadow && (perspective || depth);
    t.ScaleInvZ = !shadow && depth && !perspective;
    t.Linear = t.Texture && !perspective;
    return t;
}

// The kind a row's mode asks for: Z only without texture, else by the 32-bit Z, fast perspective
// and mono Gouraud bits (texel size, colour key and blend bits change only the span).
constexpr FrontKind FrontKindOfMode(std::uint32_t mode) {
    if ((mode & RenderModeShadow) != 0)
        return FrontKind::Shadow;
    if ((mode & RenderModeTexture) == 0)
        return FrontKind::ZOnly;
    const bool z = (mode & RenderModeZ32) != 0;
    const bool perspective = (mode & RenderModeFastPerspective) != 0;
    const bool gouraud = (mode & RenderModeGouraudMono) != 0;
    if (perspective) {
        if (z)
            return gouraud ? FrontKind::ZPerspectiveGouraud : FrontKind::ZPerspective;
        return gouraud ? FrontKind::PerspectiveGouraud : FrontKind::Perspective;
    }
    if (z)
        return gouraud ? FrontKind::ZLinearGouraud : FrontKind::ZLinear;
    return gouraud ? FrontKind::LinearGouraud : FrontKind::Linear;
}

// The setup and the walker of one kind and family (instantiated in FrontEnd.cpp for all of them).
template <FrontKind Kind, FrontFamily Family>
void FrontSetup();
template <FrontKind Kind, FrontFamily Family>
void FrontWalk();

// The pair of a kind and family, as the table binds it. The Pentium II and MMX shadow kind's walker
// is null here: it steps the light-space row values and is built with the shadow spans.
struct FrontPair {
    RasterRoutine Setup;
    RasterRoutine Walker;
};

template <FrontFamily Family>
constexpr FrontPair FrontPairOfFamily(FrontKind kind) {
    switch (kind) {
    case FrontKind::Linear:
        return {&FrontSetup<FrontKind::Linear, Family>, &FrontWalk<FrontKind::Linear, Family>};
    case FrontKind::LinearGouraud:
        return {&FrontSetup<FrontKind::LinearGouraud, Family>, &FrontWalk<FrontKind::LinearGouraud, Family>};
    case FrontKind::Perspective:
        return {&FrontSetup<FrontKind::Perspective, Family>, &FrontWalk<FrontKind::Perspective, Family>};
    case FrontKind::PerspectiveGouraud:
        return {&FrontSetup<FrontKind::PerspectiveGouraud, Family>,
                &FrontWalk<FrontKind::PerspectiveGouraud, Family>};
    case FrontKind::ZLinear:
        return {&FrontSetup<FrontKind::ZLinear, Family>, &FrontWalk<FrontKind::ZLinear, Family>};
    case FrontKind::ZLinearGouraud:
        return {&FrontSetup<FrontKind::ZLinearGouraud, Family>,
                &FrontWalk<FrontKind::ZLinearGouraud, Family>};
    case FrontKind::ZPerspective:
        return {&FrontSetup<FrontKind::ZPerspective, Family>, &FrontWalk<FrontKind::ZPerspective, Family>};
    case FrontKind::ZPerspectiveGouraud:
        return {&FrontSetup<FrontKind::ZPerspectiveGouraud, Family>,
                &FrontWalk<FrontKind::ZPerspectiveGouraud, Family>};
    case FrontKind::Shadow:
        if constexpr (Family == FrontFamily::K63D)
            return {&FrontSetup<FrontKind::Shadow, Family>, &FrontWalk<FrontKind::Shadow, Family>};
        else
            return {&FrontSetup<FrontKind::Shadow, Family>, nullptr};
    case FrontKind::ZOnly:
        break;
    }
    return {&FrontSetup<FrontKind::ZOnly, Family>, &FrontWalk<FrontKind::ZOnly, Family>};
}

constexpr FrontPair FrontPairOf(FrontKind kind, FrontFamily family) {
    if (family == FrontFamily::K63D)
        return FrontPairOfFamily<FrontFamily::K63D>(kind);
    return family == FrontFamily::Mmx ? FrontPairOfFamily<FrontFamily::Mmx>(kind)
                                      : FrontPairOfFamily<FrontFamily::PentiumII>(kind);
}

// The Pentium II pairs (rows 1516II, 24AsmPII, 32AsmPII, the Z-only rows of target 0x0628 and the
// setup of the shadow rows ShadowFlatPII and ShadowFlatP!!!).
inline constexpr RasterRoutine SetupPIILinear = &FrontSetup<FrontKind::Linear, FrontFamily::PentiumII>;
inline constexpr RasterRoutine EdgePIILinear = &FrontWalk<FrontKind::Linear, FrontFamily::PentiumII>;
inline constexpr RasterRoutine SetupPIILinearGouraud =
    &FrontSetup<FrontKind::LinearGouraud, FrontFamily::PentiumII>;
inline constexpr RasterRoutine EdgePIILinearGouraud =
    &FrontWalk<FrontKind::LinearGouraud, FrontFamily::PentiumII>;
inline constexpr RasterRoutine SetupPIIPerspective =
    &FrontSetup<FrontKind::Perspective, FrontFamily::PentiumII>;
inline constexpr RasterRoutine EdgePIIPerspective =
    &FrontWalk<FrontKind::Perspective, FrontFamily::PentiumII>;
inline constexpr RasterRoutine SetupPIIPerspectiveGouraud =
    &FrontSetup<FrontKind::PerspectiveGouraud, FrontFamily::PentiumII>;
inline constexpr RasterRoutine EdgePIIPerspectiveGouraud =
    &FrontWalk<FrontKind::PerspectiveGouraud, FrontFamily::PentiumII>;
inline constexpr RasterRoutine SetupPIIZLinear = &FrontSetup<FrontKind::ZLinear, FrontFamily::PentiumII>;
inline constexpr RasterRoutine EdgePIIZLinear = &FrontWalk<FrontKind::ZLinear, FrontFamily::PentiumII>;
inline constexpr RasterRoutine SetupPIIZLinearGouraud =
    &FrontSetup<FrontKind::ZLinearGouraud, FrontFamily::PentiumII>;
inline constexpr RasterRoutine EdgePIIZLinearGouraud =
    &FrontWalk<FrontKind::ZLinearGouraud, FrontFamily::PentiumII>;
inline constexpr RasterRoutine SetupPIIZPerspective =
    &FrontSetup<FrontKind::ZPerspective, FrontFamily::PentiumII>;
inline constexpr RasterRoutine EdgePIIZPerspective =
    &FrontWalk<FrontKind::ZPerspective, FrontFamily::PentiumII>;
inline constexpr RasterRoutine SetupPIIZPerspectiveGouraud =
    &FrontSetup<FrontKind::ZPerspectiveGouraud, FrontFamily::PentiumII>;
inline constexpr RasterRoutine EdgePIIZPerspectiveGouraud =
    &FrontWalk<FrontKind::ZPerspectiveGouraud, FrontFamily::PentiumII>;
inline constexpr RasterRoutine SetupPIIZOnly = &FrontSetup<FrontKind::ZOnly, FrontFamily::PentiumII>;
inline constexpr RasterRoutine EdgePIIZOnly = &FrontWalk<FrontKind::ZOnly, FrontFamily::PentiumII>;
inline constexpr RasterRoutine SetupPIIShadow = &FrontSetup<FrontKind::Shadow, FrontFamily::PentiumII>;

// The MMX pairs (rows 1516MX and Zi32b15AsmMMX3 of target 0x0604).
inline constexpr RasterRoutine SetupFastPerspectiveGouraudmonoMX =
    &FrontSetup<FrontKind::PerspectiveGouraud, FrontFamily::Mmx>;
inline constexpr RasterRoutine EdgeFastPerspectiveGouraudmonoMX =
    &FrontWalk<FrontKind::PerspectiveGouraud, FrontFamily::Mmx>;
inline constexpr RasterRoutine SetupLinearGouraudmonoMX =
    &FrontSetup<FrontKind::LinearGouraud, FrontFamily::Mmx>;
inline constexpr RasterRoutine EdgeLinearGouraudmonoMX =
    &FrontWalk<FrontKind::LinearGouraud, FrontFamily::Mmx>;
inline constexpr RasterRoutine SetupFastPerspectiveMX = &FrontSetup<FrontKind::Perspective, FrontFamily::Mmx>;
inline constexpr RasterRoutine EdgeFastPerspectiveMX = &FrontWalk<FrontKind::Perspective, FrontFamily::Mmx>;
inline constexpr RasterRoutine SetupLinearMX = &FrontSetup<FrontKind::Linear, FrontFamily::Mmx>;
inline constexpr RasterRoutine EdgeLinearMX = &FrontWalk<FrontKind::Linear, FrontFamily::Mmx>;
inline constexpr RasterRoutine SetupZi32FastPerspectiveMX =
    &FrontSetup<FrontKind::ZPerspective, FrontFamily::Mmx>;
inline constexpr RasterRoutine EdgeZi32FastPerspectiveMX =
    &FrontWalk<FrontKind::ZPerspective, FrontFamily::Mmx>;
inline constexpr RasterRoutine SetupZi32LinearMX = &FrontSetup<FrontKind::ZLinear, FrontFamily::Mmx>;
inline constexpr RasterRoutine EdgeZi32LinearMX = &FrontWalk<FrontKind::ZLinear, FrontFamily::Mmx>;
inline constexpr RasterRoutine SetupZi32FastPerspectiveGouraudmonoMX =
    &FrontSetup<FrontKind::ZPerspectiveGouraud, FrontFamily::Mmx>;
inline constexpr RasterRoutine EdgeZi32FastPerspectiveGouraudmonoMX =
    &FrontWalk<FrontKind::ZPerspectiveGouraud, FrontFamily::Mmx>;
inline constexpr RasterRoutine SetupZi32LinearGouraudmonoMX =
    &FrontSetup<FrontKind::ZLinearGouraud, FrontFamily::Mmx>;
inline constexpr RasterRoutine EdgeZi32LinearGouraudmonoMX =
    &FrontWalk<FrontKind::ZLinearGouraud, FrontFamily::Mmx>;
inline constexpr RasterRoutine SetupZi32b15MX = &FrontSetup<FrontKind::ZOnly, FrontFamily::Mmx>;
inline constexpr RasterRoutine EdgeZi32b15MX = &FrontWalk<FrontKind::ZOnly, FrontFamily::Mmx>;
