/*
 * Takes a picture file from opening to decoding or saving, around one file handle and the codec
 * bound to it. Open replaces both, ReadHeader copies the codec's description, AttachBuffers adds
 * the caller's memory, and ReadPixels passes the flags on and decodes. Save binds a new codec and
 * encodes. Each of these steps is refused until the version has been accepted.
 */
#include "media/imagefile/ImageFile.h"

#include <cstring>

#include "engine/image/Image.h"
#include "media/files/FileManager.h"
#include "media/files/GameServices.h"
#include "media/imagefile/ImageCodec.h"

CImageFile::CImageFile() = default;

CImageFile::~CImageFile() {
    // The codec goes before the handle it works on is closed.
    m_codec.reset();
    CloseFile();
}

bool CImageFile::AcceptVersion(const char* text) {
    // The text must match exactly, and a later wrong one withdraws an earlier acceptance.
    m_versionAccepted = text && std::strcmp(text, kVersion) == 0;
    return m_versionAccepted;
}

void CImageFile::CopyText(const char* text, char* buffer, std::size_t size) {
    if (!buffer || size == 0)
        return;
    std::size_t length = std::strlen(text);
    // Cuts the text to leave room for the terminator: a size of 5 takes 4 characters.
    if (length >= size)
        length = size - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

int CImageFile::GetLastError() const {
    return m_lastError;
}

std::uint64_t CImageFile::RowBytes(std::int64_t width, int bitsPerPixel) {
    if (width < 0)
        return 0;
    auto w = static_cast<std::uint64_t>(width);
    switch (bitsPerPixel) {
    case 4:
        // Two pixels share a byte and an odd one takes a whole byte, so width 5 needs 3.
        return (w + 1) / 2;
    case 8:
        return w;
    case 16:
        return w * 2;
    case 24:
        return w * 3;
    case 32:
        return w * 4;
    default:
        return 0;
    }
}

std::int32_t CImageFile::DefaultRowPadding(std::int64_t width, int bitsPerPixel) {
    if (bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 24)
        return 0;
    // Width 5 at 24 bits has 15 bytes and gets 1 of padding. The outer remainder turns 4 into 0
    // for rows already aligned.
    return static_cast<std::int32_t>((4 - RowBytes(width, bitsPerPixel) % 4) % 4);
}

bool CImageFile::FitsMemory(std::int64_t width, std::int64_t height, int bitsPerPixel) {
    // With both sides within INT32_MAX, the product below stays under 2^64 even at 4 bytes per
    // pixel and cannot wrap.
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
        return false;
    std::uint64_t row = RowBytes(width, bitsPerPixel);
    if (row == 0)
        return false;
    row += static_cast<std::uint64_t>(DefaultRowPadding(width, bitsPerPixel));
    return row <= kMaxImageBytes && row * static_cast<std::uint64_t>(height) <= kMaxImageBytes;
}

std::uint64_t CImageFile::ComputeByteSize() const {
    std::uint64_t row = RowBytes(width, bitsPerPixel);
    if (row == 0 || rowPadding < 0 || height <= 0)
        return 0;
    return static_cast<std::uint64_t>(height) * (row + static_cast<std::uint64_t>(rowPadding));
}

void CImageFile::CloseFile() {
    if (m_fileHandle == 0)
        return;
    if (CFileManager* files = GetFileManager())
        files->Close(m_fileHandle);
    // Makes a second call do nothing.
    m_fileHandle = 0;
}

void CImageFile::RebindCodec() {
    m_codec.reset();
    m_codec = CreateCodec();
    if (m_codec)
        m_codec->BindFile(m_fileHandle);
}

bool CImageFile::Open(const char* path, const char* mode) {
    if (!m_versionAccepted)
        return false;
    // The previous file is closed even if the new open then fails.
    CloseFile();
    // A codec of the file closed must not read on.
    m_codec.reset();
    CFileManager* files = GetFileManager();
    if (!files || !path)
        return false;
    int handle = 0;
    if (!files->Open(&handle, path, mode)) {
        // The file manager gives out a handle even when the open fails.
        files->Close(handle);
        return false;
    }
    m_fileHandle = handle;
    RebindCodec();
    return m_codec != nullptr;
}

bool CImageFile::OpenRead(const char* path) {
    return Open(path, "rb");
}

bool CImageFile::OpenWrite(const char* path) {
    return Open(path, "wb");
}

bool CImageFile::ReadHeader(std::int64_t size) {
    if (!m_versionAccepted || !m_codec)
        return false;
    // On failure the earlier description stays as it was.
    if (!m_codec->ReadHeader(size))
        return false;
    width = m_codec->GetWidth();
    height = m_codec->GetHeight();
    bitsPerPixel = m_codec->GetBitsPerPixel();
    grey = m_codec->IsGrey();
    // Without padding: the caller sets its own after AttachBuffers, and a cube keeps it face to face.
    byteSize = static_cast<std::uint64_t>(height) * RowBytes(width, bitsPerPixel);
    return true;
}

bool CImageFile::AttachBuffers(std::uint8_t* pixelBuffer, std::uint8_t* paletteBuffer) {
    if (!m_versionAccepted || !m_codec)
        return false;
    width = m_codec->GetWidth();
    height = m_codec->GetHeight();
    bitsPerPixel = m_codec->GetBitsPerPixel();
    grey = m_codec->IsGrey();
    rowPadding = DefaultRowPadding(width, bitsPerPixel);
    pixels = pixelBuffer;
    palette = paletteBuffer;
    byteSize = ComputeByteSize();
    // No depth yet: no header was read.
    if (!pixels || bitsPerPixel == 0)
        return false;
    if (bitsPerPixel > 8)
        return true;
    if (!palette)
        return false;
    if (bitsPerPixel == 1) {
        // Two entries of 4 bytes: 0 is white, 1 is black.
        const std::uint8_t entries[8] = {255, 255, 255, 0, 0, 0, 0, 0};
        std::memcpy(palette, entries, sizeof entries);
        return true;
    }
    // 256 entries at 8 bits; entry 200 becomes 200, 200, 200, 0.
    int count = 1 << bitsPerPixel;
    for (int i = 0; i < count; ++i) {
        auto v = static_cast<std::uint8_t>(i);
        palette[i * 4 + 0] = v;
        palette[i * 4 + 1] = v;
        palette[i * 4 + 2] = v;
        palette[i * 4 + 3] = 0;
    }
    return true;
}

bool CImageFile::ReadPixels() {
    if (!m_versionAccepted || !m_codec)
        return false;
    // Computed again because callers change the row padding after AttachBuffers.
    byteSize = ComputeByteSize();
    m_codec->SetFlip(m_flip);
    m_codec->SetRgbOrder(m_rgbOrder);
    m_codec->SetQuality(quality);
    return m_codec->Decode();
}

bool CImageFile::Save() {
    if (!m_versionAccepted || m_fileHandle == 0)
        return false;
    byteSize = ComputeByteSize();
    RebindCodec();
    if (!m_codec)
        return false;
    // A quality of 0 leaves the new codec at its own default, while ReadPixels passes on any
    // value.
    if (quality != 0)
        m_codec->SetQuality(quality);
    // The writer must know the order and orientation of the rows it is given, as the reader does.
    m_codec->SetFlip(m_flip);
    m_codec->SetRgbOrder(m_rgbOrder);
    return m_codec->Encode();
}
