/*
 * Runs CStringManager on string files built in memory, from plain lookups to damaged headers. Each
 * test stores the bytes as Q4.bin in a temporary install, which also makes its file manager the
 * game's, and then calls Create and GetString. The install is declared before the string manager,
 * so it is destroyed after it and the open file can still be closed. Where failures matter,
 * CLogCapture records the lines, so both their wording and their number are compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/testing/HostTestSupport.h"
#include "media/files/FileManager.h"
#include "media/files/FilesTestSupport.h"
#include "media/files/StringManager.h"
#include "tools/archive/BigFileWriter.h"
#include "tools/files/InstallListWriter.h"
#include "tools/files/StringFileWriter.h"

namespace {

// The start shared by all log lines of Create; the cases below list only what follows it.
const std::string kPrefix = "Erreur ( CStringManager \\ Create ) : ";

// A file manager over one folder in which Q4.bin lies loose, or packed in 0.BF when `packed`.
class CStringInstall : public COneFileInstall {
public:
    CStringInstall(const std::string& bytes, bool packed) : COneFileInstall("Q4.bin", bytes, packed) {}
};

std::string Text(const char* text) {
    return text ? std::string(text) : std::string("<null>");
}

TEST(StringManager, ReadsTextsByIdLooseAndPacked) {
    CStringFileWriter w;
    w.Add(1, "Fallback");
    // The hex escape ends before the "r", which is no hex digit, so E9 is a single byte. It must
    // come back unchanged.
    w.Add(930, "Ins\xE9rez le disque 1");
    w.Add(7, "");
    w.Add(8, "first");
    w.Add(8, "later");
    // The loose file is read through stdio, the packed one through the archive; both must give the
    // same texts.
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed);
        CStringInstall install(w.Build(), packed);
        CStringManager strings;
        // This drive and folder are not the install's; the file is expected to be found by its
        // name.
        ASSERT_TRUE(strings.Create("D:\\Data\\Q4.bin"));
        EXPECT_EQ(Text(strings.GetString(930)), "Ins\xE9rez le disque 1");
        EXPECT_EQ(Text(strings.GetString(1)), "Fallback");
        EXPECT_EQ(Text(strings.GetString(12345)), "Fallback") << "an unknown id gives id 1";
        EXPECT_EQ(Text(strings.GetString(7)), "");
        EXPECT_EQ(Text(strings.GetString(8)), "later") << "a repeated id takes the later values";
        EXPECT_EQ(Text(strings.GetString(930)), "Ins\xE9rez le disque 1") << "texts are read again";
        strings.Destroy();
        EXPECT_EQ(strings.GetString(1), nullptr);
    }
}

TEST(StringManager, ReadsTextsFromTheBaseOffset) {
    CStringFileWriter w;
    w.SetBase(1000);
    w.Add(5, "abc");
    std::string bytes = w.Build();
    // Confirms where the writer put the text before the reader is tested: byte 1000, well past the
    // 19 + 12 = 31 bytes of header and table.
    ASSERT_EQ(bytes.substr(1000), "abc");
    CStringInstall install(bytes, false);
    CStringManager strings;
    ASSERT_TRUE(strings.Create("C:\\Q4.bin"));
    EXPECT_EQ(Text(strings.GetString(5)), "abc");
    EXPECT_EQ(strings.GetString(1), nullptr) << "neither the id nor id 1";
}

TEST(StringManager, GivesNothingForTextsOutsideTheFile) {
    CStringFileWriter w;
    w.Add(1, "one");
    // The end of this text would wrap around in 32 bits: a start at 67 plus 0xFFFFFFF0 gives 51,
    // which looks like a place inside the file. Only a 64-bit sum refuses it.
    w.AddEntry(2, 0, 0xFFFFFFF0u);
    // Here the offset alone already lies past the end.
    w.AddEntry(3, 0xFFFFFF00u, 2);
    w.AddEntry(4, 0, 4);
    CStringInstall install(w.Build(), false);
    CStringManager strings;
    ASSERT_TRUE(strings.Create("C:\\Q4.bin"));
    EXPECT_EQ(strings.GetString(2), nullptr);
    EXPECT_EQ(strings.GetString(3), nullptr);
    EXPECT_EQ(strings.GetString(4), nullptr) << "one byte past the end";
    EXPECT_EQ(Text(strings.GetString(1)), "one");
}

TEST(StringManager, RefusesDamagedFilesWithItsLogLine) {
    CStringFileWriter w;
    w.Add(1, "one");
    w.Add(2, "two");
    const std::string good = w.Build();
    // Replaces the table count, which takes bytes 15 to 18 of the header, low byte first.
    auto withCount = [&](std::uint32_t count) {
        std::string b = good;
        for (int i = 0; i < 4; ++i)
            b[15 + static_cast<std::size_t>(i)] = static_cast<char>((count >> (8 * i)) & 0xFF);
        return b;
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::string line;
    };
    // The cuts follow the header: 11 bytes end after the version, 13 in the middle of the base, 15
    // before the count. The cut table keeps one whole entry and 5 bytes, 17 in all, where its
    // count of 2 asks for 24. A count of 3 would need 19 + 36 = 55 bytes.
    const std::vector<Case> cases = {
        {"Empty file", "", "Lecture signature impossible !"},
        {"Signature only", "MB", "Lecture signature impossible !"},
        {"Other signature", "MC" + good.substr(2), "Signature invalide !"},
        {"Other version", "MBv01.00.01" + good.substr(11), "Version invalide !"},
        {"No base", good.substr(0, 11), "Lecture offset debut de chaine !"},
        {"Short base", good.substr(0, 13), "Lecture offset debut de chaine !"},
        {"No count", good.substr(0, 15), "Lecture taille de la fat !"},
        {"Count past the file", withCount(3), "Lecture taille de la fat !"},
        {"Huge count", withCount(0xFFFFFFFFu), "Lecture taille de la fat !"},
        {"Cut table", good.substr(0, 19 + 12 + 5), "Lecture taille de la fat !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CStringInstall install(c.bytes, false);
        // Starts after the install is built, so only lines from Create are caught. Comparing the
        // whole list also proves that a failure logs exactly one line.
        CLogCapture log;
        CStringManager strings;
        EXPECT_FALSE(strings.Create("C:\\Q4.bin"));
        EXPECT_EQ(log.Lines(), std::vector<std::string>{kPrefix + c.line});
    }
    CStringInstall install(good, false);
    CLogCapture log;
    CStringManager strings;
    // Null and empty paths fail as arguments; a name missing from the install list gets as far as
    // opening.
    EXPECT_FALSE(strings.Create(nullptr));
    EXPECT_FALSE(strings.Create(""));
    EXPECT_FALSE(strings.Create("C:\\Other.bin"));
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{kPrefix + "Argument invalide !", kPrefix + "Argument invalide !",
                                        kPrefix + "Ouverture de fichier impossible !"}));
    // The same object is used again after three failures.
    EXPECT_TRUE(strings.Create("C:\\Q4.bin")) << "a manager can be created again";
    EXPECT_EQ(Text(strings.GetString(2)), "two");
}

TEST(StringManager, KeepsItsFileOpenUntilDestroy) {
    CStringFileWriter w;
    w.Add(1, "one");
    CStringInstall install(w.Build(), false);
    CLogCapture log;
    CStringManager strings;
    ASSERT_TRUE(strings.Create("C:\\Q4.bin"));
    install.files.DumpOpenFiles();
    strings.Destroy();
    install.files.DumpOpenFiles();
    // The "+" stands for the one open file between the dump's first and last line; after Destroy
    // nothing is left between them.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Start", "+", "End", "Start", "End"}));
}

} // namespace
