/*
 * Loads a face animation into one buffer through the sprite library and works out, for each frame,
 * which cube faces it paints and which rectangle it covers there. Load takes the file's size from
 * the file manager, lets the library fill the buffer and then runs BuildFrameRecord over the
 * frames. SetWarp has to come before Load, because no record is built without the panorama item.
 * The first load also takes one use of the sprite library, which the object keeps through later
 * loads until its destructor.
 */
#include "scene/items/SpwData.h"

#include <cstdio>
#include <cstring>

#include "engine/display/DirectDrawPixelFormat.h"
#include "engine/platform/DebugLog.h"
#include "host/DirectDraw.h"
#include "media/files/FileManager.h"
#include "media/files/GameServices.h"
#include "media/sprite/SpriteBinding.h"
#include "media/sprite/SpriteFiles.h"
#include "scene/base/SceneServices.h"
#include "scene/items/WarpItem.h"
#include "scene/warp/CubeView.h"

namespace {

// What the data holds before the frame table: the flags word and the data length, then 512-byte
// palette blocks, as many as flags bits 2 and 3 say.
constexpr std::int64_t kHeaderSize = 8;
constexpr std::int64_t kBlockSize = 512;
// A face picture starts with its width, height and hot spot.
constexpr std::int64_t kPictureHeaderSize = 8;

// Built byte by byte, so the offset needs no alignment. Each byte is widened before its shift,
// which keeps a top byte of 0x80 or more out of a sign bit.
std::uint32_t Read32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t Read16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Whether `size` bytes from `offset` lie inside `dataSize` bytes.
bool Inside(std::int64_t offset, std::int64_t size, std::size_t dataSize) {
    // The sum is made in 64 bits: an offset taken from a signed 32-bit field cannot wrap round to
    // a value that passes.
    return offset >= 0 && offset + size <= static_cast<std::int64_t>(dataSize);
}

void LogDamagedFrame(const char* fileName, int frame) {
    char line[360];
    std::snprintf(line, sizeof line,
                  "Erreur ( CSpwData \\ BuildFrameRecord ) : Image %d de l'animation %s endommagee !", frame,
                  fileName);
    DebugLogWrite(line);
}

// The cube view takes the size of the panorama's faces. Before any cube has loaded: 1024 in the
// large-screen layout, else 512.
void RebuildCubeViewForPanorama() {
    // Face 0 stands for all the faces of the cube.
    int size = static_cast<int>(GetFaceImages()[0].width);
    if (size <= 0)
        size = GetGameLargeScreenLayout() ? 1024 : CCubeView::kDefaultFaceSize;
    RebuildCubeView(size);
}

} // namespace

CSpwData::~CSpwData() {
    // Inside the destructor this runs CSpwData's own Free, even if a derived class overrides it.
    Free();
    if (m_libraryHeld)
        Spr_Release();
}

// The warp and the library use survive, so the object can load again without another SetWarp or
// Spr_AddRef.
void CSpwData::Free() {
    m_fileData.clear();
    m_fileData.shrink_to_fit();
    m_dataSize = 0;
    m_records.clear();
    m_records.shrink_to_fit();
    m_fileName.fill('\0');
    m_frameCount = 0;
}

bool CSpwData::SetWarp(CWarpItem* warp) {
    m_warp = warp;
    return warp != nullptr;
}

const SpwFrameRecord* CSpwData::FrameRecord(int frame) const {
    // Negative frames are refused before the cast, which would turn them into huge indices.
    if (frame < 0 || static_cast<std::size_t>(frame) >= m_records.size())
        return nullptr;
    return &m_records[static_cast<std::size_t>(frame)];
}

int CSpwData::SpriteFileOpen(const char* name, CFileManager* files) {
    int handle = 0;
    if (!files || !name)
        return 0;
    if (!files->Open(&handle, name, "rb")) {
        // A failed open still takes a handle: give it back.
        files->Close(handle);
        return 0;
    }
    return handle;
}

void CSpwData::InitShared() {
    if (m_libraryHeld)
        return;
    DDPIXELFORMAT format{};
    CPixelFormat backBuffer;
    if (SceneGame().GetBackBufferFormat(backBuffer))
        format = PixelFormatToDDPF(backBuffer);
    // Set after the conversion, because assigning the converted format replaces the whole struct.
    // Without a back buffer format the rest stays zero.
    format.dwSize = sizeof(DDPIXELFORMAT);
    // The library's own result is not needed: a library that cannot draw leaves the faces clean.
    Spr_AddRef(kSprVersion, &format, 0, SpriteFileOpen, SpriteFileRead, SpriteFileClose, GetFileManager());
    m_libraryHeld = true;
    RebuildCubeViewForPanorama();
}

bool CSpwData::Load(const char* spwFile, const void* window) {
    if (!spwFile || !window)
        return false;
    // Up to here nothing has changed: a null argument leaves the animation loaded before in place.
    // From Free on, a failure costs the old animation.
    InitShared();
    Free();

    CFileManager* files = GetFileManager();
    int handle = 0;
    if (!files)
        return false;
    if (!files->Open(&handle, spwFile, "rb")) {
        files->Close(handle);
        return false;
    }
    // Stays at -1 when the handle has no open file record, so that case is refused together with
    // an empty file.
    std::int64_t size = -1;
    if (OpenFileRecord* file = files->GetOpenFile(handle))
        size = file->GetSize();
    files->Close(handle);
    if (size <= 0)
        return false;

    std::snprintf(m_fileName.data(), m_fileName.size(), "%s", spwFile);
    // The loader leaves the file from its offset 8; the buffer takes the whole file's size.
    m_fileData.assign(static_cast<std::size_t>(size), 0);
    if (Spw_LoadFile(m_fileName.data(), m_fileData.data(), m_fileData.size()) != kSprOk) {
        Free();
        return false;
    }
    // A file of 1000 bytes gives 992 here. The buffer's last 8 bytes therefore lie outside what
    // the bounds checks accept.
    m_dataSize = size > kHeaderSize ? static_cast<std::size_t>(size - kHeaderSize) : 0;
    m_frameCount = Spr_GetNb(m_fileData.data());
    if (m_frameCount <= 0) {
        Free();
        return false;
    }

    m_records.assign(static_cast<std::size_t>(m_frameCount), SpwFrameRecord{});
    // The records already have their full number, so the frames after a damaged one hold entries
    // that paint nothing.
    for (int frame = 0; frame < m_frameCount; ++frame) {
        if (!BuildFrameRecord(frame))
            return false;
    }
    return true;
}

// Follows a chain of offsets: the flags give the table, the table entry gives the frame's six face
// offsets, and each of those gives a picture header. Every link is checked against the data size
// before it is read.
bool CSpwData::BuildFrameRecord(int frame) {
    if (m_fileData.empty() || m_records.empty() || !m_warp)
        return false;
    if (frame < 0 || static_cast<std::size_t>(frame) >= m_records.size())
        return false;

    const std::uint8_t* data = m_fileData.data();
    if (!Inside(0, 4, m_dataSize)) {
        LogDamagedFrame(m_fileName.data(), frame);
        return false;
    }
    const std::uint32_t flags = Read16(data);
    // With neither bit set the table starts at 8; with both set it starts at 8 + 512 * 3 = 1544.
    const std::int64_t table = kHeaderSize + kBlockSize * ((flags >> 2) & 3);
    const std::int64_t entry = table + 4 * static_cast<std::int64_t>(frame);
    if (!Inside(entry, 4, m_dataSize)) {
        LogDamagedFrame(m_fileName.data(), frame);
        return false;
    }
    // The entry counts from the table, not from the start of the data, and is signed, so it may
    // also point backwards.
    const std::int64_t frameData = table + static_cast<std::int32_t>(Read32(data + entry));
    if (!Inside(frameData, 4 * kFaceCount, m_dataSize)) {
        LogDamagedFrame(m_fileName.data(), frame);
        return false;
    }

    // Filled apart and stored only once all faces have passed, so a damaged frame never leaves a
    // half-written record.
    SpwFrameRecord record;
    for (int face = 0; face < kFaceCount; ++face) {
        const auto offset = static_cast<std::int32_t>(Read32(data + frameData + 4 * face));
        SpwFaceEntry& out = record.faces[static_cast<std::size_t>(face)];
        // Offset 0 means that the frame does not paint this face; the entry keeps its default
        // rectangle.
        if (offset == 0)
            continue;
        const std::int64_t picture = frameData + offset;
        if (!Inside(picture, kPictureHeaderSize, m_dataSize)) {
            LogDamagedFrame(m_fileName.data(), frame);
            return false;
        }
        const std::int32_t width = Read16(data + picture);
        const std::int32_t height = Read16(data + picture + 2);
        // The hot spot is signed while the size is not. A hot spot x of 5 with width 10 covers -5
        // to 5, so an edge may lie outside the face.
        const std::int32_t hotX = static_cast<std::int16_t>(Read16(data + picture + 4));
        const std::int32_t hotY = static_cast<std::int16_t>(Read16(data + picture + 6));
        out.painted = true;
        out.left = -hotX;
        out.top = -hotY;
        out.right = width - hotX;
        out.bottom = height - hotY;
    }
    m_records[static_cast<std::size_t>(frame)] = record;
    return true;
}
