/*
 * Loads a level file into a tree of decors that the level owns. Load opens the file through the
 * game's file manager, reads the level's name and decor count, and lets CDecor::Load read each
 * decor from the same handle, so the order of the reads is the file format. A local handle object
 * closes the file on each way out.
 */
#include "scene/level/Level.h"

#include "media/files/FileManager.h"
#include "media/files/GameServices.h"
#include "scene/base/LevelFileReader.h"
#include "scene/level/LevelRecordRead.h"

namespace {

// Closes the level file however the load ends.
class CLevelFileHandle {
public:
    explicit CLevelFileHandle(CFileManager* files) : m_files(files) {}
    ~CLevelFileHandle() {
        if (m_open)
            m_files->Close(m_handle);
    }
    CLevelFileHandle(const CLevelFileHandle&) = delete;
    CLevelFileHandle& operator=(const CLevelFileHandle&) = delete;

    bool Open(const char* path) {
        bool opened = m_files->Open(&m_handle, path, "rb");
        // A failed open still takes a handle: give it back too.
        m_open = true;
        return opened;
    }
    int Get() const { return m_handle; }

private:
    // Not owned and used unchecked, so it must not be null; Load tests it before making this
    // object.
    CFileManager* m_files;
    int m_handle = 0;
    bool m_open = false;
};

} // namespace

CLevel::~CLevel() {
    DestroyDecors();
}

bool CLevel::Load(const char* path, std::string& name, std::unique_ptr<CLevel>& level) {
    // Made before anything can fail, so the caller gets a level on each return. A level already
    // held by the pointer is freed here.
    level = std::make_unique<CLevel>();
    CFileManager* files = GetFileManager();
    if (!files)
        return false;
    CLevelFileHandle file(files);
    if (!file.Open(path))
        return false;
    int handle = file.Get();

    if (!ReadLevelRecordText(handle, name, LevelField::Between))
        return false;
    level->SetNames(name.c_str(), path);

    std::uint32_t decorCount = 0;
    if (!ReadLevelRecordCount(handle, decorCount, LevelField::Between))
        return false;
    // A count past what the file holds stops with the data.
    for (std::uint32_t i = 0; i < decorCount && LevelDataLeft(handle); ++i) {
        std::unique_ptr<CDecor> decor;
        std::string decorName;
        if (!CDecor::Load(handle, decorName, decor, level.get()))
            return false;
        // A repeated decor name ends the load, but the decors added earlier stay in the level.
        if (!level->AddDecor(decorName.c_str(), std::move(decor)))
            return false;
    }
    return true;
}

bool CLevel::SetNames(const char* name, const char* path) {
    m_name = name ? name : "";
    m_filePath = path ? path : "";
    return true;
}

bool CLevel::AddDecor(const char* name, std::unique_ptr<CDecor> decor) {
    return m_decors.emplace(name ? name : "", std::move(decor)).second;
}

void CLevel::DestroyDecors() {
    // Cleared first, so it never points to a decor freed below.
    m_currentDecor = nullptr;
    for (auto& [decorName, decor] : m_decors) {
        if (decor)
            decor->DestroyScenes();
        decor.reset();
    }
    m_decors.clear();
}
