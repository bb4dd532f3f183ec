/*
 * Checks that one CFileManager can serve two threads at once. A second thread reads a long packed
 * file in small chunks while the main thread opens, reads and closes six other files per round.
 * The install list is loaded and the stream opened before the thread starts, so from then on the
 * two share the manager but read through separate handles. The verdicts are judged after the join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/testing/HostTestSupport.h"
#include "media/archive/ArchiveTestSupport.h"
#include "media/files/FileManager.h"
#include "tools/archive/BigFileWriter.h"
#include "tools/files/InstallListWriter.h"

namespace {

// The sound timer thread streams a file through the table of open files while the main thread
// opens, reads and closes others, from the same archive and loose.
TEST(FileManagerThreads, StreamsWhileTheMainThreadOpensAndCloses) {
    std::mt19937 rng(5);
    CTempDir dir;
    std::string voice = MakeTextContent(rng, 200000);
    std::string image = MakeRunContent(rng, 20000);
    CBigFileWriter archive;
    archive.AddFile("data\\VOICE.APC", voice, CBigFileWriter::EPacking::Compress);
    archive.AddFile("data\\FOND.JPG", image, CBigFileWriter::EPacking::Compress);
    dir.Write("0.BF", archive.Build());
    dir.Write("Loose.txt", "loose");
    CInstallListWriter list;
    list.AddBigFile(CInstallListWriter::kHardDisk);
    list.AddFile("Voice.apc", 0);
    list.AddFile("Fond.jpg", 0);
    list.AddFile("Loose.txt", CInstallListWriter::kLoose);
    CFileManager files;
    ASSERT_TRUE(files.LoadInstallList(dir.Write("Install.ins", list.Build()).c_str()));
    files.SetCdRequestCallback([](int, void*) {}, nullptr);
    files.SetRootPath(dir.Path().c_str());
    files.SetCdPath(dir.Path().c_str());

    int stream = 0;
    ASSERT_TRUE(files.Open(&stream, "C:\\Sound\\Voice.apc", "rb"));
    // The thread only stores its verdict here; the expectation on it runs on the main thread.
    std::atomic<bool> streamed{false};
    std::thread timer([&] {
        std::string out;
        // At 700 bytes a read, 200000 bytes take 286 calls, so the stream is spread over many of
        // the rounds' opens and closes.
        char chunk[700];
        std::size_t n;
        while ((n = files.Read(stream, chunk, sizeof chunk)) > 0)
            out.append(chunk, n);
        streamed = out == voice;
    });
    // Counted, not asserted: an ASSERT that returned while the thread is still joinable would end
    // the program in the destructor of std::thread.
    int wrong = 0;
    // Several files open at once, so that the table's shape changes under the reader.
    for (int round = 0; round < 15; ++round) {
        std::vector<int> handles;
        for (int i = 0; i < 6; ++i) {
            int h = 0;
            if (!files.Open(&h, i % 3 == 0 ? "C:\\x\\Loose.txt" : "C:\\x\\Fond.jpg", "rb"))
                ++wrong;
            handles.push_back(h);
        }
        for (std::size_t i = 0; i < handles.size(); ++i) {
            // Same rule as in the opening loop: handles 0 and 3 are the loose file, the other four
            // the packed image.
            bool loose = i % 3 == 0;
            std::string out(loose ? 5 : image.size(), '\0');
            // Cut to the bytes really read, so a short read shows up as a mismatch.
            out.resize(files.Read(handles[i], out.data(), out.size()));
            wrong += out == (loose ? "loose" : image) ? 0 : 1;
        }
        for (int h : handles)
            files.Close(h);
    }
    timer.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(streamed.load());
}

} // namespace
