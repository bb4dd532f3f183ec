/*
 * Keeps the common image state, guards access to the pixels and works out level sizes. CImageLock
 * sets a flag bit before calling Lock, so a nested guard on the same image sees it and does
 * nothing, leaving the release to the outer one.
 */
#include "engine/image/Image.h"

#include <cstdlib>

CImage::CImage() : flags(0), levelCount(0), width(0), height(0), pitch(0), pixels(nullptr) {
    format.Clear();
}

CImage::~CImage() = default;

void CImage::Set(std::uint32_t newWidth, std::uint32_t newHeight, const CPixelFormat& newFormat,
                 std::int32_t newPitch, std::uint32_t newFlags, std::uint32_t levels) {
    width = newWidth;
    height = newHeight;
    format = newFormat;
    flags = newFlags;
    levelCount = levels;
    if (levels > 1 || newPitch == 0)
        pitch = static_cast<std::int32_t>(newWidth);
    else
        pitch = newPitch;
    pixels = nullptr;
}

void CImage::Reset() {
    pixels = nullptr;
    pitch = 0;
    flags = 0;
}

CImageLock::CImageLock(CImage& image, bool write) : m_image(&image) {
    if ((image.flags & ImageLockMask) != 0)
        return;
    image.flags |= write ? ImageLockWrite : ImageLockRead;
    m_locked = true;
    try {
        image.Lock(0);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the flag has to be undone here.
        image.flags &= ImageUnlockKeep;
        m_locked = false;
        throw;
    }
}

void CImageLock::Release() {
    if (!m_locked)
        return;
    // Cleared first, so an explicit Release followed by destruction unlocks once.
    m_locked = false;
    m_image->flags &= ImageUnlockKeep;
    m_image->Unlock();
}

std::optional<std::uint64_t> ImageLevelBytes(std::uint32_t width, std::uint32_t height, std::int32_t pitch,
                                             std::uint32_t bitsPerPixel) {
    constexpr std::uint32_t kMaxDimension = 0x7FFFFFFF;
    if (width > kMaxDimension || height > kMaxDimension)
        return std::nullopt;
    // Widened before taking the absolute value, as the lowest 32-bit pitch has no positive
    // counterpart.
    const std::uint64_t rowPixels = static_cast<std::uint64_t>(std::llabs(static_cast<long long>(pitch)));
    if (rowPixels < width)
        return std::nullopt;
    const std::uint64_t rowBytes = rowPixels * (bitsPerPixel / 8);
    if (rowBytes > kMaxImageBytes)
        return std::nullopt;
    // Cannot overflow: rowBytes is at most 2^28 and height is below 2^31.
    const std::uint64_t bytes = rowBytes * height;
    if (bytes > kMaxImageBytes)
        return std::nullopt;
    return bytes;
}
