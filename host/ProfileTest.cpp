/*
 * Tests the ini calls and the path mapping against real files in a temporary folder. Most ini
 * tests write a small file, or let the write call create it, and read it back through one helper
 * that turns the returned count into a string. One test caps the file size to force a write to
 * fail midway. The Windows directory and the drive list are settings of the whole process, so the
 * tests that change them set them again at their end.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/FilePath.h"
#include "host/Profile.h"
#include "host/testing/HostTestSupport.h"

namespace {

// Taking exactly the returned count keeps zeros inside a list and shows a wrong count as a wrong
// string. The filler byte is not zero, so characters that were counted but never written would
// show up.
std::string Get(const char* section, const char* key, const char* def, const std::string& file,
                DWORD size = 260) {
    std::string buf(size, '\x7f');
    DWORD n = GetPrivateProfileStringA(section, key, def, buf.data(), size, file.c_str());
    return buf.substr(0, n);
}

TEST(Profile, ReadsKeysWithoutRegardToCaseAndTrimsValues) {
    CTempDir dir;
    // Line ends are mixed on purpose, and the value has blanks on both sides.
    std::string ini = dir.Write("Game.ini", "[INSTALL]\r\nPATH = C:\\Games\\Q4  \r\n[Option]\nBlur=\"1\"\n");
    EXPECT_EQ(Get("install", "path", "", ini), "C:\\Games\\Q4");
    EXPECT_EQ(Get("OPTION", "BLUR", "", ini), "1");
    // A missing key gives the default, with its trailing blanks cut.
    EXPECT_EQ(Get("OPTION", "missing", "dflt  ", ini), "dflt");
    EXPECT_EQ(Get("NOSECTION", "PATH", "", ini), "");
}

TEST(Profile, CutsValuesToTheBuffer) {
    CTempDir dir;
    std::string ini = dir.Write("a.ini", "[S]\nK=abcdef\n");
    // A size of 4 leaves room for three characters and the zero.
    EXPECT_EQ(Get("S", "K", "", ini, 4), "abc");
    EXPECT_EQ(GetPrivateProfileStringA("S", "K", "", nullptr, 0, ini.c_str()), 0u);
}

TEST(Profile, ListsSectionsAndKeys) {
    CTempDir dir;
    std::string ini = dir.Write("a.ini", "[A]\nx=1\ny=2\n[B]\n");
    // The length 4 is given because the text holds zeros, at which a plain literal would stop. The
    // list's second zero is not part of the count.
    EXPECT_EQ(Get(nullptr, nullptr, "", ini), std::string("A\0B\0", 4));
    EXPECT_EQ(Get("A", nullptr, "", ini), std::string("x\0y\0", 4));
}

TEST(Profile, WritesReplacesAndDeletes) {
    CTempDir dir;
    // The folder "sub" doesn't exist yet, so the first write must create it.
    std::string ini = dir / "sub/w.ini";
    ASSERT_TRUE(WritePrivateProfileStringA("OPTION", "Volume", "10", ini.c_str()));
    // Different case must hit the same section and key. A second entry would be added below the
    // first, and the read would still find "10".
    ASSERT_TRUE(WritePrivateProfileStringA("option", "VOLUME", "20", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("OPTION", "Other", "x", ini.c_str()));
    EXPECT_EQ(Get("OPTION", "Volume", "", ini), "20");
    ASSERT_TRUE(WritePrivateProfileStringA("OPTION", "Volume", nullptr, ini.c_str()));
    // The default "gone" tells a deleted key from one that is left with an empty value.
    EXPECT_EQ(Get("OPTION", "Volume", "gone", ini), "gone");
    EXPECT_EQ(Get("OPTION", "Other", "", ini), "x");
    ASSERT_TRUE(WritePrivateProfileStringA("OPTION", nullptr, nullptr, ini.c_str()));
    EXPECT_EQ(Get("OPTION", "Other", "", ini), "");
}

// For its lifetime files cannot grow past the limit: writes past it fail instead of raising SIGXFSZ.
class CFileSizeLimit {
public:
    explicit CFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        // With the signal's default action the process would be ended; ignored, the write returns
        // an error that the code can handle.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~CFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_before{};
    void (*m_handler)(int) = nullptr;
};

// The new contents are longer than 64 bytes, so the temporary file is begun and then fails. The
// old file must be unchanged and the temporary one removed.
TEST(Profile, AWriteThatFailsLeavesTheOldFileWhole) {
    CTempDir dir;
    const std::string before = "[INSTALL]\r\nPATH=/games/belvarenne\r\nLANGUAGE=Francais\r\n[OPTION]\r\n"
                               "Volume=80\r\nSubtitles=1\r\nLastSave=Chapter three, the orangery\r\n";
    std::string ini = dir.Write("Q4_Game.ini", before);
    {
        // The inner block ends the limit before the checks, so that the second write, with the
        // same arguments, can succeed.
        CFileSizeLimit limit(64);
        EXPECT_FALSE(WritePrivateProfileStringA("OPTION", "Volume", "90", ini.c_str()));
    }
    EXPECT_EQ(CTempDir::Read(ini), before);
    // Nothing is left behind beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    EXPECT_TRUE(WritePrivateProfileStringA("OPTION", "Volume", "90", ini.c_str()));
    EXPECT_EQ(Get("OPTION", "Volume", "", ini), "90");
    EXPECT_EQ(Get("INSTALL", "PATH", "", ini), "/games/belvarenne");
}

TEST(Profile, RefusesLineBreaksInWrittenTexts) {
    CTempDir dir;
    std::string ini = dir / "w.ini";
    // Written as is, this value would open an [INSTALL] section of its own with a PATH in it; the
    // last check shows that none was stored.
    EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "a\r\n[INSTALL]\r\nPATH=x", ini.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringA("S", "K\n", "a", ini.c_str()));
    EXPECT_EQ(Get("INSTALL", "PATH", "", ini), "");
}

TEST(Profile, BareFileNameLiesInTheWindowsDirectory) {
    CTempDir dir;
    ::setenv("BELVARENNE_WINDIR", dir.Path().c_str(), 1);
    char buf[512];
    UINT n = GetWindowsDirectoryA(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), dir.Path());
    // A buffer of 2 is too small, so the size needed comes back, with the zero counted.
    EXPECT_EQ(GetWindowsDirectoryA(buf, 2), dir.Path().size() + 1);
    ASSERT_TRUE(WritePrivateProfileStringA("INSTALL", "PATH", "/data", "Q4_Game.ini"));
    EXPECT_EQ(CTempDir::Read(dir / "Q4_Game.ini"), "[INSTALL]\r\nPATH=/data\r\n");
    // A backslash in the name makes it a path, which must reach the same file as the bare name
    // did.
    std::string mixed = dir.Path() + "\\Q4_Game.ini";
    EXPECT_EQ(Get("INSTALL", "PATH", "", mixed), "/data");
    ::unsetenv("BELVARENNE_WINDIR");
}

TEST(FilePath, MapsSeparatorsCaseAndDrives) {
    CTempDir dir;
    dir.Write("Data/Sub/File.TXT", "x");
    // Folders and files that exist are found in their true case. In the next check "new.txt"
    // doesn't exist, so its name is kept as given under the folder found.
    EXPECT_EQ(HostMapPath(dir.Path() + "\\data\\SUB\\file.txt"), dir / "Data/Sub/File.TXT");
    EXPECT_EQ(HostMapPath(dir.Path() + "/data/new.txt"), dir / "Data/new.txt");
    HostSetDrives("D=" + dir.Path() + ",e=/nowhere");
    EXPECT_EQ(HostMapPath("d:\\DATA\\sub\\FILE.txt"), dir / "Data/Sub/File.TXT");
    // A drive that isn't in the list, and a path with "..", both map to an empty string.
    EXPECT_EQ(HostMapPath("F:\\x"), "");
    EXPECT_EQ(HostMapPath(dir.Path() + "/Data/../Data"), "");
    HostSetDrives("");
}

TEST(FilePath, ResolveUnderNeverLeavesTheRoot) {
    CTempDir dir;
    dir.Write("Fmv/Intro.wmv", "x");
    EXPECT_EQ(HostResolveUnder(dir.Path(), "fmv\\INTRO.WMV"), dir / "Fmv/Intro.wmv");
    // Climbing, absolute and drive paths are refused with an empty string. The second one goes
    // down into a folder first and then climbs past the root.
    EXPECT_EQ(HostResolveUnder(dir.Path(), "..\\etc\\passwd"), "");
    EXPECT_EQ(HostResolveUnder(dir.Path(), "Fmv/../../x"), "");
    EXPECT_EQ(HostResolveUnder(dir.Path(), "/etc/passwd"), "");
    EXPECT_EQ(HostResolveUnder(dir.Path(), "C:\\x"), "");
}

} // namespace
