// The string table as the game reads it: Create at start, then texts by id (every id the table
// lists, a few that it may not, and the fallback), and Destroy.
#include <cstdint>
#include <cstring>

#include "fuzz/support/FuzzSupport.h"
#include "media/files/StringManager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CFuzzData files({"Strings.str"});
    const std::string path =
        files.Put("Strings.str", std::string_view(reinterpret_cast<const char*>(data), size));
    {
        CStringManager strings;
        if (strings.Create(path.c_str())) {
            volatile std::size_t sum = 0;
            auto ask = [&](std::uint32_t id) {
                if (const char* text = strings.GetString(id))
                    sum = sum + std::strlen(text);
            };
            // The ids where a table lays them out: each entry starts with its id.
            for (std::size_t at = CStringManager::kHeaderSize; at + 4 <= size && at < 64 * 12 + 19;
                 at += CStringManager::kEntrySize) {
                std::uint32_t id;
                std::memcpy(&id, data + at, 4);
                ask(id);
            }
            for (std::uint32_t id : {0u, 1u, 2u, 0xFFFFFFFFu})
                ask(id);
        }
        strings.Destroy();
    }
    files.CheckClosed("string table");
    return 0;
}
