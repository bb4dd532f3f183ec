// A memory image whose pixels are always addressable; it frees its storage when it owns it.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/image/Image.h"

class COwnedImage : public CImage {
public:
    COwnedImage() = default;
    ~COwnedImage() override = default;
    COwnedImage(const COwnedImage&) = delete;
    COwnedImage& operator=(const COwnedImage&) = delete;

    void Lock(int) override {}
    void Unlock() override {}

    // One level of width x height pixels, top-down, the pitch in pixels (0 for the width), owned by the
    // image. False, leaving the image empty, when the size is refused or the allocation fails.
    bool Create(std::uint32_t newWidth, std::uint32_t newHeight, const CPixelFormat& newFormat,
                std::int32_t newPitch);
    // Frees the storage when the image owns it, then resets the image.
    void Free();

private:
    std::unique_ptr<std::uint8_t[]> m_storage;
};
