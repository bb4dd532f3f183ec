// Script functions of the interface bar: the inventory, the purse, opening and closing, and the
// dialogue lines and questions, whose voices play through the calling script's owner's sounds.
// Each gives -1 while the game has no bar.
#include <cstdint>
#include <cstring>
#include <string>

#include "game/core/Game.h"
#include "game/core/GameUi.h"
#include "game/script/ScriptApi.h"
#include "game/script/ScriptFunctions.h"
#include "game/script/ScriptManager.h"
#include "scene/base/Page.h"

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;
// The places of a dialogue line's text; any other text passes the dialog id itself.
constexpr const char* kPlaceUp = "Up";
constexpr const char* kPlaceDown = "Down";
constexpr int kPositionUp = 0;
constexpr int kPositionDown = 1;
// A question's id and its four answers' ids are arguments 2 to 6; its three colours follow.
constexpr int kQuestionIdCount = 5;

IGameInterfaceBar* Bar() {
    return GetGame()->interfaceBar.get();
}

// An opaque colour from three byte arguments starting at `first`.
std::uint32_t ColourArgs(int first) {
    return kOpaque + ScriptArgByte(first) * 65536u + ScriptArgByte(first + 1) * 256u +
           ScriptArgByte(first + 2);
}

// The owner of the script whose `this` is argument 1; null without one.
CPage* OwnerArg() {
    CScript* script = ScriptArgScript(1);
    return script ? script->GetOwner() : nullptr;
}

// The owner's sound manager; null without this, owner or manager.
CSoundManager* OwnerSounds() {
    CPage* owner = OwnerArg();
    return owner ? owner->GetSoundManager() : nullptr;
}

// Runs `action` on the bar and gives 0; -1 without a bar.
template <typename Action>
void OnBar(Action action) {
    IGameInterfaceBar* bar = Bar();
    if (bar)
        action(*bar);
    ScriptPushStatus(bar != nullptr);
}

// An inventory entry's name (argument 1), copied; false without it or a bar.
bool ItemName(IGameInterfaceBar*& bar, std::string& name) {
    bar = Bar();
    const char* text = ScriptArgString(1);
    if (!bar || !text)
        return false;
    name = text;
    return true;
}

} // namespace

// --- The inventory --------------------------------------------------------------------------------

void ScriptAddItemInterface() {
    IGameInterfaceBar* bar = nullptr;
    std::string name;
    const std::int32_t tooltipId = ScriptArgInt(2);
    const char* file = ScriptArgString(3);
    const std::int32_t state = ScriptArgInt(4);
    const std::int32_t value = ScriptArgInt(5);
    const char* preview = ScriptArgString(6);
    if (!ItemName(bar, name) || !file) {
        ScriptPushStatus(false);
        return;
    }
    const std::string sprite = file;
    // An entry without a preview picture gets an empty name.
    const std::string previewFile = preview ? preview : "";
    ScriptPushStatus(
        bar->AddItem(name.c_str(), tooltipId, sprite.c_str(), state, value, previewFile.c_str()));
}

void ScriptSupItemInterface() {
    IGameInterfaceBar* bar = nullptr;
    std::string name;
    ScriptPushStatus(ItemName(bar, name) && bar->SupItem(name.c_str()));
}

void ScriptSetStateItemInterface() {
    IGameInterfaceBar* bar = nullptr;
    std::string name;
    const std::int32_t state = ScriptArgInt(2);
    ScriptPushStatus(ItemName(bar, name) && bar->SetStateItem(name.c_str(), state));
}

void ScriptResetItemInterface() {
    OnBar([](IGameInterfaceBar& bar) { bar.ResetItem(); });
}

void ScriptShiftLeftItemInterface() {
    OnBar([](IGameInterfaceBar& bar) { bar.ShiftLeftItem(); });
}

void ScriptShiftRightItemInterface() {
    OnBar([](IGameInterfaceBar& bar) { bar.ShiftRightItem(); });
}

// --- The bar and the purse ------------------------------------------------------------------------

void ScriptSetParentScriptInterface() {
    IGameInterfaceBar* bar = Bar();
    CPage* owner = OwnerArg();
    if (!bar || !owner || owner->GetScriptId() == -1) {
        ScriptPushStatus(false);
        return;
    }
    bar->SetParentScript(owner->GetScriptId());
    ScriptPushStatus(true);
}

void ScriptSetStateInterface() {
    const bool open = ScriptArgFlagNonZero(1);
    OnBar([open](IGameInterfaceBar& bar) { bar.SetState(open); });
}

void ScriptLockInterface() {
    IGameInterfaceBar* bar = Bar();
    const bool open = ScriptArgFlagOne(1);
    const bool lock = ScriptArgFlagOne(2);
    ScriptPushStatus(bar && bar->Lock(open, lock));
}

void ScriptSetBourseStateInterface() {
    const bool state = ScriptArgFlagNonZero(1);
    OnBar([state](IGameInterfaceBar& bar) { bar.SetBourseState(state); });
}

void ScriptSetBourseInterface() {
    const bool enable = ScriptArgFlagNonZero(1);
    OnBar([enable](IGameInterfaceBar& bar) { bar.SetBourse(enable); });
}

void ScriptGetBourseInterface() {
    IGameInterfaceBar* bar = Bar();
    if (!bar) {
        ScriptPushNumber(-1.0f);
        return;
    }
    ScriptPushNumber(bar->GetBourse() ? 1.0f : 0.0f);
}

// --- Dialogue -------------------------------------------------------------------------------------

void ScriptPlayDialog() {
    IGameInterfaceBar* bar = Bar();
    CSoundManager* sounds = OwnerSounds();
    const std::int32_t dialogId = ScriptArgInt(2);
    const char* place = ScriptArgString(3);
    const std::uint32_t colour = ColourArgs(4);
    if (!bar || !sounds) {
        ScriptPushStatus(false);
        return;
    }
    int position = dialogId;
    if (place && std::strcmp(place, kPlaceUp) == 0)
        position = kPositionUp;
    else if (place && std::strcmp(place, kPlaceDown) == 0)
        position = kPositionDown;
    ScriptPushStatus(bar->PlayDialog(dialogId, position, colour, sounds));
}

void ScriptPlayQuestionDialog() {
    IGameInterfaceBar* bar = Bar();
    CSoundManager* sounds = OwnerSounds();
    std::int32_t ids[kQuestionIdCount];
    for (int i = 0; i < kQuestionIdCount; ++i)
        ids[i] = ScriptArgInt(2 + i);
    const std::uint32_t questionColour = ColourArgs(7);
    const std::uint32_t answerColour = ColourArgs(10);
    const std::uint32_t hoverColour = ColourArgs(13);
    if (!bar || !sounds) {
        ScriptPushStatus(false);
        return;
    }
    const int answers[4] = {ids[1], ids[2], ids[3], ids[4]};
    ScriptPushStatus(
        bar->PlayQuestionDialog(ids[0], answers, questionColour, answerColour, hoverColour, sounds));
}

void ScriptStopDialog() {
    IGameInterfaceBar* bar = Bar();
    if (!bar || !ScriptArgScript(1)) {
        ScriptPushStatus(false);
        return;
    }
    bar->StopDialog();
    ScriptPushStatus(true);
}
