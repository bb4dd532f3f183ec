/*
 * Builds level files byte by byte or from descriptions, loads them through CLevel::Load and checks
 * the resulting tree or the failure. LevelTest runs its cases on a loose and on a packed file,
 * DamagedLevelArchiveTest on archive entries holding fewer bytes than they claim, and the last
 * test calls the setters directly. Item types live in a global registry, which both fixtures fill
 * before a test and reset after it, once the level that needs it is gone.
 */
#include "scene/level/Level.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "media/files/FileManager.h"
#include "media/files/GameServices.h"
#include "scene/base/LevelFileReader.h"
#include "scene/base/testing/SceneServicesTestSupport.h"
#include "scene/base/testing/SceneTestSupport.h"
#include "scene/items/ItemTypeRegistry.h"
#include "scene/items/ViewItem.h"
#include "tools/archive/BigFileWriter.h"
#include "tools/archive/LzssEncoder.h"
#include "tools/files/InstallListWriter.h"
#include "tools/level/LevelPack.h"
#include "tools/level/LevelWriter.h"

namespace {

// The panorama type's data as a stand-in type reads it: the item name and the cube file.
struct TestWarpRecord {
    std::string name;
    std::string cubeFile;
};

// Calls of FreeTestWarp since the last RegisterTestTypes, which lets a test see whether a level
// gave its type records back.
int gWarpFrees = 0;

bool LoadTestWarp(int fileHandle, void** out) {
    // Handed out before the reads, so the pointer is with the caller also when one of the two
    // texts cannot be read.
    auto* rec = new TestWarpRecord;
    *out = rec;
    return ReadLevelText(fileHandle, rec->name) && ReadLevelText(fileHandle, rec->cubeFile);
}

void FreeTestWarp(void* rec) {
    ++gWarpFrees;
    delete static_cast<TestWarpRecord*>(rec);
}

// Reads four bytes of its data and fails.
bool LoadBroken(int fileHandle, void** out) {
    *out = nullptr;
    std::int32_t ignored = 0;
    // Moves the file position before failing, so the reader is left in the middle of the entry and
    // the next one can be read only if the rest is passed over.
    ReadLevelInt32(fileHandle, ignored);
    return false;
}

// The tests look at the records a load leaves behind, not at item objects, so no item is made
// here.
CItem* CreateNothing(const void*, CScene*) {
    return nullptr;
}

// The log's error lines (opening an archive writes a line too).
std::vector<std::string> ErrorLines(const CSceneLogCapture& log) {
    std::vector<std::string> errors;
    // rfind with position 0 can match only at the start of the line, so this tests for a prefix.
    for (const std::string& line : log.Lines())
        if (line.rfind("Erreur", 0) == 0)
            errors.push_back(line);
    return errors;
}

// Starts from an empty registry, so types from an earlier test cannot remain. CWarpItem and
// CBroken get the functions above, while CViewItem registers itself with its own. The zone and
// animation types are left out on purpose: tests use their entries as unknown ones.
void RegisterTestTypes() {
    ResetItemTypeRegistry();
    gWarpFrees = 0;
    ASSERT_TRUE(CItem::RegisterType("CWarpItem", LoadTestWarp, CreateNothing, FreeTestWarp, 32));
    ASSERT_TRUE(CViewItem::Register());
    ASSERT_TRUE(CItem::RegisterType("CBroken", LoadBroken, CreateNothing, nullptr, 4));
}

class LevelTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { RegisterTestTypes(); }
    void TearDown() override {
        // The type records go through the registry: free them while it still knows their types.
        level.reset();
        ResetItemTypeRegistry();
    }

    // Loads `bytes` as the level file "C:\Test.lvl"; the level is kept in `level`.
    bool Load(const std::string& bytes) {
        // Tests with several cases call this repeatedly under the same file name and count on the
        // newest bytes being the ones loaded. The level of the previous call is freed by
        // CLevel::Load.
        install.Add("Test.lvl", bytes);
        // None of the files is named this, so a test that compares the name also proves that the
        // load wrote it.
        name = "unset";
        bool loaded = CLevel::Load("C:\\Test.lvl", name, level);
        EXPECT_NE(level, nullptr) << "the level is handed over also on failure";
        EXPECT_EQ(install.OpenFiles(), 0u) << "the file is closed";
        return loaded;
    }

    // Needs a loaded level. A missing decor makes at throw, which fails the test instead of
    // creating an empty entry.
    const CDecor& Decor(const std::string& decorName) { return *level->GetDecors().at(decorName); }
    const CScene& Scene(const std::string& decorName, const std::string& sceneName) {
        return *Decor(decorName).GetScenes().at(sceneName);
    }

    // A scene with one panorama named pano, whose cube file follows from the scene name: Stairs
    // gives Stairs.cub. The other fields keep the defaults of LevelScene.
    static LevelScene SimpleScene(const std::string& sceneName) {
        LevelScene scene;
        scene.name = sceneName;
        scene.items.push_back(WarpItem("pano", sceneName + ".cub"));
        return scene;
    }

    // Wraps the scene in the least a level needs: one decor, Hall, without ambience or sounds.
    static LevelFile OneScene(const LevelScene& scene) {
        LevelFile file;
        file.name = "Chateau";
        file.decors.push_back({"Hall", {scene}, "", {}});
        return file;
    }

    // Members are destroyed in reverse order, so the level goes before the install and the
    // services it was loaded with.
    CFakeSceneServices services;
    CSceneDataInstall install{GetParam()};
    std::unique_ptr<CLevel> level;
    std::string name;
};

TEST_P(LevelTest, ReadsEveryFieldOfAWrittenLevel) {
    LevelZoneData zone;
    zone.name = "door";
    zone.targetDecor = "Garden";
    LevelViewData view;
    view.name = "North";
    view.fieldOfView = 1.25f;

    LevelScene entry;
    entry.name = "Entry";
    entry.scriptFile = "Entry.scp";
    entry.volume = 0.35f;
    // The three items are of a known, an unknown and a known type, so the load must pass over the
    // middle one and still find the view.
    entry.items = {WarpItem("pano", "Entry.cub"), ZoneItem(zone), ViewItem(view)};
    LevelScene stairs = SimpleScene("Stairs");
    // A volume above 1 must come back unchanged; the negative one in OddTextsAndVolumes becomes 0.
    stairs.volume = 1.5f;

    LevelFile file;
    file.name = "Chateau";
    file.decors.push_back(
        {"Hall", {entry, stairs}, "Hall.apc", {{"Door", "door.wav"}, {"Bell", "bell.wav"}}});
    file.decors.push_back({"Garden", {SimpleScene("Pond")}, "", {}});

    ASSERT_TRUE(Load(BuildLevel(file)));
    EXPECT_EQ(name, "Chateau");
    EXPECT_EQ(level->GetName(), "Chateau");
    EXPECT_EQ(level->GetFilePath(), "C:\\Test.lvl");
    // Loading chooses no current decor and, further down, no current scene.
    EXPECT_EQ(level->GetCurDecor(), nullptr);
    ASSERT_EQ(level->GetDecors().size(), 2u);

    const CDecor& hall = Decor("Hall");
    EXPECT_EQ(hall.GetName(), "Hall");
    EXPECT_EQ(hall.GetLevel(), level.get());
    EXPECT_EQ(hall.GetAmbienceFile(), "Hall.apc");
    EXPECT_TRUE(hall.HasAmbience());
    // The load only records the file names. Ambience and sounds are loaded when the decor is
    // entered, so both flags are still false.
    EXPECT_FALSE(hall.IsAmbienceLoaded());
    EXPECT_EQ(hall.GetCurScene(), nullptr);
    ASSERT_EQ(hall.GetSounds().size(), 2u);
    EXPECT_EQ(hall.GetSounds().at("Door").file, "door.wav");
    EXPECT_FALSE(hall.GetSounds().at("Door").loaded);
    EXPECT_EQ(hall.GetSounds().at("Bell").file, "bell.wav");
    EXPECT_FALSE(Decor("Garden").HasAmbience());

    const CScene& scene = Scene("Hall", "Entry");
    EXPECT_EQ(scene.GetName(), "Entry");
    EXPECT_EQ(scene.GetScriptFile(), "Entry.scp");
    // Compared exactly on purpose: the file stores the float itself, so no rounding is allowed on
    // the way.
    EXPECT_EQ(scene.GetVolume(), 0.35f);
    EXPECT_EQ(scene.GetDecor(), &hall);
    // The script id, entered state, update time and screen width are not among the fields written
    // above; they show a scene that has been loaded but not entered.
    EXPECT_EQ(scene.GetScriptId(), -1);
    EXPECT_FALSE(scene.IsEntered());
    EXPECT_EQ(scene.GetLastUpdateTime(), -1);
    EXPECT_EQ(scene.GetScreenWidth(), 800);
    EXPECT_EQ(Scene("Hall", "Stairs").GetVolume(), 1.5f);

    // The zone type is not registered here: its entry is skipped by its size.
    const auto& entries = scene.GetItemRecords();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->itemName, "pano");
    EXPECT_EQ(entries[0]->typeName, "CWarpItem");
    EXPECT_EQ(static_cast<const TestWarpRecord*>(entries[0]->typeRecord)->cubeFile, "Entry.cub");
    EXPECT_EQ(entries[0]->item, nullptr);
    EXPECT_EQ(entries[1]->itemName, "North");
    EXPECT_EQ(entries[1]->typeName, "CViewItem");
    EXPECT_EQ(static_cast<const ViewItemRecord*>(entries[1]->typeRecord)->fieldOfView, 1.25f);

    level.reset();
    // Three panoramas were read, one each in Entry, Stairs and Pond. The view record does not
    // count, since its type has its own free function. The level must be destroyed first, or the
    // counter would still be 0.
    EXPECT_EQ(gWarpFrees, 3) << "every type record is freed with its level";
}

TEST_P(LevelTest, OddTextsAndVolumes) {
    // Script file of length -5, decor name of length 0, volume -0.5.
    CLevelBytes out;
    out.Text("L").Count(1);
    out.TextWithLength(0, "").Count(1);
    // The negative length reads as an empty text and takes no bytes with it, so the volume is read
    // from the right place. If it consumed anything, the volume and the item count would be out of
    // step.
    out.Text("S").TextWithLength(-5, "").Float(-0.5f).Count(0);
    out.Text("").Count(0);
    ASSERT_TRUE(Load(out.Bytes()));
    // The empty string is a valid decor name and serves as the map key like any other.
    const CScene& scene = Scene("", "S");
    EXPECT_EQ(scene.GetScriptFile(), "");
    EXPECT_EQ(scene.GetVolume(), 0.0f);
}

TEST_P(LevelTest, AnUnregisteredEntryBetweenGoodOnesIsSkipped) {
    LevelViewData view;
    view.name = "v";
    LevelScene scene;
    scene.name = "S";
    // The 12 bytes belong to a type nobody registered. They must be skipped by the entry's size,
    // or the view after them would be read from the middle of the junk.
    scene.items = {WarpItem("pano", "a.cub"), RawItem("junk", "CMystery", std::string(12, '\xEE')),
                   ViewItem(view)};
    ASSERT_TRUE(Load(BuildLevel(OneScene(scene))));
    const auto& entries = Scene("Hall", "S").GetItemRecords();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->typeName, "CWarpItem");
    EXPECT_EQ(entries[1]->typeName, "CViewItem");
}

TEST_P(LevelTest, AFailingLoaderIsFollowedByAGoodEntry) {
    LevelScene scene;
    scene.name = "S";
    // The loader takes 4 of the 20 bytes and fails, so 16 bytes remain before the panorama. The
    // entry is dropped, the level still loads, and the next entry must start at its own first
    // byte.
    scene.items = {RawItem("broken", "CBroken", std::string(20, '\x05')), WarpItem("pano", "a.cub")};
    ASSERT_TRUE(Load(BuildLevel(OneScene(scene))));
    const auto& entries = Scene("Hall", "S").GetItemRecords();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->itemName, "pano");
    EXPECT_EQ(static_cast<const TestWarpRecord*>(entries[0]->typeRecord)->cubeFile, "a.cub");
}

TEST_P(LevelTest, RepeatedNames) {
    LevelFile decors = OneScene(SimpleScene("S"));
    // A second Hall makes AddDecor return false. Adding an element of the same vector is allowed,
    // even when the vector has to grow.
    decors.decors.push_back(decors.decors[0]);
    EXPECT_FALSE(Load(BuildLevel(decors)));

    LevelFile scenes = OneScene(SimpleScene("S"));
    // Scene names must be unique within one decor only; the archive test below uses A, B and C in
    // three decors.
    scenes.decors[0].scenes.push_back(SimpleScene("S"));
    EXPECT_FALSE(Load(BuildLevel(scenes)));

    // A repeated sound keeps the later file.
    LevelFile sounds = OneScene(SimpleScene("S"));
    // Unlike decors and scenes, sounds are assigned and not inserted, so a repeat is no failure
    // and leaves one entry.
    sounds.decors[0].sounds = {{"Door", "a.wav"}, {"Door", "b.wav"}};
    ASSERT_TRUE(Load(BuildLevel(sounds)));
    ASSERT_EQ(Decor("Hall").GetSounds().size(), 1u);
    EXPECT_EQ(Decor("Hall").GetSounds().at("Door").file, "b.wav");
}

TEST_P(LevelTest, NoDecorsIsALevel) {
    // With a count of 0 the decor loop never runs, so the name alone makes a complete level.
    ASSERT_TRUE(Load(CLevelBytes().Text("Empty").Count(0).Bytes()));
    EXPECT_EQ(name, "Empty");
    EXPECT_TRUE(level->GetDecors().empty());
}

TEST_P(LevelTest, AFileEndingAfterAnItemCountLoadsASmallerLevel) {
    // Two decors announced; the first's only scene announces 3 items, and the file ends there.
    CLevelBytes out;
    out.Text("Cut").Count(2).Text("Hall").Count(1).Text("S").Text("").Float(1.0f).Count(3);
    ASSERT_TRUE(Load(out.Bytes()));
    // The ambience after the missing items reads as empty and the sound count as 0, so Hall is
    // complete and gets added. Then no data is left, and the loop stops after one of the two
    // decors.
    ASSERT_EQ(level->GetDecors().size(), 1u);
    const CDecor& hall = Decor("Hall");
    EXPECT_TRUE(Scene("Hall", "S").GetItemRecords().empty());
    EXPECT_FALSE(hall.HasAmbience());
    EXPECT_TRUE(hall.GetSounds().empty());
}

TEST_P(LevelTest, HugeCountsStopWithTheData) {
    // Counts near 2^32 where the data ends, or where only one entry follows: each load ends at once,
    // and only the scenes, which a decor cannot do without, fail it.
    const std::uint32_t huge = 0xFFFFFFFFu;
    struct Case {
        const char* what;
        std::string bytes;
        bool loads;
        std::size_t decors;
        std::size_t sounds;
    };
    CLevelBytes finalSounds;
    // The count is read as a signed -1 and cast back to 4294967295, so the loops must be bounded
    // by the data and not by this number.
    finalSounds.Text("L").Count(1).Text("Hall").Count(0).Text("").Count(huge);
    CLevelBytes oneSound;
    // One whole sound follows the count. It is stored, and the check before the second pass ends
    // the loop.
    oneSound.Text("L").Count(1).Text("Hall").Count(0).Text("").Count(huge).Text("Door").Text("d.wav");
    CLevelBytes decors;
    decors.Text("L").Count(huge).Text("Hall").Count(0).Text("").Count(0);
    CLevelBytes scenes;
    // Here the data ends before the first scene. Load checks for data ahead of each announced
    // scene and fails, so Hall never reaches the level and the decor count stays 0.
    scenes.Text("L").Count(1).Text("Hall").Count(huge);
    CLevelBytes items;
    items.Text("L").Count(1).Text("Hall").Count(1).Text("S").Text("").Float(1.0f).Count(huge);
    const Case cases[] = {
        {"final sound count", finalSounds.Bytes(), true, 1, 0},
        {"sound count with one sound", oneSound.Bytes(), true, 1, 1},
        {"decor count", decors.Bytes(), true, 1, 0},
        {"scene count", scenes.Bytes(), false, 0, 0},
        {"item count", items.Bytes(), true, 1, 0},
    };
    for (const Case& c : cases) {
        // An assertion rather than an expectation: after a wrong result the lookup of Hall below
        // could throw.
        ASSERT_EQ(Load(c.bytes), c.loads) << c.what;
        ASSERT_EQ(level->GetDecors().size(), c.decors) << c.what;
        if (c.loads) {
            EXPECT_EQ(Decor("Hall").GetSounds().size(), c.sounds) << c.what;
        }
    }
}

TEST_P(LevelTest, AFileEndingBetweenTwoFieldsLoadsASmallerLevel) {
    // Past the end of the data a text reads as empty and a count as 0, also inside a record.
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> decors;
        std::vector<std::string> hallScenes;
        std::map<std::string, std::string> hallSounds;
    };
    LevelDecor garden{"Garden", {SimpleScene("Pond")}, "Garden.apc", {{"Frog", "frog.wav"}}};
    CLevelBytes afterVolume;
    // The item count is the next field. It is missing as a whole and not cut, so it reads as 0 and
    // the scene stays.
    afterVolume.Text("L").Count(1).Text("Hall").Count(1).Text("S").Text("S.scp").Float(0.5f);
    CLevelBytes afterDecorName;
    afterDecorName.Text("L").Count(2);
    // Garden is written whole, so the second decor consists of its name alone: no scenes, no
    // ambience, no sounds.
    WriteDecor(afterDecorName, garden);
    afterDecorName.Text("Hall");
    CLevelBytes afterSoundName;
    afterSoundName.Text("L").Count(1).Text("Hall").Count(0).Text("Hall.apc").Count(2);
    // Two sounds are announced and the second has only a name. No byte of its file was begun, so
    // Bell is kept with an empty file name.
    afterSoundName.Text("Door").Text("d.wav").Text("Bell");
    const Case cases[] = {
        {"after a scene's volume", afterVolume.Bytes(), {"Hall"}, {"S"}, {}},
        {"after a decor's name", afterDecorName.Bytes(), {"Garden", "Hall"}, {}, {}},
        {"after a sound's name", afterSoundName.Bytes(), {"Hall"}, {}, {{"Bell", ""}, {"Door", "d.wav"}}},
    };
    for (const Case& c : cases) {
        // Reports the case and goes on to the next one, because the checks below need a loaded
        // Hall.
        if (!Load(c.bytes)) {
            ADD_FAILURE() << c.what << " does not load";
            continue;
        }
        std::vector<std::string> decors;
        // The maps iterate in name order, so the expected lists are sorted: Garden before Hall,
        // Bell before Door.
        for (const auto& [decorName, decor] : level->GetDecors())
            decors.push_back(decorName);
        EXPECT_EQ(decors, c.decors) << c.what;
        std::vector<std::string> scenes;
        for (const auto& [sceneName, scene] : Decor("Hall").GetScenes()) {
            scenes.push_back(sceneName);
            EXPECT_TRUE(scene->GetItemRecords().empty()) << c.what;
        }
        EXPECT_EQ(scenes, c.hallScenes) << c.what;
        std::map<std::string, std::string> sounds;
        for (const auto& [soundName, sound] : Decor("Hall").GetSounds())
            sounds[soundName] = sound.file;
        EXPECT_EQ(sounds, c.hallSounds) << c.what;
    }
    // What was read before the end stays.
    ASSERT_TRUE(Load(afterVolume.Bytes()));
    EXPECT_EQ(Scene("Hall", "S").GetScriptFile(), "S.scp");
    EXPECT_EQ(Scene("Hall", "S").GetVolume(), 0.5f);
    ASSERT_TRUE(Load(afterDecorName.Bytes()));
    EXPECT_EQ(Decor("Garden").GetSounds().at("Frog").file, "frog.wav");
    EXPECT_FALSE(Decor("Hall").HasAmbience());
    ASSERT_TRUE(Load(afterSoundName.Bytes()));
    EXPECT_EQ(Decor("Hall").GetAmbienceFile(), "Hall.apc");
}

TEST_P(LevelTest, ARecordCutShortFailsTheLevel) {
    // Each file ends inside a record that a count announced, or before a scene it announced.
    CLevelBytes sounds;
    sounds.Text("L").Count(1).Text("Hall").Count(0).Text("").Count(2).Text("Door").Text("d.wav");
    // A copy, because the writer's calls append to the object itself and the uncut file is needed
    // again at the end.
    CLevelBytes soundFile = sounds;
    // The text claims 8 bytes and 3 follow, so it was begun and cannot be read whole.
    soundFile.Text("Bell").TextWithLength(8, "b.w");
    CLevelBytes soundName = sounds;
    // Two of the four bytes of a text length. The explicit size is needed because the literal
    // contains a zero byte, which would otherwise end the string.
    soundName.Raw(std::string("\x04\x00", 2));
    CLevelBytes decorName;
    decorName.Text("L").Count(1).TextWithLength(4, "Ha");
    CLevelBytes volume;
    // Two of the volume's four bytes. A missing volume fails too, but here the data ends within
    // the field.
    volume.Text("L").Count(1).Text("Hall").Count(1).Text("S").Text("").Raw(std::string("\0\0", 2));
    CLevelBytes itemCount;
    itemCount.Text("L").Count(1).Text("Hall").Count(1).Text("S").Text("").Float(1.0f).Raw("\x01");
    CLevelBytes secondScene;
    // The cut falls exactly between two scenes, where a sound list would simply end. An announced
    // scene has to exist, so this fails.
    secondScene.Text("L").Count(1).Text("Hall").Count(2).Text("S").Text("").Float(1.0f).Count(0);
    // The length of the sound's file is there, none of its bytes.
    CLevelBytes soundFileBytes = sounds;
    // A count and a text length are both four-byte integers, so Count(5) writes the length of a
    // five-byte text.
    soundFileBytes.Text("Bell").Count(5);
    CLevelBytes sceneCount;
    sceneCount.Text("L").Count(1).Text("Hall").Raw(std::string("\x01\x00", 2));
    const std::pair<const char*, std::string> cases[] = {
        {"sound file", soundFile.Bytes()},
        {"sound name length", soundName.Bytes()},
        {"decor name", decorName.Bytes()},
        {"scene volume", volume.Bytes()},
        {"item count", itemCount.Bytes()},
        {"second of two scenes", secondScene.Bytes()},
        {"sound file's bytes", soundFileBytes.Bytes()},
        {"scene count", sceneCount.Bytes()},
    };
    for (const auto& [what, bytes] : cases)
        EXPECT_FALSE(Load(bytes)) << what;
    // Cut between the two sounds, the level loads with the first.
    ASSERT_TRUE(Load(sounds.Bytes()));
    // The count says two, but no data is left after Door, so the loop ends without starting a
    // record.
    EXPECT_EQ(Decor("Hall").GetSounds().size(), 1u);
}

TEST_P(LevelTest, WithNothingRegisteredAHugeItemCountEnds) {
    // Drops the types that SetUp registered, so even the panorama written below is of an unknown
    // type.
    ResetItemTypeRegistry();
    LevelScene scene = SimpleScene("S");
    CLevelBytes out;
    out.Text("L").Count(1).Text("Hall").Count(1);
    out.Text("S").Text("").Float(1.0f).Count(0xFFFFFFF0u);
    // One real entry, so that data is left when the item loop begins and the huge count is really
    // put to use.
    WriteItem(out, scene.items[0]);
    out.Text("").Count(0);
    // Nothing reads the entries, so the rest of the file is out of step: what matters is that the
    // load ends, here on the entry's bytes read as a text length.
    CSceneLogCapture log;
    EXPECT_FALSE(Load(out.Bytes()));
}

TEST_P(LevelTest, DamagedFilesFailTheLevelWithALogLine) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string line;
    };
    LevelScene negative = SimpleScene("S");
    // Makes the writer store the size given next instead of the true size of the item's data.
    negative.items[0].hasDataSize = true;
    negative.items[0].dataSize = -8;
    LevelScene beyond = SimpleScene("S");
    beyond.items[0].hasDataSize = true;
    beyond.items[0].dataSize = 1000;
    CLevelBytes longText;
    // All 65536 bytes are really there, so the load fails because of the length itself and not
    // because data is missing.
    longText.Text("L").Count(1).TextWithLength(65536, std::string(65536, 'x')).Count(0).Text("").Count(0);
    const Case cases[] = {
        {"negative data size", BuildLevel(OneScene(negative)),
         "Erreur ( CItem \\ LoadRecord ) : Taille de donnees invalide ( -8 ) pour l'item pano !"},
        {"data size beyond the file", BuildLevel(OneScene(beyond)),
         "Erreur ( CItem \\ LoadRecord ) : Taille de donnees invalide ( 1000 ) pour l'item pano !"},
        {"text too long", longText.Bytes(), "Erreur ( CLevel \\ Load ) : Texte trop long ( 65536 octets ) !"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps the lines of one out of the next.
        CSceneLogCapture log;
        EXPECT_FALSE(Load(c.bytes)) << c.what;
        // The whole list is compared, so the damage must be reported exactly once: a second error
        // line from an outer loader would fail the case.
        EXPECT_EQ(ErrorLines(log), std::vector<std::string>{c.line}) << c.what;
    }
}

TEST_P(LevelTest, AMissingVolumeFailsTheScene) {
    CLevelBytes out;
    // The file ends between two fields, as in the cases that load a smaller level. The volume is
    // the exception, since a scene has no meaning without it.
    out.Text("L").Count(1).Text("Hall").Count(1).Text("S").Text("S.scp");
    EXPECT_FALSE(Load(out.Bytes()));
    // The decor that failed is not in the level.
    EXPECT_TRUE(level->GetDecors().empty());
}

TEST_P(LevelTest, AFileThatCannotBeOpenedFails) {
    // Gives the install a file, so that only the requested one is missing.
    install.Add("Other.lvl", "");
    // Calls CLevel::Load directly, because the fixture's Load would add a file and open that one.
    EXPECT_FALSE(CLevel::Load("C:\\Missing.lvl", name, level));
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(level->GetDecors().empty());
    // A failed open also takes a handle, so zero open files shows that it was given back.
    EXPECT_EQ(install.OpenFiles(), 0u);
}

TEST_P(LevelTest, ALevelpackDescriptionLoads) {
    // The example of docs/level-description.md.
    const char* description = R"(level Demo
decor Hall
  ambience Hall.apc
  sound Door door.wav
  scene Entry
    script Entry.scp
    volume 0.8
    warp pano Entry.cub
    zone door -1 1 1  1 1 1  1 -1 1  -1 -1 1  Hall Stairs North
    spw fire fire.spw 1 burn
      sequence burn 0 1 1 0  0 9 10 19 -1 0 0  0 1 0
    view North 0 0 0 1  0 0 0  1.2
  scene Stairs
    warp pano Stairs.cub
    view North 0 0.7071 0 0.7071  0 0 0  1.2
)";
    LevelFile file;
    std::string message;
    // On failure the parser's message is printed with the assertion.
    ASSERT_TRUE(ParseLevelDescription(description, &file, &message)) << message;
    ASSERT_TRUE(Load(BuildLevel(file)));
    EXPECT_EQ(name, "Demo");
    EXPECT_EQ(Decor("Hall").GetAmbienceFile(), "Hall.apc");
    EXPECT_EQ(Decor("Hall").GetSounds().at("Door").file, "door.wav");
    const CScene& entry = Scene("Hall", "Entry");
    EXPECT_EQ(entry.GetScriptFile(), "Entry.scp");
    EXPECT_EQ(entry.GetVolume(), 0.8f);
    // The zone and animation types are not registered in this test: their entries are skipped.
    ASSERT_EQ(entry.GetItemRecords().size(), 2u);
    // Stairs has two items in written order, the panorama at 0 and the view at 1.
    const auto* stairsView =
        static_cast<const ViewItemRecord*>(Scene("Hall", "Stairs").GetItemRecords().at(1)->typeRecord);
    EXPECT_EQ(stairsView->name, "North");
    // The view line gives x, y, z and w first, so 0 0.7071 0 0.7071 puts the two nonzero values in
    // y and w.
    EXPECT_EQ(stairsView->orientation.y, 0.7071f);
    EXPECT_EQ(stairsView->orientation.w, 0.7071f);
    EXPECT_EQ(stairsView->fieldOfView, 1.2f);
}

// Runs each LevelTest case twice, with false for the loose file and true for the packed one, and
// puts Loose or Packed at the end of the test's name.
INSTANTIATE_TEST_SUITE_P(LooseAndPacked, LevelTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Packed") : std::string("Loose");
                         });

// A level packed in an archive whose entry cannot give the bytes its record claims: the file
// manager's size says data is left while every read comes short.
class DamagedLevelArchiveTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterTestTypes(); }
    void TearDown() override {
        // The level goes first, while the registry can still free its type records. The global
        // file manager pointer is cleared last, because the manager is destroyed with the fixture.
        level.reset();
        ResetItemTypeRegistry();
        SetGameFileManager(nullptr);
    }

    // Loads "C:\Test.lvl", an entry of `size` bytes whose data in the archive are `data`.
    bool Load(std::uint32_t size, const std::string& data, bool compressed) {
        CBigFileWriter archive;
        // The recorded size is passed apart from the data, which is what lets an entry claim more
        // bytes than it has.
        archive.AddRawFile("data\\TEST.LVL", size, data, compressed);
        dir.Write("0.BF", archive.Build());
        CInstallListWriter list;
        list.AddBigFile(CInstallListWriter::kHardDisk);
        list.AddFile("Test.lvl", 0);
        files = std::make_unique<CFileManager>();
        files->LoadInstallList(dir.Write("Install.ins", list.Build()).c_str());
        files->SetCdRequestCallback([](int, void*) {}, nullptr);
        files->SetRootPath(dir.Path().c_str());
        files->SetCdPath(dir.Path().c_str());
        // Needed on each call, because the assignment to files above has freed the manager of the
        // previous one.
        SetGameFileManager(files.get());
        SetGameFileSwitches(false, true);
        std::string name;
        bool loaded = CLevel::Load("C:\\Test.lvl", name, level);
        EXPECT_EQ(files->GetOpenFileCount(), 0u);
        return loaded;
    }

    CFakeSceneServices services;
    CTempDir dir;
    std::unique_ptr<CFileManager> files;
    std::unique_ptr<CLevel> level;
};

TEST_F(DamagedLevelArchiveTest, AnEntryThatEndsEarlyFailsTheLoadAtOnce) {
    // The decor's sound count is the greatest there is; the sounds that follow are cut off.
    CLevelBytes sounds;
    // Once the entry is cut, the file still says data is left while each read comes short. The
    // loop's own check would therefore never end it; the failed read inside the first damaged
    // record has to.
    sounds.Text("L").Count(1).Text("Hall").Count(0).Text("").Count(0xFFFFFFFFu);
    for (int i = 0; i < 40; ++i)
        sounds.Text("Sound" + std::to_string(i)).Text("sound" + std::to_string(i) + ".wav");
    // Every kind of record, with a few of each.
    LevelViewData view;
    view.name = "North";
    LevelFile file;
    file.name = "Chateau";
    // Three decors with three scenes each, and two items per scene, spread the cuts below over
    // different kinds of fields.
    for (const char* decorName : {"Hall", "Garden", "Cellar"}) {
        LevelDecor decor{
            decorName, {}, std::string(decorName) + ".apc", {{"Door", "door.wav"}, {"Bell", "bell.wav"}}};
        for (const char* sceneName : {"A", "B", "C"}) {
            LevelScene scene;
            scene.name = sceneName;
            scene.scriptFile = std::string(sceneName) + ".scp";
            scene.items = {WarpItem("pano", std::string(sceneName) + ".cub"), ViewItem(view)};
            decor.scenes.push_back(scene);
        }
        file.decors.push_back(decor);
    }
    const std::string rich = BuildLevel(file);
    // The uncut level must load first, so that the failures below can only come from the cuts.
    ASSERT_TRUE(Load(static_cast<std::uint32_t>(rich.size()), LzssEncode(rich), true))
        << "the whole level loads";

    struct Case {
        std::string what;
        std::string level;
        // The number of stored bytes to keep; 0 means half of them.
        std::size_t cut;
        bool compressed;
    };
    std::vector<Case> cases = {
        {"sounds, compressed", sounds.Bytes(), 0, true},
        {"sounds, stored past the archive's end", sounds.Bytes(), sounds.Bytes().size() / 2, false},
    };
    const std::string packed = LzssEncode(rich);
    // Cuts at 2/8 to 7/8 of the compressed bytes. For 800 bytes these would be at 200, 300 and so
    // on up to 700.
    for (std::size_t eighth = 2; eighth < 8; ++eighth)
        cases.push_back(
            {"rich level cut at " + std::to_string(eighth) + "/8", rich, packed.size() * eighth / 8, true});
    for (const Case& c : cases) {
        std::string data = c.compressed ? LzssEncode(c.level) : c.level;
        data.resize(c.cut ? c.cut : data.size() / 2);
        // The size passed is that of the whole level, before compression and before the cut.
        EXPECT_FALSE(Load(static_cast<std::uint32_t>(c.level.size()), data, c.compressed)) << c.what;
    }
}

TEST(LevelPartsTest, SettersOfLevelDecorAndScene) {
    CLevel level;
    ASSERT_TRUE(level.SetNames("L", "C:\\L.lvl"));
    EXPECT_TRUE(level.AddDecor("Hall", std::make_unique<CDecor>()));
    // The name is taken, so the new decor is destroyed and the first one stays.
    EXPECT_FALSE(level.AddDecor("Hall", std::make_unique<CDecor>()));

    // Declared after the level it points to, so it is destroyed before it. It is never added to
    // that level, and DestroyDecors at the end does not touch it.
    CDecor decor;
    ASSERT_TRUE(decor.SetName(&level, "Hall"));
    EXPECT_EQ(decor.GetLevel(), &level);
    EXPECT_TRUE(decor.AddScene("S", std::make_unique<CScene>()));
    EXPECT_FALSE(decor.AddScene("S", std::make_unique<CScene>()));

    decor.SetAmbiance("Hall.apc");
    EXPECT_TRUE(decor.HasAmbience());
    // The decor was never entered and has no sound manager, so dropping the ambience changes its
    // fields only.
    decor.SetAmbiance(nullptr);
    EXPECT_FALSE(decor.HasAmbience());
    EXPECT_EQ(decor.GetAmbienceFile(), "");

    decor.AddSound("Door", "a.wav");
    decor.AddSound("Door", "b.wav");
    EXPECT_EQ(decor.GetSounds().at("Door").file, "b.wav");

    CScene scene;
    EXPECT_FALSE(scene.AddItemRecord(nullptr));
    // A default record without type or data is accepted; only null is refused.
    EXPECT_TRUE(scene.AddItemRecord(std::make_unique<CItemRecord>()));
    ASSERT_TRUE(scene.Init(&decor, "S", "S.scp", 0.5f));
    EXPECT_EQ(scene.GetDecor(), &decor);
    EXPECT_FALSE(scene.IsAmbienceEnabled());
    scene.DestroyItems();
    EXPECT_TRUE(scene.GetItemRecords().empty());

    level.DestroyDecors();
    EXPECT_TRUE(level.GetDecors().empty());
}

} // namespace
