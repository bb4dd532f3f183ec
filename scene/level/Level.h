// One loaded level file: its decors, each with its scenes and sounds. The game keeps every loaded
// level in a map by level name and chooses the current decor and scene.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "scene/level/Decor.h"

class CLevel {
public:
    CLevel() = default;
    // DestroyDecors.
    virtual ~CLevel();
    CLevel(const CLevel&) = delete;
    CLevel& operator=(const CLevel&) = delete;

    // Reads the level file at `path` (through the game's file manager) into a new level handed over
    // at once through `level`, which belongs to the caller also when the load fails. False when the
    // file cannot be opened or is damaged, when a decor or scene fails, or when a decor or scene
    // name repeats. Past the end of the data the level is smaller, not broken.
    static bool Load(const char* path, std::string& name, std::unique_ptr<CLevel>& level);

    bool SetNames(const char* name, const char* path);
    // False, and the decor freed, when the name is taken.
    bool AddDecor(const char* name, std::unique_ptr<CDecor> decor);
    // Forgets the current decor, then destroys every decor.
    void DestroyDecors();

    const std::string& GetName() const { return m_name; }
    const std::string& GetFilePath() const { return m_filePath; }
    const std::map<std::string, std::unique_ptr<CDecor>>& GetDecors() const { return m_decors; }
    CDecor* GetCurDecor() const { return m_currentDecor; }

protected:
    std::map<std::string, std::unique_ptr<CDecor>> m_decors;
    CDecor* m_currentDecor = nullptr;
    std::string m_filePath;
    std::string m_name;
};
