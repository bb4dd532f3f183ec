// One whole frame of the demo, the game's own loop on the headless backend with the user interface
// and the puzzles registered as in the game program: the hall's scene with its panorama of 1024-pixel
// faces, its torch's flame (a face animation), its zones, the interface bar, the cursor, and the
// present. The frame is the time from one turn of the game's scheduler to the next,
// measured still (the pointer in the middle, where the view stands), turning (the pointer held at the
// right edge) and with the menu open on its main page (as the bar's exit opens it), beside the
// 16.7 ms of a 60 Hz display: `budget_pct` is the mean frame's share of it. The hall's question,
// asked on its first frame, is closed by the hall's own script before anything is measured.
//
// Then the scene change: the tower's level loaded (its file, its cube, its script) and made current,
// measured from the script's request to the end of the first frame in the tower, beside libjpeg
// decoding the tower's six faces straight from memory. `ratio` is the scene change over the six
// decodes. Each change starts once the fade of the one before has played out: the first frame
// enters the scene and captures the picture the fade starts from; the fade's frames come after it.
//
// Run pinned to one core, from the Release build that scripts/soak makes (build/perf, with
// -DBELV_BENCH=ON): taskset -c 2 build/perf/bench/bench_frame
// BELV_FRAMEBENCH_STILL=N measures N still frames and stops there (the still phase alone, for a
// profiler: perf record -D <the time it prints>); BELV_FRAMEBENCH_SIMD=sse2, avx2 or avx512 caps the
// panorama's spans at that level, for side-by-side runs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/display/testing/DisplayTestSupport.h"
#include "engine/platform/Task.h"
#include "game/core/Game.h"
#include "game/core/GameMain.h"
#include "game/core/testing/GameTestSupport.h"
#include "host/Messages.h"
#include "host/WinMM.h"
#include "host/testing/HostTestSupport.h"
#include "lua32/LuaApi.h"
#include "media/sound/Apc.h"
#include "media/sound/SoundLibrary.h"
#include "puzzles/PuzzleRegistration.h"
#include "scene/effects/Fader.h"
#include "scene/warp/WarpPentium.h"
#include "tools/demo/DemoData.h"
#include "tools/imagefile/CubeWriter.h"
#include "tools/imagefile/JpegWriter.h"
#include "ui/UiRegistration.h"
#include "ui/interface/Interface.h"
#include "ui/menu/Menu.h"
#include "ui/menu/MenuPage.h"
// Last: its TRUE and FALSE macros would clash with the host's declarations.
#include <jpeglib.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kTurnMicros = 16'667;
constexpr double kBudgetMs = 1000.0 / 60.0;
constexpr int kWarmFrames = 60;
constexpr int kMeasuredFrames = 600;
constexpr int kSceneChanges = 12;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The demo copied to a temporary folder.
class CDemoCopy {
public:
    CDemoCopy() {
        root = (fs::temp_directory_path() / ("belv-framebench-" + std::to_string(::getpid()))).string();
        fs::remove_all(root);
        fs::copy(BELV_DEMO_DIR, root, fs::copy_options::recursive);
        fs::remove(fs::path(root) / "Q4_Game.ini");
        fs::remove(fs::path(root) / "Report.log");
        fs::remove_all(fs::path(root) / "Save");
        fs::create_directory(fs::path(root) / "Save");

        // BELV_FRAMEBENCH_FACE=N (16 to 1024) writes both cubes again with plain faces of N pixels (a
        // colour and a letter each), so that the scene change and libjpeg decode faces of that size;
        // by default the demo's own rendered faces (1024 pixels) are measured.
        if (const char* face = std::getenv("BELV_FRAMEBENCH_FACE"); face && *face) {
            const int side = std::atoi(face);
            if (side < 16 || side > 1024) {
                std::fprintf(stderr, "bench_frame: BELV_FRAMEBENCH_FACE must be 16 to 1024\n");
                std::exit(1);
            }
            faceSide = side;
            Write("Hall.cub", BuildCube(side, {0xC03030, 0x30A040, 0x3050C0, 0xD0C040, 0xF0F0F0, 0x606060}));
            Write("Tower.cub", BuildCube(side, {0x30C0C0, 0xC040C0, 0xE08020, 0x7030A0, 0xC0E0FF, 0x403020}));
        }

        // The tower's six faces, as its cube file holds them: offsets from byte 16, streams to the next.
        const std::string cube = ReadFile(fs::path(root) / "Tower.cub");
        std::uint32_t offsets[7] = {};
        std::memcpy(offsets, cube.data() + 16, 24);
        offsets[6] = static_cast<std::uint32_t>(cube.size());
        for (int i = 0; i < 6; ++i)
            towerFaces.push_back(cube.substr(offsets[i], offsets[i + 1] - offsets[i]));
        // The faces' side, from the header (after the signature and the version).
        std::uint16_t side = 0;
        std::memcpy(&side, cube.data() + 8, 2);
        faceSide = side;
    }
    ~CDemoCopy() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // A cube of the demo's kind (a colour and a compass letter a face) with faces of `side` pixels.
    static std::string BuildCube(int side, const std::array<std::uint32_t, 6>& colours) {
        CCubeFileWriter cube;
        cube.width = cube.height = static_cast<std::uint16_t>(side);
        const char letters[] = "NESWUD";
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(side) * side * 3);
        for (int f = 0; f < 6; ++f) {
            const std::uint32_t c = colours[static_cast<std::size_t>(f)];
            const CFaceColour colour{static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                     static_cast<std::uint8_t>(c)};
            std::size_t i = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    const CFaceColour p = FacePixel(side, colour, letters[f], x, y);
                    rgb[i++] = p.red;
                    rgb[i++] = p.green;
                    rgb[i++] = p.blue;
                }
            CJpegWriteOptions options;
            options.quality = 90;
            cube.SetFace(f, EncodeJpeg(rgb.data(), side, side, 3, options));
        }
        return cube.Build();
    }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(root + "/" + name, std::ios::binary) << bytes;
    }

    std::string root;
    std::vector<std::string> towerFaces;
    int faceSide = 0;
};

struct Figures {
    std::vector<double> still;
    std::vector<double> turning;
    std::vector<double> menu;
    std::vector<double> sceneChanges;
    // Of each: the script's request (the level file read, its items made) and the first frame (the
    // scene entered: its cube decoded, its script started; then drawn).
    std::vector<double> requests;
    std::vector<double> firstFrames;
    int sceneChangeFrames = 0;
    bool animated = false;
    bool cursor = false;
    bool bar = false;
    bool menuShown = false;
};

// Plays the demo through its own loop and times what the scheduler sees.
class CFramePlayer {
public:
    enum class EPhase { Boot, Still, Turning, MenuOpening, Menu, Change, Done };

    CHeadlessDisplay* display = nullptr;
    Figures figures;

    void Tick() {
        const Clock::time_point now = Clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - m_last).count();
        // The next frame is timed from the end of this hook, so that its own work (the script run
        // below) is not counted in the game's frame.
        struct CRestartClock {
            Clock::time_point& last;
            ~CRestartClock() { last = Clock::now(); }
        } restart{m_last};
        HostAdvanceClockAndTimers(kTurnMicros);
        CGame* game = GetGame();
        const std::string level = game->GetCurLevelName() ? game->GetCurLevelName() : "";
        ++m_turns;
        switch (m_phase) {
        case EPhase::Boot: {
            // The hall's question closed as the hall closes it once answered; then the bar is shown.
            CInterface* bar = dynamic_cast<CInterface*>(game->interfaceBar.get());
            if (bar && bar->IsQuestionShown())
                lua_dostring("if HALL then HALL.closeIn = 0 end");
            if (bar && (bar->IsQuestionShown() || bar->IsDialoguePlaying()))
                m_inPhase = 0;
            else if (level == "Hall" && ++m_inPhase == kWarmFrames) {
                if (StillOnly())
                    std::fprintf(stderr, "bench_frame: still frames from %.0f ms\n",
                                 std::chrono::duration<double, std::milli>(now - m_start).count());
                Next(EPhase::Still);
            }
            return;
        }
        case EPhase::Still:
            if (m_inPhase++ > 0)
                figures.still.push_back(ms);
            if (m_inPhase > StillFrames() && StillOnly()) {
                figures.cursor = !game->cursors.empty() && game->input.cursorVisible;
                figures.bar = game->interfaceBar != nullptr && !game->interfaceBar->IsHidden();
                Next(EPhase::Done);
                PostQuitMessage(0);
            } else if (m_inPhase > StillFrames()) {
                display->QueueMouseMove(2000, 0);
                Next(EPhase::Turning);
            }
            return;
        case EPhase::Turning:
            // The first frames after the move are the view starting to turn.
            if (m_inPhase++ > 10)
                figures.turning.push_back(ms);
            if (m_inPhase > kMeasuredFrames + 10) {
                figures.cursor = !game->cursors.empty() && game->input.cursorVisible;
                figures.bar = game->interfaceBar != nullptr && !game->interfaceBar->IsHidden();
                // The pointer back in the middle; the menu as the bar's exit asks for it.
                display->QueueMouseMove(-400, 0);
                lua_dostring("UpdateGameSav() DemoMenu = CreateMenu()");
                Next(EPhase::MenuOpening);
            }
            return;
        case EPhase::MenuOpening:
            // Its fade and its music's start are over.
            if (MainPageShown(game) && ++m_inPhase == kWarmFrames)
                Next(EPhase::Menu);
            return;
        case EPhase::Menu:
            if (m_inPhase++ > 0)
                figures.menu.push_back(ms);
            if (m_inPhase > kMeasuredFrames) {
                figures.menuShown = MainPageShown(game);
                lua_dostring("DestroyMenu()");
                display->QueueMouseMove(-1000, 0);
                // The menu is let go at the end of the frame; the game is back a few frames later.
                m_settle = kWarmFrames;
                Next(EPhase::Change);
            }
            return;
        case EPhase::Change:
            Change(level, ms);
            return;
        case EPhase::Done:
            return;
        }
    }

private:
    // BELV_FRAMEBENCH_STILL=N measures N still frames and ends the game there, so that a profiler
    // started after the time printed (perf record -D) sees the still frames alone.
    static int StillOnlyFrames() {
        static const int frames = [] {
            const char* value = std::getenv("BELV_FRAMEBENCH_STILL");
            const int n = value && *value ? std::atoi(value) : 0;
            return n > 0 ? n : 0;
        }();
        return frames;
    }
    static bool StillOnly() { return StillOnlyFrames() > 0; }
    static int StillFrames() { return StillOnly() ? StillOnlyFrames() : kMeasuredFrames; }
    static bool MainPageShown(CGame* game) {
        CMenu* menu = dynamic_cast<CMenu*>(game->GetMenuPtr());
        return menu && menu->GetCurrentPage() && menu->GetCurrentPage()->GetName() == "MainPage";
    }
    void Next(EPhase next) {
        m_phase = next;
        m_inPhase = 0;
    }
    // Back and forth between the hall and the tower, each level loaded anew: the time from the
    // request to the end of the first frame drawn in the new level.
    void Change(const std::string& level, double frameMs) {
        if (m_changeAsked) {
            if (level != m_target)
                return;
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - m_asked).count();
            // Only the tower's loads are compared with the decoding of its faces.
            if (m_target == "Tower") {
                figures.sceneChanges.push_back(ms);
                figures.requests.push_back(m_requestMs);
                figures.firstFrames.push_back(frameMs);
            }
            figures.sceneChangeFrames = std::max(figures.sceneChangeFrames, m_turns - m_askedTurn);
            m_changeAsked = false;
            m_settle = 5;
            return;
        }
        if (m_settle > 0 && --m_settle > 0)
            return;
        // The change's fade played out, so that the next change starts as a player's would and its
        // frames hold the load, not a fade left running by the one before.
        if (CGame* game = GetGame(); game->fader && game->fader->GetState() != CFader::Idle)
            return;
        if (static_cast<int>(figures.sceneChanges.size()) >= kSceneChanges) {
            Next(EPhase::Done);
            PostQuitMessage(0);
            return;
        }
        m_target = level == "Hall" ? "Tower" : "Hall";
        m_asked = Clock::now();
        m_askedTurn = m_turns;
        m_changeAsked = true;
        if (m_target == "Tower")
            lua_dostring("if LoadLevel(\"Data\\\\Level\\\\Tower.lvl\") == 0 then "
                         "SetStateLevel(\"Tower\", \"Tower\", \"Top\", \"South\") end");
        else
            lua_dostring("DemoOpen(\"Hall\")");
        m_requestMs = std::chrono::duration<double, std::milli>(Clock::now() - m_asked).count();
        // The next frame is timed from here, so that it holds the frame alone.
        m_last = Clock::now();
    }

    EPhase m_phase = EPhase::Boot;
    int m_inPhase = 0;
    int m_turns = 0;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_last = Clock::now();
    bool m_changeAsked = false;
    std::string m_target;
    Clock::time_point m_asked;
    int m_askedTurn = 0;
    int m_settle = 0;
    double m_requestMs = 0;
};

CFramePlayer* gPlayer = nullptr;

void PlayerTick(CTask&) {
    gPlayer->Tick();
}

const Figures& Run() {
    static std::optional<Figures> figures;
    if (figures)
        return *figures;
    // BELV_FRAMEBENCH_SIMD=sse2, avx2 or avx512 caps the panorama's spans at that level, for
    // side-by-side runs of the same frames.
    if (const char* simd = std::getenv("BELV_FRAMEBENCH_SIMD"); simd && *simd) {
        const std::string level = simd;
        SetWarpSimdLevel(level == "sse2"   ? WarpSimd::Sse2
                         : level == "avx2" ? WarpSimd::Avx2
                                           : WarpSimd::Avx512);
    }
    RegisterUserInterface();
    RegisterPuzzles();
    CDemoCopy copy;
    CGameEnvironmentScope environment;
    environment.WriteIni("[INSTALL]\r\nPATH=" + copy.root + "\r\nLANGUAGE=English\r\n");
    char cwd[4096] = {};
    if (!::getcwd(cwd, sizeof cwd) || ::chdir(copy.root.c_str()) != 0)
        std::exit(1);
    CFramePlayer player;
    {
        CDisplayTestScope display;
        CScopedTestGame game;
        player.display = display.Headless();
        gPlayer = &player;
        CTask task;
        task.m_tickCallback = CCallback<CTask>(&PlayerTick);
        task.Start();
        char name[] = "belvarenne";
        char* argv[] = {name};
        try {
            BelvarenneMain(1, argv);
        } catch (const CProcessEnded&) {
        }
        task.Stop();
        gPlayer = nullptr;
    }
    GetSoundLibrary().Shutdown();
    Adpcm_ResetForTest();
    if (::chdir(cwd) != 0)
        std::exit(1);
    figures = player.figures;
    return *figures;
}

double Mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// Each iteration is one measured frame; the iteration time is that frame's.
void Frames(benchmark::State& state, const std::vector<double>& frames) {
    if (frames.empty()) {
        state.SkipWithError("the demo did not reach the hall");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state)
        state.SetIterationTime(frames[i++ % frames.size()] / 1000.0);
    const double mean = Mean(frames);
    state.counters["frame_ms"] = mean;
    state.counters["p95_ms"] = Percentile(frames, 0.95);
    state.counters["budget_pct"] = 100.0 * mean / kBudgetMs;
}

void BM_WholeFrameStill(benchmark::State& state) {
    Frames(state, Run().still);
    state.counters["animated"] = 1;
    state.counters["cursor"] = Run().cursor;
    state.counters["bar"] = Run().bar;
}
BENCHMARK(BM_WholeFrameStill)->UseManualTime()->Iterations(kMeasuredFrames)->Unit(benchmark::kMillisecond);

void BM_WholeFrameTurning(benchmark::State& state) {
    Frames(state, Run().turning);
}
BENCHMARK(BM_WholeFrameTurning)->UseManualTime()->Iterations(kMeasuredFrames)->Unit(benchmark::kMillisecond);

// The menu open on its main page over the game, the cursor drawn over it.
void BM_WholeFrameMenu(benchmark::State& state) {
    Frames(state, Run().menu);
    state.counters["main_page"] = Run().menuShown;
}
BENCHMARK(BM_WholeFrameMenu)->UseManualTime()->Iterations(kMeasuredFrames)->Unit(benchmark::kMillisecond);

// libjpeg decoding the tower's six faces from memory into red-green-blue rows.
double DecodeSixFacesMs(const std::vector<std::string>& faces) {
    const Clock::time_point start = Clock::now();
    std::vector<unsigned char> row;
    for (const std::string& stream : faces) {
        jpeg_decompress_struct info{};
        jpeg_error_mgr error{};
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(stream.data()),
                     static_cast<unsigned long>(stream.size()));
        jpeg_read_header(&info, TRUE);
        jpeg_start_decompress(&info);
        row.resize(static_cast<std::size_t>(info.output_width) * info.output_components);
        while (info.output_scanline < info.output_height) {
            JSAMPROW p = row.data();
            jpeg_read_scanlines(&info, &p, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(row.data());
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_SceneChange(benchmark::State& state) {
    const Figures& figures = Run();
    if (figures.sceneChanges.empty()) {
        state.SkipWithError("no scene change was measured");
        return;
    }
    CDemoCopy copy;
    std::vector<double> decodes;
    for (int i = 0; i < 50; ++i)
        decodes.push_back(DecodeSixFacesMs(copy.towerFaces));
    std::size_t i = 0;
    for (auto _ : state)
        state.SetIterationTime(figures.sceneChanges[i++ % figures.sceneChanges.size()] / 1000.0);
    std::vector<double> changes = figures.sceneChanges;
    const double change = Percentile(changes, 0.5);
    const double decode = Percentile(decodes, 0.5);
    state.counters["change_ms"] = change;
    state.counters["libjpeg_six_ms"] = decode;
    state.counters["ratio"] = decode > 0 ? change / decode : 0;
    state.counters["face_px"] = copy.faceSide;
    state.counters["frames"] = figures.sceneChangeFrames;
    state.counters["request_ms"] = Percentile(figures.requests, 0.5);
    state.counters["first_frame_ms"] = Percentile(figures.firstFrames, 0.5);
}
BENCHMARK(BM_SceneChange)->UseManualTime()->Iterations(kSceneChanges)->Unit(benchmark::kMillisecond);

} // namespace
