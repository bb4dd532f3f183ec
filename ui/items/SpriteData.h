// One sprite (.spr) file loaded whole into memory through the sprite library, and the library's use
// count as the user interface takes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDirectDrawWindow;

// Takes one use of the sprite library; the first use tells it the back buffer's pixel format and
// installs the file hooks through which it reads sprite files out of the archives. The uses now held.
int SpriteLibraryAddRef();
// Gives one use back; the last frees the library. The uses left (0 also when none was held).
int SpriteLibraryRelease();

class CSpriteData {
public:
    CSpriteData() = default;
    virtual ~CSpriteData();
    CSpriteData(const CSpriteData&) = delete;
    CSpriteData& operator=(const CSpriteData&) = delete;

    // Reads and converts the file; false when the name or the window is null, or the file cannot
    // be opened, is empty or is refused by the library (the data is then empty).
    bool Load(const char* fileName, const CDirectDrawWindow* window);
    virtual void Clear();

    void* Buffer() { return buffer.empty() ? nullptr : buffer.data(); }
    const void* Buffer() const { return buffer.empty() ? nullptr : buffer.data(); }
    const std::string& FileName() const { return fileName; }
    int FrameCount() const { return frameCount; }

private:
    std::vector<std::uint8_t> buffer;
    std::string fileName;
    std::int32_t frameCount = 0;
    // The library use taken by the first Load; given back by the destructor only when taken.
    bool libraryHeld = false;
};
