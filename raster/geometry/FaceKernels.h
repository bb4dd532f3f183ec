// The face kernels: which triangles of an object face the eye and may be visible, marking the
// vertices those triangles use, projecting exactly the marked vertices, and smooth vertex normals
// from the face normals. They run after the clip codes of GeometryKernels.h, in the same forms:
// X87 (double intermediates, exact divisions), 3DNow! (floats, exact reciprocals and roots), SSE
// (the processor's estimates) and SSE packed (structure of arrays, four faces or vertices a step).
//
// Every list is counted. A face whose vertex index is not below the vertex count is culled by the
// marking kernels and left alone by the others; nothing is read or written for it. Counts of zero
// or less process nothing. Nothing here touches the SSE control register or the x87 control word.
#pragma once

#include <cstdint>

#include "engine/math/Camera.h"
#include "engine/math/Vector3.h"
#include "raster/geometry/GeometryKernels.h"
#include "raster/geometry/Vector4.h"

// A triangle: three vertex indices.
struct GeometryTriangle {
    std::uint16_t v[3];
};
static_assert(sizeof(GeometryTriangle) == 6);

// The planes of four faces as a structure of arrays: a x + b y + c z = d, (a, b, c) the normal.
struct alignas(16) PackedPlaneBlock {
    float a[4];
    float b[4];
    float c[4];
    float d[4];
};
static_assert(sizeof(PackedPlaneBlock) == 64);

// ---- Marking ----
// faceBytes[f] becomes kClipCulled for a face that turns away, or whose three vertices all lie
// beyond one frustum plane. For a visible face the clip forms set kClipProject on its three vertex
// flags and store the OR of the three (so bits 0-5 tell which planes the face may cross, and bit
// 7 is set); the no-clip forms store 0 and set the three vertex flags to exactly kClipProject.

// From precomputed face planes (object space) and the eye in object space. The X87 and 3DNow!
// forms take a face on its plane (dot = d) as facing; the packed form as turned away. The packed
// form reads (faceCount + 3) / 4 plane blocks and needs BitExpandTable.
void MarkFacesByPlaneX87(const CVector3& eye, const CVector4* planes, const GeometryTriangle* triangles,
                         int faceCount, ClipCode* faceBytes, ClipCode* vertexFlags, int vertexCount);
void MarkFacesByPlaneNoClipX87(const CVector3& eye, const CVector4* planes, const GeometryTriangle* triangles,
                               int faceCount, ClipCode* faceBytes, ClipCode* vertexFlags, int vertexCount);
void MarkFacesByPlane3DNow(const CVector3& eye, const CVector4* planes, const GeometryTriangle* triangles,
                           int faceCount, ClipCode* faceBytes, ClipCode* vertexFlags, int vertexCount);
void MarkFacesByPlaneNoClip3DNow(const CVector3& eye, const CVector4* planes,
                                 const GeometryTriangle* triangles, int faceCount, ClipCode* faceBytes,
                                 ClipCode* vertexFlags, int vertexCount);
void MarkFacesByPlaneSSEPacked(const CVector3& eye, const PackedPlaneBlock* planes,
                               const GeometryTriangle* triangles, int faceCount, ClipCode* faceBytes,
                               ClipCode* vertexFlags, int vertexCount);
void MarkFacesByPlaneNoClipSSEPacked(const CVector3& eye, const PackedPlaneBlock* planes,
                                     const GeometryTriangle* triangles, int faceCount, ClipCode* faceBytes,
                                     ClipCode* vertexFlags, int vertexCount);

// From the camera-space vertices: normals[f] = (p1 - p0) x (p2 - p0) for every face with valid
// indices, culled or not; the face turns away when normal . p0 > 0. The X87 form takes a dot
// product of 0 as facing and leaves w of the normal alone; the 3DNow! and SSE forms take only a
// negative dot product (sign bit set) as facing, so +0 turns away; 3DNow! writes Nz into w, SSE Ny.
void MarkFacesByNormalX87(const CVector4* cameraVertices, int vertexCount, const GeometryTriangle* triangles,
                          int faceCount, ClipCode* faceBytes, ClipCode* vertexFlags, CVector4* normals);
void MarkFacesByNormalNoClipX87(const CVector4* cameraVertices, int vertexCount,
                                const GeometryTriangle* triangles, int faceCount, ClipCode* faceBytes,
                                ClipCode* vertexFlags, CVector4* normals);
void MarkFacesByNormal3DNow(const CVector4* cameraVertices, int vertexCount,
                            const GeometryTriangle* triangles, int faceCount, ClipCode* faceBytes,
                            ClipCode* vertexFlags, CVector4* normals);
void MarkFacesByNormalNoClip3DNow(const CVector4* cameraVertices, int vertexCount,
                                  const GeometryTriangle* triangles, int faceCount, ClipCode* faceBytes,
                                  ClipCode* vertexFlags, CVector4* normals);
void MarkFacesByNormalSSE(const CVector4* cameraVertices, int vertexCount, const GeometryTriangle* triangles,
                          int faceCount, ClipCode* faceBytes, ClipCode* vertexFlags, CVector4* normals);
void MarkFacesByNormalNoClipSSE(const CVector4* cameraVertices, int vertexCount,
                                const GeometryTriangle* triangles, int faceCount, ClipCode* faceBytes,
                                ClipCode* vertexFlags, CVector4* normals);

// ---- Projection of the marked vertices ----
// destination[i] = (x fx / z + cx, y fy / z + cy, A - B / z, 1 / z) for each vertex whose flags
// have kClipProject and not kClipNear; the other elements are not written. The SSE form takes
// vertices in pairs and projects both of a pair when either qualifies (a last odd vertex alone).
void ProjectMarkedVerticesX87(const CCamera& camera, const ClipCode* vertexFlags,
                              const CVector4* cameraVertices, CVector4* destination, int count);
void ProjectMarkedVertices3DNow(const CCamera& camera, const ClipCode* vertexFlags,
                                const CVector4* cameraVertices, CVector4* destination, int count);
void ProjectMarkedVerticesSSE(const CCamera& camera, const ClipCode* vertexFlags,
                              const CVector4* cameraVertices, CVector4* destination, int count);
// Blocks of four, taken whole when any of their four flags has kClipProject (the near bit is not
// consulted); vertexFlags holds 4 x blockCount bytes.
void ProjectMarkedVerticesSSEPacked(const CCamera& camera, const ClipCode* vertexFlags,
                                    const PackedVertexBlock* cameraVertices,
                                    PackedProjectedBlock* destination, int blockCount);

// ---- Vertex normals ----
// 1 / sqrt(v) for a positive float by InvSqrtTable: the lowest exponent bit and the top eleven
// mantissa bits of v choose the mantissa, so the relative error reaches about 2^-12.
float fastInvSqrt(float v);

// The bit pattern of w that marks a vertex normal that received a face normal.
constexpr std::uint32_t kVertexNormalMarker = 0xFFFFFFFF;

// Adds the unit normal of every face that is visible, or culled but sharing a vertex marked with
// kClipProject, to its three vertex normals and marks their w; then normalises every vertex normal
// whose w is not 0 (vertexNormals zeroed by the caller before an object's first accumulation). A
// zero-length normal stays zero. X87 through fastInvSqrt, 3DNow! exact, SSE by the processor's
// estimate (which also multiplies w, leaving the marker a nonzero pattern).
void AccumulateVertexNormalsX87(const ClipCode* faceBytes, const GeometryTriangle* triangles, int faceCount,
                                const CVector4* faceNormals, CVector4* vertexNormals,
                                const ClipCode* vertexFlags, int vertexCount);
void AccumulateVertexNormals3DNow(const ClipCode* faceBytes, const GeometryTriangle* triangles, int faceCount,
                                  const CVector4* faceNormals, CVector4* vertexNormals,
                                  const ClipCode* vertexFlags, int vertexCount);
void AccumulateVertexNormalsSSE(const ClipCode* faceBytes, const GeometryTriangle* triangles, int faceCount,
                                const CVector4* faceNormals, CVector4* vertexNormals,
                                const ClipCode* vertexFlags, int vertexCount);

// ---- Packed blocks to structure form ----
// Block k goes to destination[4k..4k+3], last block first; a block none of whose four flags
// (vertexFlags[4k..4k+3]) has kClipProject is skipped. Camera blocks give (x, y, z, 0), projected
// blocks (sx, sy, depth, w).
void ExpandCameraBlocks(const ClipCode* vertexFlags, const PackedVertexBlock* packedCameraVertices,
                        CVector4* destination, int blockCount);
void ExpandProjectedBlocks(const ClipCode* vertexFlags, const PackedProjectedBlock* packedProjected,
                           CVector4* destination, int blockCount);
