// A long text rising slowly through a window over a still picture: one of the game's long texts with
// its own music, or the credits read from a text file. The page ends once the whole text has
// scrolled out; the credits can also be left with Escape.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/sound/SoundManager.h"
#include "scene/base/Page.h"
#include "ui/items/ImageItem.h"
#include "ui/items/ScrollTextItem.h"
#include "ui/items/SpriteItem.h"

class CScrollPuzzle : public CPage {
public:
    // The long-text page shares its name with the garden walk, so that its stop behaves alike.
    static constexpr const char* kTextPageName = "Garden";
    static constexpr const char* kCreditsPageName = "Scroll";
    static constexpr const char* kFolder = "Data\\Puzzle\\Scroll\\";
    static constexpr int kWindowX = 56;
    static constexpr int kWindowY = 80;
    static constexpr int kWindowWidth = 528;
    static constexpr int kWindowHeight = 320;
    static constexpr int kFadeDownY = 375;
    // The page clock moves by this much each frame, whatever time really passed.
    static constexpr int kFrameMs = 80;
    // A credits file longer than this is not read.
    static constexpr std::int64_t kMaxCreditsBytes = 16 * 1024 * 1024;

    CScrollPuzzle() = default;
    ~CScrollPuzzle() override;

    // One of the game's long texts by string id, over the background, with the music looping.
    bool Create(const char* background, std::uint32_t stringId, const char* music);
    // The credits: the text file read in text mode (empty when it cannot be read), no music.
    bool CreateCredits(const char* textFile, const char* background);
    void Update(int timeMs) override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    void Destroy();

    bool IsCredits() const { return credits != 0; }
    int GetPageClock() const { return pageClock; }
    const CScrollTextItem& GetText() const { return text; }

private:
    bool CreateFades(const char* upFile, const char* downFile);

    CImageItem background;
    CSpriteItem fadeUp;
    CSpriteItem fadeDown;
    CScrollTextItem text;
    std::uint8_t credits = 0;
    std::uint8_t savedCursor = 1;
    // Create took the cursor flag, which Destroy gives back.
    bool cursorSaved = false;
    int pageClock = -1;
    std::unique_ptr<CSoundManager> sounds;
    bool soundsRegistered = false;
};

// Reads the text file whole through the game's file manager in text mode: CR LF arrive as LF. Empty
// when it cannot be opened or read, and when it is longer than kMaxCreditsBytes (with a log line).
std::string ReadCreditsText(const char* file);

// The "Scroll" starter's page: the credits when "bCredit" was true (it is cleared), else the long
// text "CurScroll" names (946 to 959); null when nothing is made.
std::unique_ptr<CPage> MakeScrollPuzzle();
