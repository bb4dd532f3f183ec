#include "game/core/SaveManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string_view>

#include "engine/display/DirectDrawWindow.h"
#include "engine/platform/DebugLog.h"
#include "game/core/Game.h"
#include "game/script/ScriptManager.h"
#include "host/FilePath.h"
#include "host/Keyboard.h"
#include "lua32/LuaApi.h"

namespace {

constexpr char kMagic[3] = {'S', 'A', 'V'};
constexpr std::uint8_t kVersion = 1;
constexpr const char* kSaveFolder = "\\Save";
constexpr const char* kSaveFilePrefix = "\\Save\\Save.";
constexpr const char* kQuickSlotSuffix = "qck";
// Between a slot file's name and mkstemp's six characters in the name of its temporary: no player
// names a copy of a save so, and the sweep at start removes only names of this form.
constexpr std::string_view kTemporaryMarker = ".partial-";
constexpr std::string_view kMkstempTemplate = "XXXXXX";
constexpr const char* kEmptySlotLine = "@%d[-----------------\n--/--/-- --:--:--]\n";
// Fixed part of the header after the magic: version, N.
constexpr std::size_t kVersionAndCount = 5;
// No save file comes near this: a larger one is not read at all.
constexpr std::int64_t kMaxSaveFileBytes = 64ll * 1024 * 1024;
// Keyboard layouts whose dates put the day first.
constexpr std::uint16_t kDayFirstLayouts[] = {0x040c, 0x080c, 0x100c, 0x140c, 0x180c};

long long gWriteFailureAfter = -1;
long long gInterruptionAfter = -1;

void Log(const std::string& line) {
    DebugLogWrite(line.c_str());
}

void PutU32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutText(std::string& out, const std::string& text) {
    PutU32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

// Reads a save file's bytes in order; every read checks that the bytes are there.
class CSaveReader {
public:
    explicit CSaveReader(const std::string& bytes) : m_bytes(bytes) {}

    bool Bytes(std::size_t count, const char*& out) {
        if (m_bytes.size() - m_position < count)
            return false;
        out = m_bytes.data() + m_position;
        m_position += count;
        return true;
    }
    bool U8(std::uint8_t& out) {
        const char* p;
        if (!Bytes(1, p))
            return false;
        out = static_cast<std::uint8_t>(*p);
        return true;
    }
    bool U32(std::uint32_t& out) {
        const char* p;
        if (!Bytes(4, p))
            return false;
        out = 0;
        for (int i = 0; i < 4; ++i)
            out |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[i])) << (8 * i);
        return true;
    }
    // A count and its text. `minimum` is 1 for names, titles and dates, 0 for string values.
    bool Text(std::string& out, std::uint32_t minimum, const char*& error) {
        std::uint32_t length;
        if (!U32(length)) {
            error = "fichier tronque";
            return false;
        }
        if (length < minimum || length > CSaveManager::kMaxTextLength) {
            error = "longueur de texte invalide";
            return false;
        }
        const char* p;
        if (!Bytes(length, p)) {
            error = "fichier tronque";
            return false;
        }
        out.assign(p, length);
        return true;
    }
    bool AtEnd() const { return m_position == m_bytes.size(); }

private:
    const std::string& m_bytes;
    std::size_t m_position = 0;
};

// The Linux path of a Windows or Linux path; empty when it names nothing.
std::string MapPath(const std::string& path) {
    if (path.empty())
        return {};
    return HostMapPath(path);
}

// The whole file, or false when it cannot be opened or is too large.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
    std::string mapped = MapPath(path);
    if (mapped.empty())
        return false;
    FILE* file = std::fopen(mapped.c_str(), "rb");
    if (!file)
        return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    long size = ok ? std::ftell(file) : -1;
    ok = ok && size >= 0 && size <= kMaxSaveFileBytes && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(size));
        ok = bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    return ok;
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t limit = bytes.size();
    bool injected = gWriteFailureAfter >= 0 && static_cast<unsigned long long>(gWriteFailureAfter) < limit;
    if (injected)
        limit = static_cast<std::size_t>(gWriteFailureAfter);
    std::size_t done = 0;
    while (done < limit) {
        ssize_t n = ::write(fd, bytes.data() + done, limit - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    if (injected) {
        errno = ENOSPC;
        return false;
    }
    return true;
}

// Writes the file whole beside the old one, then puts it in its place: a failure at any point leaves
// the old file as it was and no temporary behind.
bool ReplaceFile(const std::string& path, const std::string& bytes) {
    std::string folder = path.substr(0, path.find_last_of('/'));
    std::string temporary = path;
    temporary += kTemporaryMarker;
    temporary += kMkstempTemplate;
    int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    if (gInterruptionAfter >= 0) {
        // The program dies here: what is written stays, under the temporary's name.
        const std::size_t written = std::min(bytes.size(), static_cast<std::size_t>(gInterruptionAfter));
        gInterruptionAfter = -1;
        WriteAll(fd, bytes.substr(0, written));
        ::close(fd);
        return false;
    }
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// Whether the global holds something a saved record must never replace: a function (an API
// function or a script's), a table or a userdata.
bool GlobalIsProtected(const char* name) {
    if (!lua_isopen())
        return false;
    lua_beginblock();
    lua_Object value = lua_rawgetglobal(name);
    bool result =
        lua_isfunction(value) || lua_iscfunction(value) || lua_istable(value) || lua_isuserdata(value);
    lua_endblock();
    return result;
}

// Titles and dates go into the link list's markup: its own characters are dropped.
std::string ForLinkText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != '@' && c != '[' && c != ']')
            out.push_back(c);
    }
    return out;
}

struct SavedRecord {
    std::uint8_t type = 0;
    std::string name;
    float number = 0.0f;
    std::string text;
    bool flag = false;
};

struct SavedGame {
    std::string title;
    std::string date;
    std::vector<std::uint16_t> thumbnail;
    std::vector<SavedRecord> records;
};

// Reads the header and the thumbnail; with `records`, also every record and checks that nothing
// follows. False with the reason when the file is damaged or foreign.
bool ParseSave(const std::string& bytes, int width, int height, bool records, SavedGame& game,
               const char*& error) {
    CSaveReader reader(bytes);
    const char* magic;
    if (!reader.Bytes(3, magic) || std::memcmp(magic, kMagic, 3) != 0) {
        error = "signature invalide";
        return false;
    }
    std::uint8_t version;
    std::uint32_t count;
    if (!reader.U8(version) || !reader.U32(count)) {
        error = "fichier tronque";
        return false;
    }
    if (!reader.Text(game.title, 1, error) || !reader.Text(game.date, 1, error))
        return false;
    std::uint32_t w, h;
    if (!reader.U32(w) || !reader.U32(h)) {
        error = "fichier tronque";
        return false;
    }
    if (static_cast<std::int32_t>(w) != width || static_cast<std::int32_t>(h) != height) {
        error = "taille de vignette etrangere";
        return false;
    }
    std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const char* p;
    if (!reader.Bytes(pixels * 2, p)) {
        error = "fichier tronque";
        return false;
    }
    game.thumbnail.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i)
        game.thumbnail[i] = static_cast<std::uint16_t>(static_cast<std::uint8_t>(p[2 * i]) |
                                                       (static_cast<std::uint8_t>(p[2 * i + 1]) << 8));
    if (!records)
        return true;

    for (std::uint32_t i = 0; i < count; ++i) {
        SavedRecord record;
        if (!reader.U8(record.type)) {
            error = "fichier tronque";
            return false;
        }
        if (record.type < CSaveManager::kTypeNumber || record.type > CSaveManager::kTypeBool) {
            error = "type de variable invalide";
            return false;
        }
        if (!reader.Text(record.name, 1, error))
            return false;
        if (record.type == CSaveManager::kTypeNumber) {
            std::uint32_t bits;
            if (!reader.U32(bits)) {
                error = "fichier tronque";
                return false;
            }
            std::memcpy(&record.number, &bits, sizeof bits);
        } else if (record.type == CSaveManager::kTypeString) {
            if (!reader.Text(record.text, 0, error))
                return false;
        } else {
            std::uint8_t byte;
            if (!reader.U8(byte)) {
                error = "fichier tronque";
                return false;
            }
            record.flag = byte == 1;
        }
        game.records.push_back(std::move(record));
    }
    if (!reader.AtEnd()) {
        error = "donnees apres la derniere variable";
        return false;
    }
    return true;
}

void LogRefused(const char* function, const std::string& file, const char* reason) {
    Log(std::string("Erreur ( CSaveManager \\ ") + function + " ) : " + file + " : " + reason);
}

// Reads and checks a whole save file for `function`; a damaged one is refused with its log line.
bool ReadSaveFile(const std::string& path, int width, int height, bool records, const char* function,
                  SavedGame& saved) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    const char* error = nullptr;
    if (!ParseSave(bytes, width, height, records, saved, error)) {
        LogRefused(function, path, error);
        return false;
    }
    return true;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A temporary that ReplaceFile left when the program died before its rename: the slot file's name
// ("Save.001", "Save.qck"), the marker and the six letters or digits that mkstemp put in place of
// "XXXXXX". The slot file may have been found in another case (the folder is read without regard to
// case), so its temporary may carry that case.
bool IsSaveTemporary(std::string_view name) {
    constexpr std::string_view kPrefix = "Save.";
    constexpr std::size_t kSlotLength = 3;
    if (name.size() != kPrefix.size() + kSlotLength + kTemporaryMarker.size() + kMkstempTemplate.size())
        return false;
    if (!EqualIgnoringCase(name.substr(0, kPrefix.size()), kPrefix))
        return false;
    const std::string_view slot = name.substr(kPrefix.size(), kSlotLength);
    const bool numbered = std::all_of(slot.begin(), slot.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!numbered && !EqualIgnoringCase(slot, kQuickSlotSuffix))
        return false;
    if (!EqualIgnoringCase(name.substr(kPrefix.size() + kSlotLength, kTemporaryMarker.size()),
                           kTemporaryMarker))
        return false;
    const std::string_view unique = name.substr(name.size() - kMkstempTemplate.size());
    return std::all_of(unique.begin(), unique.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Removes the save folder's stale temporaries; every other entry stays as it is.
void RemoveSaveTemporaries(const std::string& folder) {
    if (folder.empty())
        return;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsSaveTemporary(name))
            continue;
        const std::string path = folder + "/" + name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            ::unlink(path.c_str());
    }
    ::closedir(dir);
}

} // namespace

void SetSaveWriteFailureForTest(long long bytes) {
    gWriteFailureAfter = bytes;
}

void SetSaveInterruptionForTest(long long bytes) {
    gInterruptionAfter = bytes;
}

CSaveManager::CSaveManager() = default;

CSaveManager::~CSaveManager() {
    FreeBuffers();
}

bool CSaveManager::Create(std::uint32_t slots, float scale) {
    if (!(scale > 0.0f) || scale > 1.0f)
        return false;
    slotCount = slots;
    step = static_cast<std::int32_t>(1.0f / scale);
    CGame* game = GetGame();
    thumbWidth = static_cast<std::int32_t>(static_cast<float>(game->screenWidth) * scale);
    thumbHeight = static_cast<std::int32_t>(static_cast<float>(game->screenHeight) * scale);
    FreeBuffers();
    try {
        std::size_t pixels = static_cast<std::size_t>(thumbWidth) * static_cast<std::size_t>(thumbHeight);
        captureBuffer.assign(pixels, 0);
        displayBuffer.assign(pixels, 0);
    } catch (const std::bad_alloc&) {
        FreeBuffers();
        return false;
    }
    // A save killed in the middle of its write leaves its temporary; nothing else will remove it.
    if (!game->rootPath.empty())
        RemoveSaveTemporaries(MapPath(game->rootPath + kSaveFolder));
    UpdateTextSav();
    return true;
}

void CSaveManager::FreeBuffers() {
    std::vector<std::uint16_t>().swap(captureBuffer);
    std::vector<std::uint16_t>().swap(displayBuffer);
}

bool CSaveManager::UpdateGameSav() {
    CDirectDrawSurface& surface = CDirectDrawWindow::BackBuffer;
    std::fill(captureBuffer.begin(), captureBuffer.end(), 0);
    if (surface.GetSurface() && captureBuffer.size() >= static_cast<std::size_t>(thumbWidth) * thumbHeight) {
        try {
            CImageLock lock(surface, false);
            // Only what lies inside the surface is taken (the 640x480 mode has a smaller picture);
            // the rest of the thumbnail stays black.
            if (surface.pixels && surface.format.BytesPerPixel() == 2) {
                for (std::int32_t r = 0; r < thumbHeight; ++r) {
                    std::int64_t y = static_cast<std::int64_t>(r) * step;
                    if (y >= surface.height)
                        break;
                    const auto* row = reinterpret_cast<const std::uint16_t*>(surface.Row(y));
                    for (std::int32_t c = 0; c < thumbWidth; ++c) {
                        std::int64_t x = static_cast<std::int64_t>(c) * step;
                        if (x >= surface.width)
                            break;
                        captureBuffer[static_cast<std::size_t>(r) * thumbWidth + c] = row[x];
                    }
                }
            }
        } catch (const std::exception& error) {
            Log(error.what());
        }
    }
    captured = true;
    return true;
}

std::string CSaveManager::SlotFileName(std::uint32_t slot) const {
    // Without an install root there is no save folder: an empty root would name the filesystem's.
    if (GetGame()->rootPath.empty())
        return {};
    std::string name = GetGame()->rootPath + kSaveFilePrefix;
    if (slot == 0)
        return name + kQuickSlotSuffix;
    char number[16];
    std::snprintf(number, sizeof number, "%03u", slot);
    return name + number;
}

std::string CSaveManager::FormatDate(int day, int month, int year, int hours, int minutes, int seconds,
                                     std::uint32_t keyboardLayout) {
    bool dayFirst = false;
    for (std::uint16_t layout : kDayFirstLayouts)
        dayFirst = dayFirst || (keyboardLayout & 0xFFFF) == layout;
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", dayFirst ? day : month,
                  dayFirst ? month : day, year, hours, minutes, seconds);
    return text;
}

bool CSaveManager::AddVariableSav(const char* name, int type) {
    // A name that a save could not hold, or a restore could not read, is not registered.
    if (!name || !*name || std::strlen(name) > kMaxTextLength || type < kTypeNumber || type > kTypeBool)
        return false;
    return variables.emplace(name, type).second;
}

bool CSaveManager::SaveGameSav(std::uint32_t slot, int titleStringId) {
    if (slot > slotCount)
        return false;
    CGame* game = GetGame();
    const char* titleText = game->stringManager.GetString(static_cast<std::uint32_t>(titleStringId));
    std::string title = titleText ? titleText : "";
    if (title.empty())
        return false;
    if (title.size() > kMaxTextLength)
        title.resize(kMaxTextLength);

    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string date =
        FormatDate(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min,
                   local.tm_sec, static_cast<std::uint32_t>(GetKeyboardLayout(0)));

    std::string bytes(kMagic, 3);
    bytes.push_back(static_cast<char>(kVersion));
    PutU32(bytes, static_cast<std::uint32_t>(variables.size()));
    PutText(bytes, title);
    PutText(bytes, date);
    PutU32(bytes, static_cast<std::uint32_t>(thumbWidth));
    PutU32(bytes, static_cast<std::uint32_t>(thumbHeight));
    std::size_t pixels = static_cast<std::size_t>(thumbWidth) * static_cast<std::size_t>(thumbHeight);
    for (std::size_t i = 0; i < pixels; ++i) {
        std::uint16_t value = i < captureBuffer.size() ? captureBuffer[i] : 0;
        bytes.push_back(static_cast<char>(value & 0xFF));
        bytes.push_back(static_cast<char>(value >> 8));
    }

    for (const auto& [name, type] : variables) {
        bytes.push_back(static_cast<char>(type));
        PutText(bytes, name);
        if (type == kTypeNumber) {
            float value = 0.0f;
            GetScriptGlobalNumber(name.c_str(), value);
            std::uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            PutU32(bytes, bits);
        } else if (type == kTypeString) {
            // A global that holds neither a text nor a number is saved as the empty text.
            std::string value;
            GetScriptGlobalString(name.c_str(), value);
            if (value.size() > kMaxTextLength) {
                Log("Erreur ( CSaveManager \\ SaveGameSav ) : " + name + " : texte coupe a 255 caracteres");
                value.resize(kMaxTextLength);
            }
            PutText(bytes, value);
        } else {
            bool value = false;
            GetScriptGlobalBool(name.c_str(), value);
            bytes.push_back(value ? 1 : 0);
        }
    }

    std::string path = SlotFileName(slot);
    if (path.empty())
        return false;
    std::string folder = MapPath(game->rootPath + kSaveFolder);
    if (folder.empty())
        return false;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 && ::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        return false;
    std::string mapped = MapPath(path);
    if (mapped.empty() || !ReplaceFile(mapped, bytes)) {
        Log("Erreur ( CSaveManager \\ SaveGameSav ) : " + path + " : ecriture impossible");
        return false;
    }
    displayBuffer = captureBuffer;
    return true;
}

bool CSaveManager::RestaureGameSav(std::uint32_t slot) {
    if (slot > slotCount)
        return false;
    std::string path = SlotFileName(slot);
    SavedGame saved;
    if (!ReadSaveFile(path, thumbWidth, thumbHeight, true, "RestaureGameSav", saved))
        return false;

    // The loaded game's picture is the one a save takes from now on: the scene the capture holds
    // belongs to the game just replaced.
    displayBuffer = saved.thumbnail;
    captureBuffer = saved.thumbnail;
    captured = true;
    for (const SavedRecord& record : saved.records) {
        if (GlobalIsProtected(record.name.c_str())) {
            Log("Erreur ( CSaveManager \\ RestaureGameSav ) : " + path + " : variable " + record.name +
                " ignoree (fonction, table ou userdata)");
            continue;
        }
        if (record.type == kTypeNumber)
            SetScriptGlobalNumber(record.name.c_str(), record.number);
        else if (record.type == kTypeString)
            SetScriptGlobalString(record.name.c_str(), record.text.c_str());
        else
            SetScriptGlobalBool(record.name.c_str(), record.flag);
    }
    return true;
}

bool CSaveManager::SelectGameSav(std::uint32_t slot) {
    if (slot > slotCount)
        return false;
    std::string path = SlotFileName(slot);
    SavedGame saved;
    if (!ReadSaveFile(path, thumbWidth, thumbHeight, false, "SelectGameSav", saved))
        return false;
    displayBuffer = saved.thumbnail;
    loaded = true;
    return true;
}

void CSaveManager::UpdateTextSav() {
    slotListText.clear();
    for (std::uint32_t n = 1; n <= slotCount; ++n) {
        std::string bytes;
        std::string title, date;
        bool listed = false;
        if (ReadWholeFile(SlotFileName(n), bytes)) {
            CSaveReader reader(bytes);
            const char* magic;
            const char* skipped;
            const char* error;
            listed = reader.Bytes(3, magic) && std::memcmp(magic, kMagic, 3) == 0 &&
                     reader.Bytes(kVersionAndCount, skipped) && reader.Text(title, 1, error) &&
                     reader.Text(date, 1, error);
        }
        char line[600];
        if (listed)
            std::snprintf(line, sizeof line, "@%u[%s\n%s]\n", n, ForLinkText(title).c_str(),
                          ForLinkText(date).c_str());
        else
            std::snprintf(line, sizeof line, kEmptySlotLine, static_cast<int>(n));
        slotListText += line;
    }
}
