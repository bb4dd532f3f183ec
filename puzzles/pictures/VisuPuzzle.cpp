/*
 * Shows a picture and, click by click, moves to a subtitled view and then to the end.
 * MakeVisuPuzzle reads the picture name and the string id from the script and hands both to
 * Create, which measures the text to place the subtitle and the band behind it. Update only counts
 * new presses in clickCount, and Draw picks the stage from that count. A failed Create leaves the
 * cleanup to the destructor through Destroy.
 */
#include "puzzles/pictures/VisuPuzzle.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/image/Color.h"
#include "engine/image/ImageRect.h"
#include "game/core/Game.h"
#include "game/core/InputState.h"
#include "game/script/ScriptManager.h"
#include "host/FloatToInt.h"
#include "media/text/FontManager.h"
#include "scene/base/SceneServices.h"
#include "ui/items/DirectDrawFontSurface.h"

namespace {

constexpr float kPageVolume = 100.0f;
constexpr int kFont = 0;
constexpr std::uint32_t kTextColour = 0xFFFFFFFF;
constexpr std::uint32_t kBlack = 0xFF000000;
constexpr int kAlignCentre = 2;
constexpr int kAlignBottom = 1;

// The file name after the last separator of either kind; empty when the path ends with one.
std::string_view FileNameOf(std::string_view path) {
    // Both "a/b.jpg" and "a\\b.jpg" give "b.jpg", and a path without a separator comes back whole.
    const std::size_t cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

} // namespace

CVisuPuzzle::~CVisuPuzzle() {
    Destroy();
}

bool CVisuPuzzle::Create(const char* pictureFile, const char* text) {
    if (!Init(kPageName, nullptr, kPageVolume))
        return false;
    // The script names the picture: only the data files' lookup by name may resolve it.
    const std::string_view name = pictureFile ? FileNameOf(pictureFile) : std::string_view();
    // The two dot names stand for directories, so they are refused along with the empty name
    // before a path is built.
    if (name.empty() || name == "." || name == "..")
        return false;
    CGame* game = GetGame();
    CDirectDrawWindow* window = game->GetWindow();
    const std::string picture = std::string(kFolder) + std::string(name);
    if (!background.CreateAt("Background", picture.c_str(), window, 0, 0))
        return false;
    if (!text)
        return false;
    CDirectDrawFontSurface surface(SceneGame().GetBackBuffer());
    // The wrapped height must be known first, because the text is placed upwards from kTextBottom:
    // a height of 40 puts the subtitle at 435 and the band's top at 429.
    const int height = game->GetFontManager()->MeasureText(kTextWidth, &surface, text, kFont, kAlignCentre,
                                                           kAlignBottom, false);
    const std::uint32_t colour = kTextColour;
    if (!subTitle.Create("SubTitle", text, kFont, &colour, window, kTextX, kTextBottom - height, kAlignCentre,
                         kAlignBottom, kTextWidth, height))
        return false;
    bandLeft = 0;
    bandTop = kTextBottom - kBandMargin - height;
    bandRight = kBandRight;
    bandBottom = kBandBottom;
    clickCount = 0;
    return true;
}

void CVisuPuzzle::Destroy() {
    background.Destroy();
    subTitle.Destroy();
}

void CVisuPuzzle::Update(int timeMs) {
    (void)timeMs;
    bool down = false;
    bool wasDown = false;
    GetInputButton(CInputState::kButtonMouseLeft, down, wasDown);
    if (down && !wasDown)
        ++clickCount;
}

void CVisuPuzzle::Draw(CDirectDrawSurface* surface, bool locked) {
    background.Draw(surface, locked);
    // The tests use >= so that two presses counted before one Draw still paint the band and then
    // finish the page.
    if (clickCount >= 1) {
        CImageRect band;
        band.Set(bandLeft, bandTop, bandRight, bandBottom);
        const CColor black(kBlack);
        GetGame()->FillRect(band, &black, surface, locked);
        subTitle.Draw(surface, locked);
    }
    if (clickCount >= 2)
        SetFinished();
}

std::unique_ptr<CPage> MakeVisuPuzzle() {
    CGame* game = GetGame();
    std::string picture;
    GetScriptGlobalString("VisuImageFile", picture);
    float id = 0.0f;
    GetScriptGlobalNumber("VisuSubTitle", id);
    const char* found = game->stringManager.GetString(static_cast<std::uint32_t>(FloatToInt32(id)));
    // The string table's text lives only until its next lookup.
    const std::string text = found ? found : "";
    auto page = std::make_unique<CVisuPuzzle>();
    // An id without a string passes null, which makes Create fail, while a string that is found
    // but empty passes as an empty text.
    if (!page->Create(picture.c_str(), found ? text.c_str() : nullptr))
        return nullptr;
    return page;
}
