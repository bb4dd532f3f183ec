/*
 * Tests the sprite binding against two kinds of library: a table of fake exports that writes its
 * calls to gLog, and the program's own library. A fixture picks the processor and registers a fake
 * under each library name, so the log shows which build was loaded and in what order its exports
 * ran. Files come from a map in memory behind the file hooks, except in the test that reads from a
 * real path. The last fixture removes the registered fakes, writes real sprite files and checks
 * the pixels drawn. Every fixture frees the library in TearDown, because the binding state
 * outlives a single test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/DirectDraw.h"
#include "host/Library.h"
#include "host/testing/HostTestSupport.h"
#include "media/sprite/SpriteBinding.h"
#include "tools/sprite/SpriteWriter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- A processor of a chosen family -------------------------------------------------------------

class CFamilyCpu final : public ICpuProvider {
public:
    // Places the family where Spr_GetCpuClass looks for it, so 6 becomes 0x600, and sets bit 23 of
    // EDX for MMX.
    CFamilyCpu(bool cpuid, std::uint32_t family, bool mmx)
        : m_cpuid(cpuid), m_eax(family << 8), m_edx(mmx ? 1u << 23 : 0) {}
    bool HasCpuid() override { return m_cpuid; }
    CpuidRegisters Cpuid(std::uint32_t leaf) override {
        CpuidRegisters r;
        // Other leaves return default registers, so a query of the wrong leaf would not see the
        // chosen family.
        if (leaf == 1) {
            r.eax = m_eax;
            r.edx = m_edx;
        }
        return r;
    }
    std::uint64_t ReadTimeStampCounter() override { return 0; }
    bool SseInstructionWorks() override { return false; }

private:
    bool m_cpuid;
    std::uint32_t m_eax, m_edx;
};

class CCpuScope {
public:
    // Scopes do not stack: the destructor passes null, not the provider that was set before, so an
    // inner scope also ends the outer one's choice.
    explicit CCpuScope(ICpuProvider& cpu) { HostSetCpuProvider(&cpu); }
    ~CCpuScope() { HostSetCpuProvider(nullptr); }
};

// ---- A recording library ------------------------------------------------------------------------

struct FakeLog {
    // Call order matters to the tests, so the fakes append one line each. The fakes for the
    // getters and for exports without a wrapper add nothing.
    std::vector<std::string> calls;
    const void* base = nullptr; // offsets of data pointers are logged from here
    // These results are 8 bits wide like the exports' own, so a test can use a negative value to
    // check the widening to int.
    std::int8_t initResult = 0;
    std::int8_t drawResult = 1;
    std::int8_t collisionResult = 1;
    std::string lastCpuName;
    std::int32_t lastValue = 0;
    SprChannelFormat lastFormat;
    // When set, the data conversion writes this as the data's stated length.
    std::optional<std::uint32_t> convertedLength;
};
// Global because the exports are plain function pointers and have no context argument that could
// carry a log.
FakeLog gLog;

// Gives the distance from the logged base, such as +512, so the expected calls do not depend on
// where the buffer was allocated.
std::string At(const void* p) {
    return "+" +
           std::to_string(static_cast<const std::uint8_t*>(p) - static_cast<const std::uint8_t*>(gLog.base));
}

// Each tag yields a separate function, so the log line "p5 init" or "p6 init" tells which of the
// two tables was bound.
template <const char* Tag>
std::int8_t FakeInit(const char* cpu, const SprChannelFormat* format, std::int32_t value) {
    gLog.calls.push_back(std::string(Tag) + " init");
    gLog.lastCpuName = cpu;
    gLog.lastValue = value;
    // Without a format the log keeps its default one.
    if (format)
        gLog.lastFormat = *format;
    return gLog.initResult;
}
void FakeFree() {
    gLog.calls.push_back("free");
}
std::int8_t FakeAff(const void*, const SprTarget*, std::int32_t x, std::int32_t y, std::int32_t frame) {
    gLog.calls.push_back("aff " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(frame));
    return gLog.drawResult;
}
// Only fills its slot: binding needs every export present, though no wrapper calls this one.
std::int8_t FakeAffZoom(const void*, const SprTarget*, std::int32_t, std::int32_t, std::int32_t,
                        std::int32_t) {
    return 0;
}
std::int8_t FakeSpwAff(const void*, const SprTarget*, std::int32_t frame, std::int32_t face) {
    gLog.calls.push_back("spw aff " + std::to_string(frame) + " " + std::to_string(face));
    return gLog.drawResult;
}
std::int8_t FakeAffLevel(const void*, const SprTarget*, std::int32_t, std::int32_t, std::int32_t,
                         std::int32_t) {
    return 0;
}
std::int32_t FakeConvPal32(void* block) {
    gLog.calls.push_back("convpal32 " + At(block));
    return 1;
}
std::int32_t FakeConvPal16(void* block) {
    gLog.calls.push_back("convpal16 " + At(block));
    return 1;
}
std::int32_t FakeGetz(const void*, std::int32_t) {
    return 0;
}
// Frame 1 gives 11 and 21, so a wrong frame or a swapped pair would show in the result.
std::int32_t FakeGett(const void*, std::int32_t frame, std::int32_t* out) {
    out[0] = 10 + frame;
    out[1] = 20 + frame;
    return 1;
}
std::int32_t FakeModoff(void*, std::int32_t x, std::int32_t y, std::int32_t frame) {
    gLog.calls.push_back("modoff " + std::to_string(x) + " " + std::to_string(y) + " " +
                         std::to_string(frame));
    return 1;
}
std::int32_t FakeGetoff(const void*, std::int32_t, std::int32_t*) {
    return 0;
}
// Differs from 0, which the wrapper returns while nothing is bound, so this answer proves a
// binding.
std::int32_t FakeGetNb(const void*) {
    return 9;
}
std::int32_t FakeConv(void* data) {
    gLog.calls.push_back("conv32_64 " + At(data));
    // Writes the length little-endian over bytes 4 to 7, the field that LoadFile reads again after
    // converting.
    if (gLog.convertedLength)
        for (int i = 0; i < 4; ++i)
            static_cast<std::uint8_t*>(data)[4 + i] =
                static_cast<std::uint8_t>(*gLog.convertedLength >> (8 * i));
    return 1;
}
std::int32_t FakePalette(void*) {
    return 0;
}
std::int8_t FakeCollision(const void*, SprPoint p, std::int32_t x, std::int32_t y, std::int32_t frame) {
    gLog.calls.push_back("collision " + std::to_string(p.x) + "," + std::to_string(p.y) + " " +
                         std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(frame));
    return gLog.collisionResult;
}
std::int8_t FakeSpwCollision(const void*, SprPoint p, std::int32_t frame, std::int32_t face) {
    gLog.calls.push_back("spw collision " + std::to_string(p.x) + "," + std::to_string(p.y) + " " +
                         std::to_string(frame) + " " + std::to_string(face));
    return gLog.collisionResult;
}

// A string literal cannot be a template argument, so the tags are named arrays.
constexpr char kP5Tag[] = "p5";
constexpr char kP6Tag[] = "p6";

template <const char* Tag>
HostLibraryExports FakeExports(const char* omit = nullptr) {
    // The order must match kSprExportNames, since entry i is registered under name i below. The
    // casts make the compiler reject a fake whose signature differs from the type the binding
    // calls through.
    const FARPROC procs[kSprExportCount] = {
        HostExport(static_cast<SprDllInitProc>(&FakeInit<Tag>)),
        HostExport(static_cast<SprDllFreeProc>(&FakeFree)),
        HostExport(static_cast<SprAffProc>(&FakeAff)),
        HostExport(static_cast<SprAffZoomProc>(&FakeAffZoom)),
        HostExport(static_cast<SpwAffProc>(&FakeSpwAff)),
        HostExport(static_cast<SprAffLevelProc>(&FakeAffLevel)),
        HostExport(static_cast<SprAffLevelProc>(&FakeAffLevel)),
        HostExport(static_cast<SprAffLevelProc>(&FakeAffLevel)),
        HostExport(static_cast<SprAffLevelProc>(&FakeAffLevel)),
        HostExport(static_cast<SprAffLevelProc>(&FakeAffLevel)),
        HostExport(static_cast<SprConvPalProc>(&FakeConvPal32)),
        HostExport(static_cast<SprConvPalProc>(&FakeConvPal16)),
        HostExport(static_cast<SprGetzProc>(&FakeGetz)),
        HostExport(static_cast<SprGetPairProc>(&FakeGett)),
        HostExport(static_cast<SprModoffProc>(&FakeModoff)),
        HostExport(static_cast<SprGetPairProc>(&FakeGetoff)),
        HostExport(static_cast<SprGetNbProc>(&FakeGetNb)),
        HostExport(static_cast<SprConvDataProc>(&FakeConv)),
        HostExport(static_cast<SprPaletteProc>(&FakePalette)),
        HostExport(static_cast<SprPaletteProc>(&FakePalette)),
        HostExport(static_cast<SprPaletteProc>(&FakePalette)),
        HostExport(static_cast<SprPaletteProc>(&FakePalette)),
        HostExport(static_cast<SprCollisionProc>(&FakeCollision)),
        HostExport(static_cast<SpwCollisionProc>(&FakeSpwCollision)),
    };
    // `omit` takes an export name, and that one entry is left out so that the lookup of it fails.
    HostLibraryExports exports;
    for (int i = 0; i < kSprExportCount; ++i)
        if (!omit || std::strcmp(omit, kSprExportNames[i].exportName) != 0)
            exports.push_back({kSprExportNames[i].exportName, procs[i]});
    return exports;
}

// Puts a table under a library name for the scope's life, then whatever was there before.
class CLibraryScope {
public:
    // Registering hands back the table that was replaced, if there was one; the destructor needs
    // it to choose between restoring and removing.
    CLibraryScope(const std::string& name, HostLibraryExports exports)
        : m_name(name), m_previous(HostRegisterLibrary(name, std::move(exports))) {}
    ~CLibraryScope() {
        if (m_previous)
            HostRegisterLibrary(m_name, *m_previous);
        else
            HostUnregisterLibrary(m_name);
    }

private:
    std::string m_name;
    std::optional<HostLibraryExports> m_previous;
};

// ---- Files behind the hooks ---------------------------------------------------------------------

struct FakeFiles {
    // Stands in for the file manager behind the hooks; an entry in `files` exists for the hooks
    // only and not on disk.
    std::map<std::string, Bytes> files;
    struct Open {
        std::string name;
        std::size_t pos = 0;
    };
    std::map<int, Open> open;
    // Starts at 1 because a handle of 0 means that opening failed.
    int next = 1;
    int closes = 0;
    // One entry for each read call, failed ones included, so an empty list proves that the read
    // hook was not used.
    std::vector<int> capacities;
};

// The binding only passes this pointer along, so casting it there and back returns the same object
// without a real CFileManager.
FakeFiles* Files(CFileManager* context) {
    return reinterpret_cast<FakeFiles*>(context);
}
CFileManager* Context(FakeFiles& files) {
    return reinterpret_cast<CFileManager*>(&files);
}

int HookOpen(const char* name, CFileManager* context) {
    FakeFiles* f = Files(context);
    if (!f->files.count(name))
        return 0;
    f->open[f->next] = {name, 0};
    return f->next++;
}

int HookRead(int handle, void* buffer, int size, int capacity, CFileManager* context) {
    FakeFiles* f = Files(context);
    f->capacities.push_back(capacity);
    auto it = f->open.find(handle);
    if (it == f->open.end() || !buffer)
        return 0;
    const Bytes& bytes = f->files[it->second.name];
    const std::size_t rest = bytes.size() - it->second.pos;
    // Size 0 asks for the whole rest; any other size stops at the end of the file.
    std::size_t n = size == 0 ? rest : std::min<std::size_t>(rest, static_cast<std::size_t>(size));
    // Refuses instead of cutting short, and leaves the position where it was.
    if (n > static_cast<std::size_t>(capacity))
        return 0;
    std::memcpy(buffer, bytes.data() + it->second.pos, n);
    it->second.pos += n;
    return static_cast<int>(n);
}

int HookClose(int handle, CFileManager* context) {
    FakeFiles* f = Files(context);
    // Counted even for an unknown handle, so a double close would show in the total.
    ++f->closes;
    return f->open.erase(handle) ? 0 : -1;
}

// A file of our layout's shape, made by hand so that each flag can be set alone: signature, flags,
// a stated length (default: what is there) and `rest` bytes after the 8-byte header.
Bytes RawFile(const char* signature, std::uint32_t flags, std::size_t rest,
              std::optional<std::uint32_t> stated = std::nullopt) {
    // Takes exactly 8 characters and leaves out the terminator, so the signature has to be at
    // least that long.
    Bytes b(signature, signature + 8);
    // The length covers flags, length and rest, but not the signature: a rest of 40 states 48, and
    // the file is 56 bytes long.
    const std::uint32_t length = stated.value_or(static_cast<std::uint32_t>(8 + rest));
    for (std::uint32_t v : {flags, length})
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    b.resize(b.size() + rest, 0xAB);
    return b;
}

// The fields are the mode, then shift and loss for red, green and blue. Red in 0xF800 starts at
// bit 11 and has 5 bits, hence 11 and 3.
constexpr SprChannelFormat kFormat565{kSprMode565, 11, 3, 5, 2, 0, 3};
constexpr SprChannelFormat kFormat555{kSprMode555, 10, 3, 5, 3, 0, 3};

class SpriteBinding : public ::testing::Test {
protected:
    // The log is global, so lines from an earlier test would otherwise remain.
    void SetUp() override { gLog = FakeLog{}; }
    // Runs before the members are destroyed, so the library is freed while its table is still
    // registered.
    void TearDown() override { Spr_FreeDll(); }

    // Binds the recording library for a 5-6-5 or 5-5-5 display with the fake files as hooks.
    void BindFake(const SprChannelFormat& format = kFormat565) {
        ASSERT_EQ(Spr_InitDll(kSprVersion, &format, 0), 0);
        ASSERT_EQ(Spr_SetFileCallbacks(HookOpen, HookRead, HookClose, Context(m_files)), 0);
        // Drops the init line, so that a test sees only the calls it causes itself.
        gLog.calls.clear();
    }

    // Declared ahead of the scope that points to it, because members are built in order and
    // destroyed in reverse. Family 6 with MMX makes the P6 name the one that is loaded.
    CFamilyCpu m_cpu{true, 6, true};
    CCpuScope m_cpuScope{m_cpu};
    CLibraryScope m_p5{kSprLibraryP5, FakeExports<kP5Tag>()};
    CLibraryScope m_p6{kSprLibraryP6, FakeExports<kP6Tag>()};
    FakeFiles m_files;
};

// ---- Processor class and channel format ---------------------------------------------------------

TEST(SpriteCpuClass, FollowsFamilyAndMmx) {
    // The row without CPUID shows that the family is then ignored, while families 7 and 15 fall
    // outside the known ones and give -1.
    struct Case {
        bool cpuid;
        std::uint32_t family;
        bool mmx;
        int expected;
    } cases[] = {
        {false, 0, false, 1}, {true, 4, false, 1}, {true, 5, false, 2},  {true, 5, true, 3},
        {true, 6, false, 4},  {true, 6, true, 5},  {true, 15, true, -1}, {true, 7, false, -1},
    };
    for (const Case& c : cases) {
        CFamilyCpu cpu(c.cpuid, c.family, c.mmx);
        EXPECT_EQ(Spr_GetCpuClass(cpu), c.expected) << "family " << c.family << " mmx " << c.mmx;
    }
}

TEST(SpriteChannelFormat, ModeShiftsAndLossesFromTheMasks) {
    // The flags must equal 0x40, which is DDPF_RGB: 0x41 and 0x60 contain that bit but are refused
    // because of the extra one.
    struct Case {
        DWORD flags, bits, r, g, b;
        int code;
        SprChannelFormat expected;
    } cases[] = {
        {0x40, 16, 0xF800, 0x07E0, 0x001F, 0, {0, 11, 3, 5, 2, 0, 3}},
        {0x40, 16, 0x7C00, 0x03E0, 0x001F, 0, {1, 10, 3, 5, 3, 0, 3}},
        {0x40, 15, 0x7C00, 0x03E0, 0x001F, 0, {1, 10, 3, 5, 3, 0, 3}},
        {0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0, {2, 16, 0, 8, 0, 0, 0}},
        // Blue on top still reaches bit 15: mode 0.
        {0x40, 16, 0x001F, 0x07E0, 0xF800, 0, {0, 0, 3, 5, 2, 11, 3}},
        {0x40, 16, 0, 0x07E0, 0xF800, 0, {0, 0, 8, 5, 2, 11, 3}},
        {0x41, 16, 0xF800, 0x07E0, 0x001F, 6, {}},
        {0x00, 16, 0xF800, 0x07E0, 0x001F, 6, {}},
        {0x60, 16, 0xF800, 0x07E0, 0x001F, 6, {}},
    };
    for (const Case& c : cases) {
        // Filled with 9, a value no expected field has, so a field left unset is noticed.
        SprChannelFormat f{9, 9, 9, 9, 9, 9, 9};
        ASSERT_EQ(SprMakeChannelFormat(c.flags, c.bits, c.r, c.g, c.b, &f), c.code);
        if (c.code != 0)
            continue;
        // Compares seven bytes starting at `mode`, which relies on the channel fields lying next
        // to each other in declaration order.
        const std::uint8_t* got = &f.mode;
        const std::uint8_t* want = &c.expected.mode;
        EXPECT_EQ(Bytes(got, got + 7), Bytes(want, want + 7)) << std::hex << c.r << " " << c.g << " " << c.b;
    }
}

// ---- Loading and binding the library ------------------------------------------------------------

TEST_F(SpriteBinding, InitLoadsTheBuildForTheProcessorAndPassesItsName) {
    struct Case {
        bool cpuid;
        std::uint32_t family;
        bool mmx;
        const char* library;
        const char* name;
    } cases[] = {
        {true, 6, true, "p6", "PentiumII"},  {true, 6, false, "p6", "PentiumPro"},
        {true, 5, true, "p5", "PentiumMMX"}, {true, 4, false, "p5", "i486"},
        {false, 0, false, "p5", "i486"},     {true, 15, true, "p5", "i386"},
    };
    for (const Case& c : cases) {
        CFamilyCpu cpu(c.cpuid, c.family, c.mmx);
        CCpuScope scope(cpu);
        // Frees before the log is replaced. Left to Spr_InitDll, the free of the previous round's
        // library would land in the new log and break the comparison of calls.
        Spr_FreeDll();
        gLog = FakeLog{};
        gLog.initResult = -3;
        EXPECT_EQ(Spr_InitDll(kSprVersion, &kFormat555, 77), -3) << "the library's result, sign-extended";
        EXPECT_EQ(gLog.calls, std::vector<std::string>{std::string(c.library) + " init"});
        EXPECT_EQ(gLog.lastCpuName, c.name);
        EXPECT_EQ(gLog.lastValue, 77);
        EXPECT_EQ(gLog.lastFormat.redShift, 10);
    }
}

TEST_F(SpriteBinding, OnlyVersion11702IsAccepted) {
    // The neighbours on both sides and the negated number show that the version is compared for
    // equality.
    for (int version : {0, 11701, 11703, -11702}) {
        EXPECT_EQ(Spr_InitDll(version, &kFormat565, 0), kSprBadVersion);
        EXPECT_TRUE(gLog.calls.empty()) << "nothing is loaded";
        // Without an entry the wrapper returns 0 and does not look at the data, so any pointer
        // will do.
        EXPECT_EQ(Spr_GetNb("data"), 0) << "and nothing is bound";
    }
    EXPECT_EQ(Spr_InitDll(kSprVersion, &kFormat565, 0), 0);
    EXPECT_EQ(Spr_GetNb("data"), 9);
}

TEST_F(SpriteBinding, AMissingExportFailsTheBindAndLeavesNothingBound) {
    {
        // Replaces the fixture's P6 table until the end of the block, which then puts the complete
        // one back.
        CLibraryScope lacking(kSprLibraryP6, FakeExports<kP6Tag>("GET_NBSPR"));
        EXPECT_EQ(Spr_InitDll(kSprVersion, &kFormat565, 0), kSprExportMissing);
        // The text is the recorded name and not the export name GET_NBSPR that the lookup used.
        EXPECT_STREQ(Spr_GetErrorText(), "Spr_GetNb");
        EXPECT_TRUE(gLog.calls.empty()) << "the library is not initialised";
    }
    {
        // The last export missing: all others were found first, none may stay set.
        CLibraryScope lacking(kSprLibraryP6, FakeExports<kP6Tag>("SPW_COLLISION"));
        EXPECT_EQ(Spr_LoadDll(kSprLibraryP6), kSprExportMissing);
        EXPECT_STREQ(Spr_GetErrorText(), "Spw_Collision");
        SprTarget target;
        // The draw export was found before the bind failed, so this checks that its slot was
        // cleared again.
        EXPECT_EQ(Spr_Aff("data", &target, 1, 2, 3), kSprDrawFailed);
        EXPECT_EQ(Spr_GetNb("data"), 0);
        EXPECT_TRUE(gLog.calls.empty());
    }
    // Nothing is registered under this name, so loading itself fails and the error text holds the
    // file name.
    EXPECT_EQ(Spr_LoadDll("pxl_p7.dll"), kSprLoadFailed);
    EXPECT_STREQ(Spr_GetErrorText(), "pxl_p7.dll");
}

TEST_F(SpriteBinding, OurLibraryAnswersToBothNames) {
    // The empty tables are removed again at once; the scopes are there so that the fixture's fakes
    // come back when the test ends.
    CLibraryScope p5(kSprLibraryP5, {});
    CLibraryScope p6(kSprLibraryP6, {});
    HostUnregisterLibrary(kSprLibraryP5);
    HostUnregisterLibrary(kSprLibraryP6);
    // The upper-case name checks that the lookup ignores case.
    for (const char* name : {kSprLibraryP5, kSprLibraryP6, "PXL_P6.DLL"}) {
        EXPECT_EQ(Spr_LoadDll(name), kSprOk) << name;
        EXPECT_EQ(Spr_GetNb(nullptr), 0);
    }
}

TEST_F(SpriteBinding, FreeingUnloadsAndRemovesTheHooks) {
    BindFake();
    m_files.files["a.spr"] = RawFile("SPRTARN ", 0, 8);
    EXPECT_EQ(Spr_FreeDll(), 0);
    EXPECT_EQ(gLog.calls, std::vector<std::string>{"free"});
    // Wrappers fail while unbound, loaders too.
    Bytes buffer(64);
    SprTarget target;
    // Preset to 5, so the zero seen afterwards must have been written by the wrapper.
    std::int32_t out[2] = {5, 5};
    EXPECT_EQ(Spr_Aff(buffer.data(), &target, 0, 0, 0), kSprDrawFailed);
    EXPECT_EQ(Spw_Aff(buffer.data(), &target, 0, 0), kSprDrawFailed);
    EXPECT_EQ(Spr_Collision(buffer.data(), SprPoint{}, 0, 0, 0), 0);
    EXPECT_EQ(Spw_Collision(buffer.data(), SprPoint{}, 0, 0), 0);
    EXPECT_EQ(Spr_Gett(buffer.data(), 0, out), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(Spr_Modoff(buffer.data(), 0, 0, 0), 0);
    EXPECT_EQ(Spr_Conv32_64(buffer.data()), 0);
    EXPECT_EQ(Spr_LoadFile("a.spr", buffer.data(), buffer.size()), kSprExportMissing);
    // Still only the "free" line, so none of the wrappers above reached the library.
    EXPECT_EQ(gLog.calls.size(), 1u);
    // Loaded again, the library reads files directly: the hooks went with the unload.
    ASSERT_EQ(Spr_LoadDll(kSprLibraryP6), 0);
    // The file exists only in the fake map, so without hooks the loader looks for it on disk and
    // fails.
    EXPECT_EQ(Spr_LoadFile("a.spr", buffer.data(), buffer.size()), kSprFileError);
    EXPECT_EQ(m_files.capacities.size(), 0u);
}

TEST_F(SpriteBinding, AUseInstallsTheHooksWhateverTheLibrarySaidAtInit) {
    // The game ignores what the library's initialisation returns: the hooks go in all the same,
    // so that files still come out of the archives.
    DDPIXELFORMAT display{};
    display.dwSize = sizeof display;
    display.dwFlags = DDPF_RGB;
    display.dwRGBBitCount = 16;
    display.dwRBitMask = 0xF800;
    display.dwGBitMask = 0x07E0;
    display.dwBBitMask = 0x001F;
    gLog.initResult = -3;
    // The library's code comes back, yet it stays bound and the use counts.
    EXPECT_EQ(Spr_AddRef(kSprVersion, &display, 0, HookOpen, HookRead, HookClose, Context(m_files)), -3);
    // This returns before any initialisation, which is why the -3 still set in the log does not
    // appear.
    EXPECT_EQ(Spr_AddRef(kSprVersion, &display, 0, HookOpen, HookRead, HookClose, Context(m_files)), kSprOk)
        << "bound already";
    m_files.files["archived.spr"] = RawFile("SPRTARN ", 0, 8);
    Bytes buffer(16);
    EXPECT_EQ(Spr_LoadFile("archived.spr", buffer.data(), buffer.size()), kSprOk);
    EXPECT_EQ(m_files.closes, 1);
    // Two uses were taken, so the first release leaves one and the second frees the library.
    EXPECT_EQ(Spr_Release(), 1);
    EXPECT_EQ(Spr_Release(), 0);
}

TEST_F(SpriteBinding, HooksAreAllOrNothing) {
    BindFake();
    // Each refused call also passes a null context; had any part of it been stored, the load below
    // could not find its file.
    EXPECT_EQ(Spr_SetFileCallbacks(HookOpen, HookRead, nullptr, nullptr), kSprBadFormat);
    EXPECT_EQ(Spr_SetFileCallbacks(nullptr, HookRead, HookClose, nullptr), kSprBadFormat);
    EXPECT_EQ(Spr_SetFileCallbacks(HookOpen, nullptr, HookClose, nullptr), kSprBadFormat);
    // The hooks in place stay, with their context.
    m_files.files["a.spr"] = RawFile("SPRTARN ", 0, 8);
    Bytes buffer(16);
    EXPECT_EQ(Spr_LoadFile("a.spr", buffer.data(), buffer.size()), kSprOk);
    EXPECT_EQ(m_files.closes, 1);
}

// ---- Loading files ------------------------------------------------------------------------------

TEST_F(SpriteBinding, SignaturesDecideAndARefusedFileIsClosed) {
    BindFake();
    struct Case {
        const char* signature;
        int sprite;
        int animation;
    } cases[] = {
        {"SPRTARN ", kSprOk, kSprBadSignature},           {"SPRTARN1", kSprOk, kSprBadSignature},
        {"SPRTARN2", kSprBadSignature, kSprBadSignature}, {"SPRTARNX", kSprBadSignature, kSprBadSignature},
        {"SPWTARN ", kSprBadSignature, kSprOk},           {"SPWTARN1", kSprBadSignature, kSprBadSignature},
        {"sprtarn ", kSprBadSignature, kSprBadSignature},
    };
    for (const Case& c : cases) {
        // Each case replaces the same entry. A rest of 8 makes 16 bytes after the signature,
        // exactly the buffer's size.
        m_files.files["f"] = RawFile(c.signature, 0, 8);
        Bytes buffer(16);
        const int closes = m_files.closes;
        EXPECT_EQ(Spr_LoadFile("f", buffer.data(), buffer.size()), c.sprite) << c.signature;
        EXPECT_EQ(Spw_LoadFile("f", buffer.data(), buffer.size()), c.animation) << c.signature;
        // Two loads mean two closes, whether the signature was accepted or not.
        EXPECT_EQ(m_files.closes, closes + 2) << "closed every time";
        EXPECT_TRUE(m_files.open.empty());
    }
    // A file shorter than a signature is not one.
    m_files.files["short"] = Bytes{'S', 'P', 'R'};
    Bytes buffer(16);
    // The three bytes are followed by zeros in the loader's signature array, which match no
    // candidate.
    EXPECT_EQ(Spr_LoadFile("short", buffer.data(), buffer.size()), kSprBadSignature);
}

TEST_F(SpriteBinding, OpenAndReadFailuresGiveThreeWithThePath) {
    BindFake();
    Bytes buffer(64);
    EXPECT_EQ(Spr_LoadFile("missing.spr", buffer.data(), buffer.size()), kSprFileError);
    EXPECT_STREQ(Spr_GetErrorText(), "missing.spr");
    // Only the signature: nothing is left to read.
    m_files.files["empty.spr"] = RawFile("SPRTARN ", 0, 0);
    // RawFile has written the 8-byte header as well; cutting to 8 leaves the signature alone.
    m_files.files["empty.spr"].resize(8);
    EXPECT_EQ(Spr_LoadFile("empty.spr", buffer.data(), buffer.size()), kSprFileError);
    EXPECT_STREQ(Spr_GetErrorText(), "empty.spr");
    // The signature is accepted first, so the failure comes from the missing buffer and not from
    // the file.
    EXPECT_EQ(Spr_LoadFile("empty.spr", nullptr, 100), kSprFileError);
    EXPECT_EQ(Spr_LoadFile(nullptr, buffer.data(), buffer.size()), kSprFileError);
}

TEST_F(SpriteBinding, TheRestOfTheFileMustFitTheBuffer) {
    BindFake();
    m_files.files["a.spr"] = RawFile("SPRTARN ", 0, 40); // 48 bytes of data
    // One byte too few, an exact fit and room to spare.
    for (std::size_t capacity : {47u, 48u, 60u}) {
        // A buffer of exactly this size: the sanitizer sees any write past it.
        Bytes buffer(capacity);
        m_files.capacities.clear();
        const int code = Spr_LoadFile("a.spr", buffer.data(), buffer.size());
        EXPECT_EQ(code, capacity >= 48 ? kSprOk : kSprFileError) << capacity;
        // Two reads are expected: the signature with its own size as capacity, then the rest with
        // the whole buffer as the limit.
        EXPECT_EQ(m_files.capacities, (std::vector<int>{8, static_cast<int>(capacity)}));
    }
    // Set in the 47-byte round; the later successes do not clear it.
    EXPECT_STREQ(Spr_GetErrorText(), "a.spr");
}

TEST_F(SpriteBinding, TheDataMustHoldWhatItStatesAndTheBlocksItConverts) {
    BindFake();
    // A rest of 20 gives 28 bytes read, so a stated 29 is one too many and 7 is one below the
    // header. The short block needs 8 + 512 bytes, and both blocks need 1544, of which a rest of
    // 1535 supplies 1543.
    struct Case {
        const char* what;
        Bytes file;
        int code;
    } cases[] = {
        {"stated length as read", RawFile("SPRTARN ", 0, 20), kSprOk},
        {"stated length shorter", RawFile("SPRTARN ", 0, 20, 12), kSprOk},
        {"stated length longer", RawFile("SPRTARN ", 0, 20, 29), kSprFileError},
        {"stated length below the header", RawFile("SPRTARN ", 0, 20, 7), kSprFileError},
        {"flags cut short", Bytes{'S', 'P', 'R', 'T', 'A', 'R', 'N', ' ', 1, 0, 0, 0, 12}, kSprFileError},
        {"short block read", RawFile("SPRTARN ", 1u << 2, 512), kSprOk},
        {"short block cut", RawFile("SPRTARN ", 1u << 2, 511), kSprFileError},
        {"both blocks cut", RawFile("SPRTARN ", 3u << 2, 1535), kSprFileError},
    };
    for (const Case& c : cases) {
        m_files.files["f"] = c.file;
        // Includes the 8 signature bytes that are not stored, so capacity is not what makes a case
        // fail.
        Bytes buffer(c.file.size());
        gLog.calls.clear();
        EXPECT_EQ(Spr_LoadFile("f", buffer.data(), buffer.size()), c.code) << c.what;
        if (c.code != kSprOk) {
            // The size checks come before the conversions, so a refused file must not reach the
            // library.
            EXPECT_TRUE(gLog.calls.empty()) << c.what << ": nothing is converted";
        }
    }
}

TEST_F(SpriteBinding, ALengthTheConversionsChangedMustStillFitWhatWasRead) {
    BindFake(kFormat565);
    // Flag 0x80 with a 5-6-5 display makes the loader call the data conversion, where the fake
    // overwrites the length.
    m_files.files["f"] = RawFile("SPRTARN ", 0x80, 40); // 48 bytes of data
    for (std::uint32_t length : {48u, 20u, 49u, 7u}) {
        // The length in the file is valid, so only the check after the conversions can refuse 49,
        // one byte beyond what was read, or 7, one below the header.
        gLog.convertedLength = length;
        Bytes buffer(48);
        EXPECT_EQ(Spr_LoadFile("f", buffer.data(), buffer.size()),
                  length >= 8 && length <= 48 ? kSprOk : kSprFileError)
            << length;
    }
}

TEST_F(SpriteBinding, FlagsConvertDataThenShortThenLongBlock) {
    // 0x8C joins 0x80, 0x08 and 0x04. The data conversion drops out for 5-5-5, the long block
    // moves to offset 0 when there is no short one, and 0xFFFF0073 sets only bits that the loader
    // ignores.
    struct Case {
        std::uint32_t flags;
        const SprChannelFormat* format;
        std::vector<std::string> calls;
    } cases[] = {
        {0x8C, &kFormat565, {"conv32_64 +0", "convpal32 +0", "convpal16 +512"}},
        {0x8C, &kFormat555, {"convpal32 +0", "convpal16 +512"}},
        {0x08, &kFormat565, {"convpal16 +0"}},
        {0x04, &kFormat565, {"convpal32 +0"}},
        {0x80, &kFormat565, {"conv32_64 +0"}},
        {0xFFFF0073, &kFormat565, {}},
    };
    for (const Case& c : cases) {
        BindFake(*c.format);
        // 1536 is 512 + 1024, enough for both blocks, so no case fails on size.
        m_files.files["f"] = RawFile("SPWTARN ", c.flags, 1536);
        Bytes buffer(1544);
        // Set before loading, because the fakes turn pointers into offsets while the load runs.
        gLog.base = buffer.data();
        ASSERT_EQ(Spw_LoadFile("f", buffer.data(), buffer.size()), kSprOk);
        EXPECT_EQ(gLog.calls, c.calls) << std::hex << c.flags;
        Spr_FreeDll();
    }
}

TEST_F(SpriteBinding, WithoutHooksFilesAreReadFromThePath) {
    // Hooks are installed and then dropped by the free, so the library is bound again below with
    // none in place.
    BindFake();
    Spr_FreeDll();
    ASSERT_EQ(Spr_LoadDll(kSprLibraryP6), 0);
    CTempDir dir;
    const Bytes file = RawFile("SPRTARN1", 0, 24);
    const std::string path = dir.Write("Menu/Bouton.spr", std::string(file.begin(), file.end()));
    Bytes buffer(32);
    EXPECT_EQ(Spr_LoadFile(path.c_str(), buffer.data(), buffer.size()), kSprOk);
    // The signature is checked but not stored, so the buffer matches the file from offset 8.
    EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), Bytes(file.begin() + 8, file.end()));
    // The rest is 32 bytes, so one byte less has to be refused on this path as well.
    Bytes small(31);
    EXPECT_EQ(Spr_LoadFile(path.c_str(), small.data(), small.size()), kSprFileError);
    EXPECT_EQ(Spr_LoadFile((dir / "none.spr").c_str(), buffer.data(), buffer.size()), kSprFileError);
    EXPECT_EQ(Spr_GetErrorText(), dir / "none.spr");
    // An animation signature, which the sprite loader refuses from a real path too.
    const std::string wrong = dir.Write("w.spr", "SPWTARN 12345678");
    EXPECT_EQ(Spr_LoadFile(wrong.c_str(), buffer.data(), buffer.size()), kSprBadSignature);
}

// ---- Wrappers -----------------------------------------------------------------------------------

TEST_F(SpriteBinding, WrappersPassArgumentsAndMapResults) {
    BindFake();
    SprTarget target;
    // The negative x checks that the sign survives the call.
    EXPECT_EQ(Spr_Aff("d", &target, -4, 5, 6), kSprOk);
    gLog.drawResult = 0;
    EXPECT_EQ(Spw_Aff("d", &target, 3, 5), kSprDrawFailed);
    // A result of -1 has to come back as -1, not as 255.
    gLog.collisionResult = -1;
    EXPECT_EQ(Spr_Collision("d", SprPoint{7, 8}, 1, 2, 3), -1);
    gLog.collisionResult = 1;
    EXPECT_EQ(Spw_Collision("d", SprPoint{9, 10}, 4, 2), 1);
    EXPECT_EQ(Spr_Modoff(nullptr, 0, 0, 2), 1);
    std::int32_t out[2];
    EXPECT_EQ(Spr_Gett("d", 1, out), 1);
    EXPECT_EQ(out[0], 11);
    EXPECT_EQ(out[1], 21);
    // Spr_Gett is missing here because its fake records nothing; its values are checked above.
    EXPECT_EQ(gLog.calls, (std::vector<std::string>{"aff -4 5 6", "spw aff 3 5", "collision 7,8 1 2 3",
                                                    "spw collision 9,10 4 2", "modoff 0 0 2"}));
}

// ---- Our library through the binding ------------------------------------------------------------

SpritePicture Picture(const std::vector<std::uint32_t>& pixels, int w, int hotX = 0, int hotY = 0) {
    // The height follows from the pixel count, so 4 pixels at width 2 make 2 rows; the count
    // should be a multiple of the width.
    return SpritePicture{w, static_cast<int>(pixels.size()) / w, hotX, hotY, pixels};
}

// Pictures use 32-bit colours, with T as the transparent one. BG matches none of the drawn
// colours, so an untouched pixel can be told from a drawn one.
constexpr std::uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, T = 0;
constexpr std::uint16_t R565 = 0xF800, G565 = 0x07E0, B565 = 0x001F, BG = 0x5555;

class SpriteBindingWithOurLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // No processor is chosen in this fixture, so the machine decides which build is asked for,
        // and both names have to be free of fakes.
        HostUnregisterLibrary(kSprLibraryP5);
        HostUnregisterLibrary(kSprLibraryP6);
        ASSERT_EQ(Spr_InitDll(kSprVersion, &kFormat565, 0), kSprOk);
        ASSERT_EQ(Spr_SetFileCallbacks(HookOpen, HookRead, HookClose, Context(m_files)), kSprOk);
    }
    void TearDown() override { Spr_FreeDll(); }

    // Stores the file under the name, loads it through the hooks and returns the buffer. The data
    // starts at offset 0, and the last 8 bytes stay zero because the signature is not stored.
    Bytes Load(const std::string& name, const Bytes& file, bool animation) {
        m_files.files[name] = file;
        Bytes buffer(file.size()); // as the users allocate: the whole file
        const int code = animation ? Spw_LoadFile(name.c_str(), buffer.data(), buffer.size())
                                   : Spr_LoadFile(name.c_str(), buffer.data(), buffer.size());
        EXPECT_EQ(code, kSprOk);
        return buffer;
    }

    // The scopes remember what was registered before and put it back, although SetUp removes the
    // empty tables straight away.
    CLibraryScope m_p5{kSprLibraryP5, {}};
    CLibraryScope m_p6{kSprLibraryP6, {}};
    FakeFiles m_files;
};

TEST_F(SpriteBindingWithOurLibrary, LoadsDrawsAndHitTestsSprites) {
    // The same pictures are stored in three ways, and each has to draw and hit-test alike.
    for (SpritePixels pixels :
         {SpritePixels::Direct, SpritePixels::ShortPalette, SpritePixels::LongPalette}) {
        Bytes file;
        std::string error;
        ASSERT_TRUE(WriteSpriteFile({Picture({R, G, T, B}, 2, 1, 0), Picture({B, B, B}, 3)},
                                    SpriteWriteOptions{pixels, false}, &file, &error));
        Bytes data = Load("Curseur.spr", file, false);
        ASSERT_EQ(Spr_GetNb(data.data()), 2);
        std::int32_t size[2];
        // Frame 1 is 3 pixels wide and 1 high, which is the pair expected.
        Spr_Gett(data.data(), 1, size);
        EXPECT_EQ(size[0], 3);
        EXPECT_EQ(size[1], 1);

        std::vector<std::uint16_t> surface(4 * 3, BG);
        const SprTarget target{surface.data(), 4, 0, 3, 0, 3}; // one column beyond the clip
        // The hot spot (1, 0) moves the corner to (-1, 1), so the left column is clipped: G lands
        // at (0, 1) and B at (0, 2).
        EXPECT_EQ(Spr_Aff(data.data(), &target, 0, 1, 0), kSprOk);
        // Covers columns 1 to 3 of the top row; column 3 lies outside the clip and keeps its
        // background.
        EXPECT_EQ(Spr_Aff(data.data(), &target, 1, 0, 1), kSprOk);
        const std::vector<std::uint16_t> expected = {
            BG,   B565, B565, BG, //
            G565, BG,   BG,   BG, //
            B565, BG,   BG,   BG,
        };
        EXPECT_EQ(surface, expected) << static_cast<int>(pixels);
        // The hot spot (1, 0) is placed at the position.
        EXPECT_EQ(Spr_Collision(data.data(), SprPoint{4, 5}, 5, 5, 0), 1);
        // With the corner at (4, 5), this point is the transparent pixel in the second row, and
        // (5, 6) is the blue one beside it.
        EXPECT_EQ(Spr_Collision(data.data(), SprPoint{4, 6}, 5, 5, 0), 0);
        EXPECT_EQ(Spr_Collision(data.data(), SprPoint{5, 6}, 5, 5, 0), 1);
        // Offsets reset to 0, 0 as the interface does: the frame's corner goes to the position.
        Spr_Modoff(data.data(), 0, 0, 0);
        // The corner is now (5, 5), so this point is the red pixel and the one below it is
        // transparent.
        EXPECT_EQ(Spr_Collision(data.data(), SprPoint{5, 5}, 5, 5, 0), 1);
        EXPECT_EQ(Spr_Collision(data.data(), SprPoint{5, 6}, 5, 5, 0), 0);
    }
}

TEST_F(SpriteBindingWithOurLibrary, LoadsDrawsAndHitTestsAnimations) {
    SpwFrame frame;
    // The negative hot spot moves the corner to (2, 1), so R is drawn at (2, 1) and G at (3, 2).
    frame.faces[4] = Picture({R, T, T, G}, 2, -2, -1);
    Bytes file;
    std::string error;
    // Frame 0 has no picture on any face, which the draw of an empty face below relies on.
    ASSERT_TRUE(WriteAnimationFile({SpwFrame{}, frame}, SpriteWriteOptions{}, &file, &error));
    Bytes data = Load("Fontaine.spw", file, true);
    ASSERT_EQ(Spr_GetNb(data.data()), 2);
    std::vector<std::uint16_t> face(4 * 3, BG);
    const SprTarget target{face.data(), 4, 0, 3, 0, 4};
    EXPECT_EQ(Spw_Aff(data.data(), &target, 1, 4), kSprOk);
    const std::vector<std::uint16_t> expected = {
        BG, BG, BG,   BG, //
        BG, BG, R565, BG, //
        BG, BG, BG,   G565,
    };
    EXPECT_EQ(face, expected);
    EXPECT_EQ(Spw_Aff(data.data(), &target, 0, 4), kSprOk) << "an untouched face is not a failure";
    // This point is the G pixel; (2, 2) beside it is transparent, and face 3 has no picture to
    // hit.
    EXPECT_EQ(Spw_Collision(data.data(), SprPoint{3, 2}, 1, 4), 1);
    EXPECT_EQ(Spw_Collision(data.data(), SprPoint{2, 2}, 1, 4), 0);
    EXPECT_EQ(Spw_Collision(data.data(), SprPoint{3, 2}, 1, 3), 0);
    // A sprite file is not an animation.
    m_files.files["x.spr"] = file;
    // Only the signature changes and the contents stay a valid animation, so the refusal rests on
    // the signature alone.
    std::memcpy(m_files.files["x.spr"].data(), "SPRTARN ", 8);
    Bytes buffer(file.size());
    EXPECT_EQ(Spw_LoadFile("x.spr", buffer.data(), buffer.size()), kSprBadSignature);
}

} // namespace
