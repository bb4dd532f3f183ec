/*
 * Connects the TGA codec to the general image file class: it creates the codec for a file and
 * turns TGA error codes into text.
 */
#include "media/imagefile/TgaImageFile.h"

#include "media/imagefile/TgaCodec.h"

const char* TgaErrorMessage(int code) {
    switch (code) {
    case kTgaErrorParameter:
        return "Erreur parametre !";
    case kTgaErrorHeader:
        return "Erreur entete !";
    case kTgaErrorCreateImage:
        return "Erreur creation image !";
    case kTgaErrorPalette:
        return "Erreur palette invalide !";
    case kTgaErrorColour:
        return "Erreur couleur invalide !";
    case kTgaErrorEncoding:
        return "Erreur encodage inconnu !";
    case kTgaErrorWriteHeader:
        return "Erreur ecriture header !";
    default:
        return nullptr;
    }
}

bool CTgaImageFile::CheckVersion(const char* text) {
    return AcceptVersion(text);
}

// TgaErrorMessage gives null for a code it does not know, and the general text then takes its
// place, so CopyText always gets a string.
void CTgaImageFile::GetErrorText(int code, char* buffer, std::size_t size) const {
    const char* text = TgaErrorMessage(code);
    CopyText(text ? text : kUnknownErrorText, buffer, size);
}

std::unique_ptr<CImageCodec> CTgaImageFile::CreateCodec() {
    return std::make_unique<CTgaCodec>(this);
}
