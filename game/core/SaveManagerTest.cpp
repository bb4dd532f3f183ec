/*
 * Drives a save manager against slot files on disk and checks both what it accepts and what it
 * leaves alone. A small builder produces save files byte by byte, so the reader is tested against
 * the layout itself and not only against the writer's own output. The fixture sets up an install
 * folder, a string table, a game and the script state, and the tests then seed script globals and
 * picture buffers, save or load, and compare globals, buffers, log lines and folder contents. Two
 * switches that make a save fail or stop midway outlive a single manager, so the fixture's
 * destructor turns them off again.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "engine/display/testing/DisplayTestSupport.h"
#include "game/core/Game.h"
#include "game/core/SaveManager.h"
#include "game/core/testing/GameTestSupport.h"
#include "game/script/ScriptManager.h"
#include "game/script/testing/ScriptTestSupport.h"
#include "host/Keyboard.h"
#include "lua32/LuaApi.h"
#include "tools/files/StringFileWriter.h"

namespace {

// A save file written field by field, as the format lays it out.
class CSaveFileBuilder {
public:
    CSaveFileBuilder& Raw(const std::string& bytes) {
        m_bytes += bytes;
        return *this;
    }
    CSaveFileBuilder& U8(std::uint8_t v) {
        m_bytes.push_back(static_cast<char>(v));
        return *this;
    }
    // Writes the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
    CSaveFileBuilder& U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    // A text is a four-byte length followed by its bytes, with no terminator, so "Titre" takes 9
    // bytes.
    CSaveFileBuilder& Text(const std::string& text) {
        U32(static_cast<std::uint32_t>(text.size()));
        return Raw(text);
    }
    // Writes what precedes the records. With the fixture's 8 x 6 thumbnail that is 48 bytes of
    // fields and 96 bytes of pixels, 144 in all. The count is written as given and is not tied to
    // the records added later, which lets a test make it lie. Pixels count up from firstPixel, so
    // a test can tell from a value which position it was read from.
    CSaveFileBuilder& Header(std::uint32_t count, int width, int height, std::uint16_t firstPixel = 0x1234) {
        Raw("SAV").U8(1).U32(count).Text("Titre").Text("05/03/2004 14:07:09");
        U32(static_cast<std::uint32_t>(width)).U32(static_cast<std::uint32_t>(height));
        for (int i = 0; i < width * height; ++i) {
            std::uint16_t pixel = static_cast<std::uint16_t>(firstPixel + i);
            // Pixels are 16 bits, low byte first: 0x1234 is written as 34 12.
            U8(static_cast<std::uint8_t>(pixel & 0xFF)).U8(static_cast<std::uint8_t>(pixel >> 8));
        }
        return *this;
    }
    // Stores the float's own bit pattern, copied with memcpy because reading a float through an
    // integer pointer is undefined in C++. The value 12.5 has the bits 0x41480000 and is written
    // as 00 00 48 41.
    CSaveFileBuilder& Number(const std::string& name, float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return U8(1).Text(name).U32(bits);
    }
    CSaveFileBuilder& String(const std::string& name, const std::string& value) {
        return U8(2).Text(name).Text(value);
    }
    // A truth value takes a single byte, unlike the four bytes of a number.
    CSaveFileBuilder& Bool(const std::string& name, bool value) { return U8(3).Text(name).U8(value ? 1 : 0); }
    // The reference lives only as long as the builder. On a temporary builder it must be copied or
    // used up within the same expression, as the tests here do.
    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

// Starts from -1, a value that no test here stores, so a global that could not be read does not
// pass for an expected one.
float Number(const char* name) {
    float value = -1;
    GetScriptGlobalNumber(name, value);
    return value;
}

std::string String(const char* name) {
    std::string value;
    GetScriptGlobalString(name, value);
    return value;
}

// Lists names in the order the system returns them, which is not sorted, so callers that compare
// several names sort first. Folders are listed like files, and a folder that cannot be opened
// gives an empty list.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

// Members are built in the order of declaration and destroyed in reverse: the install needs the
// environment before it, and the manager under test comes last, so it goes first while the game
// and script state still exist.
class SaveManagerTest : public ::testing::Test {
protected:
    // Thumbnails of 8 x 6 pixels (a scale of 0.01 of 800 x 600), so that whole files stay small.
    static constexpr int kWidth = 8;
    static constexpr int kHeight = 6;

    SaveManagerTest() {
        CStringFileWriter strings;
        strings.Add(1, "Texte");
        // Strings 5 and 6 are the titles the tests save under. The second holds the characters
        // that the slot list uses as link markup, so the list test can see them removed.
        strings.Add(5, "Partie de test");
        strings.Add(6, "Acte [1] @ fin");
        install.Write("Q4.bin", strings.Build());
        game->fileManager.LoadInstallList((install / "Install.ins").c_str());
        game->fileManager.SetCdRequestCallback(&CGame::OnDiscChangeCallback, game.get());
        game->fileManager.SetCdPath(game->cdRoot);
        game->fileManager.SetRootPath(install.Root().c_str());
        game->stringManager.Create("Data\\Database\\Q4.bin");
        // Slots run up to 20, so 21 is the first number refused.
        saves.Create(20, 0.01f);
        // A French layout puts the day first in the dates that saves write.
        HostSetKeyboardLayout(0x040c);
    }
    // The switches are reset here and not at the end of the tests, because a failed ASSERT leaves
    // a test early and would otherwise pass the failure on to the next one.
    ~SaveManagerTest() override {
        SetSaveWriteFailureForTest(-1);
        SetSaveInterruptionForTest(-1);
    }

    // The suffix is the three-digit slot number or "qck", spelled out by the test so that the
    // manager's own naming is checked too.
    std::string SlotPath(const std::string& suffix) const { return install / ("Save/Save." + suffix); }
    void WriteSlot(const std::string& suffix, const std::string& bytes) const {
        install.Write("Save/Save." + suffix, bytes);
    }

    CDisplayTestScope display;
    CGameEnvironmentScope environment;
    CGameInstall install{environment};
    CScriptLogCapture log;
    CScopedTestGame game;
    CScriptStateScope state;
    CSaveManager saves;
};

// The records stand in another order than the one a save writes (Lieu, Score, bDiamant), so
// loading must not depend on it.
TEST_F(SaveManagerTest, RestoresAHandBuiltFileOfThreeRecords) {
    WriteSlot("004", CSaveFileBuilder()
                         .Header(3, kWidth, kHeight)
                         .Bool("bDiamant", true)
                         .String("Lieu", "Chambre du roi")
                         .Number("Score", 12.5f)
                         .Bytes());
    ASSERT_TRUE(saves.RestaureGameSav(4));
    EXPECT_EQ(Number("Score"), 12.5f);
    EXPECT_EQ(String("Lieu"), "Chambre du roi");
    bool diamond = false;
    GetScriptGlobalBool("bDiamant", diamond);
    EXPECT_TRUE(diamond);
    ASSERT_EQ(saves.displayBuffer.size(), static_cast<std::size_t>(kWidth * kHeight));
    EXPECT_EQ(saves.displayBuffer[0], 0x1234);
    // The last of the 48 pixels is 0x1234 + 47 = 0x1263, which shows that the whole thumbnail was
    // read and in order.
    EXPECT_EQ(saves.displayBuffer[kWidth * kHeight - 1], 0x1234 + kWidth * kHeight - 1);
    // A load fills the display buffer without raising this flag; selecting a slot does raise it.
    EXPECT_FALSE(saves.loaded);
}

TEST_F(SaveManagerTest, VersionIsNotCheckedAndAnEmptySaveRestoresNothing) {
    std::string bytes = CSaveFileBuilder().Header(0, kWidth, kHeight).Bytes();
    // Byte 3 follows the "SAV" signature and holds the version, which the builder sets to 1.
    bytes[3] = 7;
    WriteSlot("002", bytes);
    EXPECT_TRUE(saves.RestaureGameSav(2));
}

// Every way a file can be damaged; each must change nothing.
struct DamagedSave {
    // The name labels a failing case in the test output; the reason is the end of the log line
    // that the load must write.
    const char* name;
    std::string bytes;
    const char* reason;
};

std::vector<DamagedSave> DamagedSaves() {
    std::vector<DamagedSave> cases;
    const int w = 8, h = 6;
    // The deduced return type is a value, not the reference that the chained calls yield, so the
    // caller gets a copy that outlives the temporary builder.
    auto good = [&] {
        return CSaveFileBuilder().Header(2, w, h).Number("Score", 3.0f).String("Lieu", "Cour");
    };
    cases.push_back({"OtherMagic", "SAW" + good().Bytes().substr(3), "signature invalide"});
    // The file is complete, with 9 * 6 * 2 = 108 bytes of pixels for its 9 x 6 thumbnail, so the
    // size mismatch is the only ground for refusal.
    cases.push_back(
        {"ForeignThumbnail",
         CSaveFileBuilder().Raw("SAV").U8(1).U32(0).Text("T").Text("D").U32(w + 1).U32(h).Bytes() +
             std::string(static_cast<std::size_t>((w + 1) * h * 2), '\0'),
         "taille de vignette etrangere"});
    // All 256 characters are present, one more than the limit. The file also ends there, so the
    // expected reason shows that the length is judged before the rest is missed.
    cases.push_back({"TitleOver255",
                     CSaveFileBuilder().Raw("SAV").U8(1).U32(0).Text(std::string(256, 'a')).Bytes(),
                     "longueur de texte invalide"});
    // The length claims almost 4 GB with five bytes behind it. It must be refused by the limit,
    // before it is used to reserve or read anything.
    cases.push_back({"TitleLengthLies",
                     CSaveFileBuilder().Raw("SAV").U8(1).U32(0).U32(0xFFFFFFF0u).Raw("Titre").Bytes(),
                     "longueur de texte invalide"});
    // A date needs at least one character, and so does a name in the next case. A string value may
    // be empty: a save writes one for a global that was never set.
    cases.push_back({"EmptyDate", CSaveFileBuilder().Raw("SAV").U8(1).U32(0).Text("T").Text("").Bytes(),
                     "longueur de texte invalide"});
    cases.push_back({"EmptyName", CSaveFileBuilder().Header(1, w, h).U8(1).Text("").U32(0).Bytes(),
                     "longueur de texte invalide"});
    // The fault lies in the second record, behind a good one. A reader that set globals as it went
    // would already have changed Score to 3 when it got here.
    cases.push_back({"ValueOver255",
                     CSaveFileBuilder()
                         .Header(2, w, h)
                         .Number("Score", 3.0f)
                         .String("Lieu", std::string(256, 'x'))
                         .Bytes(),
                     "longueur de texte invalide"});
    // A length of 200 is within the limit, but only 4 bytes follow, so this reaches the check
    // against the end of the file.
    cases.push_back({"ValueLengthLies",
                     CSaveFileBuilder()
                         .Header(2, w, h)
                         .Number("Score", 3.0f)
                         .U8(2)
                         .Text("Lieu")
                         .U32(200)
                         .Raw("Cour")
                         .Bytes(),
                     "fichier tronque"});
    // Types run from 1 to 3, so 4 is the first value past them.
    cases.push_back({"TypeFour",
                     CSaveFileBuilder().Header(2, w, h).Number("Score", 3.0f).U8(4).Text("X").Bytes(),
                     "type de variable invalide"});
    // The two records are whole, but the header counts three; the reader runs into the end while
    // looking for the third.
    cases.push_back({"FewerRecordsThanCounted",
                     CSaveFileBuilder().Header(3, w, h).Number("Score", 3.0f).String("Lieu", "Cour").Bytes(),
                     "fichier tronque"});
    // Counted records must end exactly at the end of the file, so a single extra byte is enough to
    // refuse it.
    cases.push_back(
        {"BytesAfterTheLastRecord", good().Raw("!").Bytes(), "donnees apres la derniere variable"});
    return cases;
}

// Globals and display buffer are set afresh for each case to values that the damaged file does not
// hold, so a partial load shows up as a changed value and cannot be hidden by the case before it.
TEST_F(SaveManagerTest, DamagedFilesChangeNothing) {
    for (const DamagedSave& damaged : DamagedSaves()) {
        SCOPED_TRACE(damaged.name);
        SetScriptGlobalNumber("Score", 99.0f);
        SetScriptGlobalString("Lieu", "Avant");
        saves.displayBuffer.assign(static_cast<std::size_t>(kWidth * kHeight), 0x7777);
        WriteSlot("005", damaged.bytes);
        log.Clear();
        EXPECT_FALSE(saves.RestaureGameSav(5));
        EXPECT_EQ(Number("Score"), 99.0f);
        EXPECT_EQ(String("Lieu"), "Avant");
        EXPECT_EQ(saves.displayBuffer[0], 0x7777);
        std::string expected = "Erreur ( CSaveManager \\ RestaureGameSav ) : " + install.Root() +
                               "\\Save\\Save.005 : " + damaged.reason;
        // Comparing with a list of one also checks that a refusal logs a single line, not one for
        // each check that fails.
        EXPECT_EQ(log.Matching("CSaveManager"), std::vector<std::string>{expected});
    }
}

TEST_F(SaveManagerTest, EveryTruncationIsRefusedWithNothingChanged) {
    std::string whole = CSaveFileBuilder()
                            .Header(3, kWidth, kHeight)
                            .Bool("bDiamant", true)
                            .String("Lieu", "Chambre")
                            .Number("Score", 12.5f)
                            .Bytes();
    // The file is 192 bytes long: 144 up to the pixels' end, then records of 14, 20 and 14. Cuts
    // from 0 to 191 bytes thus fall inside every field and on every boundary between them; the
    // longest lacks only the last byte of Score.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        SetScriptGlobalNumber("Score", 99.0f);
        SetScriptGlobalString("Lieu", "Avant");
        SetScriptGlobalBool("bDiamant", false);
        saves.displayBuffer.assign(static_cast<std::size_t>(kWidth * kHeight), 0x7777);
        WriteSlot("006", whole.substr(0, length));
        ASSERT_FALSE(saves.RestaureGameSav(6));
        ASSERT_EQ(Number("Score"), 99.0f);
        ASSERT_EQ(String("Lieu"), "Avant");
        // Starts as the opposite of the expected value, so a read that leaves it untouched fails
        // the test.
        bool diamond = true;
        GetScriptGlobalBool("bDiamant", diamond);
        ASSERT_FALSE(diamond);
        ASSERT_EQ(saves.displayBuffer[0], 0x7777);
    }
    // The uncut file must load; otherwise the refusals above could come from something other than
    // the cut.
    WriteSlot("006", whole);
    EXPECT_TRUE(saves.RestaureGameSav(6));
}

// Two records bear the names of a script function and a table. They are skipped with a log line
// each, while the load still succeeds and the record after them is applied, so a save cannot break
// the scripts by overwriting what they call.
TEST_F(SaveManagerTest, RecordsNeverReplaceFunctionsTablesOrUserdata) {
    ASSERT_EQ(lua_dostring("function AddItemInterface() return 1 end\nInventory = {}\n"), 0);
    WriteSlot("007", CSaveFileBuilder()
                         .Header(3, kWidth, kHeight)
                         .Number("AddItemInterface", 1.0f)
                         .String("Inventory", "rien")
                         .Number("Score", 4.0f)
                         .Bytes());
    EXPECT_TRUE(saves.RestaureGameSav(7));
    EXPECT_EQ(Number("Score"), 4.0f);
    // Lua 3.2 hands out object references that stay valid until the enclosing block ends, so the
    // lookups are made and tested inside one.
    lua_beginblock();
    EXPECT_TRUE(lua_isfunction(lua_rawgetglobal("AddItemInterface")));
    EXPECT_TRUE(lua_istable(lua_rawgetglobal("Inventory")));
    lua_endblock();
    EXPECT_EQ(log.Matching("ignoree").size(), 2u);
    EXPECT_FALSE(log.Matching("variable AddItemInterface ignoree").empty());
}

TEST_F(SaveManagerTest, SaveWritesTheFormatAndRestoresWhatWasSaved) {
    ASSERT_TRUE(saves.AddVariableSav("Score", CSaveManager::kTypeNumber));
    ASSERT_TRUE(saves.AddVariableSav("Lieu", CSaveManager::kTypeString));
    // This global is never set, which is why the expected records hold it with an empty string: a
    // registered name is still written and counted.
    ASSERT_TRUE(saves.AddVariableSav("Absent", CSaveManager::kTypeString));
    ASSERT_TRUE(saves.AddVariableSav("bDiamant", CSaveManager::kTypeBool));
    // Registering a name twice is refused even with another type, and the first type stays.
    EXPECT_FALSE(saves.AddVariableSav("Score", CSaveManager::kTypeString));
    EXPECT_EQ(saves.variables.at("Score"), CSaveManager::kTypeNumber);
    EXPECT_FALSE(saves.AddVariableSav("", CSaveManager::kTypeNumber));
    // A name of 256 characters is over the limit a reader takes, so a save holding it could not be
    // loaded again.
    EXPECT_FALSE(saves.AddVariableSav(std::string(256, 'n').c_str(), CSaveManager::kTypeNumber));
    SetScriptGlobalNumber("Score", 7.25f);
    SetScriptGlobalString("Lieu", "Orangerie");
    SetScriptGlobalBool("bDiamant", true);
    // Filling the capture directly gives the save a known picture without drawing a frame.
    saves.captureBuffer.assign(static_cast<std::size_t>(kWidth * kHeight), 0x0421);

    // The Save folder does not exist yet: the save makes it.
    ASSERT_TRUE(saves.SaveGameSav(12, 5));
    std::string bytes = CTempDir::Read(SlotPath("012"));
    CSaveFileBuilder expectedStart;
    // The comparison stops after the date's length, since its 19 characters depend on the clock.
    // The count is 4, as the two refused names and the repeated one add nothing.
    expectedStart.Raw("SAV").U8(1).U32(4).Text("Partie de test").U32(19);
    ASSERT_GT(bytes.size(), expectedStart.Bytes().size() + 19);
    EXPECT_EQ(bytes.substr(0, expectedStart.Bytes().size()), expectedStart.Bytes());
    // Records follow the byte order of the names: "Absent", "Lieu", "Score", "bDiamant".
    CSaveFileBuilder ordered;
    // Capitals sort before small letters in byte order ('S' is 0x53, 'b' is 0x62), which puts
    // bDiamant last.
    ordered.String("Absent", "").String("Lieu", "Orangerie").Number("Score", 7.25f).Bool("bDiamant", true);
    EXPECT_EQ(bytes.substr(bytes.size() - ordered.Bytes().size()), ordered.Bytes());
    // After a save the display buffer holds the picture that was just written.
    EXPECT_EQ(saves.displayBuffer, saves.captureBuffer);

    // The globals are changed first, so the values read back can only come from the file.
    SetScriptGlobalNumber("Score", 0.0f);
    SetScriptGlobalString("Lieu", "Ailleurs");
    SetScriptGlobalBool("bDiamant", false);
    ASSERT_TRUE(saves.RestaureGameSav(12));
    EXPECT_EQ(Number("Score"), 7.25f);
    EXPECT_EQ(String("Lieu"), "Orangerie");
    bool diamond = false;
    GetScriptGlobalBool("bDiamant", diamond);
    EXPECT_TRUE(diamond);
}

TEST_F(SaveManagerTest, SlotsAndTheQuickSlot) {
    // The slot is checked before anything is written: no file appears in the folder.
    EXPECT_FALSE(saves.SaveGameSav(21, 5));
    EXPECT_TRUE(FilesIn(install / "Save").empty());
    EXPECT_TRUE(saves.SaveGameSav(20, 5));
    EXPECT_TRUE(saves.SaveGameSav(0, 5));
    EXPECT_EQ(CTempDir::Read(SlotPath("qck")).substr(0, 3), "SAV");
    EXPECT_FALSE(saves.RestaureGameSav(21));
    // The cast gives 4294967295, far above the highest slot.
    EXPECT_FALSE(saves.SelectGameSav(static_cast<std::uint32_t>(-1)));
    // Slot 9 is in range but has no file, which is a plain failure.
    EXPECT_FALSE(saves.RestaureGameSav(9));
}

TEST_F(SaveManagerTest, AFailedWriteKeepsTheOldSaveAndLeavesNoTemporary) {
    ASSERT_TRUE(saves.AddVariableSav("Score", CSaveManager::kTypeNumber));
    SetScriptGlobalNumber("Score", 1.0f);
    ASSERT_TRUE(saves.SaveGameSav(1, 5));
    std::string old = CTempDir::Read(SlotPath("001"));
    SetScriptGlobalNumber("Score", 2.0f);
    // Score has a fixed size and so has the date, so the new file is as long as the old one. The
    // three points are thus before the first byte, inside the header and one byte short of the
    // end.
    for (long long failAfter : {0LL, 10LL, static_cast<long long>(old.size()) - 1}) {
        SCOPED_TRACE(failAfter);
        SetSaveWriteFailureForTest(failAfter);
        EXPECT_FALSE(saves.SaveGameSav(1, 5));
        EXPECT_EQ(CTempDir::Read(SlotPath("001")), old);
        // The slot file must be the only name left: a save that fails while the program runs on
        // removes its own temporary.
        EXPECT_EQ(FilesIn(install / "Save"), std::vector<std::string>{"Save.001"});
    }
    SetSaveWriteFailureForTest(-1);
    EXPECT_TRUE(saves.SaveGameSav(1, 5));
    // With the switch off the save goes through, and the new Score (2 instead of 1) makes the file
    // differ.
    EXPECT_NE(CTempDir::Read(SlotPath("001")), old);
}

// Unlike a failed write, an interrupted one cannot tidy up after itself. For each case the test
// finds the one file that was added, checks its name and that a newly created manager removes it
// again.
TEST_F(SaveManagerTest, WhatASaveKilledInItsWriteLeavesIsSweptAtTheNextStart) {
    ASSERT_TRUE(saves.SaveGameSav(1, 5));
    // A slot file found in another case than the one the game names it with.
    install.Write("Save/save.005", CTempDir::Read(SlotPath("001")));
    const std::string old = CTempDir::Read(SlotPath("001"));
    struct Case {
        std::uint32_t slot;
        const char* file;
        long long written;
    };
    // 1 << 40 is more than a save holds, so the temporary is complete but has not yet replaced the
    // slot file; 0 leaves it empty and 10 stops inside the header. The last case expects the
    // temporary to take the spelling of the slot file found on disk, "save.005".
    const Case cases[] = {{1, "Save.001", 1LL << 40},  {1, "Save.001", 0},
                          {1, "Save.001", 10},         {0, "Save.qck", 1LL << 40},
                          {20, "Save.020", 1LL << 40}, {5, "save.005", 1LL << 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " after " + std::to_string(c.written));
        std::vector<std::string> before = FilesIn(install / "Save");
        std::sort(before.begin(), before.end());
        SetSaveInterruptionForTest(c.written);
        EXPECT_FALSE(saves.SaveGameSav(c.slot, 5));
        std::vector<std::string> left = FilesIn(install / "Save");
        std::sort(left.begin(), left.end());
        std::vector<std::string> added;
        // Both lists must be sorted for set_difference, which then yields just the names that the
        // interrupted save added.
        std::set_difference(left.begin(), left.end(), before.begin(), before.end(),
                            std::back_inserter(added));
        ASSERT_EQ(added.size(), 1u) << "the temporary stays where the write stopped";
        // Searching backwards from position 0 can only match at the start, so this tests for the
        // prefix, as in "Save.001." followed by the temporary's own ending.
        EXPECT_EQ(added[0].rfind(std::string(c.file) + ".", 0), 0u) << added[0];
        // An interruption at 0 bytes leaves an empty file, which has no signature to read.
        if (c.written > 0 && c.slot == 1) {
            EXPECT_EQ(CTempDir::Read(install / ("Save/" + added[0])).substr(0, 3), "SAV");
        }

        // The next start's manager removes it, and only it.
        CSaveManager next;
        ASSERT_TRUE(next.Create(20, 0.01f));
        left = FilesIn(install / "Save");
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, before);
    }
    // None of the interrupted saves touched slot 1, not even the one whose temporary was complete.
    EXPECT_EQ(CTempDir::Read(SlotPath("001")), old);
}

// Create deletes files by name alone, so the pattern has to be narrow. It takes "Save.", three
// digits or "qck", ".partial-" and exactly six letters or digits, in either case. The kept names
// each miss that form in some way, for instance with five or seven characters at the end, a '!'
// among them, or a slot number of two or four digits.
TEST_F(SaveManagerTest, StaleTemporariesGoWhenTheManagerIsCreatedAndNothingElse) {
    // What saves killed in their write leave, also beside a slot file whose name differs in case.
    const std::vector<std::string> stale = {"Save.001.partial-Ab3xYz", "Save.020.partial-000000",
                                            "Save.qck.partial-q1W2e3", "save.005.partial-abcdef",
                                            "SAVE.QCK.partial-x1y2z3", "Save.007.PARTIAL-abcdef"};
    // The slot files, a player's copies of them, and names near the temporaries' form.
    const std::vector<std::string> kept = {"Save.001",
                                           "Save.qck",
                                           "SAVE.002",
                                           "Save.001.backup",
                                           "Save.001.copy01",
                                           "Save.qck.before",
                                           "Save.001.Ab3xYz",
                                           "save.001.abcdef",
                                           "Save.001.tmp",
                                           "Save.001.partial-",
                                           "Save.001.partial-abcde",
                                           "Save.001.partial-abcdefg",
                                           "Save.001.partial-abc!ef",
                                           "Save.001.partial_abcdef",
                                           "Save.001partial-abcdef",
                                           "Save.01.partial-abcdef",
                                           "Save.0011.partial-abcdef",
                                           "Save.abc.partial-abcdef",
                                           "Save.001.copy.partial-abcdef",
                                           "notes.txt"};
    for (const std::string& name : stale)
        install.Write("Save/" + name, "partial");
    for (const std::string& name : kept)
        install.Write("Save/" + name, "kept");
    // A folder of the form is not a temporary file.
    install.Write("Save/Save.002.partial-abcdef/inside", "kept");

    CSaveManager fresh;
    ASSERT_TRUE(fresh.Create(20, 0.01f));
    std::vector<std::string> left = FilesIn(install / "Save");
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = kept;
    expected.push_back("Save.002.partial-abcdef");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    // The contents are compared as well, since a file that was rewritten would still be in the
    // listing.
    for (const std::string& name : kept)
        EXPECT_EQ(CTempDir::Read(install / ("Save/" + name)), "kept") << name;
}

TEST_F(SaveManagerTest, SlotListShowsTitlesAndDatesWithoutLinkMarkup) {
    ASSERT_TRUE(saves.SaveGameSav(1, 5));
    ASSERT_TRUE(saves.SaveGameSav(3, 6));
    ASSERT_TRUE(saves.SaveGameSav(0, 5));
    // A damaged slot 4 lists as empty.
    WriteSlot("004", "SAV\x01");
    saves.UpdateTextSav();
    std::string text = saves.GetTextSav();
    std::vector<std::string> entries;
    // An entry spans two lines, the title and the date, so the text is cut at "]" plus line end
    // and not at single line ends.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find("]\n", start);
        // Without this stop a missing end would give npos, and npos + 2 wraps round to 1, so the
        // loop would start over for ever.
        ASSERT_NE(end, std::string::npos);
        entries.push_back(text.substr(start, end + 2 - start));
        start = end + 2;
    }
    // The quick slot was saved too but gets no entry: the list holds slots 1 to 20, with slot n at
    // index n - 1.
    ASSERT_EQ(entries.size(), 20u);
    EXPECT_EQ(entries[0].substr(0, 18), "@1[Partie de test\n");
    // 18 characters up to the end of the title line, 19 for the date and 2 for the closing bracket
    // and line end make 39.
    EXPECT_EQ(entries[0].size(), 18u + 19u + 2u);
    EXPECT_EQ(entries[1], "@2[-----------------\n--/--/-- --:--:--]\n");
    // Title 6 is "Acte [1] @ fin". Dropping the brackets and the "@" leaves two spaces before
    // "fin", because those on either side of the "@" stay.
    EXPECT_EQ(entries[2].substr(0, 15), "@3[Acte 1  fin\n");
    EXPECT_EQ(entries[3], "@4[-----------------\n--/--/-- --:--:--]\n");
    EXPECT_EQ(entries[19], "@20[-----------------\n--/--/-- --:--:--]\n");
}

TEST_F(SaveManagerTest, SelectShowsASlotsThumbnailFromThenOn) {
    WriteSlot("008", CSaveFileBuilder().Header(0, kWidth, kHeight, 0x0100).Bytes());
    EXPECT_FALSE(saves.loaded);
    ASSERT_TRUE(saves.SelectGameSav(8));
    EXPECT_TRUE(saves.loaded);
    EXPECT_EQ(saves.displayBuffer[1], 0x0101);
    // A new capture must not replace the selected slot's picture: once a slot has been selected,
    // the display buffer keeps showing it.
    saves.UpdateGameSav();
    EXPECT_TRUE(saves.captured);
    EXPECT_TRUE(saves.loaded);
    EXPECT_EQ(saves.displayBuffer[1], 0x0101);
    // One row more than the manager's thumbnail size is refused here as it is in a load.
    WriteSlot(
        "009",
        CSaveFileBuilder().Raw("SAV").U8(1).U32(0).Text("T").Text("D").U32(kWidth).U32(kHeight + 1).Bytes());
    EXPECT_FALSE(saves.SelectGameSav(9));
}

// A load replaces the game that the capture pictured: a save made after it, without a new capture,
// carries the loaded game's picture; a load that fails keeps the capture.
TEST_F(SaveManagerTest, ASaveAfterALoadCarriesTheLoadedGamesPicture) {
    WriteSlot("008", CSaveFileBuilder().Header(0, kWidth, kHeight, 0x0100).Bytes());
    // This file ends after the version byte, so its load fails.
    WriteSlot("009", CSaveFileBuilder().Raw("SAV").U8(1).Bytes());
    saves.captureBuffer.assign(static_cast<std::size_t>(kWidth * kHeight), 0x0421);
    EXPECT_FALSE(saves.RestaureGameSav(9));
    EXPECT_EQ(saves.captureBuffer[1], 0x0421);
    ASSERT_TRUE(saves.RestaureGameSav(8));
    // The loaded picture counts as a capture, so the save below needs no UpdateGameSav before it.
    EXPECT_TRUE(saves.captured);
    EXPECT_FALSE(saves.loaded);
    ASSERT_TRUE(saves.SaveGameSav(3, 5));
    // Selecting the slot reads the picture back from the file, so the comparison covers what was
    // written and not just what was in memory.
    ASSERT_TRUE(saves.SelectGameSav(3));
    ASSERT_EQ(saves.displayBuffer.size(), static_cast<std::size_t>(kWidth * kHeight));
    for (std::size_t i = 0; i < saves.displayBuffer.size(); ++i)
        ASSERT_EQ(saves.displayBuffer[i], 0x0100 + i) << i;
}

// The capture takes every fourth pixel, so 640 x 480 fills only 160 x 120 of the 200 x 150
// thumbnail. The rest must become 0 without reading beyond the back buffer.
TEST_F(SaveManagerTest, CaptureStaysInsideASmallerBackBuffer) {
    // Thumbnails sized for 800 x 600 with a step of 4, taken from a 640 x 480 back buffer.
    CSaveManager full;
    ASSERT_TRUE(full.Create(20, 0.25f));
    ASSERT_EQ(full.thumbWidth, 200);
    ASSERT_EQ(full.step, 4);
    OpenGameWindow(game->window, 0, 640, 480);
    CDirectDrawSurface& back = CDirectDrawWindow::BackBuffer;
    {
        // The lock is held only inside these braces and is gone before the capture reads the same
        // surface.
        CImageLock lock(back, true);
        for (std::uint32_t y = 0; y < back.height; ++y) {
            auto* row = reinterpret_cast<std::uint16_t*>(back.Row(y));
            // A pixel holds x + y, so a captured value tells which screen position it came from.
            for (std::uint32_t x = 0; x < back.width; ++x)
                row[x] = static_cast<std::uint16_t>(x + y);
        }
    }
    // The sums reach at most 639 + 479 = 1118, so a leftover 0xFFFF would reveal a pixel that the
    // capture never wrote.
    full.captureBuffer.assign(full.captureBuffer.size(), 0xFFFF);
    ASSERT_TRUE(full.UpdateGameSav());
    // Thumbnail pixel (3, 1) comes from screen pixel (12, 4) and holds 16.
    EXPECT_EQ(full.captureBuffer[1 * 200 + 3], (3 * 4) + (1 * 4));
    // The last pixel with a source is (159, 119), from screen (636, 476). One column or row
    // further would be x = 640 or y = 480, already outside, so the next two checks expect 0.
    EXPECT_EQ(full.captureBuffer[119 * 200 + 159], 159 * 4 + 119 * 4);
    EXPECT_EQ(full.captureBuffer[119 * 200 + 160], 0);
    EXPECT_EQ(full.captureBuffer[120 * 200 + 0], 0);
    EXPECT_TRUE(full.captured);
    game->window.Close();
}

struct DateCase {
    std::uint32_t layout;
    const char* text;
};

// The language part alone does not decide: 0x0c0c is a French layout too, yet gets the month
// first. The last case has bits above the low 16, which are ignored, so 0xF040c counts as 0x040c.
// Day 5 and month 3 differ, so a swap is visible, and the single digits check the padding with
// zeros.
TEST(SaveDate, DayComesFirstOnlyForTheFrenchLayoutsListed) {
    for (const DateCase& c :
         {DateCase{0x040c, "05/03/2004 14:07:09"}, DateCase{0x080c, "05/03/2004 14:07:09"},
          DateCase{0x100c, "05/03/2004 14:07:09"}, DateCase{0x140c, "05/03/2004 14:07:09"},
          DateCase{0x180c, "05/03/2004 14:07:09"}, DateCase{0x0c0c, "03/05/2004 14:07:09"},
          DateCase{0x0409, "03/05/2004 14:07:09"}, DateCase{0xF040c, "05/03/2004 14:07:09"}}) {
        SCOPED_TRACE(c.layout);
        EXPECT_EQ(CSaveManager::FormatDate(5, 3, 2004, 14, 7, 9, c.layout), c.text);
    }
}

} // namespace
