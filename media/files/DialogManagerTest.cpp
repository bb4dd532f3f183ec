/*
 * Checks the dialogue reader against files built in memory, from normal lookups to damaged
 * headers. Each test builds the bytes with CDialogFileWriter, puts them in an install folder, and
 * opens them through CDialogManager by a Windows path. The lookups compare text and voice name as
 * one joined string, while the damage tests look only at whether Create or GetDialog refuses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/testing/HostTestSupport.h"
#include "media/files/DialogManager.h"
#include "media/files/FileManager.h"
#include "media/files/FilesTestSupport.h"
#include "tools/archive/BigFileWriter.h"
#include "tools/files/DialogFileWriter.h"
#include "tools/files/InstallListWriter.h"

namespace {

// A file manager over one folder in which Dialog.bin lies loose, or packed in 0.BF when `packed`.
class CDialogInstall : public COneFileInstall {
public:
    CDialogInstall(const std::string& bytes, bool packed) : COneFileInstall("Dialog.bin", bytes, packed) {}
};

// A null pair becomes a visible marker, so a failed lookup shows as a mismatch instead of building
// a string from a null pointer.
std::string Line(const char* const* pair) {
    if (!pair)
        return "<null>";
    return std::string(pair[CDialogManager::kText]) + "|" + pair[CDialogManager::kVoice];
}

TEST(DialogManager, ReadsLinesByIdLooseAndPacked) {
    CDialogFileWriter w(0xDEADBEEF);
    w.Add(1, "V001.apc", "Bonjour.");
    w.Add(40, "V040.apc", "O\xF9 est la cl\xE9 ?");
    // Id 41 is added twice to show that the later entry replaces the earlier one.
    w.Add(41, "V041.apc", "first");
    w.Add(41, "V041b.apc", "later");
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed);
        CDialogInstall install(w.Build(), packed);
        CDialogManager dialogs;
        ASSERT_TRUE(dialogs.Create("D:\\Data\\Dialog.bin"));
        EXPECT_EQ(Line(dialogs.GetDialog(40)), "O\xF9 est la cl\xE9 ?|V040.apc");
        EXPECT_EQ(Line(dialogs.GetDialog(999)), "Bonjour.|V001.apc") << "an unknown id gives id 1";
        EXPECT_EQ(Line(dialogs.GetDialog(41)), "later|V041b.apc");
        dialogs.FreeBuffers();
        // FreeBuffers drops only the texts; the index and the open file remain, so another lookup
        // still works.
        EXPECT_EQ(Line(dialogs.GetDialog(1)), "Bonjour.|V001.apc");
        dialogs.Destroy();
        // Destroy empties the index, so even the fallback id is no longer found.
        EXPECT_EQ(dialogs.GetDialog(1), nullptr);
    }
}

TEST(DialogManager, ReadsTheLineAtItsOffsetFromTheStartOfTheFile) {
    // The kept value is 400 so that adding it to the line's offset of 500 by mistake would read
    // other bytes.
    CDialogFileWriter w(400);
    w.AddAt(12, "ABCDEFGH", "twenty bytes of text", 500);
    std::string bytes = w.Build();
    ASSERT_EQ(bytes.substr(500, 8), "ABCDEFGH");
    CDialogInstall install(bytes, false);
    CDialogManager dialogs;
    ASSERT_TRUE(dialogs.Create("C:\\Dialog.bin"));
    EXPECT_EQ(Line(dialogs.GetDialog(12)), "twenty bytes of text|ABCDEFGH")
        << "bytes 508 to 527, then 500 to 507; the kept value moves nothing";
    EXPECT_EQ(dialogs.GetDialog(13), nullptr) << "neither the id nor id 1";
}

TEST(DialogManager, GivesNothingForEmptyOrMisplacedLines) {
    CDialogFileWriter w;
    w.Add(1, "V001.apc", "fine");
    w.Add(2, "", "no voice");
    w.Add(3, "V003.apc", "");
    // Here the name length is huge: 20 + 0xFFFFFFF0 + 4 would wrap to 8 in 32 bits and seem to
    // fit.
    w.AddEntry(4, 0xFFFFFFF0u, 4, 20);
    // Here the offset is huge; the end, 0xFFFFFF08, does not wrap but is far past the file.
    w.AddEntry(5, 4, 4, 0xFFFFFF00u);
    // The file is 20 + 6 * 16 + 28 = 144 bytes: this line ends one byte past it.
    w.AddEntry(6, 8, 9, 144 - 16);
    std::string bytes = w.Build();
    ASSERT_EQ(bytes.size(), 144u);
    CDialogInstall install(bytes, false);
    CDialogManager dialogs;
    ASSERT_TRUE(dialogs.Create("C:\\Dialog.bin"));
    for (std::uint32_t id : {2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(id);
        // These ids are in the index, so null is expected rather than the line of id 1.
        EXPECT_EQ(dialogs.GetDialog(id), nullptr);
    }
    EXPECT_EQ(Line(dialogs.GetDialog(1)), "fine|V001.apc");
}

TEST(DialogManager, RefusesDamagedFiles) {
    CDialogFileWriter w;
    w.Add(1, "V001.apc", "one");
    const std::string good = w.Build();
    // Rewrites the little-endian count at byte 16, which follows 12 bytes of signature and version
    // and the 4-byte kept value.
    auto withCount = [&](std::uint32_t count) {
        std::string b = good;
        for (int i = 0; i < 4; ++i)
            b[16 + static_cast<std::size_t>(i)] = static_cast<char>((count >> (8 * i)) & 0xFF);
        return b;
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool creates;
    };
    // The good file has 20 + 16 + 11 = 47 bytes. A count of 3 needs 48 index bytes where 27
    // remain; the cut index leaves 10 bytes for one 16-byte entry. An index with no entries is
    // valid.
    const std::vector<Case> cases = {
        {"Sound", good, true},
        {"Empty index", CDialogFileWriter(7).Build(), true},
        {"Empty file", "", false},
        {"Signature only", "DLG", false},
        {"Other signature", "DLX" + good.substr(3), false},
        {"Other version", "DLGv02.00.00" + good.substr(12), false},
        {"No kept value", good.substr(0, 12), false},
        {"No count", good.substr(0, 16), false},
        {"Count past the file", withCount(3), false},
        {"Huge count", withCount(0xFFFFFFFFu), false},
        {"Cut index", good.substr(0, 30), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDialogInstall install(c.bytes, false);
        CDialogManager dialogs;
        EXPECT_EQ(dialogs.Create("C:\\Dialog.bin"), c.creates);
    }
    CDialogInstall install(good, false);
    CDialogManager dialogs;
    // Null and empty paths are refused before the file manager is asked; the missing file is
    // refused by its Open.
    EXPECT_FALSE(dialogs.Create(nullptr));
    EXPECT_FALSE(dialogs.Create(""));
    EXPECT_FALSE(dialogs.Create("C:\\Missing.bin"));
}

} // namespace
