// TGA pictures: the image file class whose codec is CTgaCodec.
#pragma once

#include "media/imagefile/ImageFile.h"

enum TgaImageError : int {
    // Unsupported type, or a colour map or depth that does not go with the type.
    kTgaErrorParameter = -8301,
    // True-colour depth other than 16, 24 or 32, or a size that does not fit in memory.
    kTgaErrorHeader = -8302,
    kTgaErrorCreateImage = -8303,
    // More than 256 colour map entries, or a first index other than 0.
    kTgaErrorPalette = -8304,
    // A depth the decoder or the writer does not handle.
    kTgaErrorColour = -8305,
    // The writer's picture has 0 or more than 32 bits per pixel.
    kTgaErrorEncoding = -8306,
    kTgaErrorWriteHeader = -8307,
};

// The message of a TGA error code; null for a code that has none.
const char* TgaErrorMessage(int code);

class CTgaImageFile : public CImageFile {
public:
    static constexpr const char* kUnknownErrorText = "Erreur inconnu !";

    bool CheckVersion(const char* text) override;
    void GetErrorText(int code, char* buffer, std::size_t size) const override;
    std::unique_ptr<CImageCodec> CreateCodec() override;
};
