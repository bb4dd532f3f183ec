#include "scene/warp/CubeView.h"

#include <memory>
#include <numbers>

#include "engine/math/SceneNode.h"
#include "host/FloatToInt.h"

namespace {

// Each face camera looks along its face's outward normal (a), with the up vector (b) opposite to
// the direction in which the face's texture rows run, so that camera x follows the texture's
// columns and camera y its rows, as the cube mesh maps them.
struct FaceAim {
    CVector3 direction;
    CVector3 up;
};

const FaceAim kFaceAims[CCubeView::kFaceCount] = {
    {{0.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f}},  // 0: z = +10, columns along +x, rows along +y
    {{0.0f, 0.0f, -1.0f}, {0.0f, -1.0f, 0.0f}}, // 1: z = -10, columns along -x, rows along +y
    {{0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}}, // 2: y = -10, columns along +x, rows along +z
    {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},   // 3: y = +10, columns along +x, rows along -z
    {{-1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}}, // 4: x = -10, columns along +z, rows along +y
    {{1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}},  // 5: x = +10, columns along -z, rows along +y
};

// A point given in the node's frame, in world coordinates.
CVector3 NodeToWorld(CSceneNode& node, const CVector3& p) {
    node.UpdateWorld();
    CVector3 scaled;
    p.Scale(scaled, node.m_worldScale);
    CVector3 turned;
    CQuaternion::Rotate(turned, node.m_worldOrientation, scaled);
    CVector3 out;
    return turned.Add(out, node.m_worldPosition);
}

// A world point in the node's frame.
CVector3 WorldToNode(CSceneNode& node, const CVector3& p) {
    node.UpdateWorld();
    CVector3 moved;
    p.Subtract(moved, node.m_worldPosition);
    CVector3 turned;
    CQuaternion::InverseRotate(turned, node.m_worldOrientation, moved);
    CVector3 out;
    return turned.Scale(out, 1.0f / node.m_worldScale);
}

std::unique_ptr<CCubeView>& CubeViewSlot() {
    static std::unique_ptr<CCubeView> view;
    return view;
}

} // namespace

CCubeView::CCubeView(int n) {
    for (int k = 0; k < kFaceCount; ++k)
        m_faceOrientations[static_cast<std::size_t>(k)].FromDirection(kFaceAims[k].direction,
                                                                      kFaceAims[k].up);
    const float centre[2] = {static_cast<float>(n) * 0.5f, static_cast<float>(n) * 0.5f};
    m_camera.SetCenter(centre);
    const int clip[4] = {0, n - 1, n - 1, 0};
    m_camera.SetClipRect(clip);
    m_camera.SetFieldOfView(std::numbers::pi_v<float> * kFieldOfViewTurns, n, n, n, n);
    m_camera.SetNearPlane(1.0f);
}

CubePick CCubeView::Pick(const CCamera* viewCamera, const std::int32_t point[2]) {
    CubePick miss{point[0], point[1], -1};
    if (!viewCamera)
        return miss;
    CSceneNode* root = SceneRoot();

    const CVector3 screen(static_cast<float>(point[0]), static_cast<float>(point[1]), kRayDepthW);
    CVector3 onRay;
    viewCamera->Unproject(&onRay, &screen);
    // The camera node is only read; its cached world transform may be brought up to date.
    CVector3 world = NodeToWorld(const_cast<CSceneNode&>(viewCamera->m_node), onRay);
    CVector3 fromRoot = WorldToNode(*root, world);

    for (int k = 0; k < kFaceCount; ++k) {
        CSceneNode& node = m_camera.m_node;
        node.SetOrientation(root, m_faceOrientations[static_cast<std::size_t>(k)]);
        const CVector3 p = WorldToNode(node, NodeToWorld(*root, fromRoot));
        if (!(m_camera.m_near < p.z))
            continue;
        CVector3 projected;
        m_camera.Project(&projected, &p);
        const std::int32_t x = FloatToInt32(projected.x);
        const std::int32_t y = FloatToInt32(projected.y);
        if (x >= m_camera.m_clipLeft && x <= m_camera.m_clipRight && y >= m_camera.m_clipTop &&
            y <= m_camera.m_clipBottom)
            return CubePick{x, y, k};
    }
    return miss;
}

CCubeView& GetCubeView() {
    std::unique_ptr<CCubeView>& view = CubeViewSlot();
    if (!view)
        view = std::make_unique<CCubeView>();
    return *view;
}

void RebuildCubeView(int n) {
    GetCubeView() = CCubeView(n);
}
