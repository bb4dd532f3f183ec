/*
 * Ties the JPEG codec to the image file class and turns its error codes into French messages.
 */
#include "media/imagefile/JpegImageFile.h"

#include "media/imagefile/JpegCodec.h"

// Null marks an unknown code, so the caller can choose its own fallback text.
const char* JpegErrorMessage(int code) {
    switch (code) {
    case kJpegErrorRead:
        return "Erreur de lecture !";
    case kJpegErrorAllocate:
        return "Erreur allocation buffer de lecture !";
    case kJpegErrorReadData:
        // \xE9 is an accented e in Latin-1, one byte, not UTF-8.
        return "Erreur Lecture des donn\xE9s impossible !";
    case kJpegErrorDecompress:
        // Split in two because the e that follows would be read as another hex digit of the
        // escape.
        return "Erreur decompression des donn\xE9"
               "es impossible !";
    case kJpegErrorInternal:
        return "Erreur interne !";
    case kJpegErrorSource:
        return "Erreur Source de donn\xE9 inconnu !";
    case kJpegErrorColourFormat:
        return "Erreur Format de couleur inconnu !";
    case kJpegErrorNullFile:
        return "Erreur pointeur de fichier null !";
    case kJpegErrorStream:
        return "Erreur flux invalide !";
    default:
        return nullptr;
    }
}

bool CJpegImageFile::CheckVersion(const char* text) {
    return AcceptVersion(text);
}

void CJpegImageFile::GetErrorText(int code, char* buffer, std::size_t size) const {
    const char* text = JpegErrorMessage(code);
    CopyText(text ? text : kUnknownErrorText, buffer, size);
}

// The codec keeps a pointer to this file, so it must not outlive it.
std::unique_ptr<CImageCodec> CJpegImageFile::CreateCodec() {
    return std::make_unique<CJpegCodec>(this);
}
