#include "engine/image/MipmapImage.h"

#include <cstdlib>
#include <new>
#include <optional>
#include <utility>

bool CMipmapImage::Create(std::uint32_t newWidth, std::uint32_t newHeight, const CPixelFormat& newFormat,
                          std::int32_t newPitch, std::uint32_t levels) {
    Destroy();
    Set(newWidth, newHeight, newFormat, newPitch, ImageOwnsStorage, levels);
    if (AllocateChain())
        return true;
    Destroy();
    width = 0;
    height = 0;
    levelCount = 0;
    format.Clear();
    return false;
}

void CMipmapImage::Destroy() {
    m_ownedImage.Free();
    m_block.reset();
    m_blockSize = 0;
    m_start = nullptr;
    m_levelSelected = false;
    Reset();
}

void CMipmapImage::Swap(CMipmapImage& other) {
    if (this == &other)
        return;
    std::swap(flags, other.flags);
    std::swap(levelCount, other.levelCount);
    std::swap(width, other.width);
    std::swap(height, other.height);
    std::swap(pitch, other.pitch);
    std::swap(pixels, other.pixels);
    std::swap(format, other.format);
    m_block.swap(other.m_block);
    std::swap(m_blockSize, other.m_blockSize);
    std::swap(m_start, other.m_start);
}

bool CMipmapImage::AllocateChain() {
    // A chain of no level would allocate nothing behind its pixel pointer.
    if (levelCount == 0)
        return false;
    const std::optional<std::uint64_t> level0 = ImageLevelBytes(width, height, pitch, format.bitsPerPixel);
    if (!level0)
        return false;
    std::uint64_t total = 0;
    std::uint64_t term = *level0;
    for (std::uint32_t level = 0; level < levelCount && term != 0; ++level) {
        total += term;
        term >>= 2;
    }
    const std::uint64_t blockSize = total + (kAlignment - 1);
    m_block.reset(new (std::nothrow) std::uint8_t[blockSize]());
    if (!m_block)
        return false;
    m_blockSize = static_cast<std::size_t>(blockSize);
    const std::uintptr_t raw = reinterpret_cast<std::uintptr_t>(m_block.get());
    m_start = m_block.get() + (((raw + kAlignment - 1) & ~static_cast<std::uintptr_t>(kAlignment - 1)) - raw);
    if (pitch >= 0) {
        pixels = m_start;
    } else {
        // Bottom-up rows: the top row is the last one in memory.
        const std::uint64_t rowBytes =
            static_cast<std::uint64_t>(std::llabs(static_cast<long long>(pitch))) * format.BytesPerPixel();
        pixels = height == 0 ? m_start : m_start + rowBytes * (height - 1);
    }
    return true;
}

void CMipmapImage::SelectLevel(int level) {
    m_savedPixels = pixels;
    m_savedWidth = width;
    m_savedHeight = height;
    m_levelSelected = true;
    // A level the chain does not have is not selected.
    if (levelCount <= 1 || level <= 0 || static_cast<std::uint32_t>(level) >= levelCount || level >= 32 ||
        m_start == nullptr)
        return;
    const std::uint64_t level0 = static_cast<std::uint64_t>(format.BytesPerPixel()) * height * width;
    std::uint64_t offset = 0;
    for (int k = 0; k < level; ++k)
        offset += level0 >> (2 * k);
    pixels = m_start + offset;
    width >>= level;
    height >>= level;
    pitch = static_cast<std::int32_t>(width);
}

void CMipmapImage::RestoreLevel() {
    if (!m_levelSelected)
        return;
    m_levelSelected = false;
    pixels = m_savedPixels;
    width = m_savedWidth;
    height = m_savedHeight;
    if (levelCount > 1)
        pitch = static_cast<std::int32_t>(width);
}
