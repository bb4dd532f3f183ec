/*
 * Sets up and tears down a page's sound manager through variables the caller holds: the unique_ptr
 * owns it, the raw pointer and flag follow its state.
 */
#include "puzzles/PageSounds.h"

#include "game/core/Game.h"

namespace {

constexpr const char* kMusicName = "Music";
constexpr int kMusicCategory = 3;
constexpr int kLoopForever = -1;

} // namespace

bool StartPageMusic(CGame* game, std::unique_ptr<CSoundManager>& sounds, CSoundManager*& pageManager,
                    bool& registered, const char* musicFile, std::uint32_t volume) {
    sounds = std::make_unique<CSoundManager>();
    pageManager = sounds.get();
    game->RegisterSoundManager(sounds.get());
    registered = true;
    // Registration is already recorded when these steps fail, so ReleasePageSounds can still undo
    // it.
    if (!sounds->Create() || !sounds->AddStream(kMusicName, musicFile, kMusicCategory, false))
        return false;
    sounds->SetVolume(kMusicName, volume);
    return sounds->PlaySound(kMusicName, kLoopForever);
}

void ReleasePageSounds(CGame* game, std::unique_ptr<CSoundManager>& sounds, CSoundManager*& pageManager,
                       bool& registered) {
    if (!sounds)
        return;
    sounds->Reset();
    // Comes before the manager is freed, while the pointer handed to the game is still valid.
    if (registered && game)
        game->UnregisterSoundManager(sounds.get());
    registered = false;
    pageManager = nullptr;
    sounds.reset();
}
