// For the kernel tests: the four forms behind one interface over structure-form arrays. The packed
// form's arrays are packed into blocks (padded with copies of the last vertex to whole steps of
// eight) and unpacked again.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/math/Camera.h"
#include "engine/math/SceneNode.h"
#include "raster/geometry/GeometryKernels.h"

// The control part of the SSE control and status register: masks, rounding, flush-to-zero and
// denormals-are-zero; the low six bits are the sticky exception flags any arithmetic may raise.
constexpr unsigned int kMxcsrControl = 0xFFC0;

// Selects both the kernel function and the context it works with. The first three forms take plain
// vertex arrays; SSEPacked takes blocks of four vertices, so the wrappers below convert on the way
// in and out.
enum class KernelForm { X87, ThreeDNow, SSE, SSEPacked };

// The switch has no default, so a compiler can warn when a new form is not handled; "?" is reached
// only by a value outside the enumeration.
inline const char* FormName(KernelForm form) {
    switch (form) {
    case KernelForm::X87:
        return "X87";
    case KernelForm::ThreeDNow:
        return "3DNow";
    case KernelForm::SSE:
        return "SSE";
    case KernelForm::SSEPacked:
        return "SSEPacked";
    }
    return "?";
}

// gtest accepts only letters, digits and underscores in parameter names, so the strings of
// FormName must keep to those.
inline std::string FormParamName(const ::testing::TestParamInfo<KernelForm>& info) {
    return FormName(info.param);
}

// gtest finds this operator through the enum's namespace and prints the name in failure messages
// instead of raw bytes.
inline std::ostream& operator<<(std::ostream& os, KernelForm form) {
    return os << FormName(form);
}

// SSE is in this list but not in the projection list: passing it to Project records a test
// failure.
inline const KernelForm kAllForms[] = {KernelForm::X87, KernelForm::ThreeDNow, KernelForm::SSE,
                                       KernelForm::SSEPacked};
// The forms with a projection kernel.
inline const KernelForm kProjectionForms[] = {KernelForm::X87, KernelForm::ThreeDNow, KernelForm::SSEPacked};

// Both calls clear GeometryKernelPathFlags, including the matrix bit, so this has to come before
// SetIdentityObjectMatrix, not after it.
inline void BeginObject(KernelForm form) {
    if (form == KernelForm::X87 || form == KernelForm::ThreeDNow)
        BeginGeometryObject();
    else
        BeginGeometryObjectSSE();
}

// The packed form has no world update of its own and shares the SSE one.
inline void UpdateWorld(KernelForm form, CSceneNode* node, CSceneNode* root) {
    switch (form) {
    case KernelForm::X87:
        UpdateWorldTransformX87(node, root);
        break;
    case KernelForm::ThreeDNow:
        UpdateWorldTransform3DNow(node, root);
        break;
    case KernelForm::SSE:
    case KernelForm::SSEPacked:
        UpdateWorldTransformSSE(node, root);
        break;
    }
}

// A vertex count padded to whole packed steps.
inline int PackedGroups(std::size_t count) {
    // Rounds up to steps of eight: 8 vertices give 1, 9 give 2, and 0 gives 0.
    return static_cast<int>((count + 7) / 8);
}

// A step of eight vertices fills two blocks of four lanes. Five vertices give one step, two blocks
// and eight lanes, where lanes 5 to 7 repeat vertex 4. An empty input gives no blocks and the loop
// never runs, so v.size() - 1 is not evaluated.
inline std::vector<PackedVertexBlock> PackVertices(const std::vector<CVector3>& v) {
    const int groups = PackedGroups(v.size());
    std::vector<PackedVertexBlock> blocks(static_cast<std::size_t>(groups) * 2);
    for (std::size_t i = 0; i < blocks.size() * 4; ++i) {
        const CVector3& p = v[std::min(i, v.size() - 1)];
        PackedVertexBlock& b = blocks[i / 4];
        b.x[i % 4] = p.x;
        b.y[i % 4] = p.y;
        b.z[i % 4] = p.z;
    }
    return blocks;
}

// The flags and destination vectors must already hold at least source.size() elements: they are
// written through data() or by index and never resized here.
inline ClipCodeSummary ClipCodes(KernelForm form, CSceneNode* cameraNode, CSceneNode* objectNode,
                                 const CCamera& camera, std::vector<ClipCode>& flags,
                                 const std::vector<CVector3>& source, std::vector<CVector4>& destination,
                                 CSceneNode* root) {
    const int count = static_cast<int>(source.size());
    switch (form) {
    case KernelForm::X87:
        return ComputeClipCodesX87(cameraNode, objectNode, camera, flags.data(), source.data(),
                                   destination.data(), count, root);
    case KernelForm::ThreeDNow:
        return ComputeClipCodes3DNow(cameraNode, objectNode, camera, flags.data(), source.data(),
                                     destination.data(), count, root);
    case KernelForm::SSE:
        return ComputeClipCodesSSE(cameraNode, objectNode, camera, flags.data(), source.data(),
                                   destination.data(), count, root);
    case KernelForm::SSEPacked: {
        const std::vector<PackedVertexBlock> in = PackVertices(source);
        std::vector<PackedVertexBlock> out(in.size());
        // One code per lane, padding included, so the kernel writes here rather than into flags,
        // which may be shorter.
        std::vector<ClipCode> codes(in.size() * 4);
        // The kernel also sees the padding lanes; as copies of the last vertex they bring in no
        // position that source lacks.
        const ClipCodeSummary summary =
            ComputeClipCodesSSEPacked(cameraNode, objectNode, camera, codes.data(), in.data(), out.data(),
                                      PackedGroups(source.size()), root);
        // Stops at the real vertex count, which drops the padding. Vertex 5 is read from block 1,
        // lane 1.
        for (std::size_t i = 0; i < source.size(); ++i) {
            const PackedVertexBlock& b = out[i / 4];
            // The w of 0 is filled in here and does not come from the kernel; NearVector can skip
            // it with withW set to false.
            destination[i] = CVector4(b.x[i % 4], b.y[i % 4], b.z[i % 4], 0.0f);
            flags[i] = codes[i];
        }
        return summary;
    }
    }
    return {};
}

// Projection: the X87 and 3DNow! forms project the flagged vertices, the packed form all of them.
inline void Project(KernelForm form, CSceneNode* cameraNode, CSceneNode* objectNode, const CCamera& camera,
                    const std::vector<ClipCode>& flags, const std::vector<CVector3>& source,
                    std::vector<CVector4>& destination, CSceneNode* root) {
    // As in ClipCodes, destination must already have room for every source vertex.
    const int count = static_cast<int>(source.size());
    switch (form) {
    case KernelForm::X87:
        ProjectVerticesX87(cameraNode, objectNode, camera, flags.data(), source.data(), destination.data(),
                           count, root);
        break;
    case KernelForm::ThreeDNow:
        ProjectVertices3DNow(cameraNode, objectNode, camera, flags.data(), source.data(), destination.data(),
                             count, root);
        break;
    case KernelForm::SSE:
        // ADD_FAILURE records the error without stopping the test, and destination keeps its
        // contents.
        ADD_FAILURE() << "the SSE form has no projection";
        break;
    case KernelForm::SSEPacked: {
        // The flags are not used in this case, so destination entries of unflagged vertices are
        // overwritten too.
        const std::vector<PackedVertexBlock> in = PackVertices(source);
        std::vector<PackedProjectedBlock> out(in.size());
        ProjectVerticesSSEPacked(cameraNode, objectNode, camera, in.data(), out.data(),
                                 PackedGroups(source.size()), root);
        for (std::size_t i = 0; i < source.size(); ++i) {
            const PackedProjectedBlock& b = out[i / 4];
            destination[i] = CVector4(b.sx[i % 4], b.sy[i % 4], b.depth[i % 4], b.w[i % 4]);
        }
        break;
    }
    }
}

// Returns the kernel's result unchanged, so tests can compare forms directly; the final 0 is only
// for a value outside the enumeration.
inline std::uint32_t ClassifyBox(KernelForm form, CSceneNode* cameraNode, CSceneNode* objectNode,
                                 const CCamera& camera, const GeometryBox& box, CSceneNode* root) {
    switch (form) {
    case KernelForm::X87:
        return ClassifyBoxX87(cameraNode, objectNode, camera, box, root);
    case KernelForm::ThreeDNow:
        return ClassifyBox3DNow(cameraNode, objectNode, camera, box, root);
    case KernelForm::SSE:
        return ClassifyBoxSSE(cameraNode, objectNode, camera, box, root);
    case KernelForm::SSEPacked:
        return ClassifyBoxSSEPacked(cameraNode, objectNode, camera, box, root);
    }
    return 0;
}

// Puts the identity object matrix (no translation) into the form's context, as if built.
inline void SetIdentityObjectMatrix(KernelForm form) {
    // Generic because the element type differs: a float in the scalar contexts, a float[4] in the
    // packed one. The assign argument knows how to store one value into either.
    auto set = [](auto& matrix, auto& translation, auto assign) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                assign(matrix[i][j], i == j ? 1.0f : 0.0f);
            assign(translation[i], 0.0f);
        }
    };
    auto scalar = [](float& out, float v) { out = v; };
    // Copies the value into all four lanes, so matrix[1][1] becomes 1, 1, 1, 1 and every vertex of
    // a block gets the same transform.
    auto quad = [](float(&out)[4], float v) {
        for (float& f : out)
            f = v;
    };
    switch (form) {
    case KernelForm::X87:
        set(GeometryContextX87.matrix, GeometryContextX87.translation, scalar);
        break;
    case KernelForm::ThreeDNow:
        set(GeometryContext3DNow.matrix, GeometryContext3DNow.translation, scalar);
        break;
    case KernelForm::SSE:
        set(GeometryContextSSE.matrix, GeometryContextSSE.translation, scalar);
        break;
    case KernelForm::SSEPacked:
        set(GeometryContextSSEPacked.matrix, GeometryContextSSEPacked.translation, quad);
        break;
    }
    // Sets one bit and leaves the others as they are. The flag word is shared by all forms while
    // the matrix goes into one context, so use the same form for the calls that follow.
    GeometryKernelPathFlags |= kGeometryPathMatrix;
}

// Relative tolerance of each form's reciprocals: exact in the X87 and 3DNow! forms, 12-bit
// estimates (used once for the scale and once for 1/z) in the SSE forms.
inline float FormTolerance(KernelForm form) {
    // A 12-bit SSE estimate is off by at most 1.5 x 2^-12, about 3.7e-4; two of them add up to
    // about 7.3e-4, which stays under 1.0e-3.
    return form == KernelForm::SSE || form == KernelForm::SSEPacked ? 1.0e-3f : 1.0e-5f;
}

inline ::testing::AssertionResult NearVector(const CVector4& a, const CVector4& b, float relative,
                                             bool withW = true) {
    const float av[4] = {a.x, a.y, a.z, a.w};
    const float bv[4] = {b.x, b.y, b.z, b.w};
    for (int i = 0; i < (withW ? 4 : 3); ++i) {
        // The floor of 1 makes the tolerance absolute for small values. With relative 1.0e-3, 200
        // and 200.1 may differ by 0.2001 and pass, while 0 and 0.002 may differ by only 0.001 and
        // fail.
        const float scale = std::max(1.0f, std::max(std::fabs(av[i]), std::fabs(bv[i])));
        // Written as a negated <= so that a NaN in either vector fails; a plain > would be false
        // for NaN and let it through.
        if (!(std::fabs(av[i] - bv[i]) <= relative * scale))
            return ::testing::AssertionFailure()
                   << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") is not (" << b.x << ", "
                   << b.y << ", " << b.z << ", " << b.w << ") component " << i;
    }
    return ::testing::AssertionSuccess();
}
