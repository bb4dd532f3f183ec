// A perspective camera: focal lengths for a viewport, a projection centre, the clip rectangle's
// side planes, near and far distances, and the scene node that carries its pose.
#pragma once

#include <cstdint>
#include <string>

#include "engine/math/SceneNode.h"
#include "engine/math/Vector3.h"

// Fields in this order: the rasterizer's geometry kernels read them.
class CCamera {
public:
    static constexpr int32_t PerspectiveProjection = 1;

    float m_focalX;
    float m_focalY;
    float m_centerX = 0.0f;
    float m_centerY = 0.0f;
    float m_inverseFocalX;
    float m_inverseFocalY;
    float m_near = 1.0f;
    float m_far = 32000.0f;
    // x/z at the left and right edges, y/z at the top and bottom edges.
    float m_slopeLeft;
    float m_slopeTop;
    float m_slopeRight;
    float m_slopeBottom;
    // Unit normals through the eye, pointing out of the viewing volume.
    CVector3 m_planeLeft;
    CVector3 m_planeRight;
    CVector3 m_planeTop;
    CVector3 m_planeBottom;
    float m_depthScale;  // far / (far - near)
    float m_depthOffset; // near * far / (far - near)
    CSceneNode m_node;
    float m_fieldOfView; // horizontal, radians
    int32_t m_width = 640;
    int32_t m_height = 480;
    int32_t m_aspectX = 4;
    int32_t m_aspectY = 3;
    // Inclusive, in pixels.
    int32_t m_clipTop = 0;
    int32_t m_clipBottom = 0;
    int32_t m_clipRight = 0;
    int32_t m_clipLeft = 0;
    int32_t m_projectionMode = PerspectiveProjection;
    std::string m_name;

    // 76 degrees over a 640 x 480 viewport shown at 4:3.
    CCamera();

    // Below 1.0 the near distance is 1.0.
    void SetNearPlane(float nearDistance);
    void SetFarPlane(float farDistance);
    void SetCenter(const float* point);
    // width -1 changes only the angle.
    void SetFieldOfView(float fov, int width, int height, int aspectX, int aspectY);
    // rect: top, bottom, right, left.
    void SetClipRect(const int* rect);

    // Camera-space point to (screen x, screen y, 1/z), and back.
    void Project(CVector3* out, const CVector3* p) const;
    void Unproject(CVector3* out, const CVector3* s) const;

private:
    void UpdateFocalLengths();
    void UpdateFrustum();
};
