// Occlusion culling against what has been drawn already. A 32-bit Z buffer of the rasterizer
// (1/z x 2^31, larger nearer) is reduced to a 16-bit depth image of 4 x 4 blocks, each the
// farthest value of its block (high half, at most 32767); the image is built into a pyramid whose
// cells hold the largest and the complemented smallest image value below them; a screen rectangle
// with a depth (its nearest 1/z) is then tested against the pyramid from coarse to fine. Boxes and
// faces are tested through their projected rectangles.
//
// Tests return 1 (may be visible) or 0 (hidden). Nothing here touches the SSE control register or
// the x87 control word: every conversion truncates explicitly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/math/Camera.h"
#include "raster/geometry/FaceKernels.h"
#include "raster/geometry/GeometryKernels.h"
#include "raster/geometry/Vector4.h"

constexpr int kDepthPyramidMaxLevels = 16;
// Level 0 of a pyramid is at least 16 x 16 cells.
constexpr int kDepthPyramidMinLevelCount = 4;
constexpr int kDepthPyramidMaxLevelCount = kDepthPyramidMaxLevels - 1;

// Where a pyramid's levels are and how screen coordinates map onto level 0. Level 0 holds one
// u16 per cell; every level k >= 1 holds cells of two u16, the largest level-0 value under the
// cell, then the complement of the smallest. Row r of level k starts at cell r << shifts[k].
struct DepthPyramid {
    float xScale; // screen x to level-0 column
    float yScale; // screen y to level-0 row
    float xMax;   // largest level-0 column
    float yMax;   // largest level-0 row
    std::uint32_t reserved[2];
    const std::uint16_t* levels[kDepthPyramidMaxLevels];
    std::int32_t pitches[kDepthPyramidMaxLevels]; // cells from one row to the next
    std::uint8_t shifts[kDepthPyramidMaxLevels];  // log2 of the row width in cells
    std::int32_t levelCount;                      // the top level: level 0 is 2^levelCount wide
};

// The camera's clip rectangle, inclusive.
struct OcclusionClipRect {
    std::int32_t top;
    std::int32_t bottom;
    std::int32_t right;
    std::int32_t left;
};

// Bytes of the levels 1 to levelCount of a pyramid over a 2^levelCount square image.
std::size_t DepthPyramidBytes(int levelCount);

// Fills the descriptor of a pyramid over image (width x width u16, row after row) whose levels 1
// and up BuildDepthPyramid wrote to levelData; xScale and yScale map screen pixels to image cells
// (1/4 for an image reduced from the screen's Z buffer). False, and nothing filled, unless width
// is 2^levelCount with levelCount from 4 to 15.
bool FillDepthPyramid(DepthPyramid& pyramid, const std::uint16_t* image, int width, int levelCount,
                      const std::uint16_t* levelData, float xScale, float yScale);

// Whether the screen rectangle (x0 <= x1, y0 <= y1) at the given depth may be visible: 0 only when
// every level-0 value under it is larger than trunc(32768 x depth) (saturated to 0..0xFFFF). A
// rectangle that misses the pyramid (or has x0 > x1, y0 > y1 or a NaN) gives 1 and reads nothing.
// The X87 form scales in double, the 3DNow! and SSE forms in float.
int TestDepthRectX87(const DepthPyramid& pyramid, float x0, float y0, float x1, float y1, float depth);
int TestDepthRect3DNow(const DepthPyramid& pyramid, float x0, float y0, float x1, float y1, float depth);
int TestDepthRectSSE(const DepthPyramid& pyramid, float x0, float y0, float x1, float y1, float depth);

// The camera-space box that the form's ClassifyBox left in its context, projected and tested: 1 at
// once when a corner lies before the near plane (SSE forms: at or before it), when the screen box
// misses the clip rectangle (SSE forms: also when it only touches its left or top side), or when
// no box has been classified since the last begin.
int OcclusionTestBoxX87(const CCamera& camera, const OcclusionClipRect& clipRect,
                        const DepthPyramid& pyramid);
int OcclusionTestBox3DNow(const CCamera& camera, const OcclusionClipRect& clipRect,
                          const DepthPyramid& pyramid);
int OcclusionTestBoxSSE(const CCamera& camera, const OcclusionClipRect& clipRect,
                        const DepthPyramid& pyramid);
int OcclusionTestBoxSSEPacked(const CCamera& camera, const OcclusionClipRect& clipRect,
                              const DepthPyramid& pyramid);

// Sets the face byte of each hidden face to kClipCulled. Faces already culled or with a vertex
// before the near plane are skipped (SSE: also beyond the far plane), and so are faces whose
// vertex indices are not below vertexCount. A face whose screen box misses the clip rectangle is
// culled by the X87 form and skipped by the SSE form (which also counts a box that only touches
// the right or bottom side as missing). projectedVertices: (screen x, screen y, depth, 1/z).
void OcclusionCullFacesX87(const OcclusionClipRect& clipRect, ClipCode* faceBytes,
                           const GeometryTriangle* triangles, const CVector4* projectedVertices,
                           int vertexCount, const DepthPyramid& pyramid, int count);
void OcclusionCullFacesNoRectX87(ClipCode* faceBytes, const GeometryTriangle* triangles,
                                 const CVector4* projectedVertices, int vertexCount,
                                 const DepthPyramid& pyramid, int count);
void OcclusionCullFacesSSE(const OcclusionClipRect& clipRect, ClipCode* faceBytes,
                           const GeometryTriangle* triangles, const CVector4* projectedVertices,
                           int vertexCount, const DepthPyramid& pyramid, int count);
void OcclusionCullFacesNoRectSSE(ClipCode* faceBytes, const GeometryTriangle* triangles,
                                 const CVector4* projectedVertices, int vertexCount,
                                 const DepthPyramid& pyramid, int count);

// The width x width region of 32-bit depth values at source (rows sourcePitch bytes apart) to
// width/4 x width/4 u16 at destination (rows destinationPitch bytes apart): each the smallest of
// min(value >> 16, 32767) over its 4 x 4 block. False, and nothing written, unless width is a
// positive multiple of 16, the pitches hold a row and both regions fit in their byte counts.
bool ReduceDepthBufferMMX(const void* source, std::ptrdiff_t sourcePitch, std::size_t sourceBytes, int width,
                          std::uint16_t* destination, std::ptrdiff_t destinationPitch,
                          std::size_t destinationBytes);
bool ReduceDepthBufferSSE(const void* source, std::ptrdiff_t sourcePitch, std::size_t sourceBytes, int width,
                          std::uint16_t* destination, std::ptrdiff_t destinationPitch,
                          std::size_t destinationBytes);

// Levels 1 to levelCount of the pyramid over a width x width image (values 0..32767, row after
// row), one after the other from level 1: DepthPyramidBytes(levelCount) bytes. False, and nothing
// written, unless width is 2^levelCount with levelCount from 4 to 15 and the bytes fit.
bool BuildDepthPyramidMMX(const std::uint16_t* image, int width, int levelCount, std::uint16_t* destination,
                          std::size_t destinationBytes);
bool BuildDepthPyramidSSE(const std::uint16_t* image, int width, int levelCount, std::uint16_t* destination,
                          std::size_t destinationBytes);

// Zeroes byteCount bytes from destination, bypassing the cache: the MMX form 8 bytes a step, the
// SSE form 16. False, and nothing written, unless byteCount is a multiple of 16 within
// destinationBytes.
bool ClearDepthImageMMX(void* destination, std::size_t byteCount, std::size_t destinationBytes);
bool ClearDepthImageSSE(void* destination, std::size_t byteCount, std::size_t destinationBytes);
