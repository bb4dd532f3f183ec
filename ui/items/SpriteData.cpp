/*
 * Loads whole sprite files into memory and keeps the sprite library in use while an object needs
 * it. Load takes one library use per object, finds the file's size through the file manager, then
 * lets the library fill a buffer of that size. A later failure empties the object but keeps the
 * library use, which the destructor gives back.
 */
#include "ui/items/SpriteData.h"

#include "engine/display/DirectDrawPixelFormat.h"
#include "host/DirectDraw.h"
#include "media/files/FileManager.h"
#include "media/files/GameServices.h"
#include "media/sprite/SpriteBinding.h"
#include "media/sprite/SpriteFiles.h"
#include "scene/base/SceneServices.h"
#include "scene/items/SpwData.h"

int SpriteLibraryAddRef() {
    // Zeroed first, so without a known back buffer format the library gets a description with
    // nothing but its size filled in.
    DDPIXELFORMAT format{};
    CPixelFormat backBuffer;
    if (SceneGame().GetBackBufferFormat(backBuffer))
        format = PixelFormatToDDPF(backBuffer);
    format.dwSize = sizeof(DDPIXELFORMAT);
    // A library that cannot draw leaves the items blank; the use is counted all the same.
    Spr_AddRef(kSprVersion, &format, 0, CSpwData::SpriteFileOpen, SpriteFileRead, SpriteFileClose,
               GetFileManager());
    return Spr_GetUseCount();
}

int SpriteLibraryRelease() {
    return Spr_Release();
}

CSpriteData::~CSpriteData() {
    Clear();
    if (libraryHeld)
        SpriteLibraryRelease();
}

void CSpriteData::Clear() {
    buffer.clear();
    // clear() alone would keep the memory allocated.
    buffer.shrink_to_fit();
    fileName.clear();
    frameCount = 0;
}

bool CSpriteData::Load(const char* name, const CDirectDrawWindow* window) {
    if (!name || !window)
        return false;
    // Repeated loads must not take further uses, since the destructor gives back just one.
    if (!libraryHeld) {
        SpriteLibraryAddRef();
        libraryHeld = true;
    }
    Clear();

    CFileManager* files = GetFileManager();
    int handle = 0;
    if (!files)
        return false;
    if (!files->Open(&handle, name, "rb")) {
        // The file manager gives out a handle even when the open fails.
        files->Close(handle);
        return false;
    }
    // Stays -1 when the handle has no record, and is then refused below like an empty file.
    std::int64_t size = -1;
    if (OpenFileRecord* file = files->GetOpenFile(handle))
        size = file->GetSize();
    // Closed before the library loads the file, which it does by name and not through this handle.
    files->Close(handle);
    if (size <= 0)
        return false;

    fileName = name;
    try {
        buffer.assign(static_cast<std::size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        Clear();
        return false;
    }
    if (Spr_LoadFile(fileName.c_str(), buffer.data(), buffer.size()) != kSprOk) {
        Clear();
        return false;
    }
    frameCount = Spr_GetNb(buffer.data());
    if (frameCount <= 0) {
        Clear();
        return false;
    }
    return true;
}
