// Text layout and drawing: a page of French text laid out and drawn into an 800 x 600 16-bit surface.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/SurfaceDC.h"
#include "media/text/FontManager.h"

namespace {

// Both benchmarks pass the count 8 to Create by hand, so it must change together with this list.
const int kSizes[] = {16, 20, 30, 12, 20, 25, 37, 15};

class CPageSurface : public CFontSurface {
public:
    // The DC works on the vector's own memory, with a pitch of 800 * 2 = 1600 bytes, so pixels
    // must not be resized while a DC is out.
    HDC GetDC() override { return HostCreateSurfaceDC({pixels.data(), 800, 600, 1600, true}); }
    void ReleaseDC(HDC dc) override { HostReleaseSurfaceDC(dc); }
    // The pixels are ordinary memory, addressable at any time, so there is nothing to lock.
    void Lock() override {}
    void Unlock() override {}
    std::vector<std::uint16_t> pixels = std::vector<std::uint16_t>(800 * 600);
};

// The first literal is split after \xE9 because a hex escape takes in every hex digit that
// follows, and the next letter, e, is one.
std::string Page() {
    // Windows-1252, as the game's texts are.
    const std::string paragraph =
        "Au bout de l'all\xE9"
        "e, le manoir se dresse dans la brume du matin. Les volets sont clos, "
        "mais une lumi\xE8re vacille derri\xE8re la fen\xEAtre de la biblioth\xE8que : quelqu'un veille "
        "encore ? Le jardinier affirme n'avoir vu personne depuis l'automne dernier !\n";
    std::string page;
    for (int i = 0; i < 8; ++i)
        page += paragraph;
    return page;
}

// Layout alone, at the width of 760 that BM_DrawPage's box also has (780 - 20), so the two timings
// can be compared.
void BM_MeasurePage(benchmark::State& state) {
    CFontManager fonts;
    fonts.SetScreenSize(800, 600);
    fonts.Create("Times New Roman", 8, kSizes, ANSI_CHARSET);
    CPageSurface surface;
    const std::string page = Page();
    for (auto _ : state)
        benchmark::DoNotOptimize(fonts.MeasureText(760, &surface, page.c_str(), 0, 3, 0, false));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_MeasurePage);

void BM_DrawPage(benchmark::State& state) {
    CFontManager fonts;
    fonts.SetScreenSize(800, 600);
    fonts.Create("Times New Roman", 8, kSizes, ANSI_CHARSET);
    CPageSurface surface;
    const std::string page = Page();
    CTextFormatter& f = fonts.GetFormatter();
    f.Box = RECT{20, 20, 780, 580};
    f.HorizontalAlign = CTextFormatter::kAlignJustify;
    f.TextColor = RGB(240, 230, 200);
    f.Text = page.c_str();
    // Windows-1252 uses one byte per character, so the byte size is also the character count.
    f.TextLength = static_cast<int>(page.size());
    for (auto _ : state) {
        // Each pass takes a new DC, so the font is selected again, and both costs are part of the
        // timing.
        HDC dc = surface.GetDC();
        f.Font.Select(dc, fonts.GetFont(0));
        benchmark::DoNotOptimize(f.DrawText(dc, nullptr, nullptr));
        surface.ReleaseDC(dc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_DrawPage);

} // namespace
