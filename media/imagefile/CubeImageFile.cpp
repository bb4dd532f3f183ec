/*
 * Reads and writes a file that holds several JPEG faces behind one header with a table of their
 * offsets. Reading runs OpenRead, ReadFace once per face into the caller's memory, then Close.
 * Writing runs BeginWrite, WriteFace once per face, then EndWrite, which writes the header again
 * with the offsets collected on the way. The open handle, m_header and m_faceIndex carry the state
 * from call to call, and the reading and writing steps refuse to work until m_versionAccepted is
 * set.
 */
#include "media/imagefile/CubeImageFile.h"

#include <cstdio>
#include <cstring>

#include "media/files/FileManager.h"
#include "media/files/GameServices.h"
#include "media/imagefile/ImageCodec.h"
#include "media/imagefile/JpegCodec.h"
#include "media/imagefile/JpegImageFile.h"

namespace {

// Low byte first, like the other three helpers: 00 02 (hex) gives 512.
std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Null when no manager is installed or no file is open, so callers have one check to make.
OpenFileRecord* RecordOf(int handle) {
    CFileManager* files = GetFileManager();
    return files && handle != 0 ? files->GetOpenFile(handle) : nullptr;
}

} // namespace

// Takes each field from its fixed position, so the file layout does not depend on struct padding
// or byte order; the offset of face 2 is at byte 24. Nothing is checked here: `bytes` must hold a
// whole header, and OpenRead judges the values.
CCubeImageFile::Header CCubeImageFile::Header::Parse(const std::uint8_t* bytes) {
    Header h;
    std::memcpy(h.signature, bytes, sizeof h.signature);
    h.version = Get32(bytes + 4);
    h.width = Get16(bytes + 8);
    h.height = Get16(bytes + 10);
    h.bitsPerPixel = bytes[12];
    h.faceCount = bytes[13];
    h.reserved = Get16(bytes + 14);
    for (int i = 0; i < kFaceCount; ++i)
        h.offsets[i] = Get32(bytes + 16 + 4 * i);
    return h;
}

// The mirror of Parse: a position changed in one must change in the other.
void CCubeImageFile::Header::Serialize(std::uint8_t* bytes) const {
    std::memcpy(bytes, signature, sizeof signature);
    Put32(bytes + 4, version);
    Put16(bytes + 8, width);
    Put16(bytes + 10, height);
    bytes[12] = bitsPerPixel;
    bytes[13] = faceCount;
    Put16(bytes + 14, reserved);
    for (int i = 0; i < kFaceCount; ++i)
        Put32(bytes + 16 + 4 * i, offsets[i]);
}

CCubeImageFile::CCubeImageFile() = default;

// The base closes the file: the panorama relies on it.
CCubeImageFile::~CCubeImageFile() = default;

bool CCubeImageFile::CheckVersion(const char* text) {
    return AcceptVersion(text);
}

// The write error has a text of its own; other codes are looked up among the JPEG messages, and a
// code unknown there gets the general text.
void CCubeImageFile::GetErrorText(int code, char* buffer, std::size_t size) const {
    const char* text = code == kCubeErrorWrite ? kWriteErrorText : JpegErrorMessage(code);
    CopyText(text ? text : kUnknownErrorText, buffer, size);
}

std::unique_ptr<CImageCodec> CCubeImageFile::CreateCodec() {
    return std::make_unique<CJpegCodec>(this);
}

bool CCubeImageFile::OpenRead(const char* path) {
    if (!m_versionAccepted)
        return false;
    m_faceIndex = 0;
    if (!Open(path, "rb"))
        return false;
    // The failures below do not close the file; that is left to Close or to the base's destructor.
    std::uint8_t bytes[kHeaderSize] = {};
    CFileManager* files = GetFileManager();
    if (files->Read(m_fileHandle, bytes, sizeof bytes) != sizeof bytes) {
        SetLastError(kJpegErrorNullFile);
        return false;
    }
    m_header = Header::Parse(bytes);
    // Only the first three signature bytes are compared.
    if (std::memcmp(m_header.signature, kSignature, 3) != 0 || m_header.version != kFormatVersion ||
        m_header.bitsPerPixel != kBitsPerPixel || m_header.faceCount != kFaceCount) {
        SetLastError(kJpegErrorSource);
        return false;
    }
    // Callers size their face memory from the header.
    if (!FitsMemory(m_header.width, m_header.height, kBitsPerPixel)) {
        SetLastError(kJpegErrorSource);
        return false;
    }
    width = m_header.width;
    height = m_header.height;
    bitsPerPixel = kBitsPerPixel;
    grey = false;
    rowPadding = 0;
    // Three bytes a pixel, widened before multiplying: the largest 16-bit sides, 65535 by 65535,
    // need more than 32 bits.
    byteSize = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3;
    // No pixel memory yet: the caller hands it to ReadFace.
    pixels = nullptr;
    palette = nullptr;
    return true;
}

bool CCubeImageFile::ReadFace(std::uint8_t* facePixels) {
    // Once the last face has been read the index equals the count, and further calls fail until
    // the file is opened again.
    if (!m_versionAccepted || m_faceIndex < 0 || m_faceIndex >= m_faceCount)
        return false;
    OpenFileRecord* record = RecordOf(m_fileHandle);
    if (!record) {
        SetLastError(kJpegErrorNullFile);
        return false;
    }
    // Kept apart because m_faceIndex moves on before the face is decoded.
    int face = m_faceIndex;
    if (!record->Seek(m_header.offsets[face], SEEK_SET)) {
        SetLastError(kJpegErrorNullFile);
        return false;
    }
    std::int64_t here = record->Tell();
    // A face has no stored length: it reaches to the next face's offset, the last one to the end
    // of the file. With offsets 40 and 5040 the first face has 5000 bytes.
    std::int64_t end =
        face + 1 < m_faceCount ? static_cast<std::int64_t>(m_header.offsets[face + 1]) : record->GetSize();
    pixels = facePixels;
    // Moves on before decoding, so after a damaged face the next call reads the one after it.
    ++m_faceIndex;
    if (!ReadHeader(end - here))
        return false;
    // The caller's memory holds a face of the header's size and depth, and has no palette: a face
    // that differs is refused before anything is written.
    bool sameDepth = bitsPerPixel == kBitsPerPixel && !grey;
    bool sameSize = width == m_header.width && height == m_header.height;
    // The face's own size and depth have been compared by now. The header's values are put back
    // before either refusal, so the object keeps describing the caller's memory.
    width = m_header.width;
    height = m_header.height;
    bitsPerPixel = kBitsPerPixel;
    grey = false;
    if (!sameDepth) {
        SetLastError(kJpegErrorColourFormat);
        return false;
    }
    if (!sameSize) {
        SetLastError(kJpegErrorSource);
        return false;
    }
    return ReadPixels();
}

bool CCubeImageFile::Close() {
    if (m_fileHandle == 0) {
        SetLastError(kJpegErrorNullFile);
        return false;
    }
    // The codec was created with this object, so it goes before the file is closed.
    m_codec.reset();
    CloseFile();
    m_faceIndex = 0;
    return true;
}

// Writes at the current position, so the file must stand at its start. A short write counts as a
// failure.
bool CCubeImageFile::WriteHeader() {
    std::uint8_t bytes[kHeaderSize] = {};
    m_header.Serialize(bytes);
    CFileManager* files = GetFileManager();
    return files &&
           files->Write(m_fileHandle, bytes, sizeof bytes) == static_cast<std::int64_t>(sizeof bytes);
}

bool CCubeImageFile::BeginWrite(const char* path) {
    if (!m_versionAccepted)
        return false;
    // Depth and size are checked before opening, because "wb" empties an existing file: a refused
    // picture leaves the old file as it was.
    if (bitsPerPixel != kBitsPerPixel) {
        SetLastError(kJpegErrorColourFormat);
        return false;
    }
    if (width != kFaceSide || height != kFaceSide) {
        SetLastError(kJpegErrorSource);
        return false;
    }
    if (!Open(path, "wb")) {
        SetLastError(kJpegErrorNullFile);
        return false;
    }
    m_header = Header{};
    std::memcpy(m_header.signature, kSignature, sizeof kSignature);
    m_header.version = kFormatVersion;
    m_header.width = static_cast<std::uint16_t>(width);
    m_header.height = static_cast<std::uint16_t>(height);
    m_header.bitsPerPixel = kBitsPerPixel;
    m_header.faceCount = kFaceCount;
    m_faceIndex = 0;
    // The offsets are not known yet. This first header holds the place, so that the first face
    // starts right behind it; EndWrite fills in the real values.
    if (!WriteHeader()) {
        SetLastError(kJpegErrorNullFile);
        CloseFile();
        return false;
    }
    return true;
}

bool CCubeImageFile::WriteFace() {
    if (!m_versionAccepted || m_faceIndex < 0 || m_faceIndex >= m_faceCount)
        return false;
    OpenFileRecord* record = RecordOf(m_fileHandle);
    if (!record) {
        SetLastError(kJpegErrorNullFile);
        return false;
    }
    // Every face must match the header written first.
    if (bitsPerPixel != kBitsPerPixel) {
        SetLastError(kJpegErrorColourFormat);
        return false;
    }
    if (width != m_header.width || height != m_header.height) {
        SetLastError(kJpegErrorSource);
        return false;
    }
    std::int64_t offset = record->Tell();
    // The table stores offsets in 32 bits, so a face starting beyond that cannot be recorded. The
    // lower bound also catches a Tell of -1 and a position inside the header.
    if (offset < static_cast<std::int64_t>(kHeaderSize) || offset > static_cast<std::int64_t>(UINT32_MAX)) {
        SetLastError(kCubeErrorWrite);
        return false;
    }
    m_header.offsets[m_faceIndex] = static_cast<std::uint32_t>(offset);
    RebindCodec();
    // The settings are handed over for each face, so a change between two faces takes effect.
    m_codec->SetQuality(quality);
    m_codec->SetFlip(m_flip);
    m_codec->SetRgbOrder(m_rgbOrder);
    if (!m_codec->Encode())
        return false;
    // Counts only encoded faces. After a failed Encode the index stays, and another try records a
    // new offset for the same face.
    ++m_faceIndex;
    return true;
}

bool CCubeImageFile::EndWrite() {
    if (!m_versionAccepted)
        return false;
    OpenFileRecord* record = RecordOf(m_fileHandle);
    if (!record) {
        SetLastError(kJpegErrorNullFile);
        return false;
    }
    // If the seek fails, the header must not be written: it would land behind the last face
    // instead of at the start.
    bool written = record->Seek(0, SEEK_SET) && WriteHeader();
    if (!written)
        SetLastError(kJpegErrorNullFile);
    // Taken before the index is reset. A file with too few faces still gets its header and is
    // closed, but the result is false.
    bool complete = m_faceIndex == m_faceCount;
    m_codec.reset();
    CloseFile();
    m_faceIndex = 0;
    return written && complete;
}
