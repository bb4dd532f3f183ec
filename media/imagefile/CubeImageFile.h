// A six-face cube file: a 40-byte header, then one JPEG stream per face of a scene's panorama.
// Faces are read one by one, in file order, into memory the caller gives, each decoded with the
// JPEG codec over the slice of the file that holds it.
#pragma once

#include <array>
#include <cstdint>

#include "media/imagefile/ImageFile.h"

// Besides the JPEG codes (JpegImageError).
enum CubeImageError : int {
    kCubeErrorWrite = -8110,
};

class CCubeImageFile : public CImageFile {
public:
    static constexpr int kFaceCount = 6;
    static constexpr std::size_t kHeaderSize = 40;
    // "JP6" and a 0 byte.
    static constexpr char kSignature[4] = {'J', 'P', '6', '\0'};
    static constexpr std::uint32_t kFormatVersion = 0x00010000;
    static constexpr std::uint8_t kBitsPerPixel = 24;
    // The size of the faces the writer takes.
    static constexpr std::int32_t kFaceSide = 512;
    static constexpr const char* kWriteErrorText = "Erreur d'\xE9"
                                                   "criture !";
    static constexpr const char* kUnknownErrorText = "Erreur inconu !";

    // The header as it lies in the file, little-endian.
    struct Header {
        char signature[4] = {};
        std::uint32_t version = 0;
        std::uint16_t width = 0;
        std::uint16_t height = 0;
        std::uint8_t bitsPerPixel = 0;
        std::uint8_t faceCount = 0;
        std::uint16_t reserved = 0;
        // From the start of the file.
        std::array<std::uint32_t, kFaceCount> offsets = {};

        static Header Parse(const std::uint8_t* bytes);
        void Serialize(std::uint8_t* bytes) const;
    };

    CCubeImageFile();
    ~CCubeImageFile() override;

    bool CheckVersion(const char* text) override;
    void GetErrorText(int code, char* buffer, std::size_t size) const override;
    std::unique_ptr<CImageCodec> CreateCodec() override;

    // Writing: the description (24 bits, 512 x 512, pixels) is set by the caller. BeginWrite creates
    // the file, each WriteFace appends the current pixels as the next face's JPEG stream with the
    // quality setting, and EndWrite writes the offsets and closes the file; it is false when fewer
    // than six faces were written.
    virtual bool BeginWrite(const char* path);
    virtual bool WriteFace();
    virtual bool EndWrite();
    // Opens a cube file and checks its header; the description becomes the faces' size.
    virtual bool OpenRead(const char* path);
    // Decodes the face at the current index into `facePixels` with this file's row padding, channel
    // order and flip flag, then moves to the next face.
    virtual bool ReadFace(std::uint8_t* facePixels);
    virtual bool Close();

    const Header& GetHeader() const { return m_header; }
    int GetFaceIndex() const { return m_faceIndex; }

private:
    bool WriteHeader();

    Header m_header;
    int m_faceCount = kFaceCount;
    int m_faceIndex = 0;
};
