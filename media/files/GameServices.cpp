/*
 * Keeps the game's file manager pointer and two switches in atomics, so threads can set and read
 * them without a lock. The manager is not owned here: whoever installs one must uninstall it
 * before destroying it.
 */
#include "media/files/GameServices.h"

#include <atomic>

namespace {

std::atomic<CFileManager*> gFileManager{nullptr};
std::atomic<bool> gDevelopment{false};
std::atomic<bool> gLargeScreen{true};

} // namespace

CFileManager* GetFileManager() {
    return gFileManager.load();
}

void SetGameFileManager(CFileManager* files) {
    gFileManager.store(files);
}

void SetGameFileSwitches(bool development, bool largeScreen) {
    gDevelopment.store(development);
    gLargeScreen.store(largeScreen);
}

bool GetGameDevelopmentSwitch() {
    return gDevelopment.load();
}

bool GetGameLargeScreenLayout() {
    return gLargeScreen.load();
}
