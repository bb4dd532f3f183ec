/*
 * Tests a perspective camera by setting it up through its public methods and reading its fields
 * back: default values, the near distance limit, the two ways of setting the field of view, the
 * planes derived from a clip rectangle, and projection in both directions. Each test starts from a
 * newly constructed camera, so no settings carry over from one to the next. Many comparisons are
 * exact, with the expected value worked out in float by the same formula; the ones that go through
 * a tangent or a round trip allow a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/math/Camera.h"
#include "engine/math/MathTestSupport.h"

namespace {

// With a unit plane normal as a, this is the signed distance of b from that plane through the
// origin.
float Dot(const CVector3& a, const CVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

TEST(Camera, ConstructionValues) {
    CCamera camera;
    // 38 degrees is half the field of view: 320 / tan(38 degrees) is about 409.6.
    const double expectedFocal = 640.0 / (2.0 * std::tan(38.0 / 180.0 * 3.14159265358979));
    EXPECT_NEAR(camera.m_focalX, expectedFocal, 1e-3);
    EXPECT_NEAR(camera.m_focalX, 409.6f, 0.1f);
    EXPECT_EQ(camera.m_focalY, camera.m_focalX); // 640:480 shown at 4:3
    EXPECT_EQ(camera.m_inverseFocalX, 1.0f / camera.m_focalX);
    // 76 degrees in radians.
    EXPECT_EQ(camera.m_fieldOfView, static_cast<float>(1.3264502829916935));
    EXPECT_EQ(camera.m_width, 640);
    EXPECT_EQ(camera.m_height, 480);
    EXPECT_EQ(camera.m_aspectX, 4);
    EXPECT_EQ(camera.m_aspectY, 3);
    EXPECT_EQ(camera.m_near, 1.0f);
    EXPECT_EQ(camera.m_far, 32000.0f);
    EXPECT_EQ(camera.m_depthScale, 32000.0f / 31999.0f);
    EXPECT_EQ(camera.m_depthOffset, camera.m_depthScale * 1.0f);
    EXPECT_EQ(camera.m_centerX, 0.0f);
    EXPECT_EQ(camera.m_projectionMode, 1);
    EXPECT_TRUE(camera.m_name.empty());
    EXPECT_EQ(camera.m_node.m_parent, SceneRoot());
    // The empty clip rectangle still gives one pixel either side of the centre.
    EXPECT_EQ(camera.m_slopeLeft, -1.0f / camera.m_focalX);
    EXPECT_EQ(camera.m_slopeRight, 1.0f / camera.m_focalX);
}

TEST(Camera, NearPlaneIsAtLeastOne) {
    struct {
        float set, stored;
    } const cases[] = {{0.5f, 1.0f},  {1.5f, 1.5f}, {1.0f, 1.0f},
                       {-4.0f, 1.0f}, {0.0f, 1.0f}, {100.0f, 100.0f}};
    for (const auto& c : cases) {
        CCamera camera;
        camera.SetFarPlane(1000.0f);
        camera.SetNearPlane(c.set);
        EXPECT_EQ(camera.m_near, c.stored) << c.set;
        // For a near distance of 100 the scale is 1000 / 900, about 1.111, and the offset about
        // 111.1. For -4 the stored 1.0 has to enter both formulas, not the rejected value.
        EXPECT_EQ(camera.m_depthScale, 1000.0f / (1000.0f - c.stored)) << c.set;
        EXPECT_EQ(camera.m_depthOffset, camera.m_depthScale * c.stored) << c.set;
    }
}

TEST(Camera, FieldOfViewWithoutAViewportKeepsTheViewport) {
    CCamera camera;
    camera.SetFieldOfView(Pi / 2, 800, 600, 16, 9);
    // The height and aspect arguments differ from the stored ones, so storing them by mistake
    // would show up below.
    camera.SetFieldOfView(Pi / 3, -1, 1, 1, 1);
    EXPECT_EQ(camera.m_fieldOfView, Pi / 3);
    EXPECT_EQ(camera.m_width, 800);
    EXPECT_EQ(camera.m_height, 600);
    EXPECT_EQ(camera.m_aspectX, 16);
    EXPECT_EQ(camera.m_aspectY, 9);
    // Half of the new angle is Pi / 6, so the focal length is 400 / 0.577, about 692.8; the
    // vertical one is 0.75 of that, about 519.6.
    EXPECT_NEAR(camera.m_focalX, 800 / (2 * std::tan(Pi / 6)), 1e-3f);
    // Square pixels of an 800:600 viewport on a 16:9 display are wider than tall.
    EXPECT_NEAR(camera.m_focalY, camera.m_focalX * (4.0f / 3.0f) / (16.0f / 9.0f), 1e-3f);
}

TEST(Camera, ClipRectangleGivesTheSlopesAndPlanes) {
    CCamera camera;
    const float centre[2] = {320.0f, 240.0f};
    const int rect[4] = {0, 479, 639, 0};
    camera.SetCenter(centre);
    camera.SetClipRect(rect);
    EXPECT_EQ(camera.m_clipTop, 0);
    EXPECT_EQ(camera.m_clipBottom, 479);
    EXPECT_EQ(camera.m_clipRight, 639);
    EXPECT_EQ(camera.m_clipLeft, 0);
    // The edges lie one pixel outside the inclusive rectangle: 0 - 320 - 1 = -321 on the left and
    // 639 - 320 + 1 = 320 on the right. Vertically, 0 - 240 - 1 = -241 and 479 - 240 + 1 = 240.
    EXPECT_EQ(camera.m_slopeLeft, -321.0f / camera.m_focalX);
    EXPECT_EQ(camera.m_slopeRight, 320.0f / camera.m_focalX);
    EXPECT_EQ(camera.m_slopeTop, -241.0f / camera.m_focalY);
    EXPECT_EQ(camera.m_slopeBottom, 240.0f / camera.m_focalY);

    const CVector3* planes[] = {&camera.m_planeLeft, &camera.m_planeRight, &camera.m_planeTop,
                                &camera.m_planeBottom};
    for (const CVector3* n : planes)
        EXPECT_NEAR(n->LengthSquared(), 1.0f, 1e-6f);
    // The left plane contains the camera's y axis and the top plane its x axis, so those normal
    // components vanish.
    EXPECT_EQ(camera.m_planeLeft.y, 0.0f);
    EXPECT_EQ(camera.m_planeTop.x, 0.0f);

    // Points through the clip rectangle's corners lie inside every plane; one pixel and a half
    // beyond an edge lies outside that edge's plane.
    struct {
        float sx, sy;
        // The one plane that must reject the point, or null if the point is inside all four.
        const CVector3* outside;
    } const cases[] = {
        {0, 0, nullptr},          {639, 479, nullptr},     {320, 240, nullptr},      {-1.5f, 240, planes[0]},
        {640.5f, 240, planes[1]}, {320, -1.5f, planes[2]}, {320, 480.5f, planes[3]},
    };
    for (const auto& c : cases) {
        CVector3 p;
        // The third component is 1/z, so the point lies at depth 100. The depth does not affect
        // the sign of the test, because the planes pass through the eye.
        const CVector3 s(c.sx, c.sy, 0.01f);
        camera.Unproject(&p, &s);
        for (const CVector3* n : planes) {
            // Planes are matched by address. The normals point outwards, so a positive product
            // means outside: at sx = -1.5 the offset from the centre is -321.5, half a pixel
            // beyond the plane at -321.
            if (n == c.outside)
                EXPECT_GT(Dot(*n, p), 0.0f) << c.sx << ", " << c.sy;
            else
                EXPECT_LE(Dot(*n, p), 0.0f) << c.sx << ", " << c.sy;
        }
    }
}

TEST(Camera, ProjectAndUnproject) {
    CCamera camera;
    const float centre[2] = {320.0f, 240.0f};
    camera.SetCenter(centre);
    const float f = camera.m_focalX;
    // 0.001 is nearer than the near distance of 1.0; Project still has to convert it, without
    // clipping.
    for (float z : {0.001f, 1.0f, 10.0f, 32000.0f}) {
        CVector3 s;
        const CVector3 p(0, 0, z);
        camera.Project(&s, &p);
        EXPECT_TRUE(Near(s, CVector3(320, 240, 1 / z), 0.0f)) << z;
    }
    const CVector3 p(1, 2, 4);
    CVector3 s;
    camera.Project(&s, &p);
    // The horizontal focal length serves for y too, since the default viewport has equal ones. The
    // reciprocal of 4 is exact, which permits a zero tolerance.
    EXPECT_TRUE(Near(s, CVector3(f * 1 * 0.25f + 320, f * 2 * 0.25f + 240, 0.25f), 0.0f));

    // The last point is behind the eye; its negative 1/z has to survive so that the way back
    // restores the signs.
    const CVector3 points[] = {{1, 2, 4}, {-30, 12, 100}, {0.5f, -0.25f, 1}, {3, 3, -2}};
    for (const CVector3& q : points) {
        CVector3 screen, back;
        camera.Project(&screen, &q);
        camera.Unproject(&back, &screen);
        // The tolerance grows with depth, as the rounding error of the reciprocal does: 0.001 at z
        // = 100.
        EXPECT_TRUE(Near(back, q, std::fabs(q.z) * 1e-5f)) << q;
        camera.Unproject(&screen, &screen); // in place
        EXPECT_TRUE(Near(screen, back, 0.0f));
    }

    // The zones' ray: 1/z = 0.0001 puts the screen point at depth 10000.
    const CVector3 ray(320 + f, 240, 0.0001f);
    CVector3 far;
    // The screen point is one focal length right of the centre, so x/z is 1 and x equals the
    // depth.
    camera.Unproject(&far, &ray);
    EXPECT_NEAR(far.z, 10000.0f, 0.01f);
    EXPECT_NEAR(far.x, 10000.0f, 0.1f);
    EXPECT_NEAR(far.y, 0.0f, 1e-3f);
}

} // namespace
