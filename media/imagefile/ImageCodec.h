// A codec reads one picture format from its image file's open handle and writes the decoded rows
// straight into the image file's pixel buffer; it reports errors by storing a code in its owner.
#pragma once

#include <cstddef>
#include <cstdint>

class CFileManager;
class CImageFile;

class CImageCodec {
public:
    // The codec takes the game's file manager when it is built.
    explicit CImageCodec(CImageFile* owner);
    virtual ~CImageCodec();
    CImageCodec(const CImageCodec&) = delete;
    CImageCodec& operator=(const CImageCodec&) = delete;

    // Whether the file, from its current position, looks like this format; the position is kept.
    virtual bool Probe() = 0;
    virtual bool ReadHeader(std::int64_t size) = 0;
    virtual bool Decode() = 0;
    virtual void SetFlip(bool flip) { m_flip = flip; }
    virtual void SetRgbOrder(bool blueFirst) { m_rgbOrder = blueFirst; }
    virtual void SetQuality(int quality) { m_quality = quality; }
    // Writes the owner's picture into the open file.
    virtual bool Encode() = 0;

    void BindFile(int handle) { m_fileHandle = handle; }
    std::int32_t GetWidth() const { return m_width; }
    std::int32_t GetHeight() const { return m_height; }
    std::uint8_t GetBitsPerPixel() const { return m_bitsPerPixel; }
    bool IsGrey() const { return m_grey; }

protected:
    // True when exactly `size` bytes were read.
    bool ReadBytes(void* buffer, std::size_t size);
    // 0 to 255, or -1.
    int ReadByte();
    // True when all `size` bytes were written.
    bool WriteBytes(const void* buffer, std::size_t size);
    // Bytes from the start; 0 without a handle, -1 for a handle the file manager does not know.
    std::int64_t Position();
    bool Seek(std::int64_t offset, bool fromCurrent);
    // The length of the file or archive entry; -1 when unknown.
    std::int64_t FileSize();
    bool HasFile() const { return m_fileHandle != 0; }
    void Fail(int code);

    // Not owned.
    CImageFile* m_owner;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    // Of the current format.
    std::uint64_t m_rowBytes = 0;
    std::uint8_t m_bitsPerPixel = 0;
    // Copied from the owner when decoding starts.
    std::int32_t m_rowPadding = 0;
    std::uint8_t* m_pixels = nullptr;
    bool m_grey = false;
    bool m_rgbOrder = false;
    bool m_flip = false;
    int m_quality = -1;
    int m_fileHandle = 0;
    CFileManager* m_files;
};
