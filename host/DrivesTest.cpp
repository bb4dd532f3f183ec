#include <gtest/gtest.h>

#include "host/Drives.h"
#include "host/FilePath.h"
#include "host/Keyboard.h"

namespace {

TEST(Drives, LettersOfTheTableAreCdromDrivesAndOthersNameNothing) {
    HostSetDrives("D=/media/cdrom,e=/mnt/dvd");
    EXPECT_EQ(GetDriveTypeA("D:\\"), DRIVE_CDROM);
    EXPECT_EQ(GetDriveTypeA("e:"), DRIVE_CDROM);
    EXPECT_EQ(GetDriveTypeA("E:/"), DRIVE_CDROM);
    EXPECT_EQ(GetDriveTypeA("C:\\"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveTypeA("D:\\Data"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveTypeA("\\"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveTypeA(nullptr), DRIVE_NO_ROOT_DIR);

    EXPECT_TRUE(HostAddDrive('f', "/srv/disc"));
    EXPECT_EQ(GetDriveTypeA("F:\\"), DRIVE_CDROM);
    EXPECT_EQ(HostMapPath("F:\\"), "/srv/disc");
    EXPECT_TRUE(HostAddDrive('D', "/other"));
    EXPECT_EQ(HostDrives().size(), 3u);
    EXPECT_FALSE(HostAddDrive('1', "/x"));
    EXPECT_FALSE(HostAddDrive('G', ""));
    HostSetDrives("");
}

TEST(KeyboardLayout, ComesFromTheLocaleUnlessATestFixesIt) {
    struct Case {
        const char* locale;
        WORD id;
    };
    for (const Case& c :
         {Case{"fr_FR.UTF-8", 0x040c}, Case{"fr_BE", 0x080c}, Case{"fr_CA.UTF-8", 0x0c0c},
          Case{"fr_CH@euro", 0x100c}, Case{"fr_LU", 0x140c}, Case{"fr_MC", 0x180c}, Case{"fr", 0x040c},
          Case{"en_US.UTF-8", 0x0409}, Case{"C.UTF-8", 0x0409}, Case{"POSIX", 0x0409}, Case{"", 0x0409}}) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(HostLanguageIdFromLocale(c.locale), c.id);
    }
    EXPECT_EQ(HostLanguageIdFromLocale(nullptr), 0x0409);
    HostSetKeyboardLayout(0x080c);
    EXPECT_EQ(GetKeyboardLayout(0) & 0xFFFF, 0x080cu);
    HostSetKeyboardLayout(0);
}

} // namespace
