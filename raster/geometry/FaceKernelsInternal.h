// Pieces shared by the forms of the face kernels.
#pragma once

#include <cstdint>

#include "raster/geometry/FaceKernels.h"

namespace FaceKernelsInternal {

inline bool ValidTriangle(const GeometryTriangle& t, int vertexCount) {
    return t.v[0] < vertexCount && t.v[1] < vertexCount && t.v[2] < vertexCount;
}

// A face that faces the eye: the clip form keeps it culled when its three vertices lie beyond
// one common plane, else marks them and stores the OR of their flags; the no-clip form stores 0
// and sets the vertices to exactly kClipProject.
inline void MarkVisibleFace(const GeometryTriangle& t, ClipCode& faceByte, ClipCode* vertexFlags, bool clip) {
    ClipCode& a = vertexFlags[t.v[0]];
    ClipCode& b = vertexFlags[t.v[1]];
    ClipCode& c = vertexFlags[t.v[2]];
    if (!clip) {
        faceByte = 0;
        a = kClipProject;
        b = kClipProject;
        c = kClipProject;
        return;
    }
    if (a & b & c & kClipPlanes)
        return;
    a |= kClipProject;
    b |= kClipProject;
    c |= kClipProject;
    faceByte = static_cast<ClipCode>(a | b | c);
}

// Whether a face adds its normal to its vertices: visible, or culled but sharing a marked vertex.
inline bool TakesPart(ClipCode faceByte, const GeometryTriangle& t, const ClipCode* vertexFlags) {
    if (!(faceByte & kClipCulled))
        return true;
    return ((vertexFlags[t.v[0]] | vertexFlags[t.v[1]] | vertexFlags[t.v[2]]) & kClipProject) != 0;
}

} // namespace FaceKernelsInternal
