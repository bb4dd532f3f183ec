// A 3x3 rotation matrix, row-major, acting on column vectors: its columns are the images of the axes.
#pragma once

#include "engine/math/Vector3.h"

struct CQuaternion;

struct CMatrix3 {
    // m00, m01, m02, m10, ... m22.
    float m[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

    float At(int row, int column) const { return m[row * 3 + column]; }

    // The axis must not be zero.
    CMatrix3& FromAxisAngle(const CVector3& axis, float angle);
    CMatrix3& FromQuaternion(const CQuaternion& q);
    // Third column along dir; the first two are right and down of it, relative to up.
    CMatrix3& FromDirection(const CVector3& dir, const CVector3& up);

    // The row vector v times M (M transposed times v): the inverse rotation for a rotation matrix.
    CVector3& Transform(CVector3& out, const CVector3& v) const;
};
