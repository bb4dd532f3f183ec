// The abstract image: size, pitch, pixels and pixel format of any pixel memory (surfaces, pictures,
// textures), with the lock protocol every drawing and converting operation follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/image/Color.h"
#include "engine/image/ImageRect.h"
#include "engine/image/PixelFormat.h"

// High bits of CImage::flags; bits 0-27 belong to the derived class.
enum ImageFlags : std::uint32_t {
    ImageLockRead = 0x10000000,
    ImageLockWrite = 0x20000000,
    ImageLockOther = 0x80000000,
    ImageLockMask = 0xB0000000,
    ImageOwnsStorage = 0x40000000,
    // What clearing the lock state keeps: the ownership bit and bits 0-27.
    ImageUnlockKeep = 0x4FFFFFFF,
};

// Largest pixel block a memory image may take: sizes come from picture headers.
constexpr std::uint64_t kMaxImageBytes = 256ull * 1024 * 1024;

class CImage {
public:
    CImage();
    virtual ~CImage();

    // Makes the pixels of a level addressable; may change width, height, pitch and pixels.
    virtual void Lock(int level) = 0;
    virtual void Unlock() = 0;

    // The pitch becomes the width for a chain of levels, else the given pitch or the width when it is 0.
    // The pixels become null: the derived class sets them.
    void Set(std::uint32_t newWidth, std::uint32_t newHeight, const CPixelFormat& newFormat,
             std::int32_t newPitch, std::uint32_t newFlags, std::uint32_t levels);
    // Pixels, pitch and flags become 0.
    void Reset();

    // Row y's first byte; the pitch is in pixels and may be negative.
    std::uint8_t* Row(std::int64_t y) const {
        return pixels +
               y * static_cast<std::int64_t>(pitch) * static_cast<std::int64_t>(format.BytesPerPixel());
    }

    // Software drawing (lock on demand, see CImageLock). Rectangles are clipped to the image.
    static void FillRect(CImage& image, const CImageRect& rect, const CColor* colour);
    static void Fill(CImage& image, const CColor* colour);
    // Draws the segment, both ends included, clipped to `clip` and to the image. Does not lock: the
    // image must be locked already.
    static void DrawLine(CImage& image, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                         const CImageRect& clip, const CColor* colour);
    // The same for any point type with x and y members.
    template <class TPoint>
    static void DrawLine(CImage& image, const TPoint& p0, const TPoint& p1, const CImageRect& clip,
                         const CColor* colour) {
        DrawLine(image, p0.x, p0.y, p1.x, p1.y, clip, colour);
    }

    std::uint32_t flags;
    std::uint32_t levelCount;
    std::uint32_t width;
    std::uint32_t height;
    // In pixels, not bytes; negative when the rows are stored bottom-up.
    std::int32_t pitch;
    // First pixel of the top row.
    std::uint8_t* pixels;
    CPixelFormat format;

protected:
    CImage(const CImage&) = default;
    CImage& operator=(const CImage&) = default;
};

// The lock protocol: an image none of whose lock bits is set gets the read or write bit and Lock(0);
// at the end (Release or destruction) only a lock taken here is undone, with the mask 0x4FFFFFFF and
// Unlock(). An image already locked by its caller is used as it is.
class CImageLock {
public:
    CImageLock(CImage& image, bool write);
    ~CImageLock() { Release(); }
    CImageLock(const CImageLock&) = delete;
    CImageLock& operator=(const CImageLock&) = delete;

    void Release();

private:
    CImage* m_image;
    bool m_locked = false;
};

// Bytes of one level of |pitch| x height pixels, or nothing when the pitch is narrower than the width,
// a dimension does not fit a signed 32-bit pitch, or the size passes kMaxImageBytes.
std::optional<std::uint64_t> ImageLevelBytes(std::uint32_t width, std::uint32_t height, std::int32_t pitch,
                                             std::uint32_t bitsPerPixel);
