// Four floats: the element of the geometry buffer's vector arrays and the unit of the SSE kernels.
#pragma once

struct alignas(16) CVector4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr CVector4() = default;
    constexpr CVector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
};

static_assert(sizeof(CVector4) == 16, "the kernels step through vector arrays 16 bytes at a time");
