/*
 * Builds rotation quaternions, multiplies them, turns vectors with them and interpolates between
 * two of them. Products and vector rotations go through one Hamilton product, which returns a new
 * value, so a result may overwrite an operand. A direction is turned into a matrix first and then
 * read back as a quaternion. The rotations rely on unit length, since the conjugate stands for the
 * inverse.
 */
#include "engine/math/Quaternion.h"

#include <cmath>

#include "engine/math/Matrix3.h"
#include "engine/math/VectorOps.h"

namespace {

// 2^-23: below it an axis counts as zero and two quaternions as equal.
constexpr float Epsilon = 1.1920929e-07f;

// (a.w b.v + b.w a.v + a.v x b.v, a.w b.w - a.v . b.v)
CQuaternion Hamilton(const CQuaternion& a, const CQuaternion& b) {
    const CVector3 av(a.x, a.y, a.z);
    const CVector3 bv(b.x, b.y, b.z);
    const CVector3 c = VectorOps::Cross(av, bv);
    return CQuaternion(a.w * b.x + b.w * a.x + c.x, a.w * b.y + b.w * a.y + c.y, a.w * b.z + b.w * a.z + c.z,
                       a.w * b.w - VectorOps::Dot(av, bv));
}

} // namespace

CQuaternion& CQuaternion::Set(float x_, float y_, float z_, float w_) {
    x = x_;
    y = y_;
    z = z_;
    w = w_;
    return *this;
}

CQuaternion& CQuaternion::FromAxisAngle(const CVector3& axis, float angle) {
    const float len = VectorOps::Length(axis);
    if (len < Epsilon)
        return Set(0.0f, 0.0f, 0.0f, 1.0f);
    const float half = angle / 2.0f;
    // Dividing here scales the axis to unit length in the same step: for axis (0, 0, 2) and a half
    // turn, s is 1/2 and z becomes 1.
    const float s = std::sin(half) / len;
    return Set(s * axis.x, s * axis.y, s * axis.z, std::cos(half));
}

CQuaternion& CQuaternion::FromMatrix(const CMatrix3& m) {
    const float trace = m.At(0, 0) + m.At(1, 1) + m.At(2, 2);
    // For a rotation matrix the trace is 4w^2 - 1, so a positive one means |w| > 1/2. Then r =
    // 2|w| is above 1 and the division is well conditioned.
    if (trace > 0.0f) {
        const float r = std::sqrt(trace + 1.0f);
        const float s = 0.5f / r;
        return Set((m.At(2, 1) - m.At(1, 2)) * s, (m.At(0, 2) - m.At(2, 0)) * s,
                   (m.At(1, 0) - m.At(0, 1)) * s, r / 2.0f);
    }
    // Largest diagonal element first keeps r well away from zero.
    static constexpr int Next[3] = {1, 2, 0};
    int i = 0;
    if (m.At(1, 1) > m.At(0, 0))
        i = 1;
    if (m.At(2, 2) > m.At(i, i))
        i = 2;
    // i, j and k follow in cyclic order (1 gives 2 and 0), which keeps the sign of w right in the
    // last line.
    const int j = Next[i];
    const int k = Next[j];
    // r is twice the size of component i. For a half turn about x the diagonal is 1, -1, -1, so r
    // = 2 and x = 1.
    const float r = std::sqrt(m.At(i, i) - (m.At(k, k) + m.At(j, j)) + 1.0f);
    const float s = 0.5f / r;
    float v[3];
    v[i] = r / 2.0f;
    v[j] = (m.At(j, i) + m.At(i, j)) * s;
    v[k] = (m.At(k, i) + m.At(i, k)) * s;
    return Set(v[0], v[1], v[2], (m.At(k, j) - m.At(j, k)) * s);
}

CQuaternion& CQuaternion::FromDirection(const CVector3& dir, const CVector3& up) {
    CMatrix3 m;
    // dir becomes the matrix's third column, so the quaternion turns +z onto it.
    return FromMatrix(m.FromDirection(dir, up));
}

CQuaternion& CQuaternion::Multiply(CQuaternion& out, const CQuaternion& b) const {
    out = Hamilton(*this, b);
    return out;
}

CQuaternion& CQuaternion::ConjugateMultiply(CQuaternion& out, const CQuaternion& b) const {
    out = Hamilton(Conjugate(), b);
    return out;
}

CVector3& CQuaternion::Rotate(CVector3& out, const CQuaternion& q, const CVector3& v) {
    // The vector enters as a quaternion with scalar part 0. A q that is not of unit length also
    // scales the result, by its squared length.
    const CQuaternion r = Hamilton(Hamilton(q, CQuaternion(v.x, v.y, v.z, 0.0f)), q.Conjugate());
    out.Set(r.x, r.y, r.z);
    return out;
}

CVector3& CQuaternion::InverseRotate(CVector3& out, const CQuaternion& q, const CVector3& v) {
    const CQuaternion r = Hamilton(Hamilton(q.Conjugate(), CQuaternion(v.x, v.y, v.z, 0.0f)), q);
    out.Set(r.x, r.y, r.z);
    return out;
}

CQuaternion& CQuaternion::Slerp(CQuaternion& out, const CQuaternion& a, const CQuaternion& b, float t) {
    // The cosine of the angle between the two as 4-vectors. If it is negative, -b is the same
    // rotation as b and lies nearer to a.
    float c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    const bool flip = c < 0.0f;
    if (flip)
        c = -c;
    float wa;
    float wb;
    // Near 1 the sine goes to zero and the division would blow up, so the weights become linear. A
    // product rounded to just above 1 also goes that way and does not reach acos.
    if (1.0f - c > Epsilon) {
        const float omega = std::acos(c);
        const float k = 1.0f / std::sin(omega);
        wa = std::sin((1.0f - t) * omega) * k;
        wb = std::sin(t * omega) * k;
    } else {
        wa = 1.0f - t;
        wb = t;
    }
    // Turning the weight round stands in for negating b, so with a flip t = 1 gives -b.
    if (flip)
        wb = -wb;
    return out.Set(wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w);
}
