// The per-object geometry kernels: world transforms of the scene nodes, the object-to-camera
// matrix, transforming and projecting vertex arrays, clip codes and the box test against the view
// frustum. Every kernel comes in up to four forms that give the same results with different
// instruction sets: X87 (scalar, double-precision intermediates, exact divisions), 3DNow! (float
// pairs), SSE (four floats, structure form) and SSE packed (blocks of four vertices as a structure
// of arrays, eight vertices a step). The 3DNow! and SSE forms multiply by reciprocals: exact ones in
// the 3DNow! form, the processor's 12-bit estimates in the SSE forms.
//
// Per object: one begin of the form, then clip codes, box classification or the camera-space
// transform in any order, then the projection (which may run again: the focal lengths go into the
// matrix once). The object matrix is built once per object by whichever kernel comes first. The
// kernels of one object must all be of one form, since each form keeps its own context and all
// share the progress flags; the SSE and SSE packed forms count as one, as what either builds goes
// into both contexts. Nothing here touches the SSE control register or the x87 control word, and
// the kernels are for one thread.
#pragma once

#include <cstdint>

#include "engine/math/Camera.h"
#include "engine/math/Quaternion.h"
#include "engine/math/SceneNode.h"
#include "raster/geometry/Vector4.h"

// One byte per vertex (or per face for the face kernels): the frustum planes a point lies beyond.
using ClipCode = std::uint8_t;
constexpr ClipCode kClipMinX = 0x01;   // x < z * s0
constexpr ClipCode kClipMinY = 0x02;   // y < z * s1
constexpr ClipCode kClipMaxX = 0x04;   // x > z * s2
constexpr ClipCode kClipMaxY = 0x08;   // y > z * s3
constexpr ClipCode kClipNear = 0x10;   // z < near
constexpr ClipCode kClipFar = 0x20;    // z > far
constexpr ClipCode kClipCulled = 0x40; // faces only; also the box result "wholly outside"
constexpr ClipCode kClipProject = 0x80;
constexpr ClipCode kClipPlanes = 0x3F;

// Progress of the current object, cleared by the begin operations.
extern std::uint32_t GeometryKernelPathFlags;
constexpr std::uint32_t kGeometryPathMatrix = 0x1;  // the object matrix is in the context
constexpr std::uint32_t kGeometryPathBox = 0x2;     // the object's box is in the context, camera space
constexpr std::uint32_t kGeometryPathFrustum = 0x4; // the frustum limits are in the context
constexpr std::uint32_t kGeometryPathFocal = 0x8;   // matrix rows 0 and 1 carry the focal lengths

// A box in object space: centre p and the half-axes, p + a h1 + b h2 + c h3 with |a|, |b|, |c| <= 1.
// The w components are not read.
struct GeometryBox {
    CVector4 h1;
    CVector4 h2;
    CVector4 h3;
    CVector4 p;
};

// Four vertices as a structure of arrays: the packed kernels' source and camera-space blocks.
struct alignas(16) PackedVertexBlock {
    float x[4];
    float y[4];
    float z[4];
};
static_assert(sizeof(PackedVertexBlock) == 48);

// Four projected vertices: screen x, screen y, depth (A - B/z) and w = 1/z.
struct alignas(16) PackedProjectedBlock {
    float sx[4];
    float sy[4];
    float depth[4];
    float w[4];
};
static_assert(sizeof(PackedProjectedBlock) == 64);

// The AND and the OR of the clip codes of all vertices.
struct ClipCodeSummary {
    ClipCode andCodes;
    ClipCode orCodes;
};

// Results of the current object, kept between the kernels of the X87, 3DNow! and SSE forms (one
// context each). A camera-space point is matrix * v + translation.
struct GeometryKernelContext {
    float matrix[3][3];   // rows, every element times the relative scale
    float translation[3]; // rows 0 and 1 also times fx, fy once projection has begun
    CQuaternion rotation; // of the object relative to the camera
    float scale;          // the object's relative scale
    float slopes[4];      // s0..s3 of the camera
    float nearDistance;
    float farDistance;
    CVector4 boxCenter; // the box of the last classification, camera space
    CVector4 boxAxes[3];
    float centerX;
    float centerY;
    float depthScale;  // A = far / (far - near)
    float depthOffset; // B = near * far / (far - near)
};

// The SSE packed form's context: every value four times over, to be multiplied lane by lane.
struct GeometryKernelContextPacked {
    alignas(16) float matrix[3][3][4];
    alignas(16) float translation[3][4];
    alignas(16) float slopes[4][4];
    alignas(16) float nearDistance[4];
    alignas(16) float farDistance[4];
    alignas(16) float centerX[4];
    alignas(16) float centerY[4];
    alignas(16) float depthScale[4];
    alignas(16) float depthOffset[4];
    CVector4 boxCenter;
    CVector4 boxAxes[3];
    CQuaternion rotation;
    float scale;
};

extern GeometryKernelContext GeometryContextX87;
extern GeometryKernelContext GeometryContext3DNow;
extern GeometryKernelContext GeometryContextSSE;
extern GeometryKernelContextPacked GeometryContextSSEPacked;

// Zeroes the flags and the four contexts (tests).
void ResetGeometryKernels();

// Start of an object: clears the progress flags. The first serves the X87 and 3DNow! forms, the
// second the SSE and SSE packed forms.
void BeginGeometryObject();
void BeginGeometryObjectSSE();

// Brings the world transform of node and of its stale ancestors below root up to date, top down.
// A node whose parent is root (or the top of its tree) takes its local transform as its world
// transform. A node already valid is left as it is; root itself is never read.
void UpdateWorldTransformX87(CSceneNode* node, CSceneNode* root);
void UpdateWorldTransform3DNow(CSceneNode* node, CSceneNode* root);
void UpdateWorldTransformSSE(CSceneNode* node, CSceneNode* root);

// The kernels below build the object matrix of objectNode seen from cameraNode first when the
// context has none, bringing both nodes' world transforms up to date (below root). Counts of zero
// or less process nothing. Source vertices in structure form are three floats each.

// Projects each vertex whose flag has kClipProject into destination[i] = (screen x, screen y,
// A - B/z, 1/z); the others are not written. Rows 0 and 1 of the matrix are scaled by the focal
// lengths once per object.
void ProjectVerticesX87(CSceneNode* cameraNode, CSceneNode* objectNode, const CCamera& camera,
                        const ClipCode* flags, const CVector3* source, CVector4* destination, int count,
                        CSceneNode* root);
void ProjectVertices3DNow(CSceneNode* cameraNode, CSceneNode* objectNode, const CCamera& camera,
                          const ClipCode* flags, const CVector3* source, CVector4* destination, int count,
                          CSceneNode* root);
// Projects every vertex, groups steps of eight (two blocks).
void ProjectVerticesSSEPacked(CSceneNode* cameraNode, CSceneNode* objectNode, const CCamera& camera,
                              const PackedVertexBlock* source, PackedProjectedBlock* destination, int groups,
                              CSceneNode* root);

// Every vertex to camera space (w 0), no clip codes; stores bypass the cache.
void TransformVerticesSSE(CSceneNode* cameraNode, CSceneNode* objectNode, const CCamera& camera,
                          const CVector3* source, CVector4* destination, int count, CSceneNode* root);

// Every vertex to camera space and its clip code into flags (bits 6 and 7 cleared). A value on a
// limit is inside, except: 3DNow! puts z = far outside; SSE puts x = z s2, y = z s3 and z = far
// outside. The X87 and 3DNow! forms leave w of the destination alone, the SSE form writes 0.
ClipCodeSummary ComputeClipCodesX87(CSceneNode* cameraNode, CSceneNode* objectNode, const CCamera& camera,
                                    ClipCode* flags, const CVector3* source, CVector4* destination, int count,
                                    CSceneNode* root);
ClipCodeSummary ComputeClipCodes3DNow(CSceneNode* cameraNode, CSceneNode* objectNode, const CCamera& camera,
                                      ClipCode* flags, const CVector3* source, CVector4* destination,
                                      int count, CSceneNode* root);
ClipCodeSummary ComputeClipCodesSSE(CSceneNode* cameraNode, CSceneNode* objectNode, const CCamera& camera,
                                    ClipCode* flags, const CVector3* source, CVector4* destination, int count,
                                    CSceneNode* root);
// groups steps of eight vertices; the codes of a step are stored together, 8 bytes. Needs
// BitExpandTable.
ClipCodeSummary ComputeClipCodesSSEPacked(CSceneNode* cameraNode, CSceneNode* objectNode,
                                          const CCamera& camera, ClipCode* flags,
                                          const PackedVertexBlock* source, PackedVertexBlock* destination,
                                          int groups, CSceneNode* root);

// kClipCulled when the box lies wholly outside one frustum plane; else the clip bits of the planes
// it crosses (0: wholly inside). The first call after a begin builds the matrix and keeps the
// camera-space box in the context; later calls for the object reuse that box.
std::uint32_t ClassifyBoxX87(CSceneNode* cameraNode, CSceneNode* objectNode, const CCamera& camera,
                             const GeometryBox& box, CSceneNode* root);
std::uint32_t ClassifyBox3DNow(CSceneNode* cameraNode, CSceneNode* objectNode, const CCamera& camera,
                               const GeometryBox& box, CSceneNode* root);
std::uint32_t ClassifyBoxSSE(CSceneNode* cameraNode, CSceneNode* objectNode, const CCamera& camera,
                             const GeometryBox& box, CSceneNode* root);
std::uint32_t ClassifyBoxSSEPacked(CSceneNode* cameraNode, CSceneNode* objectNode, const CCamera& camera,
                                   const GeometryBox& box, CSceneNode* root);
