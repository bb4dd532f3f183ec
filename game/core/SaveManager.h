// The saved games: one file per slot below the install root ("Save\Save.001" to "Save\Save.020" and
// the quick slot "Save\Save.qck"), each with a title, a date, a thumbnail of the screen and the script
// globals the scripts registered; the slot list text of the save page; the two thumbnails it shows.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CDirectDrawSurface;

class CSaveManager {
public:
    // Types of a registered variable and of a record in a save file.
    static constexpr int kTypeNumber = 1;
    static constexpr int kTypeString = 2;
    static constexpr int kTypeBool = 3;
    // The longest text a reader takes (name, title, date, string value).
    static constexpr std::uint32_t kMaxTextLength = 255;

    CSaveManager();
    virtual ~CSaveManager();
    CSaveManager(const CSaveManager&) = delete;
    CSaveManager& operator=(const CSaveManager&) = delete;

    // Sizes the manager: the highest slot, the thumbnail's scale of the game's screen size. False when
    // the buffers cannot be allocated.
    bool Create(std::uint32_t slotCount, float scale);
    void FreeBuffers();
    // Captures the thumbnail from the back buffer (the last frame drawn); always true.
    bool UpdateGameSav();
    // Writes the slot file (slot 0 is the quick slot); the old file stays until the new one is whole.
    bool SaveGameSav(std::uint32_t slot, int titleStringId);
    // Checks the whole slot file, then sets the saved script globals and shows its thumbnail, which
    // also becomes the capture that the next save writes. A file that is damaged in any way changes
    // nothing.
    bool RestaureGameSav(std::uint32_t slot);
    // Reads the slot's thumbnail for the save page.
    bool SelectGameSav(std::uint32_t slot);
    // False when the name is registered already (its type stays).
    bool AddVariableSav(const char* name, int type);
    void UpdateTextSav();
    const char* GetTextSav() const { return slotListText.c_str(); }

    // The slot's file: the install root, "\Save\Save." and "%03d" or "qck".
    std::string SlotFileName(std::uint32_t slot) const;
    // The date text of a local time for a keyboard layout (day first for the French layouts).
    static std::string FormatDate(int day, int month, int year, int hours, int minutes, int seconds,
                                  std::uint32_t keyboardLayout);

    const std::map<std::string, int>& GetVariables() const { return variables; }
    int GetThumbWidth() const { return thumbWidth; }
    int GetThumbHeight() const { return thumbHeight; }
    std::uint32_t GetSlotCount() const { return slotCount; }
    const std::uint16_t* GetCaptureBuffer() const {
        return captureBuffer.empty() ? nullptr : captureBuffer.data();
    }
    const std::uint16_t* GetDisplayBuffer() const {
        return displayBuffer.empty() ? nullptr : displayBuffer.data();
    }
    bool IsCaptured() const { return captured; }
    bool IsLoaded() const { return loaded; }

    std::map<std::string, int> variables;
    std::int32_t thumbWidth = 0;
    std::int32_t thumbHeight = 0;
    std::uint32_t slotCount = 0;
    std::vector<std::uint16_t> captureBuffer;
    std::vector<std::uint16_t> displayBuffer;
    std::int32_t step = 0;
    bool captured = false;
    bool loaded = false;
    std::string slotListText;
};

// For tests: makes the next save's write fail after `bytes` bytes (-1: never).
void SetSaveWriteFailureForTest(long long bytes);
// For tests: the next save stops as a killed program would after writing `bytes` bytes of its
// temporary (more than the file holds: the whole file, just before it takes the slot file's place),
// and leaves the temporary behind (-1: never).
void SetSaveInterruptionForTest(long long bytes);
