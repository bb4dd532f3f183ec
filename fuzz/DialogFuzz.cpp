// The dialogue index as the game reads it: Create, then lines by id (every id the index lists, a
// few that it may not, and the fallback) with their buffers freed between scenes, and Destroy.
#include <cstdint>
#include <cstring>

#include "fuzz/support/FuzzSupport.h"
#include "media/files/DialogManager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CFuzzData files({"Dialog.dlg"});
    const std::string path =
        files.Put("Dialog.dlg", std::string_view(reinterpret_cast<const char*>(data), size));
    {
        CDialogManager dialogs;
        if (dialogs.Create(path.c_str())) {
            volatile std::size_t sum = 0;
            auto ask = [&](std::uint32_t id) {
                if (const char* const* pair = dialogs.GetDialog(id)) {
                    if (pair[CDialogManager::kText])
                        sum = sum + std::strlen(pair[CDialogManager::kText]);
                    if (pair[CDialogManager::kVoice])
                        sum = sum + std::strlen(pair[CDialogManager::kVoice]);
                }
            };
            for (std::size_t at = CDialogManager::kHeaderSize; at + 4 <= size && at < 64 * 16 + 20;
                 at += CDialogManager::kEntrySize) {
                std::uint32_t id;
                std::memcpy(&id, data + at, 4);
                ask(id);
            }
            dialogs.FreeBuffers();
            for (std::uint32_t id : {0u, 1u, 2u, 0xFFFFFFFFu})
                ask(id);
        }
        dialogs.Destroy();
    }
    files.CheckClosed("dialogue index");
    return 0;
}
