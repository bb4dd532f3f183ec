/*
 * Registers small test types, writes item entries into an in-memory level file and reads them back
 * through the registry. The loaders differ in how much of their data they read and whether they
 * succeed, which shows where the file stands after each outcome. A global counter of freed records
 * shows who releases them. The registry is shared by the whole process, so the fixture empties it
 * before and after each test.
 */
#include "scene/items/ItemTypeRegistry.h"

#include <gtest/gtest.h>

#include "scene/base/LevelFileReader.h"
#include "scene/base/testing/SceneTestSupport.h"
#include "scene/items/ItemRecord.h"
#include "tools/level/LevelWriter.h"

namespace {

struct TestRecord {
    std::string first;
    std::string second;
};

// Counts calls of FreeTestRecord; SetUp sets it back to 0 for each test.
int gFrees = 0;

bool LoadTwoTexts(int fileHandle, void** out) {
    auto* rec = new TestRecord;
    *out = rec;
    return ReadLevelText(fileHandle, rec->first) && ReadLevelText(fileHandle, rec->second);
}

// Reads a little of its data, makes a record, and fails.
bool LoadAndFail(int fileHandle, void** out) {
    *out = new TestRecord;
    // Takes 4 bytes before failing, so the reader has to move the file on by itself. The record is
    // handed out first, which leaves something for the entry to free.
    std::int32_t ignored = 0;
    ReadLevelInt32(fileHandle, ignored);
    return false;
}

// Reads only the first text of its data.
bool LoadFirstText(int fileHandle, void** out) {
    auto* rec = new TestRecord;
    *out = rec;
    return ReadLevelText(fileHandle, rec->first);
}

// The tests only compare this function's address; none of them makes an item.
CItem* CreateNothing(const void*, CScene*) {
    return nullptr;
}

void FreeTestRecord(void* rec) {
    ++gFrees;
    delete static_cast<TestRecord*>(rec);
}

class ItemTypeRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetItemTypeRegistry();
        gFrees = 0;
    }
    void TearDown() override { ResetItemTypeRegistry(); }

    // Uses EXPECT because a gtest ASSERT cannot return from a function that yields a value.
    int Open(const std::string& bytes) {
        install.Add("items.lvl", bytes);
        int handle = 0;
        EXPECT_TRUE(install.files.Open(&handle, "C:\\items.lvl", "rb"));
        return handle;
    }

    // Returns void so that ASSERT can be used here; a failure leaves this helper but not the test
    // that called it.
    static void RegisterTestTypes() {
        ASSERT_TRUE(CItem::RegisterType("CWarpItem", LoadTwoTexts, CreateNothing, FreeTestRecord, 32));
        ASSERT_TRUE(CItem::RegisterType("CBroken", LoadAndFail, CreateNothing, FreeTestRecord, 4));
        ASSERT_TRUE(CItem::RegisterType("CShort", LoadFirstText, CreateNothing, FreeTestRecord, 4));
    }

    static std::string Entry(const std::string& name, const std::string& type, const std::string& data) {
        CLevelBytes out;
        WriteItem(out, RawItem(name, type, data));
        return out.Bytes();
    }

    // A text is stored as a 4-byte length and its characters, so "a" and "b" take 10 bytes
    // together.
    static std::string TwoTexts(const std::string& a, const std::string& b) {
        return CLevelBytes().Text(a).Text(b).Bytes();
    }

    CSceneDataInstall install;
};

TEST_F(ItemTypeRegistryTest, ASecondRegistrationIsRefusedAndTheFirstStays) {
    ASSERT_TRUE(CItem::RegisterType("CWarpItem", LoadTwoTexts, CreateNothing, FreeTestRecord, 32));
    // All the other arguments differ from the first call, so the checks below would notice even a
    // partial overwrite.
    EXPECT_FALSE(CItem::RegisterType("CWarpItem", LoadAndFail, nullptr, nullptr, 99));
    const CItemType& type = ItemTypeRegistry().at("CWarpItem");
    EXPECT_EQ(type.load, &LoadTwoTexts);
    EXPECT_EQ(type.free, &FreeTestRecord);
    EXPECT_EQ(type.recordSize, 32);
    // Names are case-sensitive.
    EXPECT_TRUE(CItem::RegisterType("cwarpitem", LoadTwoTexts, CreateNothing, FreeTestRecord, 32));
}

TEST_F(ItemTypeRegistryTest, WithNothingRegisteredNothingIsRead) {
    int handle = Open(Entry("pano", "CWarpItem", TwoTexts("pano", "a.cub")));
    CItemRecord entry;
    EXPECT_FALSE(CItem::LoadRecord(handle, &entry));
    // The entry in the file is well formed; the position of 0 shows that not even its name was
    // read.
    EXPECT_EQ(LevelFilePosition(handle), 0);
}

TEST_F(ItemTypeRegistryTest, AnEntryReadsItsNamesSizeAndTypeRecord) {
    RegisterTestTypes();
    const std::string data = TwoTexts("pano", "Hall.cub");
    int handle = Open(Entry("panorama", "CWarpItem", data));
    CItemRecord entry;
    ASSERT_TRUE(CItem::LoadRecord(handle, &entry));
    EXPECT_EQ(entry.itemName, "panorama");
    EXPECT_EQ(entry.typeName, "CWarpItem");
    EXPECT_EQ(entry.dataSize, static_cast<std::int32_t>(data.size()));
    EXPECT_EQ(entry.create, &CreateNothing);
    ASSERT_NE(entry.typeRecord, nullptr);
    EXPECT_EQ(static_cast<TestRecord*>(entry.typeRecord)->second, "Hall.cub");
    // The loader reads both texts, which are all the data, so a good load ends exactly at the end
    // of this one-entry file.
    EXPECT_FALSE(LevelDataLeft(handle));
}

TEST_F(ItemTypeRegistryTest, DroppedEntriesLeaveTheFileAtTheNextEntry) {
    RegisterTestTypes();
    // An unknown type of 12 bytes, a loader that fails after 4 of its 10 bytes, then a good entry.
    const std::string bytes = Entry("junk", "CMystery", std::string(12, '\x7F')) +
                              Entry("broken", "CBroken", std::string(10, '\x01')) +
                              Entry("pano", "CWarpItem", TwoTexts("pano", "Hall.cub"));
    int handle = Open(bytes);

    CItemRecord unknown;
    EXPECT_EQ(ReadItemRecord(handle, &unknown), ItemRecordStatus::Dropped);
    EXPECT_EQ(unknown.typeRecord, nullptr);
    {
        // The inner scope destroys the entry before gFrees is checked. The unknown entry adds
        // nothing to the count, as it has no type record.
        CItemRecord broken;
        EXPECT_EQ(ReadItemRecord(handle, &broken), ItemRecordStatus::Dropped);
    }
    EXPECT_EQ(gFrees, 1) << "the failed loader's record goes with its entry";

    CItemRecord good;
    // Reads properly only if the file was moved over the 12 unknown bytes and over the 6 that the
    // broken loader left.
    ASSERT_EQ(ReadItemRecord(handle, &good), ItemRecordStatus::Loaded);
    EXPECT_EQ(good.itemName, "pano");
    EXPECT_EQ(static_cast<TestRecord*>(good.typeRecord)->second, "Hall.cub");
}

TEST_F(ItemTypeRegistryTest, AGoodLoaderKeepsItsOwnPosition) {
    RegisterTestTypes();
    const std::string data = TwoTexts("first", "second");
    int handle = Open(Entry("s", "CShort", data));
    CItemRecord entry;
    ASSERT_TRUE(CItem::LoadRecord(handle, &entry));
    // The loader stops after "first", so the second text is still unread: 4 bytes of length and
    // the 6 letters of "second". Nothing skips to the end of the data after a successful load.
    EXPECT_EQ(LevelFilePosition(handle), LevelFileSize(handle) - static_cast<std::int64_t>(4 + 6));
}

TEST_F(ItemTypeRegistryTest, ADataSizeOutsideTheFileIsDamage) {
    RegisterTestTypes();
    struct Case {
        std::int32_t size;
        std::string line;
    };
    const std::string data = TwoTexts("a", "b");
    const Case cases[] = {
        {-1, "Erreur ( CItem \\ LoadRecord ) : Taille de donnees invalide ( -1 ) pour l'item pano !"},
        {static_cast<std::int32_t>(data.size()) + 1,
         "Erreur ( CItem \\ LoadRecord ) : Taille de donnees invalide ( 11 ) pour l'item pano !"},
        {0x7FFFFFFF,
         "Erreur ( CItem \\ LoadRecord ) : Taille de donnees invalide ( 2147483647 ) pour l'item pano !"},
    };
    for (const Case& c : cases) {
        // The type is unknown on purpose. The size is checked before the type is looked up, so the
        // result is Damaged rather than Dropped.
        LevelItem item = RawItem("pano", "CMystery", data);
        item.hasDataSize = true;
        // Replaces the true size of 10 bytes. The values cover a negative size, one byte too many
        // (11), and the largest int, which would overflow a 32-bit end position.
        item.dataSize = c.size;
        CLevelBytes out;
        WriteItem(out, item);
        int handle = Open(out.Bytes());
        CSceneLogCapture log;
        CItemRecord entry;
        EXPECT_EQ(ReadItemRecord(handle, &entry), ItemRecordStatus::Damaged) << c.size;
        EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line});
        install.files.Close(handle);
    }
}

TEST_F(ItemTypeRegistryTest, ATooLongNameIsDamage) {
    RegisterTestTypes();
    // The length claims 70000 characters while only "x" follows. ReadItemRecord logs nothing
    // itself when a text fails, so the single line comes from the text reader.
    int handle = Open(CLevelBytes().TextWithLength(70000, "x").Bytes());
    CSceneLogCapture log;
    CItemRecord entry;
    EXPECT_EQ(ReadItemRecord(handle, &entry), ItemRecordStatus::Damaged);
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(ItemTypeRegistryTest, FreeRecordGoesThroughTheTypesFreeFunction) {
    RegisterTestTypes();
    CItem::FreeRecord("CWarpItem", new TestRecord);
    EXPECT_EQ(gFrees, 1);
    auto* kept = new TestRecord;
    CItem::FreeRecord("CMystery", kept);
    // The null name is looked up as the empty string, which is not registered. Neither this call
    // nor the one before frees `kept`, so the test deletes it itself.
    CItem::FreeRecord(nullptr, kept);
    EXPECT_EQ(gFrees, 1);
    delete kept;
}

} // namespace
