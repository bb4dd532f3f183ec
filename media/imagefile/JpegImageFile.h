// JPEG pictures: the image file class whose codec is CJpegCodec.
#pragma once

#include "media/imagefile/ImageFile.h"

// Error codes of the JPEG image file (and of the cube file, which decodes its faces as JPEG).
enum JpegImageError : int {
    kJpegErrorRead = -8101,
    // The size to read is not positive, or its buffer cannot be allocated.
    kJpegErrorAllocate = -8102,
    // The compressed bytes cannot be read.
    kJpegErrorReadData = -8103,
    // The library fails on the header, or the colour space cannot be delivered.
    kJpegErrorDecompress = -8104,
    // The library fails while decoding or encoding.
    kJpegErrorInternal = -8105,
    kJpegErrorSource = -8106,
    kJpegErrorColourFormat = -8107,
    kJpegErrorNullFile = -8108,
    kJpegErrorStream = -8109,
};

// The message of a JPEG error code; null for a code that has none.
const char* JpegErrorMessage(int code);

class CJpegImageFile : public CImageFile {
public:
    static constexpr const char* kUnknownErrorText = "Erreur inconu !";

    bool CheckVersion(const char* text) override;
    void GetErrorText(int code, char* buffer, std::size_t size) const override;
    std::unique_ptr<CImageCodec> CreateCodec() override;
};
