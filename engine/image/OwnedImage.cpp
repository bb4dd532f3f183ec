#include "engine/image/OwnedImage.h"

#include <new>

bool COwnedImage::Create(std::uint32_t newWidth, std::uint32_t newHeight, const CPixelFormat& newFormat,
                         std::int32_t newPitch) {
    Free();
    const std::int32_t rowPitch = newPitch != 0 ? newPitch : static_cast<std::int32_t>(newWidth);
    const std::optional<std::uint64_t> bytes =
        ImageLevelBytes(newWidth, newHeight, rowPitch, newFormat.bitsPerPixel);
    if (!bytes || rowPitch < 0)
        return false;
    m_storage.reset(new (std::nothrow) std::uint8_t[*bytes == 0 ? 1 : *bytes]());
    if (!m_storage)
        return false;
    Set(newWidth, newHeight, newFormat, rowPitch, ImageOwnsStorage, 1);
    pixels = m_storage.get();
    return true;
}

void COwnedImage::Free() {
    if (flags & ImageOwnsStorage)
        m_storage.reset();
    Reset();
}
