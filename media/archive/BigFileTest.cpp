/*
 * Exercises the archive reader end to end: the tests build archives in memory with CBigFileWriter,
 * write them to a temporary directory, open them through CBigFile and compare what comes back.
 * Most follow one path: MakeArchive, OpenArchive, Open for a handle, then ReadEntry, Seek, Tell
 * and IsEof on that handle. Damage tests take a sound archive image and overwrite or cut its bytes
 * before opening it, or add entries whose packed data breaks its own claims. Random generators
 * have fixed seeds, so a failing round comes back on the next run. Tests that may raise a message
 * box keep a CBoxRecorder alive while they do.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/MessageBox.h"
#include "host/testing/HostTestSupport.h"
#include "media/archive/ArchiveTestSupport.h"
#include "media/archive/BigFile.h"
#include "tools/archive/BigFileWriter.h"
#include "tools/archive/LzssEncoder.h"

namespace {

using EPacking = CBigFileWriter::EPacking;

// Records every message box and answers OK.
class CBoxRecorder {
public:
    struct Box {
        std::string text;
        std::string caption;
    };
    // The responder captures this, so the recorder has to stay at one address while it is
    // installed. The responder it replaces is kept for the destructor, which means nested
    // recorders must be destroyed in reverse order of creation.
    CBoxRecorder() {
        m_previous = HostSetMessageBoxResponder(
            [this](HWND, const std::string& text, const std::string& caption, UINT) {
                boxes.push_back({text, caption});
                return IDOK;
            });
    }
    ~CBoxRecorder() { HostSetMessageBoxResponder(m_previous); }
    std::vector<Box> boxes;

private:
    HostMessageBoxResponder m_previous;
};

// Passes the library's own version to Init, so that no version warning box comes up. The checks
// are EXPECT because ASSERT returns without a value and cannot be used in a function that returns
// one. With the default of 256 handles, 255 entries can be open at once, since handle 0 is not
// given out.
std::unique_ptr<CBigFile> MakeArchive(int handles = 256) {
    auto archive = std::make_unique<CBigFile>(handles);
    EXPECT_EQ(archive->Init(CBigFileTree::kLibraryVersion), 1);
    return archive;
}

// For reads that must succeed: a short read still counts as success, and the result is cut to the
// count the archive reported. At the end of an entry the result is therefore an empty string and
// not a failure. Tests that expect Read to fail call it directly.
std::string ReadEntry(CBigFile& archive, int handle, std::uint32_t size) {
    std::string out(size, '\0');
    std::uint32_t got = 0;
    EXPECT_EQ(archive.Read(handle, out.data(), size, &got), 1);
    out.resize(got);
    return out;
}

// Writes the low byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02 01. The
// four bytes must already exist in the string, as nothing here grows it.
void Put32At(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A small archive: data\Global.scp (stored), data\Image\Fond.jpg (compressed), Readme.txt.
std::string SmallArchive(CTempDir& dir, const std::string& name = "1.BF") {
    CBigFileWriter w;
    w.AddFile("Data\\Global.scp", "0123456789", EPacking::Store);
    // The entry is 3004 bytes long: a long run of one byte, then four bytes that differ from it.
    // Reading the end correctly means decoding the whole run first.
    w.AddFile("Data\\Image\\Fond.jpg", std::string(3000, 'j') + "tail", EPacking::Compress);
    w.AddFile("Readme.txt", "line one\r\nline two\r\n", EPacking::Store);
    return dir.Write(name, w.Build());
}

TEST(BigFile, RoundTripsRandomTreesReadInRandomPieces) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 6; ++round) {
        CTempDir dir;
        CBigFileWriter writer;
        std::map<std::string, std::string> files;
        // The empty string stands for the root. Folders live only in this list until a file is put
        // into one, so a folder that is drawn but not used again does not reach the archive.
        std::vector<std::string> folders = {""};
        for (int i = 0; i < 40; ++i) {
            std::string folder = folders[rng() % folders.size()];
            std::string name;
            // The bound is drawn again on every pass, so short names are more likely than a single
            // draw would make them. The first pass always runs and the last possible one is k =
            // 11, which gives names of 1 to 12 characters.
            for (int k = 0; k < 1 + static_cast<int>(rng() % 12); ++k)
                name += static_cast<char>("abcdefghIJKLMNOP_.0123"[rng() % 22]);
            std::string path = folder.empty() ? name : folder + "\\" + name;
            if (rng() % 4 == 0) {
                folders.push_back(path + "d");
                continue;
            }
            // Names are compared without regard to case because the archive refuses two files that
            // differ only in case. Without this check an unlucky draw would make the whole archive
            // fail to open.
            bool clash = false;
            for (const auto& [p, unused] : files)
                clash = clash || ::strcasecmp(p.c_str(), path.c_str()) == 0;
            if (clash)
                continue;
            // For i = 0, 7, 14, 21, 28 and 35 the size argument is 70000, more than four times
            // CBigFileStream::kBufferSize, so that large entries are mixed with small ones.
            std::string content = MakeAnyContent(rng, i % 7 == 0 ? 70000 : 6000);
            EPacking packing = std::array{EPacking::Store, EPacking::Compress, EPacking::Smallest}[rng() % 3];
            writer.AddFile(path, content, packing);
            files[path] = content;
        }
        std::string path = dir.Write("7.BF", writer.Build());
        auto archive = MakeArchive();
        ASSERT_EQ(archive->OpenArchive(path.c_str(), 0), 1) << archive->GetLastError();

        for (const auto& [inside, content] : files) {
            // The path is disguised with random upper case and sometimes a leading backslash.
            // Lookup must still find the entry, while the content is compared under the original
            // name.
            std::string asked = inside;
            for (auto& c : asked)
                if (rng() % 2)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (rng() % 2)
                asked = "\\" + asked;
            int handle = 0;
            ASSERT_EQ(archive->Open(asked.c_str(), &handle, CBigFile::kModeBinary), 1) << asked;
            ASSERT_EQ(archive->GetSize(handle), content.size());
            std::string out;
            while (out.size() < content.size()) {
                std::uint32_t n = 1 + rng() % 5000;
                out += ReadEntry(*archive, handle, n);
            }
            // Comparing inside EXPECT_TRUE keeps a failure from printing tens of thousands of
            // bytes; the entry's name is enough to find the case.
            EXPECT_TRUE(out == content) << inside;
            // Reading at the end succeeds with no bytes and sets the end flag. The seeks that
            // follow must clear it again, also when the previous piece ran past the end.
            EXPECT_EQ(ReadEntry(*archive, handle, 10), "");
            EXPECT_EQ(archive->IsEof(handle), 1);
            for (int k = 0; k < 6 && !content.empty(); ++k) {
                std::int64_t at = static_cast<std::int64_t>(rng() % content.size());
                ASSERT_EQ(archive->Seek(handle, at, 0), 1);
                EXPECT_EQ(archive->IsEof(handle), 0);
                EXPECT_EQ(archive->Tell(handle), at);
                std::uint32_t n = 1 + rng() % 3000;
                std::string piece = ReadEntry(*archive, handle, n);
                // substr clips at the end of the content just as Read clips at the end of the
                // entry, so a piece that starts near the end needs no special case.
                EXPECT_TRUE(piece == content.substr(static_cast<std::size_t>(at), n))
                    << inside << " at " << at;
            }
            EXPECT_EQ(archive->Close(handle), 1);
        }
        EXPECT_EQ(archive->CloseArchive(), 1);
    }
}

// Four entries of 40000 to 40003 bytes, stored and compressed in turn, are read in random order
// through one archive. Each handle must keep its own position: if a read on one moved another, the
// wrong bytes would show up in the comparison at the end.
TEST(BigFile, InterleavesReadsOfSeveralEntries) {
    std::mt19937 rng(99);
    CTempDir dir;
    CBigFileWriter writer;
    std::vector<std::string> contents;
    for (int i = 0; i < 4; ++i) {
        contents.push_back(MakeTextContent(rng, 40000 + static_cast<std::size_t>(i)));
        writer.AddFile("e" + std::to_string(i), contents.back(),
                       i % 2 ? EPacking::Compress : EPacking::Store);
    }
    std::string path = dir.Write("2.BF", writer.Build());
    auto archive = MakeArchive();
    ASSERT_EQ(archive->OpenArchive(path.c_str(), CBigFile::kOpenUnbuffered), 1);
    std::vector<int> handles(4);
    std::vector<std::string> out(4);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(archive->Open(("e" + std::to_string(i)).c_str(), &handles[static_cast<std::size_t>(i)],
                                CBigFile::kModeBinary),
                  1);
    for (int step = 0; step < 400; ++step) {
        std::size_t i = rng() % 4;
        out[i] += ReadEntry(*archive, handles[i], 1 + rng() % 700);
    }
    // How far each entry got depends on the draws, 400 reads of 1 to 700 bytes shared among four
    // handles, so only the part that was read is compared.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(out[i] == contents[i].substr(0, out[i].size())) << i;
}

// Every variant is patched from one sound image. The signature fills the first 16 bytes: the tag
// at 0 to 5, the version text at 9 to 14 and 0x1A at 15. The tag may be in lower case and another
// version only warns, but a wrong byte 15 refuses the archive.
TEST(BigFile, OpensTheHeaderVariants) {
    CTempDir dir;
    std::string good = CTempDir::Read(SmallArchive(dir));
    // One recorder serves all the blocks, so its list grows through the test. The check for no
    // boxes has to stay before the block with the newer version, which expects exactly one.
    CBoxRecorder boxes;
    {
        std::string lower = good;
        std::memcpy(lower.data(), "tarnbf", 6);
        auto archive = MakeArchive();
        EXPECT_EQ(archive->OpenArchive(dir.Write("lower.BF", lower).c_str(), 0), 1);
    }
    EXPECT_TRUE(boxes.boxes.empty());
    {
        std::string newer = good;
        std::memcpy(newer.data() + 9, "2.03.0", 6);
        auto archive = MakeArchive();
        EXPECT_EQ(archive->OpenArchive(dir.Write("newer.BF", newer).c_str(), 0), 1);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, "BIGFILE FILE VERSION WARNING...");
        // The version line of the file is shown with its closing 0x1A byte, while the line for the
        // current version has none. The expected text has to keep that difference.
        EXPECT_EQ(boxes.boxes[0].text,
                  "Current version : \nTarnBF - 2.02.0\nBigfile version : \nTarnBF - 2.03.0\x1A");
        int handle = 0;
        EXPECT_EQ(archive->Open("data\\global.scp", &handle, CBigFile::kModeBinary), 1);
    }
    {
        std::string bad = good;
        bad[15] = 0x1B;
        auto archive = MakeArchive();
        EXPECT_EQ(archive->OpenArchive(dir.Write("bad.BF", bad).c_str(), 0), 0);
        EXPECT_EQ(archive->GetLastError(), CBigFileTree::kErrorSignature);
        EXPECT_FALSE(archive->IsOpen());
    }
    {
        auto archive = MakeArchive();
        EXPECT_EQ(archive->OpenArchive((dir / "missing.BF").c_str(), 0), 0);
        EXPECT_EQ(archive->GetLastError(), CBigFileTree::kErrorOpen);
        // A null path is reported as an argument error, with detail 1, and not as a file that
        // could not be opened.
        EXPECT_EQ(archive->OpenArchive(nullptr, 0), 0);
        EXPECT_EQ(archive->GetLastError(), CBigFileTree::kErrorArgument);
        EXPECT_EQ(archive->GetLastErrorDetail(), 1);
    }
}

TEST(BigFile, WarnsOfAnotherLibraryVersionAndGoesOn) {
    CBoxRecorder boxes;
    CBigFile archive(8);
    // The number given to Init is the one the box reports for LIBRARY. A mismatch costs a warning,
    // yet Init still returns 1.
    EXPECT_EQ(archive.Init(2069), 1);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "WARNING...");
    EXPECT_EQ(boxes.boxes[0].text,
              "TARNBF.H reports to be at version 2070\nand LIBRARY indicates version 2069.\n"
              "Check out for updated library\nat technical direction offices.");
}

TEST(BigFile, FindsEntriesWithoutRegardToCaseAndKind) {
    CTempDir dir;
    CBigFileWriter w;
    w.AddFile("Data\\Global.scp", "script");
    // A directory and a file of the same name: each is found by its kind only.
    w.AddFile("Data\\Same\\inner", "in the directory");
    w.AddFile("Data\\SAME", "the file");
    // Given 0x0 as its last argument, this entry is neither a file nor a directory to the lookup.
    // The archive still opens with it inside, but asking for it by name fails.
    w.AddRawFile("Data\\Neither", 3, "abc", false, 0x0);
    std::string path = dir.Write("1.BF", w.Build());
    auto archive = MakeArchive();
    ASSERT_EQ(archive->OpenArchive(path.c_str(), 0), 1);

    // A null content marks a path that must not open.
    struct Case {
        const char* path;
        const char* content;
    };
    // Slash and backslash both separate, repeated separators count as one, and a leading separator
    // or drive prefix is dropped. The refused rows cover a name without its directory, a missing
    // name, a file used as a directory, a trailing separator, an entry of neither kind, and a
    // directory asked for as a file.
    const Case cases[] = {
        {"data\\GLOBAL.SCP", "script"},
        {"\\DATA/global.scp", "script"},
        {"D:\\data\\Global.scp", "script"},
        {"data\\same", "the file"},
        {"data\\same\\INNER", "in the directory"},
        {"data//same\\\\inner", "in the directory"},
        {"Global.scp", nullptr},
        {"data\\nothing.scp", nullptr},
        {"data\\Global.scp\\x", nullptr},
        {"data\\", nullptr},
        {"data\\neither", nullptr},
        {"data", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The odd starting value shows that a failed Open writes 0 to the handle and does not just
        // leave it alone.
        int handle = -7;
        int opened = archive->Open(c.path, &handle, CBigFile::kModeBinary);
        if (!c.content) {
            EXPECT_EQ(opened, 0);
            EXPECT_EQ(handle, 0);
            continue;
        }
        ASSERT_EQ(opened, 1);
        EXPECT_EQ(ReadEntry(*archive, handle, 100), c.content);
        archive->Close(handle);
    }
    int handle = 0;
    EXPECT_EQ(archive->Open(nullptr, &handle, CBigFile::kModeBinary), 0);
    EXPECT_EQ(archive->GetLastErrorDetail(), 1);
    EXPECT_EQ(archive->Open("data\\global.scp", nullptr, CBigFile::kModeBinary), 0);
    EXPECT_EQ(archive->GetLastError(), CBigFileTree::kErrorArgument);
    EXPECT_EQ(archive->GetLastErrorDetail(), 2);
}

TEST(BigFile, SetsEndOfEntryOnlyPastTheEnd) {
    CTempDir dir;
    auto archive = MakeArchive();
    ASSERT_EQ(archive->OpenArchive(SmallArchive(dir).c_str(), 0), 1);
    for (const char* name : {"data\\global.scp", "data\\image\\fond.jpg"}) {
        SCOPED_TRACE(name);
        int h = 0;
        ASSERT_EQ(archive->Open(name, &h, CBigFile::kModeBinary), 1);
        // Reading exactly the entry's size does not set the end flag; the next read, which finds
        // nothing, does. For the 10-byte script that is a read of 10 with the flag still 0, then a
        // read of 1 that sets it.
        std::uint32_t size = archive->GetSize(h);
        EXPECT_EQ(ReadEntry(*archive, h, size).size(), size);
        EXPECT_EQ(archive->IsEof(h), 0);
        EXPECT_EQ(ReadEntry(*archive, h, 1), "");
        EXPECT_EQ(archive->IsEof(h), 1);

        // Origin 2 counts backwards from the end, unlike fseek, where a positive offset would go
        // past it. For the 10-byte script, 3 from the end is position 7.
        ASSERT_EQ(archive->Seek(h, 3, 2), 1);
        EXPECT_EQ(archive->Tell(h), size - 3);
        EXPECT_EQ(archive->IsEof(h), 0);
        // Targets outside 0 to size are refused. From position 7 of the 10-byte script, 4 forward
        // would be 11 and fails, while 2 back gives 5. The size itself is a valid target, as the
        // last seek of the loop shows.
        EXPECT_EQ(archive->Seek(h, size + 1, 0), 0);
        EXPECT_EQ(archive->Seek(h, -1, 0), 0);
        EXPECT_EQ(archive->Seek(h, 4, 1), 0);
        EXPECT_EQ(archive->Tell(h), size - 3) << "a failed seek leaves the position";
        EXPECT_EQ(archive->Seek(h, -2, 1), 1);
        EXPECT_EQ(archive->Tell(h), size - 5);
        // The offset is ignored together with the unknown origin: 99 is past the end of the
        // script, yet the seek succeeds and lands on 0.
        EXPECT_EQ(archive->Seek(h, 99, 5), 1) << "another origin goes to the start";
        EXPECT_EQ(archive->Tell(h), 0);
        EXPECT_EQ(archive->Seek(h, size, 0), 1);
        archive->Close(h);
    }
    int h = 0;
    ASSERT_EQ(archive->Open("data\\global.scp", &h, CBigFile::kModeBinary), 1);
    ASSERT_EQ(archive->Seek(h, 3, 2), 1);
    EXPECT_EQ(ReadEntry(*archive, h, 3), "789");
}

TEST(BigFile, ReadsStoredTextEntriesWithLineEndsTranslated) {
    CTempDir dir;
    // The 15 bytes hold four \r\n pairs, a lone \r in the middle and one at the very end. Each
    // pair becomes a single \n and both lone ones stay, which leaves 11 bytes.
    std::string text = "a\r\nbb\r\n\r\nc\rd\r\n\r";
    CBigFileWriter w;
    w.AddFile("t.txt", text, EPacking::Store);
    // This entry starts with \n, so that a reader looking past the last \r of t.txt could take the
    // two for a line end. The expected text keeps that \r.
    w.AddFile("after", "\nX", EPacking::Store);
    w.AddFile("z.txt", text, EPacking::Compress);
    std::string path = dir.Write("1.BF", w.Build());
    auto archive = MakeArchive();
    ASSERT_EQ(archive->OpenArchive(path.c_str(), 0), 1);
    const std::string expected = "a\nbb\n\nc\rd\n\r";
    // Small chunks split the \r\n pairs across reads, which must not change the result. A chunk of
    // 1 separates every pair, while 100 takes the entry whole.
    for (std::uint32_t chunk : {1u, 2u, 3u, 100u}) {
        SCOPED_TRACE(chunk);
        int h = 0;
        ASSERT_EQ(archive->Open("T.TXT", &h, CBigFile::kModeText), 1);
        std::string out;
        // The limit of 40 reads ends the loop even if the end flag does not come; one byte at a
        // time, the 11 translated bytes fit well within it.
        for (int i = 0; i < 40 && !archive->IsEof(h); ++i)
            out += ReadEntry(*archive, h, chunk);
        EXPECT_EQ(out, expected);
        archive->Close(h);
    }
    int h = 0;
    ASSERT_EQ(archive->Open("t.txt", &h, CBigFile::kModeBinary), 1);
    EXPECT_EQ(ReadEntry(*archive, h, 100), text);

    // Text mode works on stored entries only, so the compressed copy of the same text is refused.
    // It opens in binary mode, and gets handle 2 because h still holds handle 1.
    int c = 0;
    EXPECT_EQ(archive->Open("z.txt", &c, CBigFile::kModeText), 0);
    EXPECT_EQ(archive->GetLastError(), CBigFileTree::kErrorTextMode);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(archive->Open("z.txt", &c, 0x1234), 0) << "any mode but binary is text";
    ASSERT_EQ(archive->Open("z.txt", &c, CBigFile::kModeBinary), 1);
    EXPECT_EQ(c, 2) << "the refused opens left no handle in use";
}

// A count of 256 gives handles 1 to 255, in order while none has been closed. The next Open fails
// because the table is full, and closing 17 makes that number the one free handle, so it is given
// out again.
TEST(BigFile, GivesOutHandlesOneToCountLessOne) {
    CTempDir dir;
    auto archive = MakeArchive(256);
    ASSERT_EQ(archive->OpenArchive(SmallArchive(dir).c_str(), 0), 1);
    std::vector<int> handles;
    for (int i = 0; i < 255; ++i) {
        int h = 0;
        ASSERT_EQ(archive->Open("data\\global.scp", &h, CBigFile::kModeBinary), 1);
        EXPECT_EQ(h, i + 1);
        handles.push_back(h);
    }
    int h = 0;
    EXPECT_EQ(archive->Open("data\\global.scp", &h, CBigFile::kModeBinary), 0);
    EXPECT_EQ(archive->Close(17), 1);
    ASSERT_EQ(archive->Open("data\\image\\fond.jpg", &h, CBigFile::kModeBinary), 1);
    EXPECT_EQ(h, 17);
}

TEST(BigFile, RefusesHandlesThatAreNotOpen) {
    CTempDir dir;
    auto archive = MakeArchive(16);
    ASSERT_EQ(archive->OpenArchive(SmallArchive(dir).c_str(), 0), 1);
    int h = 0;
    ASSERT_EQ(archive->Open("data\\global.scp", &h, CBigFile::kModeBinary), 1);
    int closed = 0;
    ASSERT_EQ(archive->Open("readme.txt", &closed, CBigFile::kModeBinary), 1);
    ASSERT_EQ(archive->Close(closed), 1);
    // The values cover the reserved 0, negatives, a handle that was closed, 15 as the last valid
    // number but not opened, and 16 as the first past the table.
    for (int bad : {0, -1, closed, 15, 16, 1000, -100000}) {
        SCOPED_TRACE(bad);
        char buffer[4];
        // A nonzero start proves that a refused Read sets the count to 0, so a caller who ignores
        // the result sees no bytes.
        std::uint32_t got = 99;
        EXPECT_EQ(archive->Read(bad, buffer, 4, &got), 0);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(archive->Seek(bad, 0, 0), 0);
        EXPECT_EQ(archive->GetSize(bad), 0u);
        EXPECT_EQ(archive->Tell(bad), -1);
        // A handle that is not open reports the end of the entry, so a loop that reads until IsEof
        // stops on it.
        EXPECT_EQ(archive->IsEof(bad), 1);
        EXPECT_EQ(archive->Close(bad), 0);
    }
    EXPECT_EQ(ReadEntry(*archive, h, 4), "0123") << "the open handle is untouched";
    std::uint32_t got = 0;
    EXPECT_EQ(archive->Read(h, nullptr, 4, &got), 0);
    EXPECT_EQ(archive->GetLastError(), CBigFileTree::kErrorArgument);
    char buffer[4];
    // The missing count pointer gives detail 2 though it is the fourth parameter, so the detail is
    // not a parameter's position.
    EXPECT_EQ(archive->Read(h, buffer, 4, nullptr), 0);
    EXPECT_EQ(archive->GetLastErrorDetail(), 2);
}

TEST(BigFile, OpensNothingFromAClosedOrFailedArchive) {
    CTempDir dir;
    auto archive = MakeArchive();
    // The handle starts at 5 so that the refused Open can be seen to reset it to 0.
    int h = 5;
    EXPECT_EQ(archive->Open("data\\global.scp", &h, CBigFile::kModeBinary), 0) << "never opened";
    EXPECT_EQ(h, 0);
    EXPECT_EQ(archive->OpenArchive(dir.Write("1.BF", "not an archive at all, no").c_str(), 0), 0);
    EXPECT_EQ(archive->Open("data\\global.scp", &h, CBigFile::kModeBinary), 0) << "failed to open";

    // An object that failed on one file can open another without being created or initialised
    // again.
    ASSERT_EQ(archive->OpenArchive(SmallArchive(dir, "2.BF").c_str(), 0), 1);
    ASSERT_EQ(archive->Open("data\\global.scp", &h, CBigFile::kModeBinary), 1);
    EXPECT_EQ(archive->CloseArchive(), 1);
    EXPECT_EQ(archive->CloseArchive(), 1) << "harmless when closed";
    std::uint32_t got = 0;
    char buffer[4];
    EXPECT_EQ(archive->Read(h, buffer, 4, &got), 0) << "closing the archive closed its handles";
    EXPECT_EQ(archive->Open("data\\global.scp", &h, CBigFile::kModeBinary), 0);
}

TEST(BigFile, KeepsAnOpenArchiveForTheSamePathAndSwitchesForAnother) {
    CTempDir dir;
    std::string first = SmallArchive(dir, "1.BF");
    CBigFileWriter w;
    w.AddFile("other", "second archive");
    std::string second = dir.Write("2.BF", w.Build());
    auto archive = MakeArchive();
    ASSERT_EQ(archive->OpenArchive(first.c_str(), 0), 1);
    int h = 0;
    ASSERT_EQ(archive->Open("readme.txt", &h, CBigFile::kModeBinary), 1);
    // In spite of its name, the variable holds the lower-case spelling 1.bf. The path must be
    // matched to the open archive without regard to case; had the archive been closed and opened
    // again, the handle h would be lost.
    std::string upper = dir.Path() + "/1.bf";
    EXPECT_EQ(archive->OpenArchive(upper.c_str(), 0), 1);
    EXPECT_EQ(ReadEntry(*archive, h, 4), "line") << "the same archive stays open with its handles";
    ASSERT_EQ(archive->OpenArchive(second.c_str(), 0), 1);
    EXPECT_EQ(archive->Tell(h), -1) << "another archive closed the first one's handles";
    ASSERT_EQ(archive->Open("other", &h, CBigFile::kModeBinary), 1);
    EXPECT_EQ(ReadEntry(*archive, h, 100), "second archive");
}

// The two names differ only in case and both are files, so the whole archive is refused instead of
// one entry hiding the other. A directory and a file may share a name, as the lookup test shows.
TEST(BigFile, RefusesDuplicateNamesOfOneKind) {
    CTempDir dir;
    CBigFileWriter w;
    w.AddFile("data\\Fond.jpg", "one");
    w.AddFile("data\\FOND.JPG", "two");
    auto archive = MakeArchive();
    EXPECT_EQ(archive->OpenArchive(dir.Write("1.BF", w.Build()).c_str(), 0), 0);
    EXPECT_FALSE(archive->IsOpen());
    int h = 0;
    EXPECT_EQ(archive->Open("data\\fond.jpg", &h, CBigFile::kModeBinary), 0);
}

// Damaged archives fail to open with the error of the field that is wrong, and leave the object
// closed; none of them may crash or allocate what a field claims.
TEST(BigFile, RefusesDamagedArchives) {
    CTempDir dir;
    CBigFileWriter w;
    w.AddFile("data\\a.txt", "alpha", EPacking::Store);
    w.AddFile("data\\b.txt", std::string(500, 'b'), EPacking::Compress);
    const std::string good = w.Build();
    // Header 32 bytes; root listing: count at 32, then "data": length at 36, name at 40, flags at 44,
    // its listing count at 48, then "a.txt": length at 52, name at 56, flags at 61, record at 65.
    struct Case {
        const char* name;
        std::string bytes;
        int code;
        int detail;
    };
    // An at2 of 0 means that there is no second patch, so offset 0 can only be patched as the
    // first one.
    auto patched = [&](std::size_t at, std::uint32_t v, std::size_t at2 = 0, std::uint32_t v2 = 0) {
        std::string b = good;
        Put32At(b, at, v);
        if (at2)
            Put32At(b, at2, v2);
        return b;
    };
    // The detail tells which read failed: 1 for a header or a listing's count, 2 for a name's
    // length, 3 for the name, 5 for the record. A count must be possible for the bytes left: cut
    // at 60, the inner listing has 8 bytes after its count for two entries and fails with 1,
    // before any name is read. A name length of 256 breaks the bound and gives 2, while 200 is
    // within it and runs off the file, giving 3.
    std::vector<Case> cases = {
        {"Short header", good.substr(0, 20), CBigFileTree::kErrorRead, 1},
        {"Tiny file", good.substr(0, 10), CBigFileTree::kErrorRead, 1},
        {"Bad signature", "TarnBG" + good.substr(6), CBigFileTree::kErrorSignature, 0},
        // The root's second entry is read from the data: "alph" is no name length.
        {"Root count past its entries", patched(32, 4), CBigFileTree::kErrorRead, 2},
        {"Huge root count", patched(32, 0xFFFFFFF0u), CBigFileTree::kErrorRead, 1},
        {"Huge name length", patched(36, 0x7FFFFFFFu), CBigFileTree::kErrorRead, 2},
        {"Name length past the bound", patched(36, 256), CBigFileTree::kErrorRead, 2},
        {"Name past the end", patched(52, 200), CBigFileTree::kErrorRead, 3},
        {"Tree offset past the end", patched(24, 1u << 30), CBigFileTree::kErrorRead, 1},
        {"Truncated listing", good.substr(0, 60), CBigFileTree::kErrorRead, 1},
        {"Truncated record", good.substr(0, 70), CBigFileTree::kErrorRead, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto archive = MakeArchive();
        EXPECT_EQ(archive->OpenArchive(dir.Write("x.BF", c.bytes).c_str(), 0), 0);
        EXPECT_EQ(archive->GetLastError(), c.code);
        EXPECT_EQ(archive->GetLastErrorDetail(), c.detail);
        EXPECT_FALSE(archive->IsOpen());
    }
    auto archive = MakeArchive();
    ASSERT_EQ(archive->OpenArchive(dir.Write("good.BF", good).c_str(), 0), 1)
        << "the fixture itself is sound";
}

// What the header counts and where the entries' data end are not checked at open: the bytes of the
// file bound the tree and every read.
TEST(BigFile, OpensUndercountedTreesAndRefusesStoredEntriesPastTheEnd) {
    CTempDir dir;
    CBigFileWriter w;
    w.AddFile("data\\a.txt", "alpha", EPacking::Store);
    w.AddFile("data\\b.txt", std::string(500, 'b'), EPacking::Compress);
    const std::string good = w.Build();
    // Only the low two bytes of the data base are read, which is enough for an archive this small.
    const std::uint32_t base = static_cast<std::uint8_t>(good[28]) | static_cast<std::uint8_t>(good[29]) << 8;
    // The data of a.txt starts at the base, so this is everything a size field could reach from
    // there: its own 5 bytes and then whatever follows up to the end of the file.
    const std::string fromA = good.substr(base);
    auto patched = [&](std::size_t at, std::uint32_t v, std::size_t at2 = 0, std::uint32_t v2 = 0) {
        std::string b = good;
        Put32At(b, at, v);
        if (at2)
            Put32At(b, at2, v2);
        return b;
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool aOpens;             // a.txt, stored, opens: its bytes lie inside the archive
        bool bReads;             // b.txt opens and reads whole
        std::string a = "alpha"; // what a read of a.txt gives
    };
    // Offsets 16 and 20 are header counts, 28 is the data base, and 65 and 73 are the size and
    // offset in the record of a.txt. The largest size that opens is fromA.size(), which also
    // returns the bytes after alpha; one more is refused. A bad data base spoils both entries,
    // while a bad record spoils its own alone.
    const std::vector<Case> cases = {
        {"No directories or files in the header", patched(16, 0, 20, 0), true, true},
        {"Fewer files than listed", patched(20, 1), true, true},
        {"Entry size past the end", patched(65, 1u << 31), false, true},
        {"Entry size up to the end", patched(65, static_cast<std::uint32_t>(fromA.size())), true, true,
         fromA},
        {"Entry size one past the end", patched(65, static_cast<std::uint32_t>(fromA.size() + 1)), false,
         true},
        {"Entry offset past the end", patched(73, 0xFFFFFFF0u), false, true},
        {"Data base past the end", patched(28, 0xFFFFFF00u), false, false},
        {"Cut in the last entry's data", good.substr(0, good.size() - 8), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto archive = MakeArchive();
        ASSERT_EQ(archive->OpenArchive(dir.Write("x.BF", c.bytes).c_str(), 0), 1);
        int h = 0;
        if (c.aOpens) {
            ASSERT_EQ(archive->Open("data\\a.txt", &h, CBigFile::kModeBinary), 1);
            EXPECT_EQ(ReadEntry(*archive, h, 100000), c.a);
            archive->Close(h);
        } else {
            EXPECT_EQ(archive->Open("data\\a.txt", &h, CBigFile::kModeBinary), 0);
            EXPECT_EQ(archive->GetLastError(), CBigFileTree::kErrorRead);
            EXPECT_EQ(archive->GetLastErrorDetail(), CBigFileTree::kReadRecord);
            EXPECT_EQ(h, 0);
        }
        std::string b(500, '\0');
        std::uint32_t got = 0;
        // Open and Read are joined because damage to b.txt may show up in either; both count as
        // not reading whole.
        const bool bReads = archive->Open("data\\b.txt", &h, CBigFile::kModeBinary) &&
                            archive->Read(h, b.data(), 500, &got) && got == 500;
        EXPECT_EQ(bReads, c.bReads);
        if (bReads) {
            EXPECT_EQ(b, std::string(500, 'b'));
        }
    }
}

TEST(BigFile, RefusesNestingDeeperThanTheDirectoryStack) {
    CTempDir dir;
    // The two depths sit on either side of the limit: kMaxDepth - 1 nested directories open and
    // can be read to the leaf, one more fails with the stack error.
    for (int depth : {CBigFile::kMaxDepth - 1, CBigFile::kMaxDepth}) {
        SCOPED_TRACE(depth);
        std::string path;
        for (int i = 0; i < depth; ++i)
            path += "d\\";
        CBigFileWriter w;
        w.AddFile(path + "leaf", "deep");
        auto archive = MakeArchive();
        int opened = archive->OpenArchive(dir.Write("deep.BF", w.Build()).c_str(), 0);
        if (depth < CBigFile::kMaxDepth) {
            ASSERT_EQ(opened, 1);
            int h = 0;
            ASSERT_EQ(archive->Open((path + "leaf").c_str(), &h, CBigFile::kModeBinary), 1);
            EXPECT_EQ(ReadEntry(*archive, h, 10), "deep");
        } else {
            EXPECT_EQ(opened, 0);
            EXPECT_EQ(archive->GetLastError(), CBigFileTree::kErrorStackOverflow);
        }
    }
}

// Nothing is expected of the results, since any flip may or may not matter. The test asks that no
// round crashes and that the reported count stays within the buffer.
TEST(BigFile, SurvivesRandomDamage) {
    // A flipped signature byte can raise the version warning; the recorder answers it so that no
    // round waits on a box.
    CBoxRecorder boxes;
    std::mt19937 rng(31337);
    CTempDir dir;
    CBigFileWriter w;
    for (int i = 0; i < 12; ++i)
        w.AddFile("data\\sub" + std::to_string(i % 3) + "\\f" + std::to_string(i), MakeAnyContent(rng, 3000));
    const std::string good = w.Build();
    for (int round = 0; round < 300; ++round) {
        std::string bytes = good;
        int flips = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < flips; ++k) {
            // Even rounds aim at the first 400 bytes, where the header and the tree begin, because
            // hits spread over the whole file would mostly land in entry data. Odd rounds may hit
            // any byte.
            std::size_t at = rng() % std::min<std::size_t>(bytes.size(), round % 2 ? bytes.size() : 400);
            bytes[at] = static_cast<char>(rng() & 0xFF);
        }
        // Every seventh round also cuts the file at a random length, which may be 0.
        if (round % 7 == 0)
            bytes.resize(rng() % bytes.size());
        auto archive = MakeArchive();
        if (!archive->OpenArchive(dir.Write("f.BF", bytes).c_str(), 0))
            continue;
        for (int i = 0; i < 12; ++i) {
            int h = 0;
            std::string name = "data\\sub" + std::to_string(i % 3) + "\\f" + std::to_string(i);
            if (!archive->Open(name.c_str(), &h, CBigFile::kModeBinary))
                continue;
            // A damaged size may claim gigabytes; the entries hold 3000 bytes, so a bounded
            // buffer still reads past any damage in them.
            std::string buffer(std::min<std::uint32_t>(archive->GetSize(h), 64 * 1024), '\0');
            std::uint32_t got = 0;
            archive->Read(h, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &got);
            EXPECT_LE(got, buffer.size());
            // The seek runs even after a failed read, so that moving a handle whose stream broke
            // is tried as well.
            archive->Seek(h, 0, 0);
            archive->Close(h);
        }
    }
}

TEST(BigFile, FailsAReadOfACompressedEntryThatEndsEarly) {
    CTempDir dir;
    CLzssTokenWriter tokens;
    for (char c : std::string("abc"))
        tokens.Literal(static_cast<std::uint8_t>(c));
    tokens.End();
    // The stream holds three literals and an end mark but claims 10 bytes, the same as its entry,
    // so the contradiction appears only while decoding.
    std::string stream = tokens.Finish(10);
    std::mt19937 rng(1);
    // Noise hardly packs, so half of the packed bytes cannot hold the whole content and the
    // decoder is sure to run short.
    std::string content = MakeNoiseContent(rng, 2000);
    std::string cut = LzssEncode(content);
    cut.resize(cut.size() / 2);
    CBigFileWriter w;
    w.AddRawFile("short", 10, stream, true);
    w.AddFile("next", "0123456789abcdef", EPacking::Store);
    // The last entry: its missing half reads as zeros past the end of the archive.
    w.AddRawFile("cut", 2000, cut, true);
    auto archive = MakeArchive();
    ASSERT_EQ(archive->OpenArchive(dir.Write("1.BF", w.Build()).c_str(), 0), 1);
    for (const char* name : {"short", "cut"}) {
        SCOPED_TRACE(name);
        int h = 0;
        ASSERT_EQ(archive->Open(name, &h, CBigFile::kModeBinary), 1);
        std::string out(archive->GetSize(h), '\0');
        // A failed read reports 0 bytes, even for the short entry, where three could be decoded
        // before the end mark.
        std::uint32_t got = 77;
        EXPECT_EQ(archive->Read(h, out.data(), static_cast<std::uint32_t>(out.size()), &got), 0);
        EXPECT_EQ(archive->GetLastError(), CBigFileTree::kErrorStream);
        EXPECT_EQ(got, 0u);
        // Reaching a position in a compressed entry means decoding up to it, so a seek to the last
        // byte meets the same stream error as the read.
        EXPECT_EQ(archive->Seek(h, archive->GetSize(h) - 1, 0), 0);
        EXPECT_EQ(archive->GetLastError(), CBigFileTree::kErrorStream);
    }
    int h = 0;
    ASSERT_EQ(archive->Open("short", &h, CBigFile::kModeBinary), 1);
    // Opened afresh and asked for no more than its three good bytes, the same entry reads without
    // error.
    EXPECT_EQ(ReadEntry(*archive, h, 3), "abc");
}

// A compressed entry's size drives what its readers allocate: it must be one its packed bytes can
// decode to, and its stream gets no input beyond them.
TEST(BigFile, RefusesCompressedEntriesThatClaimMoreThanTheirBytes) {
    CTempDir dir;
    std::string hi = LzssEncodeStored("hi");
    // A stored stream whose word claims 60 bytes, with 8 of them.
    std::string stored(4, '\0');
    // The size word is negative for a stored stream: -60 is 0xFFFFFFC4, written as C4 FF FF FF.
    // With 8 bytes behind it, the claim of 60 can be refused at Open.
    Put32At(stored, 0, static_cast<std::uint32_t>(-60));
    stored += "abcdefgh";
    // A bit stream of one word of literals and no end: past its bytes come the next entry's.
    CLzssTokenWriter tokens;
    for (char c : std::string("ABC"))
        tokens.Literal(static_cast<std::uint8_t>(c));
    tokens.Bits(0x1F, 5);
    std::string open = tokens.Finish(40);
    // Leaves the size word, which claims 40, and one word of bits.
    open.resize(8);
    CBigFileWriter w;
    w.AddRawFile("huge", 0x80000000u, hi, true);
    w.AddRawFile("stored", 60, stored, true);
    w.AddRawFile("open", 40, open, true);
    // This entry has to come right after the open one. A reader that ran past its packed bytes
    // would find data here to go on decoding, and the read could succeed by mistake.
    w.AddFile("ones", std::string(300, '\xFF'), EPacking::Store);
    // The same packed bytes as the huge entry, with their true size of 2. That this one opens
    // shows that the claimed size alone got the other refused.
    w.AddRawFile("hi", 2, hi, true);
    auto archive = MakeArchive();
    ASSERT_EQ(archive->OpenArchive(dir.Write("1.BF", w.Build()).c_str(), 0), 1);
    for (const char* name : {"huge", "stored"}) {
        SCOPED_TRACE(name);
        int h = 0;
        EXPECT_EQ(archive->Open(name, &h, CBigFile::kModeBinary), 0);
        EXPECT_EQ(archive->GetLastError(), CBigFileTree::kErrorStream);
        EXPECT_EQ(h, 0);
    }
    int h = 0;
    // 40 bytes is a size that 8 packed bytes could decode to, so Open accepts the entry; the error
    // comes when the read needs input beyond them.
    ASSERT_EQ(archive->Open("open", &h, CBigFile::kModeBinary), 1);
    std::string out(40, '\0');
    std::uint32_t got = 0;
    EXPECT_EQ(archive->Read(h, out.data(), 40, &got), 0);
    EXPECT_EQ(archive->GetLastError(), CBigFileTree::kErrorStream);
    archive->Close(h);
    ASSERT_EQ(archive->Open("hi", &h, CBigFile::kModeBinary), 1);
    EXPECT_EQ(ReadEntry(*archive, h, 10), "hi");
}

TEST(BigFile, ReadsAStoredStreamInsideACompressedEntry) {
    CTempDir dir;
    CBigFileWriter w;
    w.AddRawFile("hello", 5, LzssEncodeStored("hello"), true);
    auto archive = MakeArchive();
    ASSERT_EQ(archive->OpenArchive(dir.Write("1.BF", w.Build()).c_str(), 0), 1);
    int h = 0;
    ASSERT_EQ(archive->Open("hello", &h, CBigFile::kModeBinary), 1);
    EXPECT_EQ(ReadEntry(*archive, h, 2), "he");
    // Nine bytes are asked for and three are left. The read succeeds with those three and sets the
    // end flag at once, with no further empty read needed.
    EXPECT_EQ(ReadEntry(*archive, h, 9), "llo");
    EXPECT_EQ(archive->IsEof(h), 1);
}

TEST(BigFile, TracesOpensReadsAndCloses) {
    // The virtual clock moves only when the test advances it, so the times in the trace are exact:
    // 5 for the open, then 5 + 1234 = 1239 for the read and the close.
    CVirtualClockScope clock;
    CTempDir dir;
    std::string path = SmallArchive(dir);
    auto archive = MakeArchive();
    ASSERT_EQ(archive->OpenArchive(path.c_str(), 0), 1);
    FILE* trace = std::tmpfile();
    ASSERT_NE(trace, nullptr);
    archive->SetTrace(trace);
    clock.AdvanceMs(5);
    int h = 0;
    ASSERT_EQ(archive->Open("data\\global.scp", &h, CBigFile::kModeBinary), 1);
    clock.AdvanceMs(1234);
    ReadEntry(*archive, h, 4);
    archive->Close(h);
    // Tracing is turned off before the file is closed below, since the archive outlives it. The
    // Open that follows must leave no line in the trace.
    archive->SetTrace(nullptr);
    ASSERT_EQ(archive->Open("data\\global.scp", &h, CBigFile::kModeBinary), 1);
    // The C library requires a reposition between writing to a stream and reading from it, and the
    // text has to be read from its start.
    std::rewind(trace);
    std::string text(1000, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), trace));
    std::fclose(trace);
    // The time is padded to 8 columns, and 32768 is the value of kModeBinary. The blank line after
    // the open and the space after the closed handle's number are part of the format.
    EXPECT_EQ(text, "       5 : Opening file [data\\global.scp] in mode 32768 handle 1\n\n"
                    "    1239 : Reading 4 bytes of file 1\n"
                    "    1239 : Closing file 1 \n");
}

} // namespace
