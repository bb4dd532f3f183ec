// A memory image for the tests of the image library: its own storage with a sentinel fill, pixel
// access by coordinates, and a count of the Lock and Unlock calls it received.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/image/Image.h"
#include "engine/image/PixelAccess.h"

class CTestImage : public CImage {
public:
    // The pitch is in pixels; 0 means the width, a negative pitch stores the rows bottom-up.
    CTestImage(std::uint32_t w, std::uint32_t h, const CPixelFormat& fmt, std::int32_t p = 0,
               std::uint8_t fillByte = 0xAA) {
        const std::int32_t rowPitch = p != 0 ? p : static_cast<std::int32_t>(w);
        Set(w, h, fmt, rowPitch, 0, 1);
        const std::size_t rowBytes = static_cast<std::size_t>(std::abs(rowPitch)) * PixelBytes();
        m_storage.assign(rowBytes * h + 1, fillByte);
        pixels = rowPitch >= 0 || h == 0 ? m_storage.data() : m_storage.data() + rowBytes * (h - 1);
    }
    // Copies keep their own storage.
    CTestImage(const CTestImage& other) : CImage(other), m_storage(other.m_storage) {
        pixels = m_storage.data() + (other.pixels - other.m_storage.data());
    }
    CTestImage& operator=(const CTestImage&) = delete;

    CTestImage(std::uint32_t w, std::uint32_t h, PixelFormatId id, std::int32_t p = 0,
               std::uint8_t fillByte = 0xAA)
        : CTestImage(w, h, CPixelFormat().FromId(id), p, fillByte) {}

    void Lock(int level) override {
        ++locks;
        lastLockLevel = level;
        flagsAtLock = flags;
    }
    void Unlock() override {
        ++unlocks;
        flagsAtUnlock = flags;
    }

    std::uint32_t Get(std::int64_t x, std::int64_t y) const {
        const std::uint8_t* p = Row(y) + x * PixelBytes();
        switch (PixelBytes()) {
        case 1:
            return ReadPixel<1>(p);
        case 2:
            return ReadPixel<2>(p);
        case 3:
            return ReadPixel<3>(p);
        default:
            return ReadPixel<4>(p);
        }
    }
    void Put(std::int64_t x, std::int64_t y, std::uint32_t v) {
        std::uint8_t* p = Row(y) + x * PixelBytes();
        switch (PixelBytes()) {
        case 1:
            WritePixel<1>(p, v);
            break;
        case 2:
            WritePixel<2>(p, v);
            break;
        case 3:
            WritePixel<3>(p, v);
            break;
        default:
            WritePixel<4>(p, v);
            break;
        }
    }
    // Every pixel of the image area, row by row.
    void PutAll(const std::vector<std::uint32_t>& values) {
        std::size_t i = 0;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                Put(x, y, values.at(i++));
    }
    std::vector<std::uint32_t> GetAll() const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                out.push_back(Get(x, y));
        return out;
    }
    const std::vector<std::uint8_t>& Storage() const { return m_storage; }

    int locks = 0;
    int unlocks = 0;
    int lastLockLevel = -1;
    std::uint32_t flagsAtLock = 0;
    std::uint32_t flagsAtUnlock = 0;

private:
    std::uint32_t PixelBytes() const { return format.bitsPerPixel / 8; }

    std::vector<std::uint8_t> m_storage;
};
