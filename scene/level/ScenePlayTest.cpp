/*
 * Drives levels, decors and scenes through entering, updating, drawing and leaving, and compares
 * the outcome with two logs: gEvents, filled by the recording items, and services.calls, filled by
 * the fake scene services. The fixture builds levels in memory from entries that point at type
 * records kept by the test. A decor has to be chosen before a scene, since scenes are looked up in
 * the current decor. Where an expected list should cover one step alone, the log is cleared just
 * before that step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/display/DirectDrawWindow.h"
#include "engine/math/Camera.h"
#include "engine/math/SceneNode.h"
#include "host/DirectSound.h"
#include "host/Process.h"
#include "host/WinMM.h"
#include "media/sound/GameSound.h"
#include "media/sound/SoundLibrary.h"
#include "media/sound/SoundManager.h"
#include "media/sprite/SpriteBinding.h"
#include "scene/base/testing/SceneServicesTestSupport.h"
#include "scene/base/testing/SceneTestSupport.h"
#include "scene/items/SpwItem.h"
#include "scene/items/ViewItem.h"
#include "scene/items/WarpItem.h"
#include "scene/items/ZoneItem.h"
#include "scene/items/testing/SpwTestSupport.h"
#include "scene/level/Level.h"
#include "tools/apc/ApcEncoder.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// What the recording items did, in order: "Create a 0", "Update a 40", "Draw a", "AfterDraw a",
// "Destroy a".
std::vector<std::string> gEvents;

// What a recording entry makes: an item of that kind, or nothing when `fails`.
struct TestItem {
    // Given to the created item too, so it appears in the events that item records.
    std::string name;
    // kKindPanorama makes CreateRecording build a CRecordingWarp; other kinds give a
    // CRecordingItem of that kind.
    int kind = CItem::kKindNone;
    bool fails = false;
};

// Logs the calls a scene makes on an item. Update and Destroy also run the CItem code, while Draw
// and AfterDraw only log and never touch the surface.
class CRecordingItem : public CItem {
public:
    explicit CRecordingItem(int kind) { m_kind = kind; }
    void Destroy() override {
        // Logged before the base call, so the event does not depend on what CItem::Destroy does to
        // m_name.
        gEvents.push_back("Destroy " + m_name);
        CItem::Destroy();
    }
    void Update(int timeMs) override {
        CItem::Update(timeMs);
        gEvents.push_back("Update " + m_name + " " + std::to_string(timeMs));
    }
    void Draw(CDirectDrawSurface*, bool) override { gEvents.push_back("Draw " + m_name); }
    void AfterDraw() override { gEvents.push_back("AfterDraw " + m_name); }
};

// A panorama item that records instead of turning and drawing, for zones and views to find.
class CRecordingWarp : public CWarpItem {
public:
    void Destroy() override { gEvents.push_back("Destroy " + m_name); }
    void Update(int timeMs) override {
        // Calls CItem directly and passes over CWarpItem::Update, so updating a scene in these
        // tests does not turn the panorama.
        CItem::Update(timeMs);
        gEvents.push_back("Update " + m_name + " " + std::to_string(timeMs));
    }
    void Draw(CDirectDrawSurface*, bool) override { gEvents.push_back("Draw " + m_name); }
    void AfterDraw() override { gEvents.push_back("AfterDraw " + m_name); }
};

// The Create event is logged before `fails` is looked at, so a failed creation still shows up in
// gEvents. The script id in the event proves which script the scene had at that moment: "Create
// pano 0" for the first script, "Create pano -1" for a scene without one.
CItem* CreateRecording(const void* typeRecord, CScene* scene) {
    const auto* testItem = static_cast<const TestItem*>(typeRecord);
    gEvents.push_back("Create " + testItem->name + " " + std::to_string(scene->GetScriptId()));
    if (testItem->fails)
        return nullptr;
    std::unique_ptr<CItem> item;
    if (testItem->kind == CItem::kKindPanorama) {
        auto warp = std::make_unique<CRecordingWarp>();
        // Registered with the scene during creation, so that zones and views listed after it can
        // find it.
        scene->SetPanoramaItem(warp.get());
        item = std::move(warp);
    } else {
        item = std::make_unique<CRecordingItem>(testItem->kind);
    }
    item->Create(testItem->name.c_str(), 0, 0, 0, 0);
    item->SetScriptId(scene->GetScriptId());
    // The caller takes over the item; the create function's type allows only a raw pointer.
    return item.release();
}

// Turns a Creater that takes a typed record into a function with the untyped signature an entry
// stores. Creater is a template argument, so every instantiation is an ordinary function and needs
// no captured state.
template <class Record, auto Creater>
CItem* CreateThrough(const void* typeRecord, CScene* scene) {
    return Creater(static_cast<const Record*>(typeRecord), scene);
}

// An entry of the scene whose type record the test keeps (its type name is not registered, so the
// scene never frees it).
std::unique_ptr<CItemRecord> Entry(const std::string& name, ItemCreateFunction create, const void* record) {
    auto entry = std::make_unique<CItemRecord>();
    entry->itemName = name;
    entry->create = create;
    // The field is a plain void pointer, so const is cast away here; both CreateRecording and
    // CreateThrough cast it back to a const record.
    entry->typeRecord = const_cast<void*>(record);
    entry->typeName = "Test";
    return entry;
}

// Just a non-null handle value for InitGameSound; no window is created for it.
HWND GameWindow() {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x77));
}

// A short APC file of a smooth mono tone.
std::string ApcTone() {
    // 2205 samples at 22050 per second last a tenth of a second.
    std::vector<std::int16_t> samples(2205);
    // A step of 0.05 radians per sample is a tone of about 175 Hz, and the peak of 4000 stays well
    // inside 16 bits.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(4000.0 * std::sin(static_cast<double>(i) * 0.05));
    std::vector<std::uint8_t> file = ApcEncode(samples, 1, 22050);
    return std::string(file.begin(), file.end());
}

// Levels built in memory from recording entries, with the fake services; sounds are played by the
// headless Sound Library from files of our encoder.
class ScenePlayTest : public ::testing::Test {
protected:
    // The panorama and the sound state are shared beyond a single test, so they are reset first.
    // The headless backend has to be chosen before InitGameSound opens the sound device.
    void SetUp() override {
        gEvents.clear();
        CWarpItem::ResetPanorama();
        HostSetBackend(HostBackend::Headless);
        HostResetSoundTestState();
        CSoundManager::ResetSharedState();
        ASSERT_TRUE(InitGameSound(GameWindow()));
    }
    void TearDown() override {
        // Levels go first: destroying them leaves their decors, and only then can the check below
        // expect that no sound manager is registered.
        levels.clear();
        EXPECT_TRUE(services.soundManagers.empty()) << "every sound manager is unregistered";
        GetSoundLibrary().ReleaseDevice();
        // Checked after the device is released, so that a timer still running cannot carry over
        // into the next test.
        EXPECT_EQ(HostActiveTimerCount(), 0u);
        HostResetSoundTestState();
        CSoundManager::ResetSharedState();
        CWarpItem::ResetPanorama();
    }

    // The reference stays valid while more levels are added, because the vector moves only the
    // owning pointers. The file name is derived from the level name: "manor" gives C:\manor.lvl,
    // which NamedViews expects in the exported view.
    CLevel& NewLevel(const std::string& name) {
        levels.push_back(std::make_unique<CLevel>());
        levels.back()->SetNames(name.c_str(), ("C:\\" + name + ".lvl").c_str());
        return *levels.back();
    }
    CDecor& AddDecor(CLevel& level, const std::string& name, const std::string& ambience = "") {
        // The plain pointer is taken before ownership moves into the level, which keeps the decor
        // alive for the returned reference.
        auto decor = std::make_unique<CDecor>();
        CDecor* kept = decor.get();
        decor->SetName(&level, name.c_str());
        decor->SetAmbiance(ambience.c_str());
        EXPECT_TRUE(level.AddDecor(name.c_str(), std::move(decor)));
        return *kept;
    }
    CScene& AddScene(CDecor& decor, const std::string& name, const std::string& script, float volume = 1.0f) {
        auto scene = std::make_unique<CScene>();
        CScene* kept = scene.get();
        EXPECT_TRUE(scene->Init(&decor, name.c_str(), script.c_str(), volume));
        EXPECT_TRUE(decor.AddScene(name.c_str(), std::move(scene)));
        return *kept;
    }
    // Appends a recording entry to the scene.
    void AddRecording(CScene& scene, const std::string& name, int kind, bool fails = false) {
        // A deque leaves its elements in place when it grows at the end, so entries may keep the
        // address of items.back(). A vector could move the records and leave earlier entries
        // dangling.
        items.push_back({name, kind, fails});
        scene.AddItemRecord(Entry(name, CreateRecording, &items.back()));
    }
    // Unlike AddRecording this makes real view items, through CViewItem::Creater.
    void AddView(CScene& scene, const std::string& name, const CQuaternion& q, const CVector3& t, float fov) {
        views.push_back({name, q, t, fov});
        scene.AddItemRecord(Entry(name, CreateThrough<ViewItemRecord, CViewItem::Creater>, &views.back()));
    }

    // The calls of the services, without those that every item or page makes when it is created.
    std::vector<std::string> Calls() const {
        std::vector<std::string> found;
        for (const std::string& call : services.calls) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test that drops GetMemoVar calls whatever arguments follow.
            if (call != "GetScreenSize" && call.rfind("GetMemoVar", 0) != 0)
                found.push_back(call);
        }
        return found;
    }

    // Members are destroyed in reverse order, so the services, the installed data and the type
    // records all outlive the levels that use them.
    CFakeSceneServices services;
    CSceneDataInstall install;
    std::deque<TestItem> items;
    std::deque<ViewItemRecord> views;
    std::deque<ZoneItemRecord> zones;
    std::vector<std::unique_ptr<CLevel>> levels;
};

// Follows one level through its choices: a refused name must change nothing, and an accepted one
// must leave the old decor or scene before the new one is entered.
TEST_F(ScenePlayTest, ChoosingDecorsAndScenes) {
    CLevel& level = NewLevel("manor");
    CDecor& garden = AddDecor(level, "garden");
    CScene& lawn = AddScene(garden, "lawn", "lawn.scp");
    AddRecording(lawn, "pano", CItem::kKindPanorama);
    AddRecording(lawn, "spot", CItem::kKindNone);
    CScene& pond = AddScene(garden, "pond", "");
    AddRecording(pond, "pano", CItem::kKindPanorama);
    AddDecor(level, "cellar");

    // With no current decor there is nothing to look a scene or view up in. Unknown and null decor
    // names are refused as well, and none of these attempts may reach the services.
    EXPECT_FALSE(level.SetCurScene("lawn"));
    EXPECT_FALSE(level.SetCameraView("v", false));
    EXPECT_EQ(level.GetCurDecorName(), nullptr);
    EXPECT_EQ(level.GetCurSceneName(), nullptr);
    EXPECT_FALSE(level.SetCurDecor("attic"));
    EXPECT_FALSE(level.SetCurDecor(nullptr));
    EXPECT_TRUE(Calls().empty());

    ASSERT_TRUE(level.SetCurDecor("garden"));
    // The sound manager has to be registered before the bar is given its slot.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"RegisterSoundManager", "SetAmbianceSound"}));
    ASSERT_NE(garden.GetSoundManager(), nullptr);
    // The bar keeps the address of the decor's field, which holds the manager.
    ASSERT_NE(services.ambianceSlot, nullptr);
    EXPECT_EQ(*services.ambianceSlot, garden.GetSoundManager());
    EXPECT_STREQ(level.GetCurDecorName(), "garden");
    EXPECT_EQ(level.GetCurSceneName(), nullptr);

    // The current decor named again changes nothing.
    services.calls.clear();
    CSoundManager* sounds = garden.GetSoundManager();
    EXPECT_TRUE(level.SetCurDecor("garden"));
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(garden.GetSoundManager(), sounds);

    ASSERT_TRUE(level.SetCurScene("lawn"));
    // The id is fetched before the script is added under it, and SetParentScript comes only after
    // that. The items follow, which is why their Create events already carry id 0.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetScriptManager", "GetNextId", "AddScript 0 lawn.scp",
                                                 "SetParentScript 0"}));
    EXPECT_EQ(gEvents, (std::vector<std::string>{"Create pano 0", "Create spot 0"}));
    EXPECT_TRUE(lawn.IsEntered());
    EXPECT_EQ(lawn.GetScriptId(), 0);
    EXPECT_EQ(lawn.GetSoundManager(), sounds);
    EXPECT_EQ(sounds->GetScriptId(), 0);
    EXPECT_NE(lawn.GetPanoramaItem(), nullptr);
    EXPECT_EQ(services.scripts.at(0), &lawn);
    EXPECT_STREQ(level.GetCurSceneName(), "lawn");
    EXPECT_EQ(level.GetCurScene(), &lawn);

    // The current scene named again is left and entered afresh: a new script and new items.
    services.calls.clear();
    gEvents.clear();
    ASSERT_TRUE(level.SetCurScene("lawn"));
    // The old script is removed before a new id is requested, and the new script is again number
    // 0.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"RemoveScript 0", "GetScriptManager", "GetNextId",
                                                 "AddScript 0 lawn.scp", "SetParentScript 0"}));
    // Every old item is destroyed before the first new one is created.
    EXPECT_EQ(gEvents,
              (std::vector<std::string>{"Destroy pano", "Destroy spot", "Create pano 0", "Create spot 0"}));

    // A refused scene name must not leave the current scene: lawn stays chosen.
    EXPECT_FALSE(level.SetCurScene("attic"));
    EXPECT_FALSE(level.SetCurScene(nullptr));
    EXPECT_EQ(level.GetCurScene(), &lawn);

    // A scene without a script: id -1, items created, no script updated.
    services.calls.clear();
    gEvents.clear();
    ASSERT_TRUE(level.SetCurScene("pond"));
    EXPECT_FALSE(lawn.IsEntered());
    EXPECT_TRUE(pond.IsEntered());
    EXPECT_EQ(pond.GetScriptId(), -1);
    EXPECT_EQ(sounds->GetScriptId(), -1);
    EXPECT_EQ(gEvents, (std::vector<std::string>{"Destroy pano", "Destroy spot", "Create pano -1"}));
    // Only lawn's script is removed. GetNextId and AddScript are missing because pond has an empty
    // script name.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"RemoveScript 0", "GetScriptManager"}));
    pond.Update(40);
    EXPECT_TRUE(services.CallsStartingWith("Update").empty());

    // Another decor: the first is left, keeps its current scene and loses its sound manager.
    services.calls.clear();
    gEvents.clear();
    ASSERT_TRUE(level.SetCurDecor("cellar"));
    // One event only: pond has a single item, and lawn's items already went when pond was entered.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"Destroy pano"}));
    EXPECT_FALSE(pond.IsEntered());
    EXPECT_EQ(garden.GetCurScene(), &pond);
    EXPECT_EQ(garden.GetSoundManager(), nullptr);
    // The bar lets go of the slot before the manager behind it goes, and the new decor registers
    // its own only afterwards, so one manager at a time is registered.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ClearAmbianceSound", "UnregisterSoundManager",
                                                 "RegisterSoundManager", "SetAmbianceSound"}));
    EXPECT_EQ(services.soundManagers.size(), 1u);
    EXPECT_STREQ(level.GetCurDecorName(), "cellar");
    EXPECT_EQ(level.GetCurSceneName(), nullptr);

    // Back to the garden: its earlier scene is left again, which does nothing.
    gEvents.clear();
    ASSERT_TRUE(level.SetCurDecor("garden"));
    ASSERT_TRUE(level.SetCurScene("lawn"));
    // No Destroy event comes first, since pond lost its item when the garden was left.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"Create pano 0", "Create spot 0"}));

    services.calls.clear();
    EXPECT_TRUE(level.LeaveCurDecor());
    EXPECT_EQ(level.GetCurDecorName(), nullptr);
    EXPECT_FALSE(lawn.IsEntered());
    EXPECT_TRUE(services.scripts.empty());
    EXPECT_TRUE(services.soundManagers.empty());
    // With no current decor left, leaving again still succeeds.
    EXPECT_TRUE(level.LeaveCurDecor());
}

// The two animations stand first and last in the entry list, so drawing order and file order give
// different event lists and cannot be mistaken for each other.
TEST_F(ScenePlayTest, TheFrameUpdatesDrawsAndRestoresInItsOrder) {
    CLevel& level = NewLevel("manor");
    CDecor& decor = AddDecor(level, "garden");
    CScene& scene = AddScene(decor, "lawn", "lawn.scp");
    AddRecording(scene, "jet", CItem::kKindAnimation);
    AddRecording(scene, "pano", CItem::kKindPanorama);
    AddRecording(scene, "door", CItem::kKindNone);
    AddRecording(scene, "view", CItem::kKindView);
    AddRecording(scene, "smoke", CItem::kKindAnimation);
    ASSERT_TRUE(level.SetCurDecor("garden"));
    ASSERT_TRUE(level.SetCurScene("lawn"));
    gEvents.clear();
    services.calls.clear();

    scene.Update(1000);
    scene.Update(1040);
    // Updates follow the file order whatever the kind, so smoke comes last although it is an
    // animation like jet.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"Update jet 1000", "Update pano 1000", "Update door 1000",
                                                 "Update view 1000", "Update smoke 1000", "Update jet 1040",
                                                 "Update pano 1040", "Update door 1040", "Update view 1040",
                                                 "Update smoke 1040"}));
    // The script receives elapsed time, not the clock: the first update after entering counts 0,
    // the second 1040 - 1000 = 40.
    EXPECT_EQ(services.CallsStartingWith("Update"), (std::vector<std::string>{"Update 0 0", "Update 0 40"}));
    EXPECT_EQ(scene.GetLastUpdateTime(), 1040);

    // Animations paint the faces, the panorama draws them, then the rest; views never draw.
    gEvents.clear();
    CMemorySurface surface(8, 8, 8, PixelFormatId::R5G6B5);
    scene.Draw(&surface, false);
    scene.AfterDraw();
    // AfterDraw goes back to file order and includes the view, which Draw passes over.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"Draw jet", "Draw smoke", "Draw pano", "Draw door",
                                                 "AfterDraw jet", "AfterDraw pano", "AfterDraw door",
                                                 "AfterDraw view", "AfterDraw smoke"}));

    // Entered again, the first update counts no time.
    ASSERT_TRUE(level.SetCurScene("lawn"));
    services.calls.clear();
    scene.Update(5000);
    // Entering again has to reset the last update time to -1; a kept 1040 would give 5000 - 1040 =
    // 3960 here.
    EXPECT_EQ(services.CallsStartingWith("Update"), (std::vector<std::string>{"Update 0 0"}));
}

// Creation runs in file order and ends at the first entry that yields no item, yet the scene still
// counts as entered.
TEST_F(ScenePlayTest, ItemCreationStopsAtTheFirstFailure) {
    CSceneLogCapture log;
    CLevel& level = NewLevel("manor");
    CDecor& decor = AddDecor(level, "garden");
    // A zone listed before the panorama finds no panorama.
    CScene& early = AddScene(decor, "early", "");
    zones.push_back({"door", {}, "garden", "late", ""});
    // Uses the real CZoneItem::Creater, which needs the scene's panorama item and logs an error
    // when there is none.
    early.AddItemRecord(Entry("door", CreateThrough<ZoneItemRecord, CZoneItem::Creater>, &zones.back()));
    AddRecording(early, "pano", CItem::kKindPanorama);
    // A failing item keeps those before it.
    CScene& late = AddScene(decor, "late", "");
    AddRecording(late, "pano", CItem::kKindPanorama);
    AddRecording(late, "broken", CItem::kKindNone, true);
    AddRecording(late, "spot", CItem::kKindNone);
    ASSERT_TRUE(level.SetCurDecor("garden"));

    ASSERT_TRUE(level.SetCurScene("early"));
    EXPECT_TRUE(early.IsEntered());
    EXPECT_EQ(early.GetPanoramaItem(), nullptr);
    EXPECT_EQ(early.GetItemRecords()[0]->item, nullptr);
    // The panorama after the failed zone is not even tried, so CreateRecording never runs and
    // gEvents stays empty.
    EXPECT_EQ(early.GetItemRecords()[1]->item, nullptr);
    EXPECT_TRUE(gEvents.empty());
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].rfind("Erreur ( CZoneItem \\ Creater )", 0), 0u);

    ASSERT_TRUE(level.SetCurScene("late"));
    EXPECT_TRUE(late.IsEntered());
    // "Create broken" is present because the event precedes the failure; "spot" is absent because
    // creation ended there.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"Create pano -1", "Create broken -1"}));
    EXPECT_NE(late.GetItemRecords()[0]->item, nullptr);
    EXPECT_EQ(late.GetItemRecords()[2]->item, nullptr);
}

// Loading starts the ambience at volume 0. Entering a scene only enables it, and the scene's own
// volume is applied by the first Draw after that entry.
TEST_F(ScenePlayTest, AmbienceTakesTheSceneVolumeAtItsFirstDraw) {
    install.Add("Wind.apc", ApcTone());
    install.Add("Bell.apc", ApcTone());
    CLevel& level = NewLevel("manor");
    CDecor& decor = AddDecor(level, "garden", "C:\\Wind.apc");
    decor.AddSound("bell", "C:\\Bell.apc");
    // No file of this name is installed, so this sound cannot load; entering the decor must
    // succeed all the same.
    decor.AddSound("lost", "C:\\Missing.apc");
    CScene& quiet = AddScene(decor, "quiet", "quiet.scp", 0.35f);
    CScene& loud = AddScene(decor, "loud", "", 1.5f);
    AddScene(AddDecor(level, "cellar"), "vault", "", 0.5f);

    ASSERT_TRUE(level.SetCurDecor("garden"));
    CSoundManager* sounds = decor.GetSoundManager();
    ASSERT_NE(sounds, nullptr);
    EXPECT_TRUE(decor.IsAmbienceLoaded());
    ASSERT_NE(sounds->FindSound("Ambiance"), nullptr);
    EXPECT_TRUE(sounds->FindSound("Ambiance")->IsStream());
    EXPECT_EQ(sounds->FindSound("Ambiance")->GetCategory(), 3);
    EXPECT_EQ(sounds->GetVolume("Ambiance"), 0);
    EXPECT_TRUE(decor.GetSounds().at("bell").loaded);
    EXPECT_FALSE(decor.GetSounds().at("lost").loaded);
    ASSERT_NE(sounds->FindSound("bell"), nullptr);
    EXPECT_EQ(sounds->FindSound("bell")->GetCategory(), 1);

    ASSERT_TRUE(level.SetCurScene("quiet"));
    EXPECT_TRUE(quiet.IsAmbienceEnabled());
    EXPECT_EQ(sounds->GetVolume("Ambiance"), 0);
    // A null surface will do, because this scene has no items to draw on it.
    quiet.Draw(nullptr, false);
    // The scene's 0.35 arrives as 35, in hundredths.
    EXPECT_EQ(sounds->GetVolume("Ambiance"), 35);
    // Once per entry.
    sounds->SetVolume("Ambiance", 7);
    // The 7 set by hand reveals a second application: if this draw set the volume again, it would
    // read 35.
    quiet.Draw(nullptr, false);
    EXPECT_EQ(sounds->GetVolume("Ambiance"), 7);
    // Leave clears the applied flag, so entering again lets the next draw replace the 7 with 35.
    ASSERT_TRUE(level.SetCurScene("quiet"));
    quiet.Draw(nullptr, false);
    EXPECT_EQ(sounds->GetVolume("Ambiance"), 35);

    // 150 is refused: the volume stays.
    ASSERT_TRUE(level.SetCurScene("loud"));
    // The scene's 1.5 becomes 150, and Init had accepted it without an upper limit.
    loud.Draw(nullptr, false);
    EXPECT_EQ(sounds->GetVolume("Ambiance"), 35);

    // Leaving removes the sounds and the manager.
    ASSERT_TRUE(level.SetCurDecor("cellar"));
    // CDecor::Leave removes the sounds by name while the manager still exists, clears their loaded
    // flags and deletes the manager last.
    EXPECT_FALSE(decor.IsAmbienceLoaded());
    EXPECT_FALSE(decor.GetSounds().at("bell").loaded);
    EXPECT_EQ(decor.GetSoundManager(), nullptr);
    // A decor without ambience: nothing to set.
    ASSERT_TRUE(level.SetCurScene("vault"));
    EXPECT_FALSE(level.GetCurScene()->IsAmbienceEnabled());
    // No check follows: the draw only has to get through without an ambience sound.
    level.GetCurScene()->Draw(nullptr, false);
}

// A scene whose script cannot be added: decor sounds are heard by no script, and the id it was given
// never removes another scene's script.
TEST_F(ScenePlayTest, AFailedScriptLeavesNoScriptBehind) {
    install.Add("Wind.apc", ApcTone());
    CLevel& first = NewLevel("manor");
    CDecor& decor = AddDecor(first, "garden", "C:\\Wind.apc");
    CScene& lawn = AddScene(decor, "lawn", "lawn.scp");
    CScene& pond = AddScene(decor, "pond", "pond.scp");
    AddRecording(pond, "pano", CItem::kKindPanorama);
    ASSERT_TRUE(first.SetCurDecor("garden"));
    ASSERT_TRUE(first.SetCurScene("lawn"));
    CSoundManager* sounds = decor.GetSoundManager();
    EXPECT_EQ(sounds->GetScriptId(), 0);

    // From here on the fake services refuse AddScript.
    services.addScriptResult = false;
    services.calls.clear();
    EXPECT_TRUE(first.SetCurScene("pond"));
    // Lawn's script goes before pond's is tried. After the refusal there is no SetParentScript,
    // and no RemoveScript for the id that was never added.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"RemoveScript 0", "GetScriptManager", "GetNextId",
                                                 "AddScript 0 pond.scp"}));
    // Lawn was left before the failure and is not entered again, so the level now has no entered
    // scene, although SetCurScene returned true.
    EXPECT_FALSE(lawn.IsEntered());
    EXPECT_FALSE(pond.IsEntered());
    EXPECT_TRUE(gEvents.empty()) << "no item is created";
    // An id other than -1 is thus no proof of owning a script, which is why DestroyItems asks for
    // a script manager as well.
    EXPECT_EQ(pond.GetScriptId(), 0) << "the id keeps its value";
    EXPECT_EQ(sounds->GetScriptId(), -1) << "the end of a decor sound goes to no script";
    pond.Update(10);
    EXPECT_TRUE(services.CallsStartingWith("Update").empty());

    // Another level's scene gets the same id; the first level goes and leaves that script alone.
    services.addScriptResult = true;
    CLevel& second = NewLevel("tower");
    CScene& stairs = AddScene(AddDecor(second, "tower"), "stairs", "stairs.scp");
    ASSERT_TRUE(second.SetCurDecor("tower"));
    ASSERT_TRUE(second.SetCurScene("stairs"));
    // The same number that pond still holds from its failed attempt, which sets up the clash
    // checked next.
    EXPECT_EQ(stairs.GetScriptId(), 0);
    services.calls.clear();
    // Destroys the first level, and with it pond, whose destructor runs DestroyItems while its id
    // is still 0. The references first, decor, lawn and pond must not be used after this line.
    levels.erase(levels.begin());
    EXPECT_TRUE(services.CallsStartingWith("RemoveScript").empty());
    ASSERT_EQ(services.scripts.count(0), 1u);
    EXPECT_EQ(services.scripts.at(0), &stairs);
}

// Combines real view items with a recording panorama. The results are read from the shared camera
// and target node, because the recording panorama draws nothing.
TEST_F(ScenePlayTest, NamedViews) {
    CLevel& level = NewLevel("manor");
    EXPECT_FALSE(level.SetCameraView("door", false));
    services.calls.clear();
    // With no decor or scene to name, the export must not reach the services.
    level.ExportCurrentView();
    EXPECT_TRUE(services.calls.empty());

    CDecor& decor = AddDecor(level, "garden");
    CScene& lawn = AddScene(decor, "lawn", "");
    AddRecording(lawn, "pano", CItem::kKindPanorama);
    CQuaternion turn;
    // A quarter turn about the y axis, so y and w each have a magnitude of about 0.707.
    turn.FromAxisAngle(CVector3(0, 1, 0), kPi / 2);
    AddView(lawn, "door", turn, CVector3(1, 2, 3), 1.25f);
    // Has the kind of a view but not its class, so looking it up by kind alone would wrongly
    // accept it.
    AddRecording(lawn, "fake", CItem::kKindView);
    CScene& bare = AddScene(decor, "bare", "");
    // This scene has a view and no panorama item; the end of the test relies on that.
    AddView(bare, "door", turn, CVector3(1, 2, 3), 1.25f);
    ASSERT_TRUE(level.SetCurDecor("garden"));
    EXPECT_FALSE(level.SetCameraView("door", false)) << "no current scene";
    ASSERT_TRUE(level.SetCurScene("lawn"));
    auto* warp = lawn.GetPanoramaItem();
    ASSERT_NE(warp, nullptr);

    EXPECT_FALSE(level.SetCameraView("window", false));
    EXPECT_FALSE(level.SetCameraView(nullptr, false));
    EXPECT_FALSE(level.SetCameraView("fake", false)) << "not a view item";
    EXPECT_FALSE(level.SetCameraView("pano", false)) << "not a view";

    // At once: the heading, the displayed orientation and the field of view.
    warp->StartSmoothMove(PanoramaView{});
    ASSERT_TRUE(level.SetCameraView("door", false));
    // Setting a view at once has to cancel the smooth move started just before, which would
    // otherwise carry the camera away again.
    EXPECT_FALSE(warp->IsSmoothMoving());
    CQuaternion shown;
    GetPanoramaCamera().m_node.GetOrientation(shown, SceneRoot());
    CQuaternion heading;
    GetTargetNode().GetOrientation(heading, SceneRoot());
    CVector3 position;
    GetTargetNode().GetPosition(position, SceneRoot());
    for (const CQuaternion& q : {shown, heading}) {
        // A quaternion and its negative describe the same rotation, so the absolute dot product is
        // compared with 1 instead of the components.
        EXPECT_NEAR(std::fabs(q.x * turn.x + q.y * turn.y + q.z * turn.z + q.w * turn.w), 1.0f, 1e-5f);
    }
    EXPECT_FLOAT_EQ(position.x, 1.0f);
    EXPECT_FLOAT_EQ(position.z, 3.0f);
    EXPECT_FLOAT_EQ(GetPanoramaCamera().m_fieldOfView, 1.25f);

    // The view read back, and exported with the level's names.
    CQuaternion q(9, 9, 9, 9);
    CVector3 t(9, 9, 9);
    float fov = 9.0f;
    lawn.GetCurrentView(&q, &t, &fov);
    EXPECT_NEAR(std::fabs(q.y), std::fabs(turn.y), 1e-5f);
    EXPECT_FLOAT_EQ(fov, 1.25f);
    services.calls.clear();
    level.ExportCurrentView();
    ASSERT_EQ(services.calls.size(), 1u);
    // Only the beginning is compared: the level's file name, then the names of level, decor and
    // scene. The numbers after them may carry rounding.
    EXPECT_EQ(services.calls[0].rfind("ExportCurrentViewToScript C:\\manor.lvl manor garden lawn", 0), 0u)
        << services.calls[0];
    EXPECT_NE(services.calls[0].find(" 1.25"), std::string::npos);

    // Smoothly: the panorama item moves there itself.
    ASSERT_TRUE(level.SetCameraView("door", true));
    // The move has only been started, so its time is still 0 and the door's values appear as the
    // destination, for instance 2 as the y of (1, 2, 3).
    EXPECT_TRUE(warp->IsSmoothMoving());
    EXPECT_EQ(warp->GetSmoothTime(), 0.0f);
    EXPECT_FLOAT_EQ(warp->GetSmoothDestination().orientation.y, turn.y);
    EXPECT_FLOAT_EQ(warp->GetSmoothDestination().translation.y, 2.0f);
    EXPECT_FLOAT_EQ(warp->GetSmoothDestination().fieldOfView, 1.25f);

    // Set by the game: shown at once.
    const CQuaternion identity(0, 0, 0, 1);
    const CVector3 origin(0, 0, 0);
    level.SetCurrentView(&identity, &origin, 0.5f);
    GetPanoramaCamera().m_node.GetOrientation(shown, SceneRoot());
    EXPECT_NEAR(std::fabs(shown.w), 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(GetPanoramaCamera().m_fieldOfView, 0.5f);
    level.SetCurrentView(nullptr, &origin, 0.7f);
    // A null orientation rejects the whole call: the field of view stays 0.5 and does not become
    // 0.7.
    EXPECT_FLOAT_EQ(GetPanoramaCamera().m_fieldOfView, 0.5f);

    // Without a panorama item: no view to set, and the exported view is the starting one.
    ASSERT_TRUE(level.SetCurScene("bare"));
    // The scene does have a view named door, so the refusal comes from the missing panorama item.
    EXPECT_FALSE(level.SetCameraView("door", false));
    level.SetCurrentView(&identity, &origin, 0.9f);
    EXPECT_FLOAT_EQ(GetPanoramaCamera().m_fieldOfView, 0.5f);
    // Filled with 9 so that values GetCurrentView leaves alone can be told from written ones: only
    // the field of view is written, as 0.
    q = CQuaternion(9, 9, 9, 9);
    t = CVector3(9, 9, 9);
    fov = 9.0f;
    bare.GetCurrentView(&q, &t, &fov);
    EXPECT_EQ(q.x, 9.0f);
    EXPECT_EQ(t.x, 9.0f);
    EXPECT_EQ(fov, 0.0f);
    services.calls.clear();
    level.ExportCurrentView();
    // Orientation 0 0 0 1, translation 0 0 0 and field of view 0.
    EXPECT_EQ(services.calls,
              (std::vector<std::string>{
                  "ExportCurrentViewToScript C:\\manor.lvl manor garden bare 0 0 0 1 0 0 0 0"}));
}

// A real face animation over a panorama that never draws.
TEST_F(ScenePlayTest, AnimationCommands) {
    CDirectDrawWindow window;
    services.window = &window;
    install.Add("Jet.spw", SpwFileBytes(SpwBlockFrames(10)));
    CLevel& level = NewLevel("manor");
    CScene& scene = AddScene(AddDecor(level, "garden"), "lawn", "");
    AddRecording(scene, "pano", CItem::kKindPanorama);
    SpwItemRecord jet;
    jet.itemName = "jet";
    jet.spwFile = "C:\\Jet.spw";
    SpwSequence s;
    // The part at index 0 is disabled, so play begins with index 1, frames 2 to 4. The item
    // reports that part as number 2, counting from 1.
    s.partEnabled = {false, true, true};
    s.partFirst = {0, 2, 6};
    s.partLast = {0, 4, 8};
    s.part2Loops = -1;
    jet.sequences["s"] = s;
    scene.AddItemRecord(Entry("jet", CreateThrough<SpwItemRecord, CSpwItem::Creater>, &jet));
    AddRecording(scene, "spot", CItem::kKindNone);
    ASSERT_TRUE(level.SetCurDecor("garden"));
    ASSERT_TRUE(level.SetCurScene("lawn"));
    // Entry 0 is the panorama, so the animation is entry 1. The cast gives null if the item is of
    // another class.
    auto* item = dynamic_cast<CSpwItem*>(scene.GetItemRecords()[1]->item.get());
    ASSERT_NE(item, nullptr);

    // The item exists but is no animation; an unknown and a null name are refused in the same way.
    EXPECT_FALSE(scene.PlayAnimSprite("spot", "s", 0)) << "not an animation";
    EXPECT_FALSE(scene.PlayAnimSprite("nothing", "s", 0));
    EXPECT_FALSE(scene.PlayAnimSprite(nullptr, "s", 0));
    EXPECT_EQ(scene.StopAnimSprite("jet"), -1) << "nothing plays";

    // Inside the first enabled part, and outside it (even inside a later part).
    ASSERT_TRUE(scene.PlayAnimSprite("jet", "s", 3));
    EXPECT_EQ(item->GetSelected()->currentPart, 2);
    EXPECT_EQ(item->GetSelected()->currentFrame, 3);
    ASSERT_TRUE(scene.PlayAnimSprite("jet", "s", 7));
    // Frame 7 belongs to the part with frames 6 to 8, not to the first enabled one, so play starts
    // at that part's first frame, 2. The -1 below ends up there too.
    EXPECT_EQ(item->GetSelected()->currentFrame, 2);
    ASSERT_TRUE(scene.PlayAnimSprite("jet", "s", -1));
    EXPECT_EQ(item->GetSelected()->currentFrame, 2);

    // A sequence the item does not have: taken, and logged.
    {
        CSceneLogCapture log;
        // The result says only that the animation item was found. The missing sequence shows in
        // the log, and whatever played before has stopped.
        EXPECT_TRUE(scene.PlayAnimSprite("jet", "gone", 0));
        EXPECT_FALSE(item->IsPlaying());
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0],
                  "Erreur ( CScene \\ PlayAnimSprite ) : Sequence gone de jet impossible a jouer !");
    }

    ASSERT_TRUE(scene.PlayAnimSprite("jet", "s", 4));
    EXPECT_TRUE(scene.PauseAnimSprite("jet", true));
    EXPECT_TRUE(item->IsPaused());
    EXPECT_TRUE(scene.PauseAnimSprite("jet", false));
    EXPECT_FALSE(item->IsPaused());
    EXPECT_FALSE(scene.PauseAnimSprite("spot", true));
    // Stopping returns the frame reached: 4, as given to PlayAnimSprite, since no update has moved
    // it on.
    EXPECT_EQ(scene.StopAnimSprite("jet"), 4);
    EXPECT_FALSE(item->IsPlaying());
    EXPECT_EQ(item->GetSelected(), nullptr);
    EXPECT_EQ(scene.StopAnimSprite("jet"), -1);
    // The same -1 answers for an item that is no animation and for an animation that is not
    // playing.
    EXPECT_EQ(scene.StopAnimSprite("spot"), -1);

    // The play state lives in the record: it survives leaving the scene.
    ASSERT_TRUE(scene.PlayAnimSprite("jet", "s", 3));
    // Leaves and enters the scene again, which destroys the item and creates another from the same
    // record. The pointer `item` must not be used after this.
    ASSERT_TRUE(level.SetCurScene("lawn"));
    EXPECT_EQ(jet.sequences.at("s").currentFrame, 3);
    // The items have to go while jet and window, both locals of this test, still exist; the scene
    // itself is destroyed only in TearDown.
    EXPECT_TRUE(level.LeaveCurDecor());
    // Gives back the remaining uses of the sprite library before it is freed, so that none carries
    // over into another test.
    while (Spr_GetUseCount() > 0)
        Spr_Release();
    Spr_FreeDll();
}

} // namespace
