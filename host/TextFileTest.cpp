#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/FilePath.h"
#include "host/TextFile.h"
#include "host/testing/HostTestSupport.h"

namespace {

void Append(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

std::string ReadAll(CTextFile& file) {
    std::string got;
    for (int c; (c = file.GetChar()) != EOF;)
        got += static_cast<char>(c);
    return got;
}

TEST(TextFile, TurnsCrLfIntoLfInTheModesThatReadText) {
    CTempDir dir;
    std::string path = dir.Write("t.txt", "a\r\nb\rc\r\n\r\n");
    for (const char* mode : {"r", "rt", "r+", "r+t"}) {
        auto file = HostOpenText(path.c_str(), mode);
        ASSERT_NE(file, nullptr) << mode;
        EXPECT_EQ(ReadAll(*file), "a\nb\rc\n\n") << mode;
    }
    FILE* f = HostFopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[16];
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 10u);
    std::fclose(f);
    // Each kind of file has one way in.
    EXPECT_EQ(HostFopen(path.c_str(), "rt"), nullptr);
    EXPECT_EQ(HostOpenText(path.c_str(), "rb"), nullptr);
    EXPECT_EQ(HostOpenText(path.c_str(), "w"), nullptr);
    EXPECT_EQ(HostOpenText((dir / "none.txt").c_str(), "r"), nullptr);
}

// The text a text-mode file gives of `raw` found at `start` in the file, and for each byte of it the
// file offset after it.
struct TextModel {
    std::int64_t start = 0;
    std::string text;
    std::vector<std::int64_t> after;
};

TextModel ModelText(const std::string& raw, std::int64_t start = 0) {
    TextModel m;
    m.start = start;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
            ++i;
        m.text += raw[i];
        m.after.push_back(start + static_cast<std::int64_t>(i + 1));
    }
    return m;
}

// Reads a file on to its end in blocks of `block` bytes, checking the position after each block
// against the model; returns what was read. Block 0 reads by GetChar, and puts each byte back once
// and reads it again, checking that it goes back to where it was.
std::string ReadInBlocks(CTextFile& f, const TextModel& model, std::size_t block) {
    std::string got;
    std::vector<char> buf(std::max<std::size_t>(block, 1));
    for (;;) {
        std::size_t n;
        if (block == 0) {
            const std::int64_t before = f.Tell();
            const int c = f.GetChar();
            if (c != EOF) {
                EXPECT_EQ(f.UngetChar(c), c);
                EXPECT_EQ(f.Tell(), before) << "put back after " << got.size() << " bytes";
                EXPECT_EQ(f.GetChar(), c);
            }
            n = c == EOF ? 0 : 1;
            buf[0] = static_cast<char>(c);
        } else {
            n = f.Read(buf.data(), block);
        }
        got.append(buf.data(), n);
        const std::int64_t expected = got.empty() ? model.start : model.after[got.size() - 1];
        EXPECT_EQ(f.Tell(), expected) << "after " << got.size() << " bytes";
        if (n < buf.size())
            break;
    }
    EXPECT_TRUE(f.IsEof());
    EXPECT_FALSE(f.IsError());
    return got;
}

TEST(TextFile, ReadsLikeTheFileAtEveryBlockEdge) {
    CTempDir dir;
    // The file's first buffer holds 4096 bytes and its second 8192: line ends and lone CRs on each
    // side of those edges, and of the edges of the blocks read.
    const std::string pad(4094, 'x');
    const struct {
        const char* what;
        std::string raw;
    } cases[] = {
        {"empty", ""},
        {"CR LF across the file's buffer", pad + "a\r\nb"},
        {"CR LF after the file's buffer", pad + "ab\r\nc"},
        {"CR ending the file's buffer, then a letter", pad + "a\rb"},
        {"CR CR LF across the file's buffer", pad + "\r\r\nb\r"},
        {"CR LF across the second buffer", std::string(4096 + 8191, 'y') + "\r\nb"},
        {"a lone CR", "a\rb\r\r\n\n\r"},
        {"CR at the end of the file", "ab\r"},
        {"only CRs", "\r\r\r\r\r\r\r"},
        {"CR LF in every block", std::string(300, '\r') + "\n" + std::string(600, 'y') + "\r\n\r\n"},
        {"many lines",
         [] {
             std::string t;
             for (int i = 0; i < 3000; ++i)
                 t += "line " + std::to_string(i) + (i % 7 ? "\r\n" : "\r");
             return t;
         }()},
    };
    // Appended once the end was met: read only after the end is cleared, as stdio reads them; a CR
    // that ended the file was text already.
    const std::string appended = "\nz\r\n\r";
    for (const auto& c : cases) {
        const TextModel model = ModelText(c.raw);
        const TextModel more = ModelText(appended, static_cast<std::int64_t>(c.raw.size()));
        for (std::size_t block : {0, 1, 2, 3, 255, 256, 4096, 9000}) {
            SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(block));
            std::string path = dir.Write("t.txt", c.raw);
            auto f = HostOpenText(path.c_str(), "r");
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(ReadInBlocks(*f, model, block), model.text);
            Append(path, appended);
            EXPECT_EQ(f->GetChar(), EOF) << "the end stays";
            f->ClearError();
            EXPECT_FALSE(f->IsEof());
            EXPECT_EQ(ReadInBlocks(*f, more, block), more.text);
        }
    }
}

// The model of the end: stdio's own, on a file it reads as it is.
TEST(TextFile, TheEndStaysUntilClearedAsInStdio) {
    CTempDir dir;
    std::string path = dir.Write("t.txt", "ab");
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    auto text = HostOpenText(path.c_str(), "r");
    ASSERT_NE(text, nullptr);
    char buf[8];
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 2u);
    EXPECT_EQ(text->Read(buf, sizeof buf), 2u);
    Append(path, "cd");
    EXPECT_EQ(std::fgetc(f), EOF);
    EXPECT_EQ(text->GetChar(), EOF);
    std::clearerr(f);
    text->ClearError();
    EXPECT_EQ(std::fgetc(f), 'c');
    EXPECT_EQ(text->GetChar(), 'c');
    // Put back, a byte forgets the end too.
    EXPECT_EQ(std::fgetc(f), 'd');
    EXPECT_EQ(text->GetChar(), 'd');
    EXPECT_EQ(std::fgetc(f), EOF);
    EXPECT_EQ(text->GetChar(), EOF);
    EXPECT_EQ(std::ungetc('d', f), 'd');
    EXPECT_EQ(text->UngetChar('d'), 'd');
    EXPECT_FALSE(std::feof(f));
    EXPECT_FALSE(text->IsEof());
    EXPECT_EQ(std::fgetc(f), 'd');
    EXPECT_EQ(text->GetChar(), 'd');
    std::fclose(f);

    // A file that cannot be read: the error, not the end, until cleared.
    auto folder = HostOpenText(dir.Path().c_str(), "r");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->GetChar(), EOF);
    EXPECT_TRUE(folder->IsError());
    EXPECT_FALSE(folder->IsEof());
    folder->ClearError();
    EXPECT_FALSE(folder->IsError());
}

// The lines "ab", "cd" and "ef" with CR LF ends, opened in `mode`.
const char kThreeLines[] = "ab\r\ncd\r\nef";
std::unique_ptr<CTextFile> OpenThreeLines(const CTempDir& dir, const char* mode) {
    return HostOpenText(dir.Write("t.txt", kThreeLines).c_str(), mode);
}

TEST(TextFile, ReadsOnFromSeeksAndPutBackBytes) {
    CTempDir dir;
    auto f = OpenThreeLines(dir, "rt");
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    ASSERT_EQ(f->Read(buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "ab\n");
    EXPECT_EQ(f->Tell(), 4);
    // The byte just read goes back to where it starts, before its CR LF.
    EXPECT_EQ(f->UngetChar('\n'), '\n');
    EXPECT_EQ(f->Tell(), 2);
    ASSERT_EQ(f->GetChar(), '\n');
    // Put back bytes come first, the one put back last first of all; another byte counts one.
    ASSERT_EQ(f->GetChar(), 'c');
    ASSERT_EQ(f->UngetChar('c'), 'c');
    ASSERT_EQ(f->UngetChar('Z'), 'Z');
    EXPECT_EQ(f->Tell(), 3);
    ASSERT_EQ(f->Read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "Zcd\n");
    EXPECT_EQ(f->Tell(), 8);
    EXPECT_EQ(f->UngetChar(EOF), EOF);
    // From a position it gave, or one in the middle of a CR LF.
    ASSERT_TRUE(f->Seek(2, SEEK_SET));
    ASSERT_EQ(f->Read(buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 2), "\nc");
    ASSERT_TRUE(f->Seek(3, SEEK_SET));
    ASSERT_EQ(f->Read(buf, sizeof buf), 6u);
    EXPECT_EQ(std::string(buf, 6), "\ncd\nef");
    EXPECT_TRUE(f->IsEof());
    // The end stays: nothing more until a seek.
    EXPECT_EQ(f->Read(buf, 1), 0u);
    ASSERT_TRUE(f->Seek(-2, SEEK_END));
    EXPECT_FALSE(f->IsEof());
    ASSERT_EQ(f->Read(buf, 1), 1u);
    EXPECT_EQ(buf[0], 'e');
    ASSERT_TRUE(f->Seek(-4, SEEK_CUR));
    EXPECT_EQ(f->GetChar(), 'd');
    EXPECT_FALSE(f->Seek(-1, SEEK_SET));
    EXPECT_FALSE(f->Seek(0, 7));
    EXPECT_EQ(f->Tell(), 6);
    EXPECT_EQ(f->GetSize(), 10);
    EXPECT_EQ(f->Write("x", 1), 0u) << "opened to read only";
    EXPECT_TRUE(f->IsError());
}

// Opened to update, the bytes written go in as they are, at the position; reads go on after them.
TEST(TextFile, WritesItsBytesAsTheyAreWhenOpenedToUpdate) {
    CTempDir dir;
    auto f = OpenThreeLines(dir, "r+");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadAll(*f), "ab\ncd\nef");
    ASSERT_TRUE(f->Seek(5, SEEK_SET));
    EXPECT_EQ(f->Write("X\n", 2), 2u);
    EXPECT_EQ(f->Tell(), 7);
    EXPECT_EQ(ReadAll(*f), "\nef");
    ASSERT_TRUE(f->Seek(0, SEEK_END));
    EXPECT_EQ(f->Write("\r\ng", 3), 3u);
    EXPECT_EQ(f->GetSize(), 13);
    ASSERT_TRUE(f->Seek(0, SEEK_SET));
    EXPECT_EQ(ReadAll(*f), "ab\ncX\n\nef\ng");
    f.reset();
    EXPECT_EQ(CTempDir::Read(dir / "t.txt"), "ab\r\ncX\n\nef\r\ng");
}

} // namespace
