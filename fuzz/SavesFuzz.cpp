// A saved game as the game meets it: the input written as slot 1 and as the quick slot of a scoped
// headless game, then restored from both into a fresh script state, selected for the save page, and
// the save page's slot list rebuilt. A refused file must change no global; the slot list must keep
// one entry per slot whatever the titles hold; no file may stay open beyond what the game holds
// between inputs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/SaveGame.h"
#include "game/script/ScriptManager.h"
#include "game/script/testing/ScriptTestSupport.h"

namespace {

CFuzzSaveGame* gGame = nullptr;
// What the game holds open between inputs (its string table).
std::size_t gHeldFiles = 0;
std::size_t gHeldDescriptors = 0;

// The descriptors the process holds on files of the install (the save files are read and written
// without the file manager).
std::size_t DescriptorsBelow(const std::string& folder) {
    std::size_t count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code link;
        const std::string target = std::filesystem::read_symlink(entry.path(), link).string();
        count += !link && target.rfind(folder, 0) == 0;
    }
    return count;
}

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "saves: %s\n", what);
    std::abort();
}

void Write(const std::string& path, const std::uint8_t* data, std::size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size)
        Finding("cannot write the input");
    std::fclose(file);
}

// The globals a refused restore must leave as they were.
void SetSentinels(CScriptStateScope& state) {
    state.Run("Score = 41 Lieu = \"Cour\" bDiamant = 1");
}

bool SentinelsKept() {
    float score = 0;
    std::string place;
    bool diamond = false;
    return GetScriptGlobalNumber("Score", score) && score == 41.0f && GetScriptGlobalString("Lieu", place) &&
           place == "Cour" && GetScriptGlobalBool("bDiamant", diamond) && diamond;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    gGame = new CFuzzSaveGame();
    gHeldFiles = gGame->game->fileManager.GetOpenFileCount();
    gHeldDescriptors = DescriptorsBelow(gGame->install.Root());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CSaveManager& saves = gGame->saves;
    Write(gGame->SlotFile(1), data, size);
    Write(gGame->SlotFile(0), data, size);
    {
        CScriptStateScope state;
        for (std::uint32_t slot : {1u, 0u}) {
            SetSentinels(state);
            if (!saves.RestaureGameSav(slot) && !SentinelsKept())
                Finding("a refused save changed the script globals");
        }
        // Interleaved with the script's own work, as after a load.
        state.Run("Score = (Score or 0) + 1");
    }
    saves.SelectGameSav(1);
    saves.UpdateTextSav();
    const std::string list = saves.GetTextSav();
    std::size_t at = 0, open = 0, close = 0;
    for (char c : list) {
        at += c == '@';
        open += c == '[';
        close += c == ']';
    }
    if (at != saves.GetSlotCount() || open != at || close != at)
        Finding("the slot list lost its shape");
    if (gGame->game->fileManager.GetOpenFileCount() != gHeldFiles ||
        DescriptorsBelow(gGame->install.Root()) != gHeldDescriptors)
        Finding("a file stayed open");
    return 0;
}
