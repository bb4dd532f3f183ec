/*
 * Checks the segment test through its result code and its point. A table runs short segments
 * against one unit triangle to cover the sides, the mode bits, the edges, both segment ends and
 * the determinant limit. A second test uses a long segment and a distant triangle, where the
 * coordinates are large and the winding is reversed.
 */
#include <gtest/gtest.h>

#include "engine/math/MathTestSupport.h"
#include "engine/math/RayTriangle.h"

namespace {

// The triangle lies in z = 0 and is counter-clockwise seen from +z: its front faces +z.
const CVector3 X0(0, 0, 0), X1(1, 0, 0), X2(0, 1, 0);
// With this triangle the determinant equals the drop in z along the segment, so a segment from z =
// Tiny to 0 lands exactly on the limit and misses, while 2 * Tiny passes.
constexpr float Tiny = 1.1920929e-07f; // 2^-23

TEST(RayTriangle, HitsAndMisses) {
    struct {
        const char* what;
        CVector3 origin, end;
        int mode;
        int code;
        // On a miss this is the segment's origin, since the function hands that back instead of a
        // hit point.
        CVector3 point;
    } const cases[] = {
        {"front, front only", {0.25f, 0.25f, 1}, {0.25f, 0.25f, -1}, 1, 9, {0.25f, 0.25f, 0}},
        {"front, both sides", {0.25f, 0.25f, 1}, {0.25f, 0.25f, -1}, 3, 9, {0.25f, 0.25f, 0}},
        {"front, back only", {0.25f, 0.25f, 1}, {0.25f, 0.25f, -1}, 2, 0, {0.25f, 0.25f, 1}},
        {"back, front only", {0.25f, 0.25f, -1}, {0.25f, 0.25f, 1}, 1, 0, {0.25f, 0.25f, -1}},
        {"back, both sides", {0.25f, 0.25f, -1}, {0.25f, 0.25f, 1}, 3, 10, {0.25f, 0.25f, 0}},
        {"back, back only", {0.25f, 0.25f, -1}, {0.25f, 0.25f, 1}, 2, 10, {0.25f, 0.25f, 0}},
        {"no side", {0.25f, 0.25f, 1}, {0.25f, 0.25f, -1}, 0, 0, {0.25f, 0.25f, 1}},
        {"mode masked to 3", {0.25f, 0.25f, -1}, {0.25f, 0.25f, 1}, 7, 10, {0.25f, 0.25f, 0}},
        {"mode masked to 0", {0.25f, 0.25f, 1}, {0.25f, 0.25f, -1}, 4, 0, {0.25f, 0.25f, 1}},
        {"slanted", {0, 0, 2}, {0.5f, 0.5f, -2}, 1, 9, {0.25f, 0.25f, 0}},
        {"ends on the triangle", {0.25f, 0.25f, 1}, {0.25f, 0.25f, 0}, 1, 9, {0.25f, 0.25f, 0}},
        {"starts on the triangle", {0.25f, 0.25f, 0}, {0.25f, 0.25f, -1}, 1, 9, {0.25f, 0.25f, 0}},
        {"stops short", {0.25f, 0.25f, 1}, {0.25f, 0.25f, 0.5f}, 3, 0, {0.25f, 0.25f, 1}},
        {"starts beyond", {0.25f, 0.25f, -0.5f}, {0.25f, 0.25f, -1}, 3, 0, {0.25f, 0.25f, -0.5f}},
        {"on the hypotenuse", {0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}, 1, 9, {0.5f, 0.5f, 0}},
        {"past the hypotenuse", {0.6f, 0.5f, 1}, {0.6f, 0.5f, -1}, 3, 0, {0.6f, 0.5f, 1}},
        {"u below 0", {-0.1f, 0.5f, 1}, {-0.1f, 0.5f, -1}, 3, 0, {-0.1f, 0.5f, 1}},
        {"v below 0", {0.5f, -0.1f, 1}, {0.5f, -0.1f, -1}, 3, 0, {0.5f, -0.1f, 1}},
        {"u above 1", {1.5f, 0.0f, 1}, {1.5f, 0.0f, -1}, 3, 0, {1.5f, 0.0f, 1}},
        {"along the plane", {-1, 0.25f, 0}, {2, 0.25f, 0}, 3, 0, {-1, 0.25f, 0}},
        {"determinant at 2^-23", {0.25f, 0.25f, Tiny}, {0.25f, 0.25f, 0}, 3, 0, {0.25f, 0.25f, Tiny}},
        {"determinant above 2^-23", {0.25f, 0.25f, 2 * Tiny}, {0.25f, 0.25f, 0}, 3, 9, {0.25f, 0.25f, 0}},
    };
    for (const auto& c : cases) {
        const CRayHit hit = IntersectRayTriangle(c.origin, c.end, X0, X1, X2, c.mode);
        // The code is what separates the two determinant cases: their points differ by less than
        // the 1e-6 tolerance below.
        EXPECT_EQ(hit.code, c.code) << c.what;
        EXPECT_TRUE(Near(hit.point, c.point, 1e-6f)) << c.what;
    }
}

// The zones' use: a long ray through the screen point, against a triangle far away.
TEST(RayTriangle, LongRayHitsAFarTriangle) {
    const CVector3 a(-100, -100, 500), b(100, -100, 500), c(0, 100, 500);
    // The plane z = 500 is a twentieth of the way to z = 10000, so t = 0.05 and the hit is (10, 5)
    // * 0.05 = (0.5, 0.25).
    const CRayHit front = IntersectRayTriangle(CVector3(0, 0, 0), CVector3(10, 5, 10000), a, b, c, 3);
    EXPECT_EQ(front.code, 10); // seen from the origin the corners run clockwise
    EXPECT_TRUE(Near(front.point, CVector3(0.5f, 0.25f, 500), 1e-3f));
    // Swapping b and c reverses the winding, so the same ray now meets the front and passes with
    // the front bit alone.
    EXPECT_EQ(IntersectRayTriangle(CVector3(0, 0, 0), CVector3(10, 5, 10000), a, c, b, 1).code, 9);
}

} // namespace
