#include "game/core/SaveManager.h"

CSaveManager::CSaveManager() = default;
CSaveManager::~CSaveManager() = default;
bool CSaveManager::Create(std::uint32_t, float) {
    return true;
}
void CSaveManager::FreeBuffers() {}
bool CSaveManager::UpdateGameSav() {
    return true;
}
bool CSaveManager::SaveGameSav(std::uint32_t, int) {
    return false;
}
bool CSaveManager::RestaureGameSav(std::uint32_t) {
    return false;
}
bool CSaveManager::SelectGameSav(std::uint32_t) {
    return false;
}
bool CSaveManager::AddVariableSav(const char*, int) {
    return false;
}
void CSaveManager::UpdateTextSav() {}
std::string CSaveManager::SlotFileName(std::uint32_t) const {
    return {};
}
std::string CSaveManager::FormatDate(int, int, int, int, int, int, std::uint32_t) {
    return {};
}
void SetSaveWriteFailureForTest(long long) {}
