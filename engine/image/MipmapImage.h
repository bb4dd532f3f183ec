// The memory image into which pictures and cube faces are decoded: a chain of levels, each a quarter
// of the one before, in one block aligned to 64 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/image/Image.h"
#include "engine/image/OwnedImage.h"

class CMipmapImage : public CImage {
public:
    CMipmapImage() = default;
    ~CMipmapImage() override = default;
    CMipmapImage(const CMipmapImage&) = delete;
    CMipmapImage& operator=(const CMipmapImage&) = delete;

    // Selects a level / restores level 0.
    void Lock(int level) override { SelectLevel(level); }
    void Unlock() override { RestoreLevel(); }

    // Frees any previous block and allocates the chain. False, leaving the image empty, when the size
    // does not fit (it comes from picture headers), the level count is 0 or the allocation fails.
    bool Create(std::uint32_t newWidth, std::uint32_t newHeight, const CPixelFormat& newFormat,
                std::int32_t newPitch, std::uint32_t levels);
    void Destroy();
    // Exchanges the two images' blocks and descriptions, pixels included, without copying; for
    // images neither locked nor with a level selected.
    void Swap(CMipmapImage& other);

    // Saves level 0 and describes level n instead. A one-level image only saves.
    void SelectLevel(int level);
    void RestoreLevel();

    // Bytes allocated for the block, alignment slack included (0 when empty).
    std::size_t BlockSize() const { return m_blockSize; }
    // The first byte of level 0, a multiple of 64.
    std::uint8_t* AlignedStart() const { return m_start; }

private:
    bool AllocateChain();

    static constexpr std::size_t kAlignment = 64;

    std::unique_ptr<std::uint8_t[]> m_block;
    COwnedImage m_ownedImage;
    std::uint8_t* m_savedPixels = nullptr;
    std::uint32_t m_savedWidth = 0;
    std::uint32_t m_savedHeight = 0;

    std::size_t m_blockSize = 0;
    std::uint8_t* m_start = nullptr;
    bool m_levelSelected = false;
};
