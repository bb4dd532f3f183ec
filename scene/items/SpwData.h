// One loaded face animation (.spw) of a face animation item: the file's data as the sprite library
// draws it, and for every frame the faces it paints and the rectangle it covers on each, so that the
// item paints only those faces and restores exactly those pixels.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class CFileManager;
class CWarpItem;

// One face of a frame record. A face the frame does not paint holds (0, 0, 1, 1).
struct SpwFaceEntry {
    bool painted = false;
    // Face pixels; right and bottom exclusive.
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 1;
    std::int32_t bottom = 1;
};

// Faces 0 to 5, numbered as the cube's faces.
struct SpwFrameRecord {
    std::array<SpwFaceEntry, 6> faces;
};

class CSpwData {
public:
    static constexpr int kFaceCount = 6;
    static constexpr std::size_t kFileNameSize = 260;

    CSpwData() = default;
    // Frees the data and gives back the sprite library use taken by the first load.
    virtual ~CSpwData();
    CSpwData(const CSpwData&) = delete;
    CSpwData& operator=(const CSpwData&) = delete;

    // Frees the file data and the frame records; empties the name and the frame count.
    virtual void Free();

    // The scene's panorama item, needed to build the frame records. True when not null.
    bool SetWarp(CWarpItem* warp);
    // Loads the animation through the sprite library and builds the frame records. The window must be
    // given and is not used otherwise. On failure the object is empty, except that records built
    // before a damaged frame stay until the next Free.
    bool Load(const char* spwFile, const void* window);
    // The frame's record from the file data; false, with a log line, when the frame's table entry,
    // face offsets or face pictures do not lie inside the data.
    bool BuildFrameRecord(int frame);
    // At the first load of this object: takes a use of the sprite library (initialising it for the
    // back buffer's pixels and installing the file hooks when it is not loaded yet) and rebuilds the
    // cube view for the panorama's faces.
    void InitShared();

    // The open hook handed to the sprite library: opens the name for "rb" through the file manager.
    // The handle, or 0.
    static int SpriteFileOpen(const char* name, CFileManager* files);

    bool HasFile() const { return !m_fileData.empty(); }
    // The file from its offset 8, as the sprite library's loader leaves it.
    const std::uint8_t* FileData() const { return m_fileData.empty() ? nullptr : m_fileData.data(); }
    // The bytes of the file data read from the file (the file's size less its signature).
    std::size_t DataSize() const { return m_dataSize; }
    const char* FileName() const { return m_fileName.data(); }
    int FrameCount() const { return m_frameCount; }
    bool HasFrameRecords() const { return !m_records.empty(); }
    // Null for a frame without a record.
    const SpwFrameRecord* FrameRecord(int frame) const;
    CWarpItem* GetWarp() const { return m_warp; }
    bool HoldsLibrary() const { return m_libraryHeld; }

private:
    std::vector<SpwFrameRecord> m_records;
    CWarpItem* m_warp = nullptr;
    std::vector<std::uint8_t> m_fileData;
    std::size_t m_dataSize = 0;
    std::array<char, kFileNameSize> m_fileName{};
    int m_frameCount = 0;
    bool m_libraryHeld = false;
};
