/*
 * Checks the drive table through its public calls, the log line for refused table entries, and the
 * keyboard language taken from a locale name. The drive table and the log writer are shared by the
 * whole process, so the drive tests replace them at the start and put back an empty table or no
 * writer at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/DebugOutput.h"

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
    // A folder below the root is not a root, even on a mapped drive.
    EXPECT_EQ(GetDriveTypeA("D:\\Data"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveTypeA("\\"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveTypeA(nullptr), DRIVE_NO_ROOT_DIR);

    EXPECT_TRUE(HostAddDrive('f', "/srv/disc"));
    EXPECT_EQ(GetDriveTypeA("F:\\"), DRIVE_CDROM);
    EXPECT_EQ(HostMapPath("F:\\"), "/srv/disc");
    // D is already in the table, so its folder is replaced and the count stays at three: D, E and
    // F.
    EXPECT_TRUE(HostAddDrive('D', "/other"));
    EXPECT_EQ(HostDrives().size(), 3u);
    EXPECT_FALSE(HostAddDrive('1', "/x"));
    EXPECT_FALSE(HostAddDrive('G', ""));
    HostSetDrives("");
}

// A table with entries not understood keeps the others and says which ones in one line of the log;
// a line given before the log is there waits for it.
TEST(Drives, EntriesNotUnderstoodAreNamedInOneLogLine) {
    std::vector<std::string> logged;
    HostSetLogWriter({});
    // Refused are a digit as letter, an entry without '=', one whose leading space shifts the '='
    // out of second place, and one without a folder. The empty entry between two commas is skipped
    // silently.
    HostSetDrives("D=/media/cdrom,1=/x,E,,F=/mnt/dvd, G=/y,H=");
    HostSetLogWriter([&](const char* line) { logged.emplace_back(line); });
    // The literal is split after \xE9 because the following 'e' would be read as another hex
    // digit.
    EXPECT_EQ(logged, std::vector<std::string>{"Erreur ( HostDrives ) : BELVARENNE_DRIVES, entr\xE9"
                                               "es non comprises, ignor\xE9"
                                               "es : 1=/x, E,  G=/y, H="});
    const auto drives = HostDrives();
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0], (std::pair<char, std::string>{'D', "/media/cdrom"}));
    EXPECT_EQ(drives[1], (std::pair<char, std::string>{'F', "/mnt/dvd"}));

    // A well-formed table, a trailing comma and no table at all say nothing.
    logged.clear();
    for (const char* table : {"D=/media/cdrom,e=/mnt/dvd", "D=/a,", ""})
        HostSetDrives(table);
    EXPECT_TRUE(logged.empty());
    // The writer holds a reference to the local vector, so it must go before the test returns.
    HostSetLogWriter({});
}

TEST(KeyboardLayout, ComesFromTheLocaleUnlessATestFixesIt) {
    struct Case {
        const char* locale;
        WORD id;
    };
    // Codeset and modifier suffixes do not change the result, and a bare "fr" counts as France.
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
