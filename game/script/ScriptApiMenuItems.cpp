// Script functions of the menu's page items and page scripts, and of the card database.
//
// The item functions name the menu by its name ("MainMenu"); the page-script functions take the
// userdata "GetMenuPtr" gives, which names the menu only while that menu lives. The level functions
// take either form.
#include <cstdint>
#include <cstring>
#include <string>

#include "game/core/Game.h"
#include "game/core/GameUi.h"
#include "game/script/ScriptApi.h"
#include "game/script/ScriptFunctions.h"

namespace {

// The name of the game's menu, as the item functions compare it (case included).
constexpr const char* kMenuName = "MainMenu";
// Image file names: the buffer of 260 bytes, the extension replaced by "_S.jpg" for the small
// picture (six characters for four).
constexpr std::size_t kMaxImageName = 259;
constexpr std::size_t kMaxSmallImageName = 253;
constexpr std::size_t kExtensionLength = 4;

// The game's menu when argument n is its name; null otherwise.
IGameMenu* MenuFromName(int n) {
    IGameMenu* menu = GetGame()->GetMenuPtr();
    const char* name = ScriptArgString(n);
    if (!menu || !name || std::strcmp(name, kMenuName) != 0)
        return nullptr;
    return menu;
}

// Either form.
IGameMenu* MenuFromEither(int n) {
    IGameMenu* menu = ScriptArgMenu(n);
    return menu ? menu : MenuFromName(n);
}

// The texts of arguments first to first + count - 1, copied; false when one is missing.
bool TextArgs(int first, int count, std::string* texts) {
    for (int i = 0; i < count; ++i) {
        const char* text = ScriptArgString(first + i);
        if (!text)
            return false;
        texts[i] = text;
    }
    return true;
}

// The menu, and the page, the item and perhaps one more text of arguments 2 to 4.
struct ItemArgs {
    IGameMenu* menu = nullptr;
    std::string texts[3];
    const char* page() const { return texts[0].c_str(); }
    const char* item() const { return texts[1].c_str(); }
    const char* text() const { return texts[2].c_str(); }
};

// False without the menu or a needed text.
bool ReadItemArgs(IGameMenu* menu, int extraTexts, ItemArgs& args) {
    args.menu = menu;
    return menu && TextArgs(2, 2 + extraTexts, args.texts);
}

IGameCardDatabase* Database() {
    return GetGame()->GetCardDatabase();
}

// Pushes the text of a string id (nil without a string table).
void PushStringOf(std::int32_t id) {
    ScriptPushString(GetGame()->stringManager.GetString(static_cast<std::uint32_t>(id)));
}

} // namespace

// --- Page scripts ---------------------------------------------------------------------------------

void ScriptChangeScriptPage() {
    IGameMenu* menu = ScriptArgMenu(1);
    std::string texts[2];
    if (!menu || !TextArgs(2, 2, texts) || !menu->HasPage(texts[0].c_str())) {
        ScriptPushStatus(false);
        return;
    }
    menu->SetPageScript(texts[0].c_str(), texts[1].c_str());
    ScriptPushStatus(true);
}

// --- Items ----------------------------------------------------------------------------------------

void ScriptSetTxtTxtItem() {
    ItemArgs args;
    ScriptPushStatus(ReadItemArgs(MenuFromName(1), 1, args) &&
                     args.menu->SetItemText(args.page(), args.item(), args.text()));
}

void ScriptSetLinkTxtItem() {
    ItemArgs args;
    ScriptPushStatus(ReadItemArgs(MenuFromName(1), 1, args) &&
                     args.menu->SetLinkText(args.page(), args.item(), args.text()));
}

void ScriptSetLinkTextLevel() {
    ItemArgs args;
    const float level = ScriptArgNumber(4);
    ScriptPushStatus(ReadItemArgs(MenuFromEither(1), 0, args) &&
                     args.menu->SetLinkTextLevel(args.page(), args.item(), level));
}

void ScriptGetSliderLevel() {
    ItemArgs args;
    float level = 0.0f;
    if (!ReadItemArgs(MenuFromEither(1), 0, args) ||
        !args.menu->GetSliderLevel(args.page(), args.item(), level)) {
        ScriptPushNumber(-1.0f);
        return;
    }
    ScriptPushNumber(level);
}

void ScriptSetSliderLevel() {
    ItemArgs args;
    const float level = ScriptArgNumber(4);
    ScriptPushStatus(ReadItemArgs(MenuFromEither(1), 0, args) &&
                     args.menu->SetSliderLevel(args.page(), args.item(), level));
}

void ScriptEnableItemMenu() {
    ItemArgs args;
    const bool enable = ScriptArgFlagOne(4);
    ScriptPushStatus(ReadItemArgs(MenuFromName(1), 0, args) &&
                     args.menu->EnableItem(args.page(), args.item(), enable));
}

void ScriptShowItemMenu() {
    ItemArgs args;
    const bool show = ScriptArgFlagOne(4);
    ScriptPushStatus(ReadItemArgs(MenuFromName(1), 0, args) &&
                     args.menu->ShowItem(args.page(), args.item(), show));
}

void ScriptChangeImageItem() {
    ItemArgs args;
    const bool small = ScriptArgFlagOne(5);
    if (!ReadItemArgs(MenuFromName(1), 1, args)) {
        ScriptPushStatus(false);
        return;
    }
    // The small picture's name replaces the last four characters: a shorter name has none to
    // replace, and a longer one would not fit the picture's name buffer.
    const std::size_t length = args.texts[2].size();
    if (length < kExtensionLength || length > (small ? kMaxSmallImageName : kMaxImageName)) {
        ScriptPushStatus(false);
        return;
    }
    ScriptPushStatus(args.menu->ChangeImageItem(args.page(), args.item(), args.text(), small));
}

// --- The card database ----------------------------------------------------------------------------

void ScriptCreateDatabase() {
    IGameCardDatabase* database = Database();
    const char* file = ScriptArgString(1);
    if (!database || !file) {
        ScriptPushStatus(false);
        return;
    }
    const std::string path = file;
    ScriptPushStatus(database->Create(path.c_str()));
}

void ScriptDestroyDatabase() {
    IGameCardDatabase* database = Database();
    if (database)
        database->Clear();
    ScriptPushStatus(database != nullptr);
}

void ScriptAddChapter() {
    IGameCardDatabase* database = Database();
    ScriptPushStatus(database && database->AddChapter(ScriptArgInt(1), ScriptArgInt(2)));
}

void ScriptAddSubChapter() {
    IGameCardDatabase* database = Database();
    ScriptPushStatus(database && database->AddSubChapter(ScriptArgInt(1), ScriptArgInt(2), ScriptArgInt(3)));
}

void ScriptAddCard() {
    IGameCardDatabase* database = Database();
    const char* file = ScriptArgString(6);
    if (!database || !file) {
        ScriptPushStatus(false);
        return;
    }
    GameCardRecord record;
    record.chapterId = ScriptArgInt(1);
    record.subChapterId = ScriptArgInt(2);
    const std::int32_t cardId = ScriptArgInt(3);
    record.titleId = ScriptArgInt(4);
    record.textIdA = ScriptArgInt(5);
    record.file = file;
    record.textIdB = ScriptArgInt(7);
    record.textIdC = ScriptArgInt(8);
    ScriptPushStatus(database->AddCard(cardId, &record));
}

void ScriptSetCurChapter() {
    IGameCardDatabase* database = Database();
    // A negative index is taken unsigned and so lies past the last chapter.
    const std::uint32_t index = static_cast<std::uint32_t>(ScriptArgInt(1));
    std::string list;
    if (!database) {
        ScriptPushNumber(-1.0f);
        return;
    }
    const std::int32_t chapterId = database->SetCurChapter(index);
    // The listing of the same index fails exactly when the index is out of range, also for a
    // chapter whose id is -1.
    if (!database->GetSubChapterList(index, list)) {
        ScriptPushNumber(-1.0f);
        return;
    }
    ScriptPushNumber(static_cast<float>(chapterId));
    ScriptPushString(list.c_str());
    ScriptPushNumber(static_cast<float>(database->GetCurSubChapter()));
}

void ScriptSetCurSubChapter() {
    IGameCardDatabase* database = Database();
    const std::int32_t chapterId = ScriptArgInt(1);
    const std::int32_t subChapterId = ScriptArgInt(2);
    std::string list;
    if (!database || !database->SetCurSubChapter(chapterId, subChapterId) ||
        !database->GetCardList(chapterId, subChapterId, list)) {
        ScriptPushNumber(-1.0f);
        return;
    }
    ScriptPushNumber(0.0f);
    ScriptPushString(list.c_str());
}

void ScriptSetCard() {
    IGameCardDatabase* database = Database();
    ScriptPushStatus(database && database->SetCard(ScriptArgInt(1)));
}

void ScriptGetCard() {
    IGameCardDatabase* database = Database();
    const GameCardRecord* card = database ? database->GetCard(ScriptArgInt(1)) : nullptr;
    if (!card) {
        ScriptPushNumber(-1.0f);
        return;
    }
    ScriptPushNumber(0.0f);
    PushStringOf(card->textIdA);
    PushStringOf(card->titleId);
    ScriptPushString(card->file.c_str());
    PushStringOf(card->textIdB);
    PushStringOf(card->textIdC);
}

void ScriptGetNextCard() {
    IGameCardDatabase* database = Database();
    ScriptPushNumber(database ? static_cast<float>(database->GetNextCard()) : -1.0f);
}

void ScriptGetPrevCard() {
    IGameCardDatabase* database = Database();
    ScriptPushNumber(database ? static_cast<float>(database->GetPrevCard()) : -1.0f);
}
