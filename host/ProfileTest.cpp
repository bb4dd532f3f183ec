#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/FilePath.h"
#include "host/Profile.h"
#include "host/testing/HostTestSupport.h"

namespace {

std::string Get(const char* section, const char* key, const char* def, const std::string& file,
                DWORD size = 260) {
    std::string buf(size, '\x7f');
    DWORD n = GetPrivateProfileStringA(section, key, def, buf.data(), size, file.c_str());
    return buf.substr(0, n);
}

TEST(Profile, ReadsKeysWithoutRegardToCaseAndTrimsValues) {
    CTempDir dir;
    std::string ini = dir.Write("Game.ini", "[INSTALL]\r\nPATH = C:\\Games\\Q4  \r\n[Option]\nBlur=\"1\"\n");
    EXPECT_EQ(Get("install", "path", "", ini), "C:\\Games\\Q4");
    EXPECT_EQ(Get("OPTION", "BLUR", "", ini), "1");
    EXPECT_EQ(Get("OPTION", "missing", "dflt  ", ini), "dflt");
    EXPECT_EQ(Get("NOSECTION", "PATH", "", ini), "");
}

TEST(Profile, CutsValuesToTheBuffer) {
    CTempDir dir;
    std::string ini = dir.Write("a.ini", "[S]\nK=abcdef\n");
    EXPECT_EQ(Get("S", "K", "", ini, 4), "abc");
    EXPECT_EQ(GetPrivateProfileStringA("S", "K", "", nullptr, 0, ini.c_str()), 0u);
}

TEST(Profile, ListsSectionsAndKeys) {
    CTempDir dir;
    std::string ini = dir.Write("a.ini", "[A]\nx=1\ny=2\n[B]\n");
    EXPECT_EQ(Get(nullptr, nullptr, "", ini), std::string("A\0B\0", 4));
    EXPECT_EQ(Get("A", nullptr, "", ini), std::string("x\0y\0", 4));
}

TEST(Profile, WritesReplacesAndDeletes) {
    CTempDir dir;
    std::string ini = dir / "sub/w.ini";
    ASSERT_TRUE(WritePrivateProfileStringA("OPTION", "Volume", "10", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("option", "VOLUME", "20", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("OPTION", "Other", "x", ini.c_str()));
    EXPECT_EQ(Get("OPTION", "Volume", "", ini), "20");
    ASSERT_TRUE(WritePrivateProfileStringA("OPTION", "Volume", nullptr, ini.c_str()));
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
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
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

TEST(Profile, AWriteThatFailsLeavesTheOldFileWhole) {
    CTempDir dir;
    const std::string before = "[INSTALL]\r\nPATH=/games/belvarenne\r\nLANGUAGE=Francais\r\n[OPTION]\r\n"
                               "Volume=80\r\nSubtitles=1\r\nLastSave=Chapter three, the orangery\r\n";
    std::string ini = dir.Write("Q4_Game.ini", before);
    {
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
    EXPECT_EQ(GetWindowsDirectoryA(buf, 2), dir.Path().size() + 1);
    ASSERT_TRUE(WritePrivateProfileStringA("INSTALL", "PATH", "/data", "Q4_Game.ini"));
    EXPECT_EQ(CTempDir::Read(dir / "Q4_Game.ini"), "[INSTALL]\r\nPATH=/data\r\n");
    std::string mixed = dir.Path() + "\\Q4_Game.ini";
    EXPECT_EQ(Get("INSTALL", "PATH", "", mixed), "/data");
    ::unsetenv("BELVARENNE_WINDIR");
}

TEST(FilePath, MapsSeparatorsCaseAndDrives) {
    CTempDir dir;
    dir.Write("Data/Sub/File.TXT", "x");
    EXPECT_EQ(HostMapPath(dir.Path() + "\\data\\SUB\\file.txt"), dir / "Data/Sub/File.TXT");
    EXPECT_EQ(HostMapPath(dir.Path() + "/data/new.txt"), dir / "Data/new.txt");
    HostSetDrives("D=" + dir.Path() + ",e=/nowhere");
    EXPECT_EQ(HostMapPath("d:\\DATA\\sub\\FILE.txt"), dir / "Data/Sub/File.TXT");
    EXPECT_EQ(HostMapPath("F:\\x"), "");
    EXPECT_EQ(HostMapPath(dir.Path() + "/Data/../Data"), "");
    HostSetDrives("");
}

TEST(FilePath, ResolveUnderNeverLeavesTheRoot) {
    CTempDir dir;
    dir.Write("Fmv/Intro.wmv", "x");
    EXPECT_EQ(HostResolveUnder(dir.Path(), "fmv\\INTRO.WMV"), dir / "Fmv/Intro.wmv");
    EXPECT_EQ(HostResolveUnder(dir.Path(), "..\\etc\\passwd"), "");
    EXPECT_EQ(HostResolveUnder(dir.Path(), "Fmv/../../x"), "");
    EXPECT_EQ(HostResolveUnder(dir.Path(), "/etc/passwd"), "");
    EXPECT_EQ(HostResolveUnder(dir.Path(), "C:\\x"), "");
}

TEST(FilePath, TextModeTurnsCrLfIntoLf) {
    CTempDir dir;
    std::string path = dir.Write("t.txt", "a\r\nb\rc\r\n\r\n");
    for (const char* mode : {"r", "rt"}) {
        FILE* f = HostFopen(path.c_str(), mode);
        ASSERT_NE(f, nullptr);
        std::string got;
        int c;
        while ((c = std::fgetc(f)) != EOF)
            got += static_cast<char>(c);
        std::fclose(f);
        EXPECT_EQ(got, "a\nb\rc\n\n") << mode;
    }
    FILE* f = HostFopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[16];
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 10u);
    std::fclose(f);
}

// The text a text-mode stream gives of `raw`, and for each byte of it the file offset after it.
struct TextModel {
    std::string text;
    std::vector<long> after;
};

TextModel ModelText(const std::string& raw) {
    TextModel m;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
            ++i;
        m.text += raw[i];
        m.after.push_back(static_cast<long>(i + 1));
    }
    return m;
}

// Reads a whole text stream in blocks of `block` bytes (0: by fgetc), checking the position after
// each block against the model; returns what was read.
std::string ReadInBlocks(FILE* f, const TextModel& model, std::size_t block, bool host) {
    std::string got;
    std::vector<char> buf(block ? block : 1);
    for (;;) {
        std::size_t n;
        if (block == 0) {
            int c = std::fgetc(f);
            n = c == EOF ? 0 : 1;
            buf[0] = static_cast<char>(c);
        } else {
            n = host ? HostFread(buf.data(), block, f) : std::fread(buf.data(), 1, block, f);
        }
        got.append(buf.data(), n);
        long expected = got.empty() ? 0 : model.after[got.size() - 1];
        EXPECT_EQ(std::ftell(f), expected) << "after " << got.size() << " bytes";
        if (n < (block ? block : 1))
            break;
    }
    EXPECT_TRUE(std::feof(f));
    return got;
}

TEST(FilePath, TextModeReadsLikeTheFileAtEveryBlockEdge) {
    CTempDir dir;
    // The file's own buffer holds 4096 bytes: line ends and lone CRs on each side of that edge,
    // and of the edges of the blocks read.
    const std::string pad(4094, 'x');
    const struct {
        const char* what;
        std::string raw;
    } cases[] = {
        {"empty", ""},
        {"CR LF across the file's buffer", pad + "a\r\nb"},
        {"CR LF after the file's buffer", pad + "ab\r\nc"},
        {"CR ending the file's buffer, then a letter", pad + "a\rb"},
        {"CR CR LF across the file's buffer", pad + "\r\r\nb\r"},
        {"a lone CR", "a\rb\r\r\n\n\r"},
        {"CR at the end of the file", "ab\r"},
        {"only CRs", "\r\r\r\r\r\r\r"},
        {"CR LF in every block", std::string(300, '\r') + "\n" + std::string(600, 'y') + "\r\n\r\n"},
        {"many lines",
         [] {
             std::string t;
             for (int i = 0; i < 3000; ++i)
                 t += "line " + std::to_string(i) + (i % 7 ? "\r\n" : "\r");
             return t;
         }()},
    };
    for (const auto& c : cases) {
        std::string path = dir.Write("t.txt", c.raw);
        TextModel model = ModelText(c.raw);
        for (std::size_t block : {0, 1, 2, 3, 255, 256, 4096, 9000}) {
            for (bool host : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(block) +
                             (host ? " by HostFread" : " by fread"));
                FILE* f = HostFopen(path.c_str(), "r");
                ASSERT_NE(f, nullptr);
                EXPECT_EQ(ReadInBlocks(f, model, block, host), model.text);
                std::fclose(f);
            }
        }
    }
}

TEST(FilePath, HostFreadReadsOnFromSeeksAndPutBackBytes) {
    CTempDir dir;
    std::string path = dir.Write("t.txt", "ab\r\ncd\r\nef");
    FILE* f = HostFopen(path.c_str(), "rt");
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    ASSERT_EQ(HostFread(buf, 3, f), 3u);
    EXPECT_EQ(std::string(buf, 3), "ab\n");
    EXPECT_EQ(std::ftell(f), 4);
    // Put back bytes come first, the one put back last first of all.
    ASSERT_EQ(std::fgetc(f), 'c');
    ASSERT_EQ(std::ungetc('c', f), 'c');
    ASSERT_EQ(std::ungetc('Z', f), 'Z');
    ASSERT_EQ(HostFread(buf, 4, f), 4u);
    EXPECT_EQ(std::string(buf, 4), "Zcd\n");
    EXPECT_EQ(std::ftell(f), 8);
    // From a position it gave, or one in the middle of a CR LF.
    ASSERT_EQ(std::fseek(f, 2, SEEK_SET), 0);
    ASSERT_EQ(HostFread(buf, 2, f), 2u);
    EXPECT_EQ(std::string(buf, 2), "\nc");
    ASSERT_EQ(std::fseek(f, 3, SEEK_SET), 0);
    ASSERT_EQ(HostFread(buf, sizeof buf, f), 6u);
    EXPECT_EQ(std::string(buf, 6), "\ncd\nef");
    EXPECT_TRUE(std::feof(f));
    // The end stays: nothing more until a seek.
    EXPECT_EQ(HostFread(buf, 1, f), 0u);
    ASSERT_EQ(std::fseek(f, -2, SEEK_END), 0);
    EXPECT_FALSE(std::feof(f));
    ASSERT_EQ(HostFread(buf, 1, f), 1u);
    EXPECT_EQ(buf[0], 'e');
    std::fclose(f);
    // Binary streams and streams opened for writing read as fread reads them.
    for (const char* mode : {"rb", "r+"}) {
        FILE* g = HostFopen(path.c_str(), mode);
        ASSERT_NE(g, nullptr);
        std::size_t n = HostFread(buf, sizeof buf, g);
        EXPECT_EQ(std::string(buf, n), mode[1] == 'b' ? "ab\r\ncd\r\nef" : "ab\ncd\nef") << mode;
        std::fclose(g);
    }
}

} // namespace
