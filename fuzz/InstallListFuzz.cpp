// The install list as the game reads it at start, then the lookups of data files through it: loose
// in the root folder, in the archive 0.BF on the hard disk, or on a disc that is asked for.
#include <cstdint>
#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "tools/archive/BigFileWriter.h"

namespace {

// The names the seeds list; mutations make others, which are simply not found.
const char* const kNames[] = {"Loose.txt", "Packed.txt", "Other.txt", "Global.scp", "1.BF"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CFuzzData files({"Loose.txt", "Install.ins"});
    static const bool made = [] {
        files.Put("Loose.txt", "loose bytes");
        CBigFileWriter archive;
        archive.AddFile("data\\PACKED.TXT", "packed bytes", CBigFileWriter::EPacking::Compress);
        archive.AddFile("data\\OTHER.TXT", "other bytes", CBigFileWriter::EPacking::Store);
        files.dir.Write("0.BF", archive.Build());
        return true;
    }();
    (void)made;
    files.Put("Install.ins", std::string_view(reinterpret_cast<const char*>(data), size));
    CFileManager& manager = files.files;
    if (manager.LoadInstallList((files.dir / "Install.ins").c_str())) {
        manager.SetCdRequestCallback([](int, void*) {}, nullptr);
        manager.SetRootPath(files.dir.Path().c_str());
        manager.SetCdPath(files.dir.Path().c_str());
        manager.SetCurrentCd(0);
        for (const char* name : kNames) {
            int handle = 0;
            manager.Open(&handle, CFuzzData::GamePath(name).c_str(), "rb");
            char buffer[64];
            manager.Read(handle, buffer, sizeof buffer);
            manager.Close(handle);
        }
    }
    files.CheckClosed("install list");
    return 0;
}
