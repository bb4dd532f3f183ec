/*
 * Joins the game core to the concrete user interface classes. Each small factory builds one object
 * and returns it as the interface type the core knows, and the registration function hands those
 * factories over, so the core can build its cursor, texts, masks, menu, message box and bar
 * without naming a ui class.
 */
#include "ui/UiRegistration.h"

#include <memory>
#include <new>

#include "game/core/GameUi.h"
#include "ui/items/ImageItem.h"
#include "ui/items/SpriteItem.h"
#include "ui/items/TxtItem.h"
#include "ui/menu/Menu.h"
#include "ui/menu/MessageBox.h"

#include "ui/interface/Interface.h"

namespace {

std::unique_ptr<IGameCursor> MakeCursor() {
    // When memory runs out, the nothrow form yields null, so the caller gets an empty pointer to
    // test.
    return std::unique_ptr<IGameCursor>(new (std::nothrow) CSpriteItem);
}

std::unique_ptr<ISceneTextItem> MakeTextItem() {
    return std::unique_ptr<ISceneTextItem>(new (std::nothrow) CTxtItem);
}

std::unique_ptr<IGameMask> MakeMask() {
    return std::unique_ptr<IGameMask>(new (std::nothrow) CTgaImageItem);
}

// The menu and the message box.
std::unique_ptr<IGameMenu> MakeMenu() {
    return std::unique_ptr<IGameMenu>(new (std::nothrow) CMenu);
}

std::unique_ptr<IGameMessageBox> MakeMessageBox() {
    return std::unique_ptr<IGameMessageBox>(new (std::nothrow) CMessageBox);
}

// The interface bar.
std::unique_ptr<IGameInterfaceBar> MakeInterfaceBar() {
    return std::unique_ptr<IGameInterfaceBar>(new (std::nothrow) CInterface);
}

} // namespace

void RegisterUserInterface() {
    SetGameCursorFactory(MakeCursor);
    SetGameTextItemFactory(MakeTextItem);
    SetGameMaskFactory(MakeMask);

    // The menu and the message box.
    SetGameMenuFactory(MakeMenu);
    SetGameMessageBoxFactory(MakeMessageBox);

    // The interface bar.
    SetGameInterfaceBarFactory(MakeInterfaceBar);
}
