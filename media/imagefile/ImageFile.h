// An image file: a picture read from a data file, through the file manager, into memory the
// caller gives (usually the locked memory of an image). It owns the open file and a codec of its
// format, and keeps the picture's description.
//
// Every user runs: CheckVersion("v1.00.00"), OpenRead, ReadHeader(-1), AttachBuffers with its own
// memory, rowPadding = its pitch minus the row bytes, SetRgbOrder, SetFlip, ReadPixels.
// Operations return false on failure; a codec's failure leaves a negative code in GetLastError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class CImageCodec;

class CImageFile {
public:
    // The only version text the image file classes accept.
    static constexpr const char* kVersion = "v1.00.00";

    CImageFile();
    virtual ~CImageFile();
    CImageFile(const CImageFile&) = delete;
    CImageFile& operator=(const CImageFile&) = delete;

    virtual bool CheckVersion(const char* text) = 0;
    // `size` is the number of bytes of this picture from the file's current position; -1 means the
    // whole file or archive entry.
    virtual bool ReadHeader(std::int64_t size);
    virtual bool ReadPixels();
    // Copies the message of `code` into `buffer` (at most size - 1 characters, always terminated).
    virtual void GetErrorText(int code, char* buffer, std::size_t size) const = 0;
    virtual int GetLastError() const;
    // Writes the described picture into the open file with this class's codec.
    virtual bool Save();
    virtual std::unique_ptr<CImageCodec> CreateCodec() = 0;

    // Closes any file opened before, opens `path` for reading and binds a new codec to it.
    bool OpenRead(const char* path);
    // The same for writing (Save needs a file open for writing).
    bool OpenWrite(const char* path);
    // Takes the picture's description from the codec, the row padding of its depth, and the caller's
    // buffers; images of 8 bits or fewer need the palette, which receives a grey ramp.
    bool AttachBuffers(std::uint8_t* pixelBuffer, std::uint8_t* paletteBuffer);
    void SetRgbOrder(bool blueFirst) { m_rgbOrder = blueFirst; }
    void SetFlip(bool flip) { m_flip = flip; }

    // What the codecs read of their owner.
    bool GetRgbOrder() const { return m_rgbOrder; }
    bool GetFlip() const { return m_flip; }
    int GetFileHandle() const { return m_fileHandle; }
    CImageCodec* GetCodec() const { return m_codec.get(); }
    void SetLastError(int code) { m_lastError = code; }

    // Bytes of one row of `width` pixels of this depth without padding; 0 for a depth with no layout.
    static std::uint64_t RowBytes(std::int64_t width, int bitsPerPixel);
    // The padding AttachBuffers gives: rows of 4-, 8- and 24-bit images end on a multiple of 4 bytes.
    static std::int32_t DefaultRowPadding(std::int64_t width, int bitsPerPixel);
    // Whether a picture of this size fits the memory an image may take. Header sizes are checked
    // with it before a caller creates its buffers from them.
    static bool FitsMemory(std::int64_t width, std::int64_t height, int bitsPerPixel);
    // height x (row bytes + padding), or 0 when the depth has no layout or the padding is negative.
    std::uint64_t ComputeByteSize() const;

    // The picture's description. Callers set the row padding after AttachBuffers; writers set the
    // whole description of the picture they write.
    std::int32_t width = 0;
    std::int32_t height = 0;
    // 8, 16, 24 or 32 as the codecs deliver.
    std::uint8_t bitsPerPixel = 0;
    // Caller's memory, never owned: row r starts at pixels + r x (row bytes + rowPadding).
    std::uint8_t* pixels = nullptr;
    // 4 bytes per entry: blue, green, red, 0.
    std::uint8_t* palette = nullptr;
    std::int32_t rowPadding = 0;
    std::uint64_t byteSize = 0;
    // 8-bit grey.
    bool grey = false;
    // Handed to the codec; the JPEG writer compresses with quality 100 - this.
    std::uint8_t quality = 0;
    // Decoding a band of rows at a time (the JPEG codec; not with the flip flag): with bandRows above
    // 0 and a sink, `pixels` holds bandRows rows, filled again for each band from the top of the
    // picture down, and the sink is called after each band with the picture row of its first row and
    // its row count. A false from the sink fails the decode.
    using BandSink = bool (*)(void* context, std::uint32_t firstRow, std::uint32_t rowCount);
    std::uint32_t bandRows = 0;
    BandSink bandSink = nullptr;
    void* bandContext = nullptr;

protected:
    bool AcceptVersion(const char* text);
    static void CopyText(const char* text, char* buffer, std::size_t size);
    // Opens `path` in `mode` and binds a new codec to it.
    bool Open(const char* path, const char* mode);
    // Deletes the codec and binds a new one to the open file.
    void RebindCodec();
    void CloseFile();

    bool m_versionAccepted = false;
    // Set: 24-bit pixels are stored blue, green, red.
    bool m_rgbOrder = false;
    // Set: the first row in memory is the bottom row.
    bool m_flip = false;
    std::unique_ptr<CImageCodec> m_codec;
    int m_lastError = 0;
    // In the game's file manager; 0 = none.
    int m_fileHandle = 0;
};
