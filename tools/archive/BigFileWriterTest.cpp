/*
 * Packs folders and single entries with CBigFileWriter and checks the result from two sides:
 * through the CBigFile reader, and directly in the header bytes. Source folders and archives live
 * in temporary directories made anew for each round.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/testing/HostTestSupport.h"
#include "media/archive/BigFile.h"
#include "tools/archive/BigFileWriter.h"

namespace {

// A failed open gives a marker text, so a missing entry differs from an empty one. The result is
// cut to the bytes really read, which makes a short read show up as a mismatch.
std::string ReadWhole(CBigFile& archive, const char* path, int mode = CBigFile::kModeBinary) {
    int h = 0;
    if (!archive.Open(path, &h, mode))
        return "<missing>";
    std::string out(archive.GetSize(h), '\0');
    std::uint32_t got = 0;
    archive.Read(h, out.data(), static_cast<std::uint32_t>(out.size()), &got);
    archive.Close(h);
    out.resize(got);
    return out;
}

TEST(BigFileWriter, PacksAFolderTreeUnderAPrefix) {
    CTempDir source;
    source.Write("Global.scp", "print(1)\r\n");
    source.Write("Image/Fond.jpg", std::string(5000, 'x'));
    source.Write("Image/Deep/Note.txt", "note");
    source.Write("Empty/.keep", "");
    // The packing may change only how entries are stored, so the same reads must succeed for all
    // three.
    for (auto packing : {CBigFileWriter::EPacking::Store, CBigFileWriter::EPacking::Compress,
                         CBigFileWriter::EPacking::Smallest}) {
        CBigFileWriter writer;
        ASSERT_TRUE(writer.AddFolder(source.Path(), "data", packing));
        CTempDir out;
        ASSERT_TRUE(writer.WriteTo(out / "3.BF"));
        CBigFile archive(16);
        archive.Init(CBigFileTree::kLibraryVersion);
        ASSERT_EQ(archive.OpenArchive((out / "3.BF").c_str(), 0), 1);
        // Asked for in another case than it was packed in, as lookups ignore case.
        EXPECT_EQ(ReadWhole(archive, "data\\GLOBAL.SCP"), "print(1)\r\n");
        EXPECT_EQ(ReadWhole(archive, "data\\image\\fond.jpg"), std::string(5000, 'x'));
        EXPECT_EQ(ReadWhole(archive, "data\\Image\\Deep\\Note.txt"), "note");
        EXPECT_EQ(ReadWhole(archive, "data\\Empty\\.keep"), "");
        // Without the prefix the entry must not be found.
        EXPECT_EQ(ReadWhole(archive, "Global.scp"), "<missing>");
    }
}

TEST(BigFileWriter, RefusesFoldersItCannotPack) {
    // Sorted byte by byte, names that differ only in case need not be neighbours.
    for (const char* second : {"NAME.TXT", "name.txt"}) {
        // "NAME.TXT" sorts right beside "Name.txt", whereas "name.txt" lands after "Other.txt";
        // both must be refused. The host file system has to keep names differing only in case
        // apart, or there is no clash to find.
        CTempDir spread;
        spread.Write("Name.txt", "a");
        spread.Write("Other.txt", "b");
        spread.Write(second, "c");
        CBigFileWriter writer;
        EXPECT_FALSE(writer.AddFolder(spread.Path(), "", CBigFileWriter::EPacking::Store)) << second;
    }

    // Here the clash lies one level down, so the refusal must come back up through the recursion.
    CTempDir source;
    source.Write("sub/Name.txt", "a");
    source.Write("sub/NAME.TXT", "b");
    CBigFileWriter writer;
    EXPECT_FALSE(writer.AddFolder(source.Path(), "", CBigFileWriter::EPacking::Store))
        << "names that differ only in case";
    EXPECT_FALSE(writer.AddFolder(source / "missing", "", CBigFileWriter::EPacking::Store));
}

TEST(BigFileWriter, CountsDirectoriesAndFilesInTheHeader) {
    CBigFileWriter writer;
    writer.AddFile("a\\b\\c.txt", "c");
    // "A" must reuse "a"; a second directory would raise the count to 4.
    writer.AddFile("A\\d.txt", "d");
    writer.AddDirectory("e");
    std::string bytes = writer.Build();
    // Reads just the low two bytes of a word, enough for these small values. The unsigned char
    // casts keep bytes above 0x7F from being sign-extended.
    auto word = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    EXPECT_EQ(bytes.substr(0, 16), std::string("TarnBF - 2.02.0\x1A"));
    EXPECT_EQ(word(16), 3u) << "a, a\\b and e; the root is not counted";
    EXPECT_EQ(word(20), 2u);
    EXPECT_EQ(word(24), 32u);
}

} // namespace
