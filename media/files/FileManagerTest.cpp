/*
 * Exercises the file manager end to end against a temporary folder that stands for the hard disk
 * and a second folder that stands for the disc drive. The fixture builds small archives and an
 * install list, and a fake disc request swaps the drive's contents and records what was asked for.
 * Tests then open files by game-style paths and check the bytes, the handles, the disc requests
 * and the log. A separate table-driven test at the end feeds raw install-list text to a fresh
 * manager. Paths and callback have to be set after the list is loaded, since loading resets them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/testing/HostTestSupport.h"
#include "media/files/FileManager.h"
#include "media/files/FilesTestSupport.h"
#include "media/files/GameServices.h"
#include "tools/archive/BigFileWriter.h"
#include "tools/files/InstallListWriter.h"

namespace {

using EPacking = CBigFileWriter::EPacking;

// 4011 bytes, mostly one repeated letter, so the compressed entry is far larger unpacked than
// packed; the distinct tail shows that reading got to the very end.
const std::string kFond = std::string(4000, 'F') + "end of Fond";
// Holds CR LF pairs so that text and binary reads of the same entry give different results.
const std::string kGlobal = "SetStateLevel(1)\r\nend\r\n";

// Reads up to `size` bytes and cuts the string to the count that Read returned. The default
// exceeds the size of each fixture file, so one call gets a whole file. An unknown handle reads 0
// bytes and so gives an empty string.
std::string ReadRecord(CFileManager& files, int handle, std::size_t size = 100000) {
    std::string out(size, '\0');
    out.resize(files.Read(handle, out.data(), out.size()));
    return out;
}

// An install: the hard disk's folder (the install list, 0.BF and 3.BF on the hard disk, loose files)
// and a drive whose disc the fake disc request puts in: disc 0 holds 1.BF, disc 1 holds 2.BF.
class FileManagerTest : public ::testing::Test {
protected:
    // Builds the archives and the list in memory and on disk, but does not load anything: a test
    // may still add list lines or damage an archive before it calls Load.
    void SetUp() override {
        root = dir / "hd";
        drive = dir / "drive";
        // Made here because Insert walks this folder before anything has been written to it, and a
        // directory iterator throws on a missing folder.
        std::filesystem::create_directories(drive);

        CBigFileWriter hd;
        hd.AddFile("data\\GLOBAL.SCP", kGlobal, EPacking::Store);
        hd.AddFile("data\\Both.txt", "in 0.BF", EPacking::Store);
        dir.Write("hd/0.BF", hd.Build());
        dir.Write("hd/Loose.TXT", "loose\r\nfile\r\n");
        // Same name as the entry in 0.BF with other bytes, so a test can tell which copy was
        // served.
        dir.Write("hd/Both.txt", "loose copy");

        CBigFileWriter disc0;
        disc0.AddFile("data\\FOND.JPG", kFond, EPacking::Compress);
        // Both discs carry this name with different text, which shows which disc's archive was
        // chosen.
        disc0.AddFile("data\\SHARED.TXT", "from disc 0", EPacking::Store);
        discs[0]["1.BF"] = disc0.Build();
        CBigFileWriter disc1;
        disc1.AddFile("data\\VOICE.APC", "voice on disc 1", EPacking::Compress);
        disc1.AddFile("data\\SHARED.TXT", "from disc 1", EPacking::Store);
        discs[1]["2.BF"] = disc1.Build();

        // The order of these calls gives the archive numbers that the AddFile lines below refer
        // to, and with them the file names 0.BF to 3.BF. Inserting a row in between would shift
        // the later ones.
        list.AddBigFile(CInstallListWriter::kHardDisk); // 0
        list.AddBigFile(0);                             // 1
        list.AddBigFile(1);                             // 2
        list.AddBigFile(CInstallListWriter::kHardDisk); // 3: its file is missing
        list.AddFile("Global.scp", 0);
        list.AddFile("Fond.jpg", 1);
        // Archive 2 is listed before archive 1 on purpose: with disc 0 current, plain list order
        // would pick disc 1, so getting disc 0's text proves that the current disc takes
        // precedence.
        list.AddFile("Shared.txt", 2);
        list.AddFile("Shared.txt", 1);
        list.AddFile("Voice.apc", 2);
        list.AddFile("Loose.txt", CInstallListWriter::kLoose);
        list.AddFile("Both.txt", 0);
        list.AddFile("Both.txt", CInstallListWriter::kLoose);
        list.AddFile("Missing.bin", 3);
        // Listed in 0.BF, which opens but holds no such entry; Missing.bin above covers the other
        // case, an archive that is not there.
        list.AddFile("Ghost.txt", 0);
        // Listed but not on disk, so that tests can create it by opening it for writing.
        list.AddFile("New.sav", CInstallListWriter::kLoose);
        Insert(0);
    }

    // Stands in for the player changing discs. It is static because the manager takes a plain
    // function pointer; the fixture travels through `user`. The number is recorded before masking,
    // so a request outside the byte range would show up in `requests`.
    static void OnDisc(int disc, void* user) {
        auto* self = static_cast<FileManagerTest*>(user);
        self->requests.push_back(disc);
        self->Insert(disc & 0xFF);
    }

    // Puts a disc in the drive.
    void Insert(int disc) {
        for (const auto& item : std::filesystem::directory_iterator(drive))
            std::filesystem::remove(item.path());
        // The index operator makes an empty entry for an unknown disc number, so such a request
        // simply leaves the drive empty.
        for (const auto& [name, bytes] : discs[disc])
            dir.Write("drive/" + name, bytes);
    }

    // As the game does at start; the current disc is disc 0.
    bool Load() {
        // The list is written only now, so lines a test added after SetUp are included.
        dir.Write("hd/Install.ins", list.Build());
        // Must come before the setters below: loading starts with a full reset, which would wipe
        // the callback, both paths and the current disc.
        bool loaded = files.LoadInstallList((root + "\\Install.ins").c_str());
        files.SetCdRequestCallback(OnDisc, this);
        // Given with its separator, because archive names are joined straight onto this path: the
        // log later shows the drive folder followed by "/1.BF". The root path below gets a
        // backslash added instead.
        files.SetCdPath((drive + "/").c_str());
        files.SetRootPath(root.c_str());
        // The setter counts from 1, so this makes disc 0 current, matching the disc that SetUp put
        // in the drive.
        files.SetCurrentCd(1);
        return loaded;
    }

    // Declared first and therefore destroyed last: the manager, declared at the end, closes its
    // files and archives while the folder and the log capture still exist.
    CTempDir dir;
    std::string root;
    std::string drive;
    // Disc number, then archive file name, then the archive's bytes.
    std::map<int, std::map<std::string, std::string>> discs;
    CInstallListWriter list;
    std::vector<int> requests;
    CLogCapture log;
    CFileManager files;
};

TEST_F(FileManagerTest, OpensFromTheArchiveOnTheCurrentDisc) {
    ASSERT_TRUE(Load());
    int h = 0;
    ASSERT_TRUE(files.Open(&h, "D:\\Dev\\Data\\Image\\fond.jpg", "rb"));
    OpenFileRecord* record = files.GetOpenFile(h);
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->archive, nullptr);
    EXPECT_EQ(record->file, nullptr);
    EXPECT_EQ(record->GetSize(), static_cast<std::int64_t>(kFond.size()));
    EXPECT_EQ(ReadRecord(files, h), kFond);
    // Disc 0 is current: the request comes once, while the archive's path is built.
    EXPECT_EQ(requests, std::vector<int>{0});
    EXPECT_TRUE(log.Contains("Open BigFile : " + drive + "/1.BF"));

    // Served by 1.BF, which the first open left open, so neither a new archive nor a disc is
    // needed.
    int again = 0;
    ASSERT_TRUE(files.Open(&again, "x:\\y\\SHARED.TXT", "rb"));
    EXPECT_EQ(ReadRecord(files, again), "from disc 0") << "the archive on the current disc wins";
    EXPECT_EQ(requests, std::vector<int>{0}) << "an open archive asks for nothing";
}

TEST_F(FileManagerTest, AsksForAnotherDiscBeforeOpeningAndWhileBuildingThePath) {
    ASSERT_TRUE(Load());
    int h = 0;
    ASSERT_TRUE(files.Open(&h, "C:\\Sound\\Voice.apc", "rb"));
    // Voice.apc is only in 2.BF on disc 1 while disc 0 is current. One request comes because the
    // disc is not the current one, the second when the archive's path is built; a file on the
    // current disc causes only the latter.
    EXPECT_EQ(requests, (std::vector<int>{1, 1}));
    EXPECT_EQ(ReadRecord(files, h), "voice on disc 1");
}

TEST_F(FileManagerTest, OpensLooseFilesAndHardDiskArchivesWithoutDiscs) {
    ASSERT_TRUE(Load());
    int h = 0;
    ASSERT_TRUE(files.Open(&h, "C:\\anything\\LOOSE.txt", "rb"));
    EXPECT_NE(files.GetOpenFile(h)->file, nullptr);
    EXPECT_EQ(files.GetOpenFile(h)->archive, nullptr);
    EXPECT_EQ(ReadRecord(files, h), "loose\r\nfile\r\n");
    // Overwriting `h` does not close the earlier file. Its record stays in the manager's table
    // until a reset or the manager's end.
    ASSERT_TRUE(files.Open(&h, "C:\\Data\\Global.scp", "rb"));
    EXPECT_EQ(ReadRecord(files, h), kGlobal);
    // Listed in 0.BF first and loose second: the first that is on the hard disk wins.
    ASSERT_TRUE(files.Open(&h, "C:\\Data\\both.TXT", "rb"));
    EXPECT_EQ(ReadRecord(files, h), "in 0.BF");
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(log.Contains("Open BigFile : " + root + "\\0.BF"));
}

TEST_F(FileManagerTest, OpensTextAndBinaryModes) {
    ASSERT_TRUE(Load());
    struct Case {
        const char* path;
        const char* mode;
        bool opens;
        std::string content;
    };
    // Archive entries ignore the writing part of a mode: "wb" neither truncates nor refuses
    // Global.scp, it just reads the raw bytes, and "r+t" reads as text. Text mode turns CR LF into
    // LF for entries and loose files alike. The compressed Fond.jpg cannot be opened as text at
    // all.
    const Case cases[] = {
        {"C:\\x\\Global.scp", "rt", true, "SetStateLevel(1)\nend\n"},
        {"C:\\x\\Global.scp", "rb", true, kGlobal},
        {"C:\\x\\Global.scp", "wb", true, kGlobal},
        {"C:\\x\\Global.scp", "r+t", true, "SetStateLevel(1)\nend\n"},
        {"C:\\x\\Loose.txt", "rt", true, "loose\nfile\n"},
        {"C:\\x\\Loose.txt", "rb", true, "loose\r\nfile\r\n"},
        {"C:\\x\\Fond.jpg", "rt", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.mode);
        int h = 0;
        ASSERT_EQ(files.Open(&h, c.path, c.mode), c.opens);
        if (c.opens) {
            EXPECT_EQ(ReadRecord(files, h), c.content);
        }
        // Needed after a refused open too, since that also leaves a record in the table.
        files.Close(h);
    }
}

TEST_F(FileManagerTest, FailsOpensItCannotServe) {
    ASSERT_TRUE(Load());
    struct Case {
        const char* path;
        const char* mode;
    };
    // The name part has 260 characters, one more than kMaxFileName allows. It is a named string
    // because the table below keeps only a pointer into it.
    std::string longName = "C:\\" + std::string(260, 'a');
    // The first two have no backslash that counts: none at all, or one at the second character.
    // The path with "../.." is looked up as the single name after its last backslash, which is not
    // listed. Missing.bin appears twice so that the second try meets the archive that already
    // failed to open.
    const Case cases[] = {
        {"fond.jpg", "rb"},
        {"a\\fond.jpg", "rb"},
        {"C:\\x\\Unlisted.jpg", "rb"},
        {"C:\\x\\Ghost.txt", "rb"},
        {"C:\\x\\Missing.bin", "rb"},
        {"C:\\x\\Missing.bin", "rb"},
        {"C:\\x\\../../etc/passwd", "rb"},
        {"C:\\x\\", "rb"},
        {"C:\\x\\Fond.jpg", nullptr},
        {longName.c_str(), "rb"},
        {nullptr, "rb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        int h = 0;
        EXPECT_FALSE(files.Open(&h, c.path, c.mode));
        EXPECT_GT(h, 0);
        EXPECT_NE(files.GetOpenFile(h), nullptr) << "a failed open keeps its handle until Close";
        files.Close(h);
        EXPECT_EQ(files.GetOpenFile(h), nullptr);
    }
    int opened = 0;
    // Two opens of Missing.bin ran above, yet only one log line may name 3.BF: the archive object
    // is kept after its first failure and not tried again.
    for (const auto& line : log.Lines())
        opened += line.find("3.BF") != std::string::npos ? 1 : 0;
    EXPECT_EQ(opened, 1) << "a missing archive is looked for only once";
    int h = 0;
    EXPECT_TRUE(files.Open(&h, "ab\\fond.jpg", "rb")) << "a backslash at the third character counts";
}

TEST_F(FileManagerTest, KeepsTheLastFailedOpenUntilCleared) {
    ASSERT_TRUE(Load());
    EXPECT_EQ(files.GetLastFailedOpen(), "");
    int h = 0;
    EXPECT_FALSE(files.Open(&h, "C:\\x\\Missing.bin", "rb"));
    files.Close(h);
    // A later open that works does not hide it.
    EXPECT_TRUE(files.Open(&h, "ab\\fond.jpg", "rb"));
    files.Close(h);
    // The path is kept as the caller spelled it, not as the upper-cased name used for the lookup.
    EXPECT_EQ(files.GetLastFailedOpen(), "C:\\x\\Missing.bin");
    EXPECT_FALSE(files.Open(&h, "C:\\x\\Unlisted.jpg", "rb"));
    files.Close(h);
    EXPECT_EQ(files.GetLastFailedOpen(), "C:\\x\\Unlisted.jpg");
    files.ClearLastFailedOpen();
    EXPECT_EQ(files.GetLastFailedOpen(), "");
}

TEST_F(FileManagerTest, FailsWithoutCallbackOrPaths) {
    // A name that the filesystem's root holds: an empty root must not stand for it.
    list.AddFile("Etc", CInstallListWriter::kLoose);
    // Each round leaves out one thing: 0 the callback, 1 the CD path, 2 the root path, 3 sets the
    // root path to an empty string. Both names are loose files that need no disc, so the test pins
    // that opening requires all three settings whatever the file's place.
    for (int missing = 0; missing < 4; ++missing) {
        SCOPED_TRACE(missing);
        dir.Write("hd/Install.ins", list.Build());
        CFileManager fm;
        ASSERT_TRUE(fm.LoadInstallList((root + "\\Install.ins").c_str()));
        if (missing != 0)
            fm.SetCdRequestCallback(OnDisc, this);
        fm.SetCdPath(missing != 1 ? drive.c_str() : "");
        if (missing == 3)
            fm.SetRootPath("");
        else if (missing != 2)
            fm.SetRootPath(root.c_str());
        int h = 0;
        EXPECT_FALSE(fm.Open(&h, "C:\\x\\Loose.txt", "rb"));
        EXPECT_FALSE(fm.Open(&h, "C:\\x\\Etc", "rb"));
    }
}

TEST_F(FileManagerTest, OpensNothingFromADamagedArchive) {
    // Changes one byte and cuts the archive to 50 bytes. This has to happen before the first open
    // of one of its files, because an archive once opened is kept.
    std::string damaged = CTempDir::Read(root + "/0.BF");
    damaged[40] = 'X';
    damaged.resize(50);
    dir.Write("hd/0.BF", damaged);
    ASSERT_TRUE(Load());
    // The second round goes through the archive object kept from the first failure, which must not
    // start to serve entries.
    for (int i = 0; i < 2; ++i) {
        int h = 0;
        EXPECT_FALSE(files.Open(&h, "C:\\x\\Global.scp", "rb")) << i;
        // `h` serves as both handle and one-byte buffer; the handle is passed by value, so the
        // call sees the right number.
        EXPECT_EQ(files.Read(h, &h, 1), 0u);
    }
}

TEST_F(FileManagerTest, CountsHandlesAcrossFailuresClosesAndResets) {
    ASSERT_TRUE(Load());
    std::vector<int> handles;
    int h = 0;
    files.Open(&h, "C:\\x\\Loose.txt", "rb");
    handles.push_back(h);
    // Fails, but still uses up handle 2.
    files.Open(&h, "nothing", "rb");
    handles.push_back(h);
    files.Close(handles[0]);
    files.Open(&h, "C:\\x\\Fond.jpg", "rb");
    handles.push_back(h);
    files.Reset();
    EXPECT_EQ(files.GetOpenFile(h), nullptr);
    // Loading resets the manager a second time; the counter runs on through both resets, so the
    // next handle is 4.
    ASSERT_TRUE(Load());
    files.Open(&h, "C:\\x\\Loose.txt", "rb");
    handles.push_back(h);
    EXPECT_EQ(handles, (std::vector<int>{1, 2, 3, 4})) << "a stale handle never reaches a new file";
}

TEST_F(FileManagerTest, ReadsWritesAndPutsCharacters) {
    ASSERT_TRUE(Load());
    int plain = 0;
    ASSERT_TRUE(files.Open(&plain, "C:\\x\\New.sav", "wb"));
    EXPECT_EQ(files.Write(plain, "abc", 3), 3);
    EXPECT_TRUE(files.PutChar(plain, 'd'));
    EXPECT_EQ(files.Write(plain, "abc", 0), 0);
    // A null buffer counts as nothing to write and gives 0, while -1 is kept for handles that are
    // not in the table.
    EXPECT_EQ(files.Write(plain, nullptr, 3), 0);
    files.Close(plain);
    EXPECT_EQ(CTempDir::Read(root + "/NEW.SAV"), "abcd") << "created under the upper-cased name";

    int entry = 0;
    ASSERT_TRUE(files.Open(&entry, "C:\\x\\Global.scp", "rb"));
    EXPECT_EQ(files.Write(entry, "abc", 3), 0);
    EXPECT_FALSE(files.PutChar(entry, 'x'));
    char buffer[8];
    EXPECT_EQ(files.Read(entry, buffer, 0), 0u);
    EXPECT_EQ(files.Read(entry, nullptr, 8), 0u);
    EXPECT_EQ(files.Read(entry, buffer, 5), 5u);

    const int unknown = 999;
    EXPECT_EQ(files.Write(unknown, "abc", 3), -1);
    EXPECT_FALSE(files.PutChar(unknown, 'x'));
    EXPECT_EQ(files.Read(unknown, buffer, 8), 0u);
    EXPECT_EQ(files.GetOpenFile(unknown), nullptr);
    // Closing a handle that was never given out must do nothing.
    files.Close(unknown);
}

TEST_F(FileManagerTest, SharesOneReaderForPlainFilesAndEntries) {
    ASSERT_TRUE(Load());
    // One path for each kind of storage: a loose file, a stored entry and a compressed entry. The
    // same steps have to give the same results on all three.
    for (const char* path : {"C:\\x\\Loose.txt", "C:\\x\\Global.scp", "C:\\x\\Fond.jpg"}) {
        SCOPED_TRACE(path);
        int h = 0;
        ASSERT_TRUE(files.Open(&h, path, "rb"));
        OpenFileRecord* r = files.GetOpenFile(h);
        std::int64_t size = r->GetSize();
        // The seeks below go back to six bytes before the end, so a shorter file would make them
        // fail.
        ASSERT_GT(size, 6);
        std::string all(static_cast<std::size_t>(size), '\0');
        ASSERT_EQ(r->Read(all.data(), all.size()), all.size());
        // As with stdio, reading exactly up to the end does not yet report the end; only the next
        // read, which gets nothing, does.
        EXPECT_FALSE(r->IsEof());
        char c;
        EXPECT_EQ(r->Read(&c, 1), 0u);
        EXPECT_TRUE(r->IsEof());
        ASSERT_TRUE(r->Seek(-4, SEEK_END));
        EXPECT_EQ(r->Tell(), size - 4);
        // From size - 4 this goes to size - 6. For Loose.txt, 13 bytes long, that is offset 7, and
        // the two bytes read are "fi".
        ASSERT_TRUE(r->Seek(-2, SEEK_CUR));
        std::string two(2, '\0');
        ASSERT_EQ(r->Read(two.data(), 2), 2u);
        EXPECT_EQ(two, all.substr(static_cast<std::size_t>(size) - 6, 2));
        ASSERT_TRUE(r->Seek(1, SEEK_SET));
        ASSERT_EQ(r->Read(two.data(), 2), 2u);
        EXPECT_EQ(two, all.substr(1, 2));
    }
}

TEST_F(FileManagerTest, TextModeKeepsFileOffsetsAndReadsOnAfterThem) {
    const std::string text = "ab\r\ncd\r\n\r\nef\rg\r\n";
    dir.Write("hd/Crlf.txt", text);
    list.AddFile("Crlf.txt", CInstallListWriter::kLoose);
    ASSERT_TRUE(Load());
    // Each step after the one before; positions and sizes are offsets in the file, as Windows
    // gives them in text mode. (Archive entries deliver what their raw bytes give instead.)
    struct Step {
        const char* what;
        std::int64_t seek;
        int origin; // -1: no seek
        std::size_t read;
        std::string bytes;
        std::int64_t tell;
    };
    // The text is 16 bytes long. The first read delivers 3 characters but uses 4 bytes, as CR LF
    // counts twice in the file. Seeking to -3 from the end gives 13, where "g" and the last CR LF
    // follow, so 10 requested bytes yield 2 and the position is 16. Going back 6 gives 10, where
    // the lone CR between "ef" and "g" is kept.
    const Step steps[] = {
        {"read", 0, -1, 3, "ab\n", 4},
        {"read on", 0, -1, 2, "cd", 6},
        {"size, then read on", 0, -1, 3, "\n\ne", 11},
        {"from the start", 2, SEEK_SET, 4, "\ncd\n", 8},
        {"from the end", -3, SEEK_END, 10, "g\n", 16},
        {"back from here", -6, SEEK_CUR, 4, "ef\rg", 14},
    };
    int h = 0;
    ASSERT_TRUE(files.Open(&h, "C:\\x\\Crlf.txt", "rt"));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.origin >= 0) {
            ASSERT_TRUE(files.Seek(h, step.seek, step.origin));
        }
        // Asks for the size between two reads. The answer is the raw 16 bytes, CRs included, and
        // asking must not move the position: the read after it goes on at offset 6.
        if (std::string(step.what).rfind("size", 0) == 0) {
            EXPECT_EQ(files.GetSize(h), static_cast<std::int64_t>(text.size()));
        }
        EXPECT_EQ(ReadRecord(files, h, step.read), step.bytes);
        EXPECT_EQ(files.Tell(h), step.tell);
    }
    files.Close(h);
    const int unknown = 999;
    EXPECT_FALSE(files.Seek(unknown, 0, SEEK_SET));
    EXPECT_EQ(files.Tell(unknown), -1);
    EXPECT_EQ(files.GetSize(unknown), -1);
}

TEST_F(FileManagerTest, TheSizeOfAFileBeingWrittenCountsWhatWasWritten) {
    ASSERT_TRUE(Load());
    int h = 0;
    ASSERT_TRUE(files.Open(&h, "C:\\x\\New.sav", "wb"));
    EXPECT_EQ(files.Write(h, "abc", 3), 3);
    // Asked while the file is still open, so bytes that stdio may still hold in its buffer have to
    // be counted too.
    EXPECT_EQ(files.GetSize(h), 3);
    EXPECT_TRUE(files.PutChar(h, 'd'));
    EXPECT_EQ(files.GetOpenFile(h)->GetSize(), 4);
    files.Close(h);
    // Opened in text mode to update, the bytes go in as they are and read back as text.
    ASSERT_TRUE(files.Open(&h, "C:\\x\\New.sav", "r+"));
    // The file holds "abcd". LF replaces the "a" and CR LF replaces "bc", giving LF, CR, LF, "d":
    // still 4 bytes. Had LF been expanded on writing, the size would differ. Reading as text then
    // folds the CR LF into one LF.
    EXPECT_TRUE(files.PutChar(h, '\n'));
    EXPECT_EQ(files.Write(h, "\r\n", 2), 2);
    EXPECT_EQ(files.GetSize(h), 4);
    ASSERT_TRUE(files.Seek(h, 0, SEEK_SET));
    EXPECT_EQ(ReadRecord(files, h), "\n\nd");
    files.Close(h);
}

TEST_F(FileManagerTest, DumpsOpenPlainFiles) {
    ASSERT_TRUE(Load());
    int h = 0;
    files.Open(&h, "C:\\x\\Loose.txt", "rb");
    files.Open(&h, "C:\\x\\Global.scp", "rb");
    files.Open(&h, "C:\\x\\New.sav", "wb");
    files.Open(&h, "C:\\x\\Loose.txt", "rt");
    files.Open(&h, "nowhere", "rb");
    // Drops the lines logged by loading and opening, so that the exact comparison below sees the
    // dump alone.
    log.Clear();
    files.DumpOpenFiles();
    // Five handles exist, but only three are plain files: Loose.txt twice and New.sav. The archive
    // entry and the failed open get no "+".
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Start", "+", "+", "+", "End"}));
}

TEST_F(FileManagerTest, ResetForgetsEverything) {
    ASSERT_TRUE(Load());
    int h = 0;
    ASSERT_TRUE(files.Open(&h, "C:\\x\\Fond.jpg", "rb"));
    files.Reset();
    EXPECT_EQ(files.GetOpenFile(h), nullptr);
    EXPECT_EQ(files.GetRootPath(), "");
    EXPECT_EQ(files.GetCdPath(), "");
    EXPECT_EQ(files.GetCurrentCd(), CFileManager::kNoDisc);
    // Both paths are set again so that missing paths cannot be the cause of the failure below.
    files.SetRootPath(root.c_str());
    files.SetCdPath(drive.c_str());
    EXPECT_FALSE(files.Open(&h, "C:\\x\\Loose.txt", "rb")) << "the list and the callback are gone";
}

TEST_F(FileManagerTest, KeepsPathsAndDiscAsGiven) {
    files.SetRootPath("C:\\Games\\Q4");
    EXPECT_EQ(files.GetRootPath(), "C:\\Games\\Q4\\");
    files.SetRootPath("C:\\Games\\Q4\\");
    EXPECT_EQ(files.GetRootPath(), "C:\\Games\\Q4\\");
    // Null is ignored and leaves the path as it was, unlike the empty string, which replaces it.
    files.SetRootPath(nullptr);
    EXPECT_EQ(files.GetRootPath(), "C:\\Games\\Q4\\");
    files.SetRootPath("");
    EXPECT_EQ(files.GetRootPath(), "") << "an empty root stays empty, and opens fail";
    files.SetCdPath("E:\\");
    EXPECT_EQ(files.GetCdPath(), "E:\\");
    files.SetCurrentCd(1);
    EXPECT_EQ(files.GetCurrentCd(), 0);
}

TEST_F(FileManagerTest, OpensThePathItselfUnderTheDevelopmentSwitch) {
    // Characters 24 to 27 of the upper-cased path, DATA, become 1024.
    std::string base = dir.Path() + "/";
    if (base.size() > 22)
        GTEST_SKIP() << "temporary folder too long for the fixed column";
    // Fills up to 23 characters, so the slash falls on index 23 and "data" on 24 to 27. With a
    // 15-character base the filler is 8 long. The check above keeps at least one filler character
    // and the subtraction from going below zero.
    std::string pad(23 - base.size(), 'p');
    dir.Write(pad + "/1024/Level/Salon.lvl", "salon");
    dir.Write("plain.txt", "plain");
    CGameFilesScope scope(&files);
    SetGameFileSwitches(true, true);
    ASSERT_TRUE(Load());
    int h = 0;
    ASSERT_TRUE(files.Open(&h, (base + pad + "/data/level/salon.lvl").c_str(), "rb"));
    EXPECT_EQ(ReadRecord(files, h), "salon");
    // Neither this file nor Salon.lvl is in the install list, so these opens can succeed only by
    // using the given path itself.
    EXPECT_TRUE(files.Open(&h, (dir / "plain.txt").c_str(), "rb"));
    SetGameFileSwitches(true, false);
    ASSERT_TRUE(Load());
    EXPECT_FALSE(files.Open(&h, (base + pad + "/data/level/salon.lvl").c_str(), "rb"));
    EXPECT_TRUE(requests.empty());
}

// Install lists: the two line patterns with any white space, read until the first text that does
// not match; names are file names alone, bounded, and numbers must name a row.
TEST(InstallList, ReadsTheLinePatterns) {
    // The literal is split after the hex escape because the next letter, "e", is also a hex digit
    // and would be read as part of it. The other messages are split for the same reason.
    const std::string kFileError = "Erreur : Impossible d'ajouter une entr\xE9"
                                   "e \xE0 la table TabFileLocation.";
    const std::string kSkippedName = "Install.ins : nom de fichier refus\xE9, ligne ignor\xE9"
                                     "e : ";
    const std::string kSkippedRow = "Install.ins : plus de 255 archives, ligne ignor\xE9"
                                    "e : CreateBigFile ( 0 ) ;";
    std::string manyRows;
    // 256 rows would be numbered 0 to 255, one more than the 255 allowed.
    for (int i = 0; i < 256; ++i)
        manyRows += "CreateBigFile ( 0 ) ;\n";
    struct Case {
        const char* name;
        std::string text;
        bool loads;
        std::string logged;
        std::vector<std::string> opens;
        std::vector<std::string> fails;
    };
    // Number 511 keeps only its low byte, 255, and so means loose. A number without a row fails
    // the load, while a refused name is logged and skipped and reading goes on. In the last case
    // a.txt names row 254, which exists, but no such archive is on disk, so it fails; b.txt with
    // 255 is still loose.
    const std::vector<Case> cases = {
        {"Spacing",
         "CreateBigFile(0);AddFileToBigFile(\"a.txt\",255);\n\t AddFileToBigFile ( \"B.txt\" ,\r\n 255 ) ;",
         true,
         "",
         {"a.txt", "b.txt"},
         {}},
        {"Missing semicolons",
         "CreateBigFile(0)\nAddFileToBigFile(\"a.txt\",255)\nAddFileToBigFile(\"b.txt\",255)",
         true,
         "",
         {"a.txt", "b.txt"},
         {}},
        {"Stops at other text",
         "AddFileToBigFile(\"a.txt\",255);\nREM\nAddFileToBigFile(\"b.txt\",255);",
         true,
         "",
         {"a.txt"},
         {"b.txt"}},
        {"Empty name ends the list",
         "AddFileToBigFile(\"\",255);AddFileToBigFile(\"a.txt\",255);",
         true,
         "",
         {},
         {"a.txt"}},
        {"Numbers are bytes", "AddFileToBigFile(\"a.txt\",511);", true, "", {"a.txt"}, {}},
        {"Empty list", "", true, "", {}, {"a.txt"}},
        {"Number without a row",
         "CreateBigFile(255);AddFileToBigFile(\"a.txt\",1);",
         false,
         kFileError,
         {},
         {}},
        // A name that could lead elsewhere is skipped with a line naming it; the rest loads.
        {"Separator in a name",
         "AddFileToBigFile(\"..\\\\a.txt\",255);AddFileToBigFile(\"b.txt\",255);",
         true,
         kSkippedName + "..\\\\a.txt",
         {"b.txt"},
         {"a.txt"}},
        {"Slash in a name",
         "AddFileToBigFile(\"sub/a.txt\",255);AddFileToBigFile(\"b.txt\",255);",
         true,
         kSkippedName + "sub/a.txt",
         {"b.txt"},
         {"a.txt"}},
        {"Drive in a name",
         "AddFileToBigFile(\"C:a.txt\",255);",
         true,
         kSkippedName + "C:a.txt",
         {},
         {"a.txt"}},
        {"Parent as a name",
         "AddFileToBigFile(\"..\",255);AddFileToBigFile(\"a.txt\",255);",
         true,
         kSkippedName + "..",
         {"a.txt"},
         {}},
        {"Dot as a name", "AddFileToBigFile(\".\",255);", true, kSkippedName + ".", {}, {}},
        {"Longest name",
         "AddFileToBigFile(\"" + std::string(255, 'n') + "\",255);",
         true,
         "",
         {std::string(255, 'n')},
         {}},
        {"Name too long",
         "AddFileToBigFile(\"" + std::string(256, 'n') + "\",255);AddFileToBigFile(\"a.txt\",255);",
         true,
         kSkippedName + std::string(256, 'n'),
         {"a.txt"},
         {}},
        // The 256th archive would be numbered 255, which means loose: it is skipped.
        {"Too many archives",
         manyRows + "AddFileToBigFile(\"a.txt\",254);AddFileToBigFile(\"b.txt\",255);",
         true,
         kSkippedRow,
         {"b.txt"},
         {"a.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        dir.Write("a.txt", "A");
        dir.Write("b.txt", "B");
        // The file for the longest permitted name, which the "Longest name" case has to open.
        dir.Write(std::string(255, 'n'), "N");
        std::string listPath = dir.Write("Install.ins", c.text);
        CLogCapture log;
        CFileManager files;
        EXPECT_EQ(files.LoadInstallList(listPath.c_str()), c.loads);
        if (!c.logged.empty()) {
            EXPECT_TRUE(log.Contains(c.logged));
        }
        // Does nothing, but has to be there, since opens are refused without a callback, even for
        // loose files. It is set after loading because loading clears it.
        files.SetCdRequestCallback([](int, void*) {}, nullptr);
        files.SetRootPath(dir.Path().c_str());
        files.SetCdPath(dir.Path().c_str());
        for (const auto& name : c.opens) {
            int h = 0;
            EXPECT_TRUE(files.Open(&h, ("C:\\" + name).c_str(), "rb")) << name;
        }
        for (const auto& name : c.fails) {
            int h = 0;
            EXPECT_FALSE(files.Open(&h, ("C:\\" + name).c_str(), "rb")) << name;
        }
    }
    CFileManager files;
    EXPECT_FALSE(files.LoadInstallList(nullptr));
    EXPECT_FALSE(files.LoadInstallList("/nonexistent/Install.ins"));
    EXPECT_FALSE(files.AddFile(nullptr, 255));
    // No list was loaded, so there are no rows and even number 0 is out of range.
    EXPECT_FALSE(files.AddFile("x", 0)) << "a number equal to the number of rows";
}

} // namespace
