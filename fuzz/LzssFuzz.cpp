// One compressed archive entry as the archive reads it: the stream over the file's bytes, decoded
// whole in pieces, then seeked back, forward and from the end.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "media/archive/BigFileStream.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CFuzzData files({"Entry.lz"});
    files.Put("Entry.lz", std::string_view(reinterpret_cast<const char*>(data), size));
    FILE* file = std::fopen((files.dir / "Entry.lz").c_str(), "rb");
    if (!file)
        return 0;
    {
        CBigFileStream stream;
        if (stream.Open(file, static_cast<std::int64_t>(size))) {
            std::vector<std::uint8_t> buffer(20000);
            static const std::int64_t kPieces[] = {1, 17, 4096, 3, 20000, 1024};
            // Every piece that decodes whole is followed by the next; the size word bounds the rest.
            for (int i = 0; i < 4096 && stream.Read(buffer.data(), kPieces[i % 6]); ++i) {
            }
            for (const auto& [offset, whence] :
                 {std::pair{0LL, 0}, {100LL, 1}, {7LL, 2}, {-50LL, 1}, {3000LL, 0}}) {
                if (stream.Seek(offset, whence) >= 0)
                    stream.Read(buffer.data(), 64);
                stream.Tell();
            }
            stream.Close();
        }
    }
    std::fclose(file);
    return 0;
}
