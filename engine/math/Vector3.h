// A vector of three floats.
#pragma once

struct CVector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    CVector3() = default;
    CVector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    void Set(float x_, float y_, float z_) {
        x = x_;
        y = y_;
        z = z_;
    }

    // Each writes its result into out and returns it; out may be one of the operands.
    CVector3& Add(CVector3& out, const CVector3& v) const;
    CVector3& Subtract(CVector3& out, const CVector3& v) const;
    CVector3& Scale(CVector3& out, float s) const;
    float LengthSquared() const;
};
