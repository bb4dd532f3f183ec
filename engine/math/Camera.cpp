/*
 * Keeps a perspective camera's settings and the values derived from them, and converts points
 * between camera space and the screen. Setters for field of view and clip rectangle go through
 * UpdateFocalLengths, which ends in UpdateFrustum; the others call UpdateFrustum directly. Project
 * and Unproject read the stored results, so a setting changed without its update would leave them
 * stale.
 */
#include "engine/math/Camera.h"

#include <cmath>

#include "engine/math/VectorOps.h"

namespace {

// 76 degrees: 76 / 180 x pi.
constexpr float DefaultFieldOfView = static_cast<float>(1.3264502829916935);
constexpr float MinimumNear = 1.0f;

// The length must not be zero; the plane vectors passed in each have a component of 1 or -1.
CVector3 Normalised(const CVector3& v) {
    return VectorOps::Divide(v, VectorOps::Length(v));
}

} // namespace

CCamera::CCamera() {
    SetFieldOfView(DefaultFieldOfView, 640, 480, 4, 3);
}

void CCamera::SetNearPlane(float nearDistance) {
    m_near = nearDistance < MinimumNear ? MinimumNear : nearDistance;
    UpdateFrustum();
}

void CCamera::SetFarPlane(float farDistance) {
    m_far = farDistance;
    UpdateFrustum();
}

void CCamera::SetCenter(const float* point) {
    m_centerX = point[0];
    m_centerY = point[1];
    UpdateFrustum();
}

void CCamera::SetFieldOfView(float fov, int width, int height, int aspectX, int aspectY) {
    m_fieldOfView = fov;
    // A width of -1 changes the angle alone and ignores the other three arguments.
    if (width != -1) {
        m_width = width;
        m_height = height;
        m_aspectX = aspectX;
        m_aspectY = aspectY;
    }
    UpdateFocalLengths();
}

void CCamera::SetClipRect(const int* rect) {
    // The order in the array is top, bottom, right, left.
    m_clipTop = rect[0];
    m_clipBottom = rect[1];
    m_clipRight = rect[2];
    m_clipLeft = rect[3];
    UpdateFocalLengths();
}

void CCamera::UpdateFocalLengths() {
    const float width = static_cast<float>(m_width);
    const float height = static_cast<float>(m_height);
    m_focalX = width / (2.0f * std::tan(m_fieldOfView / 2.0f));
    // For 640 x 480 at 4:3 the ratio is 1, so both focal lengths are equal.
    m_focalY =
        m_focalX * ((width / height) / (static_cast<float>(m_aspectX) / static_cast<float>(m_aspectY)));
    UpdateFrustum();
}

// The clip rectangle is widened by one pixel on every side.
void CCamera::UpdateFrustum() {
    m_inverseFocalX = 1.0f / m_focalX;
    m_inverseFocalY = 1.0f / m_focalY;
    m_slopeLeft = (static_cast<float>(m_clipLeft) - m_centerX - 1.0f) / m_focalX;
    m_slopeRight = (static_cast<float>(m_clipRight) - m_centerX + 1.0f) / m_focalX;
    m_slopeTop = (static_cast<float>(m_clipTop) - m_centerY - 1.0f) / m_focalY;
    m_slopeBottom = (static_cast<float>(m_clipBottom) - m_centerY + 1.0f) / m_focalY;
    m_planeLeft = Normalised(CVector3(-1.0f, 0.0f, m_slopeLeft));
    m_planeRight = Normalised(CVector3(1.0f, 0.0f, -m_slopeRight));
    m_planeTop = Normalised(CVector3(0.0f, -1.0f, m_slopeTop));
    m_planeBottom = Normalised(CVector3(0.0f, 1.0f, -m_slopeBottom));
    // Far must differ from near. Near 1 and far 101 give 101 / 100 = 1.01 for both scale and
    // offset.
    m_depthScale = m_far / (m_far - m_near);
    m_depthOffset = m_depthScale * m_near;
}

void CCamera::Project(CVector3* out, const CVector3* p) const {
    const float w = 1.0f / p->z;
    // Stores 1/z as the third component, from which Unproject recovers the depth; p->z must not be
    // zero.
    out->Set(m_focalX * p->x * w + m_centerX, m_focalY * p->y * w + m_centerY, w);
}

void CCamera::Unproject(CVector3* out, const CVector3* s) const {
    const float z = 1.0f / s->z;
    out->Set((s->x - m_centerX) * m_inverseFocalX * z, (s->y - m_centerY) * m_inverseFocalY * z, z);
}
