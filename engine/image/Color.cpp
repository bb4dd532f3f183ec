#include "engine/image/Color.h"

namespace {

constexpr std::uint32_t kChannelMax = 255;

std::uint32_t ClampChannel(std::uint32_t v) {
    return v > kChannelMax ? kChannelMax : v;
}

} // namespace

CColor& CColor::Set(std::uint32_t red, std::uint32_t green, std::uint32_t blue, std::uint32_t alpha) {
    value =
        ClampChannel(alpha) << 24 | ClampChannel(red) << 16 | ClampChannel(green) << 8 | ClampChannel(blue);
    return *this;
}
