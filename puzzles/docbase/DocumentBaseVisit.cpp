/*
 * Hands a puzzle page's frames to the game's menu while the document base is open, then puts back
 * the page's sounds. Open sets a script global and m_open. Update reads that global in each frame
 * and clears m_open once it is 0, while Draw goes by m_open alone. When Update gives Left, the
 * page is expected to call RestoreKeptSounds.
 */
#include "puzzles/docbase/DocumentBaseVisit.h"

#include "game/core/Game.h"
#include "game/core/GameUi.h"
#include "game/core/InputState.h"
#include "game/script/ScriptManager.h"
#include "media/sound/SoundManager.h"
#include "scene/base/Item.h"

namespace {

constexpr std::uint32_t kFullVolume = 100;

} // namespace

bool CDocumentBaseVisit::IconPressed(CItem* icon) {
    if (!icon)
        return false;
    const CPoint2D* mouse = GetMousePosition();
    bool now = false;
    bool before = false;
    GetInputButton(CInputState::kButtonMouseLeft, now, before);
    // A button held since the last frame fails the !before test, so dragging it onto the icon does
    // not count.
    return now && !before && mouse && icon->HitTest(mouse->x, mouse->y);
}

bool CDocumentBaseVisit::Open() {
    CGame* game = GetGame();
    bool made = false;
    if (!game->GetMenuPtr()) {
        if (!game->CreateMenu() || !game->GetMenuPtr())
            return false;
        made = true;
    }
    // Both globals are written before the page is activated, so a script run by the activation
    // already finds them set.
    SetScriptGlobalNumber(kDestroyGlobal, made ? 1.0f : 0.0f);
    SetScriptGlobalNumber(kVisitGlobal, 1.0f);
    // A page script run by the activation may take the menu away: it is asked for again.
    if (IGameMenu* menu = game->GetMenuPtr())
        menu->ActivatePage(kBasePage);
    m_open = true;
    return true;
}

CDocumentBaseVisit::Step CDocumentBaseVisit::Update(int timeMs) {
    if (!m_open)
        return Step::Closed;
    CGame* game = GetGame();
    // Starts at 0, so a read that leaves it untouched ends the visit instead of holding the page
    // still.
    float visit = 0.0f;
    GetScriptGlobalNumber(kVisitGlobal, visit);
    if (visit == 0.0f) {
        // From here Draw gives false, so a draw later in this same frame already belongs to the
        // page.
        m_open = false;
        game->StartFade(0, -1, 0);
        return Step::Left;
    }
    if (IGameMenu* menu = game->GetMenuPtr())
        menu->Update(timeMs);
    return Step::Visiting;
}

bool CDocumentBaseVisit::Draw(CDirectDrawSurface* surface, bool locked) {
    if (!m_open)
        return false;
    if (IGameMenu* menu = GetGame()->GetMenuPtr())
        menu->Draw(surface, locked);
    return true;
}

bool RestoreKeptSounds(CSoundManager* sounds, std::span<const CKeptSound> kept) {
    if (!sounds)
        return true;
    bool ok = true;
    for (const CKeptSound& sound : kept) {
        if (sounds->HasSound(sound.name))
            continue;
        const bool added = sound.stream
                               ? sounds->AddStream(sound.name, sound.file, sound.category, false)
                               : sounds->AddSound(sound.name, sound.file, sound.category, false, true);
        if (!added) {
            ok = false;
            continue;
        }
        if (sound.loops != 0) {
            sounds->PlaySound(sound.name, sound.loops);
            sounds->SetVolume(sound.name, kFullVolume);
        }
    }
    return ok;
}
