#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/testing/HostTestSupport.h"
#include "media/archive/ArchiveTestSupport.h"
#include "media/archive/BigFile.h"
#include "tools/archive/BigFileWriter.h"

namespace {

// Reads one entry again and again from random positions; counts the pieces that differ.
void ReadRandomly(CBigFile& archive, const std::string& name, const std::string& content, unsigned seed,
                  std::atomic<int>& wrong) {
    std::mt19937 rng(seed);
    int h = 0;
    if (!archive.Open(name.c_str(), &h, CBigFile::kModeBinary)) {
        ++wrong;
        return;
    }
    for (int i = 0; i < 150; ++i) {
        std::int64_t at = static_cast<std::int64_t>(rng() % content.size());
        if (!archive.Seek(h, at, 0)) {
            ++wrong;
            continue;
        }
        std::string piece(1 + rng() % 2000, '\0');
        std::uint32_t got = 0;
        if (!archive.Read(h, piece.data(), static_cast<std::uint32_t>(piece.size()), &got)) {
            ++wrong;
            continue;
        }
        piece.resize(got);
        if (piece != content.substr(static_cast<std::size_t>(at), got))
            ++wrong;
    }
    archive.Close(h);
}

// The sound timer thread reads streamed entries while the main thread reads others of the same
// archive: stored entries share the archive's stream, compressed ones have their own readers.
TEST(BigFileThreads, TwoThreadsReadOneArchive) {
    std::mt19937 rng(42);
    CTempDir dir;
    CBigFileWriter writer;
    std::vector<std::string> contents;
    for (int i = 0; i < 4; ++i) {
        contents.push_back(MakeTextContent(rng, 30000 + 1000 * static_cast<std::size_t>(i)));
        writer.AddFile("data\\f" + std::to_string(i), contents.back(),
                       i < 2 ? CBigFileWriter::EPacking::Store : CBigFileWriter::EPacking::Compress);
    }
    std::string path = dir.Write("1.BF", writer.Build());
    CBigFile archive(256);
    ASSERT_EQ(archive.Init(CBigFileTree::kLibraryVersion), 1);
    ASSERT_EQ(archive.OpenArchive(path.c_str(), 0), 1);

    std::atomic<int> wrong{0};
    // Each thread reads one stored and one compressed entry, interleaved with the other thread.
    std::thread timer([&] {
        ReadRandomly(archive, "data\\f0", contents[0], 1, wrong);
        ReadRandomly(archive, "data\\f2", contents[2], 2, wrong);
    });
    ReadRandomly(archive, "data\\f3", contents[3], 3, wrong);
    ReadRandomly(archive, "data\\f1", contents[1], 4, wrong);
    timer.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
