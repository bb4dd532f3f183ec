#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "host/ShellTestSupport.h"
#include "host/testing/HostTestSupport.h"

namespace {

namespace fs = std::filesystem;

// The built launcher is copied beside a decoy installer of its own, and run from a separate start
// directory (as from the root of a disc), with a temporary Windows directory.
class PorticoProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostAdoptDescendants();
        fs::create_directories(m_dir / "disc");
        fs::create_directories(m_dir / "start");
        fs::create_directories(m_dir / "windows");
        fs::copy_file(PORTICO_PATH, m_dir / "disc/portico");
        fs::permissions(m_dir / "disc/portico", fs::perms::owner_all);
        // The two installers write to different records, so the record that appears tells which of
        // them ran.
        HostWriteRecorder(m_dir / "disc/Setup.exe", m_dir / "decoy-record");
        HostWriteRecorder(m_dir / "start/Setup.exe", m_dir / "record");
    }

    // Runs the launcher and waits for it and for whatever it started.
    int RunLauncher(const std::string& windowsDir) {
        int status =
            HostRunProgram(m_dir / "disc/portico", {}, m_dir / "start", {{"BELVARENNE_WINDIR", windowsDir}});
        // The launcher does not wait for the installer it opens, so without this the record could
        // be read before it is written.
        HostWaitForDescendants();
        return status;
    }
    int RunLauncher() { return RunLauncher(m_dir / "windows"); }

    // The directory the installer was started in, or nothing when it never started.
    std::optional<std::string> InstallerStartedIn() const {
        if (!fs::exists(m_dir / "record"))
            return std::nullopt;
        std::string text = CTempDir::Read(m_dir / "record");
        // Only the first line counts; with no line break, find returns npos and substr keeps the
        // whole text.
        return text.substr(0, text.find('\n'));
    }
    // Symbolic links are resolved, so a temporary folder reached through a link is compared by its
    // real path.
    std::string StartDir() const { return fs::canonical(m_dir / "start").string(); }

    CTempDir m_dir;
};

TEST_F(PorticoProgramTest, StartsTheInstallerOnlyWhenTheInstallPathIsEmptyOrMissing) {
    struct Case {
        const char* name;
        std::optional<std::string> ini; // nothing: no ini file at all
        bool starts;
    };
    // The launcher looks only at whether the value's first character is a terminator. One
    // character therefore counts as installed, and so does a folder that does not exist, while a
    // value of blanks has to arrive trimmed to nothing. The lower-case entry shows that section
    // and key match in any case.
    const Case cases[] = {
        {"no ini file", std::nullopt, true},
        {"no INSTALL section", "[OPTION]\r\nBLUR=1\r\n", true},
        {"no PATH key", "[INSTALL]\r\nLANGUAGE=Francais\r\n", true},
        {"empty PATH", "[INSTALL]\r\nPATH=\r\n", true},
        {"blank PATH", "[INSTALL]\r\nPATH=   \r\n", true},
        {"PATH in another section", "[OPTION]\r\nPATH=C:\\Games\\Q4\r\n[INSTALL]\r\n", true},
        {"installed", "[INSTALL]\r\nPATH=C:\\Games\\Q4\r\nLANGUAGE=Francais\r\n", false},
        {"path that names nothing", "[install]\r\npath=/no/such/folder\r\n", false},
        {"one character", "[INSTALL]\r\nPATH=x\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files go before each case: a record left by an earlier case would make an installed
        // one look as if it had started the installer. Removing a file that is not there is no
        // error.
        fs::remove(m_dir / "windows/Q4_Game.ini");
        fs::remove(m_dir / "record");
        if (c.ini)
            m_dir.Write("windows/Q4_Game.ini", *c.ini);

        EXPECT_EQ(RunLauncher(), 0);
        if (c.starts)
            EXPECT_EQ(InstallerStartedIn(), StartDir());
        else
            EXPECT_EQ(InstallerStartedIn(), std::nullopt);
        EXPECT_FALSE(fs::exists(m_dir / "decoy-record")) << "started from the launcher's own directory";
    }
}

TEST_F(PorticoProgramTest, FindsTheInstallerWithoutRegardToCase) {
    // The name from SetUp is removed first, so only the upper-case file can answer the launcher's
    // request for Setup.exe.
    fs::remove(m_dir / "start/Setup.exe");
    HostWriteRecorder(m_dir / "start/SETUP.EXE", m_dir / "record");
    EXPECT_EQ(RunLauncher(), 0);
    EXPECT_EQ(InstallerStartedIn(), StartDir());
}

TEST_F(PorticoProgramTest, EndsQuietlyWhenTheInstallerIsMissingOrCannotRun) {
    fs::remove(m_dir / "start/Setup.exe");
    EXPECT_EQ(RunLauncher(), 0);
    HostWriteRecorder(m_dir / "start/Setup.exe", m_dir / "record");
    // Without execute permission the file is found but cannot be started. The launcher ignores the
    // result of ShellExecuteA, so its status stays 0 as with no file at all.
    fs::permissions(m_dir / "start/Setup.exe", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(RunLauncher(), 0);
    EXPECT_EQ(InstallerStartedIn(), std::nullopt);
    EXPECT_FALSE(fs::exists(m_dir / "decoy-record"));
}

TEST_F(PorticoProgramTest, ReadsTheIniFileInALongWindowsDirectory) {
    // Far longer than 256 bytes: the whole path must reach the ini file.
    std::string longDir = "windows";
    // Each turn adds 26 characters to the first 7, so the loop stops after 23 turns at 605, while
    // each folder name stays short enough for the file system.
    while (longDir.size() < 600)
        longDir += "/a-rather-long-folder-name";
    // A cut path would miss this file, read an empty PATH and start the installer, so the absence
    // of a record shows that the whole path was used.
    m_dir.Write(longDir + "/Q4_Game.ini", "[INSTALL]\r\nPATH=D:\\Q4\r\n");
    EXPECT_EQ(RunLauncher(m_dir / longDir), 0);
    EXPECT_EQ(InstallerStartedIn(), std::nullopt);

    // The same long path with an empty value must start the installer, so the first result did not
    // come from a launcher that starts nothing here.
    m_dir.Write(longDir + "/Q4_Game.ini", "[INSTALL]\r\nPATH=\r\n");
    EXPECT_EQ(RunLauncher(m_dir / longDir), 0);
    EXPECT_EQ(InstallerStartedIn(), StartDir());
}

} // namespace
