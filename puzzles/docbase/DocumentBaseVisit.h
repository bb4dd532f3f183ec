// The visit of the menu's document base from a puzzle page: a press on the page's document icon opens
// the base page of the menu (made here when the game has none), the page then hands its frames to the
// menu and stands still until the base page's script sets "BaseDocFromPuzzle" back to 0. The page
// holds one visit by value.
//
// The menu is taken from the game at every call and never kept: its page scripts may replace or
// destroy it during a forwarded call, and its deletion waits for the end of the frame.
#pragma once

#include <cstdint>
#include <span>

class CDirectDrawSurface;
class CItem;
class CSoundManager;

class CDocumentBaseVisit {
public:
    // The script globals of the visit: 1 while it lasts; whether the menu was made for it.
    static constexpr const char* kVisitGlobal = "BaseDocFromPuzzle";
    static constexpr const char* kDestroyGlobal = "BaseDocFromPuzzleDestroy";
    static constexpr const char* kBasePage = "BasePage";

    enum class Step {
        // No visit: the page runs its own frame.
        Closed,
        // The frame went to the menu (or to nothing when the game has none).
        Visiting,
        // The scripts ended the visit in this frame: the page is back, and this frame does nothing
        // else. What the menu's creation took from the page's sound manager is to be put back now.
        Left,
    };

    // Whether the left button went down in this frame (down now, up in the last one) with the mouse
    // over the icon.
    static bool IconPressed(CItem* icon);

    // Opens the base: the game's menu, created when there is none, shows "BasePage", and both globals
    // are set. False, and nothing changed, when the menu cannot be made.
    bool Open();
    // While the visit lasts: "BaseDocFromPuzzle" read as 0 ends it (with the game's screen fade),
    // else the game's menu, if any, gets the update. Closed when no visit is on.
    Step Update(int timeMs);
    // While the visit lasts, the game's menu, if any, draws; false when no visit is on.
    bool Draw(CDirectDrawSurface* surface, bool locked);

    bool IsOpen() const { return m_open; }

private:
    bool m_open = false;
};

// A sound the page keeps in its own sound manager for its whole life: its music, or an effect added
// once and played often. The menu's creation empties every registered sound manager, the page's
// included; on the way back from the base the page adds again what is gone.
struct CKeptSound {
    const char* name = "";
    const char* file = "";
    int category = 0;
    // Streamed (music) rather than loaded whole.
    bool stream = false;
    // Played again with this loop count (-1: endless) at full volume when added back; 0: only added.
    int loops = 0;
};

// Adds back, and plays as given, each kept sound that the manager no longer holds; those still there
// are left as they are. False when one of them cannot be made again (the others are still restored).
// A null manager does nothing and gives true.
bool RestoreKeptSounds(CSoundManager* sounds, std::span<const CKeptSound> kept);
