// An archive as the file manager opens it: the header and the tree read, then every file entry
// listed, opened, read whole in pieces of varying size, seeked in and read again, and closed.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "media/archive/BigFile.h"

namespace {

// The tree is the archive's own: a listing walks it as the archive tools do.
class CListedBigFile : public CBigFile {
public:
    CListedBigFile() : CBigFile(16) {}
    void List(std::vector<std::string>& out) const {
        if (m_root)
            List(*m_root, "", out, 0);
    }

private:
    static void List(const BigFileDirectory& directory, const std::string& prefix,
                     std::vector<std::string>& out, int depth) {
        for (const BigFileEntry& entry : directory.entries) {
            if (IsDirectoryEntry(entry) && entry.directory && depth < kMaxDepth)
                List(*entry.directory, prefix + entry.name + "\\", out, depth + 1);
            else if (IsFileEntry(entry))
                out.push_back(prefix + entry.name);
        }
    }
};

void ReadEntry(CBigFile& archive, const std::string& path, int mode) {
    int handle = 0;
    if (!archive.Open(path.c_str(), &handle, mode))
        return;
    const std::uint32_t size = archive.GetSize(handle);
    static const std::uint32_t kPieces[] = {1, 7, 4096, 3, 65536, 17};
    std::vector<std::uint8_t> buffer(65536);
    std::uint64_t total = 0;
    for (int i = 0; !archive.IsEof(handle); ++i) {
        std::uint32_t got = 0;
        const int ok = archive.Read(handle, buffer.data(), kPieces[i % 6], &got);
        total += got;
        if (!ok || got == 0 || total > size)
            break;
    }
    // Back to the start, into the middle, and from the end.
    if (archive.Seek(handle, 0, 0)) {
        std::uint32_t got = 0;
        archive.Read(handle, buffer.data(), 100, &got);
    }
    if (archive.Seek(handle, size / 2, 0)) {
        std::uint32_t got = 0;
        archive.Read(handle, buffer.data(), 300, &got);
    }
    if (archive.Seek(handle, 5, 2)) {
        std::uint32_t got = 0;
        archive.Read(handle, buffer.data(), 10, &got);
    }
    archive.Tell(handle);
    archive.Close(handle);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CFuzzData files({"0.BF"});
    files.Put("0.BF", std::string_view(reinterpret_cast<const char*>(data), size));
    CListedBigFile archive;
    if (!archive.Init(CBigFileTree::kLibraryVersion))
        return 0;
    if (!archive.OpenArchive((files.dir / "0.BF").c_str(), 0))
        return 0;
    std::vector<std::string> entries;
    archive.List(entries);
    for (const std::string& entry : entries) {
        ReadEntry(archive, entry, CBigFile::kModeBinary);
        ReadEntry(archive, entry, CBigFile::kModeText);
    }
    archive.CloseArchive();
    return 0;
}
