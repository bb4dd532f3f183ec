// The factories of the user interface's objects, installed from above.
#include "game/core/GameUi.h"

#include <new>

namespace {

// These pointers start as null constants, so an installer may run even during another file's
// static initialisation. There is no locking: install before other threads make objects.
GameInterfaceBarFactory gInterfaceBarFactory = nullptr;
GameMenuFactory gMenuFactory = nullptr;
GameMessageBoxFactory gMessageBoxFactory = nullptr;
GameCursorFactory gCursorFactory = nullptr;
GameMaskFactory gMaskFactory = nullptr;
GameCardDatabaseFactory gCardDatabaseFactory = nullptr;
GameTextItemFactory gTextItemFactory = nullptr;

// A factory that throws (an allocation failure) makes nothing.
template <class Factory>
auto Make(Factory factory) -> decltype(factory()) {
    // A missing factory is a normal case, and callers must be ready for null.
    if (!factory)
        return nullptr;
    // Only an allocation failure becomes null; any other exception from the factory reaches the
    // caller.
    try {
        return factory();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

// Installing changes only later Make calls; objects already made stay with their owners.
void SetGameInterfaceBarFactory(GameInterfaceBarFactory factory) {
    gInterfaceBarFactory = factory;
}
void SetGameMenuFactory(GameMenuFactory factory) {
    gMenuFactory = factory;
}
void SetGameMessageBoxFactory(GameMessageBoxFactory factory) {
    gMessageBoxFactory = factory;
}
void SetGameCursorFactory(GameCursorFactory factory) {
    gCursorFactory = factory;
}
void SetGameMaskFactory(GameMaskFactory factory) {
    gMaskFactory = factory;
}
void SetGameCardDatabaseFactory(GameCardDatabaseFactory factory) {
    gCardDatabaseFactory = factory;
}
void SetGameTextItemFactory(GameTextItemFactory factory) {
    gTextItemFactory = factory;
}

// Each call runs the factory again, and the caller owns the result.
std::unique_ptr<IGameInterfaceBar> MakeGameInterfaceBar() {
    return Make(gInterfaceBarFactory);
}
std::unique_ptr<IGameMenu> MakeGameMenu() {
    return Make(gMenuFactory);
}
std::unique_ptr<IGameMessageBox> MakeGameMessageBox() {
    return Make(gMessageBoxFactory);
}
std::unique_ptr<IGameCursor> MakeGameCursor() {
    return Make(gCursorFactory);
}
std::unique_ptr<IGameMask> MakeGameMask() {
    return Make(gMaskFactory);
}
std::unique_ptr<IGameCardDatabase> MakeGameCardDatabase() {
    return Make(gCardDatabaseFactory);
}
// The same null rule holds here: no text item comes back until a factory is installed.
std::unique_ptr<ISceneTextItem> MakeGameTextItem() {
    return Make(gTextItemFactory);
}
