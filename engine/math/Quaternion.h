// A rotation quaternion: vector part (x, y, z), scalar part w; the Hamilton product.
#pragma once

#include "engine/math/Vector3.h"

struct CMatrix3;

struct CQuaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    CQuaternion() = default;
    CQuaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    CQuaternion& Set(float x_, float y_, float z_, float w_);
    // Rotation of angle radians about the axis, which need not be unit length; a zero axis gives
    // the identity.
    CQuaternion& FromAxisAngle(const CVector3& axis, float angle);
    CQuaternion& FromMatrix(const CMatrix3& m);
    CQuaternion& FromDirection(const CVector3& dir, const CVector3& up);

    // this (x) b, which first rotates by b, then by this. out may be an operand.
    CQuaternion& Multiply(CQuaternion& out, const CQuaternion& b) const;
    // conj(this) (x) b.
    CQuaternion& ConjugateMultiply(CQuaternion& out, const CQuaternion& b) const;

    // v rotated by q, and by the inverse of q. Nothing here normalises a quaternion.
    static CVector3& Rotate(CVector3& out, const CQuaternion& q, const CVector3& v);
    static CVector3& InverseRotate(CVector3& out, const CQuaternion& q, const CVector3& v);
    // From a (t = 0) to b (t = 1) along the shorter arc, not normalised.
    static CQuaternion& Slerp(CQuaternion& out, const CQuaternion& a, const CQuaternion& b, float t);

    CQuaternion Conjugate() const { return CQuaternion(-x, -y, -z, w); }
};
