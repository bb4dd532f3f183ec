/*
 * Runs a card game for gold in which the player and three computer seats each hold a card and bet
 * on its partner being drawn. Create builds the items and hands them to the base page, keeping
 * plain pointers to those the game moves or shows. UpdateLogic is a state machine: it deals four
 * cards, takes bets, shows the piles, draws a middle card and lets Settle decide. A draw without a
 * winner returns to the betting with the pot kept, and a win clears the table for a new deal. The
 * game ends when the gold reaches its target or runs out, and the result goes to a script
 * variable.
 */
#include "puzzles/lansquenet/LansquenetPuzzle.h"

#include <memory>
#include <new>
#include <string>

#include "game/core/Game.h"
#include "game/core/InputState.h"
#include "game/script/ScriptManager.h"
#include "host/CRuntime.h"
#include "media/sound/SoundManager.h"
#include "puzzles/dragdrop/PuzzleSoundCalls.h"
#include "ui/items/SpriteItem.h"
#include "ui/items/TxtItem.h"

namespace {

constexpr const char* kPageName = "Lansquenet";
constexpr const char* kBackground = "Data\\Puzzle\\Lansquenet\\Tapis vert.jpg";
constexpr const char* kFolder = "Data\\Puzzle\\Lansquenet\\";
constexpr const char* kMusicFile = "Data\\Puzzle\\Lansquenet\\LS_Music.APC";
constexpr const char* kResultGlobal = "bWinLQ";

// The layout: card insets from the top and bottom and from the sides, pile insets, seat insets and
// the seats' size.
constexpr int kCardInsetY = 10;
constexpr int kCardInsetX = 20;
constexpr int kPileInsetY = 110;
constexpr int kPileInsetX = 90;
constexpr int kSeatInsetY = 20;
constexpr int kSeatInsetX = 22;
constexpr int kSeatSize = 90;
constexpr int kScreenW = 640;
constexpr int kScreenH = 480;

constexpr std::uint32_t kHintCaption = 503;
// Card names are consecutive texts, so card 7 has text 504 + 7 = 511.
constexpr std::uint32_t kFirstCardName = 504;
// Names for seats 0 to 2 only. The player's seat shows his gold instead.
constexpr std::uint32_t kSeatNames[3] = {572, 573, 574};
constexpr std::uint32_t kSeatPromptText = 575;
constexpr std::uint32_t kBetPromptText = 576;
constexpr std::uint32_t kDeckPromptText = 577;

// The computer players' bets: the player's bet of the turn, then the columns a, b and c.
struct BetRow {
    // The smallest player's bet for which this row applies.
    std::uint32_t player;
    std::uint32_t column[3];
};

// Keep the rows in ascending order of the player's bet: OthersBets takes the last row that fits,
// so an unsorted row would win wrongly.
const BetRow kBetRows[] = {
    {5, {5, 5, 10}},    {10, {5, 5, 15}},   {15, {5, 10, 20}},  {20, {10, 10, 25}}, {25, {10, 15, 30}},
    {30, {10, 15, 35}}, {35, {15, 20, 40}}, {40, {15, 20, 50}}, {45, {15, 25, 60}}, {50, {20, 25, 70}},
};

// The six orders of the columns: the column of positions 0, 1 and 2.
const int kColumnOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};

// Returns a copy, because the next lookup reuses the same buffer, and turns a missing text into an
// empty string so that callers can join the results freely.
std::string Text(std::uint32_t id) {
    const char* text = CDragDropPuzzle::GetText(id);
    return text ? text : "";
}

bool CreateText(std::unique_ptr<CTxtItem>& item, const std::string& text, CDirectDrawWindow* window, int x,
                int y, int align, int width, int height) {
    item = std::make_unique<CTxtItem>();
    return item->Create("", text.c_str(), 0, &kLabelColour, window, x, y, align, align == 4 ? 0 : align,
                        width, height);
}

} // namespace

CLansquenetPuzzle::CLansquenetPuzzle() {
    SetLabelBox(false);
}

// Create also releases the sound manager before it sets up the page, so the game's sounds last no
// longer than the page.
CLansquenetPuzzle::~CLansquenetPuzzle() {
    FreeSoundManager();
}

// Picks the unused card at position n among the unused ones, wrapping n by their number. With
// cards 0 and 2 used and n = 1, card 1 is passed over, card 2 is not counted and card 3 is
// returned. The result is -1 for a negative n or when no card is left, and the caller must mark
// the card as used.
int CLansquenetPuzzle::PickCard(int n, const bool (&used)[kCardCount]) {
    int free = 0;
    for (bool u : used)
        free += u ? 0 : 1;
    if (free == 0 || n < 0)
        return -1;
    int skip = n % free;
    for (int card = 0; card < kCardCount; ++card) {
        if (used[card])
            continue;
        if (skip == 0)
            return card;
        --skip;
    }
    return -1;
}

// Takes a row by the size of the bet and hands its three columns to the seats in one of six
// orders, so that the same bet does not always give the same seat the same stake. A bet of 37
// takes the row of 35, with 15, 20 and 40; order 3 then gives the seats 20, 40 and 15.
void CLansquenetPuzzle::OthersBets(std::uint32_t turnBet, int order, std::uint32_t (&out)[3]) {
    // A bet between rows takes the row of the largest bet not above it; below the first, the first.
    const BetRow* row = &kBetRows[0];
    for (const BetRow& r : kBetRows)
        if (r.player <= turnBet)
            row = &r;
    // An order outside 0 to 5 would read past the table, so it falls back to the first.
    if (order < 0 || order >= 6)
        order = 0;
    for (int seat = 0; seat < 3; ++seat)
        out[seat] = row->column[kColumnOrders[order][seat]];
}

// Items are held in local owning pointers until they are complete, so a failure on the way frees
// those not yet handed over. The order is load, place, keep the plain pointers, hand over, then
// label, since labels need the record an item gets from AddItem.
bool CLansquenetPuzzle::Create(std::uint32_t gold_, std::uint32_t goldTarget_, std::uint32_t betStep_,
                               std::int32_t dealDelayMs_, std::int32_t pileDelayMs_,
                               std::int32_t drawDelayMs_, std::int32_t moveMs_) {
    CGame* game = GetGame();
    if (game->cursorCount > 0)
        game->currentCursor = 0;
    FreeSoundManager();
    if (!CDragDropPuzzle::Create(kPageName, kBackground))
        return false;
    gold = gold_;
    goldTarget = goldTarget_;
    betStep = betStep_;
    dealDelayMs = dealDelayMs_;
    pileDelayMs = pileDelayMs_;
    drawDelayMs = drawDelayMs_;
    moveMs = moveMs_;
    turnBet = 0;
    pot = 0;
    for (bool& used : usedCards)
        used = false;

    try {
        CDirectDrawWindow* window = game->GetWindow();
        const std::string folder = kFolder;
        std::unique_ptr<CSpriteItem> pileItems[kSeatCount];
        std::unique_ptr<CSpriteItem> cardItems[kSeatCount];
        pileItems[0] = std::make_unique<CSpriteItem>();
        cardItems[0] = std::make_unique<CSpriteItem>();
        auto down = std::make_unique<CSpriteItem>();
        auto up = std::make_unique<CSpriteItem>();
        if (!pileItems[0]->Create("", (folder + "Tas.spr").c_str(), kNoDelay, window, 0, 0, false) ||
            !cardItems[0]->Create("", (folder + "Cartes.spr").c_str(), kNoDelay, window, 0, 0, false) ||
            !down->Create("", (folder + "Btn bas.spr").c_str(), kNoDelay, window, 500, 425, false) ||
            !up->Create("", (folder + "Btn haut.spr").c_str(), kNoDelay, window, 500, 400, false))
            return false;
        // The pile and card files are loaded once each, and the other seats and the middle card
        // are clones of the first.
        for (int i = 1; i < kSeatCount; ++i) {
            pileItems[i] = pileItems[0]->Clone("", 0, 0);
            cardItems[i] = cardItems[0]->Clone("", 0, 0);
            if (!pileItems[i] || !cardItems[i])
                return false;
        }
        std::unique_ptr<CSpriteItem> middle = cardItems[0]->Clone("", 0, 0);
        if (!middle)
            return false;

        std::unique_ptr<CItem> seatItems[kSeatCount];
        // The seats are the four corners: 0 top left, 1 bottom left, 2 top right and 3, the
        // player, bottom right at 640 - 22 - 90 = 528 and 480 - 20 - 90 = 370. The cards lie
        // differently: 0 at the top, 1 left, 2 right and 3 at the bottom.
        const int seatPos[kSeatCount][2] = {
            {kSeatInsetX, kSeatInsetY},
            {kSeatInsetX, kScreenH - kSeatInsetY - kSeatSize},
            {kScreenW - kSeatInsetX - kSeatSize, kSeatInsetY},
            {kScreenW - kSeatInsetX - kSeatSize, kScreenH - kSeatInsetY - kSeatSize}};
        for (int i = 0; i < kSeatCount; ++i) {
            seatItems[i] = std::make_unique<CItem>();
            if (!seatItems[i]->Create("", seatPos[i][0], seatPos[i][1], kSeatSize, kSeatSize))
                return false;
        }
        auto deck = std::make_unique<CItem>();
        if (!deck->Create("", 348, 10, 64, 100))
            return false;

        // All four hints share one place in the middle of the screen, (640 - 110) / 2 = 265.
        // ShowHints shows the one whose card is under the mouse.
        std::unique_ptr<CTxtItem> hints[kSeatCount];
        for (auto& hint : hints)
            if (!CreateText(hint, "", window, 265, 227, 2, 110, 25))
                return false;
        std::unique_ptr<CTxtItem> seatTip;
        std::unique_ptr<CTxtItem> betTip;
        std::unique_ptr<CTxtItem> deckTip;
        if (!CreateText(seatTip, Text(kSeatPromptText), window, 0, 0, 4, -1, -1) ||
            !CreateText(betTip, Text(kBetPromptText), window, 0, 0, 4, -1, -1) ||
            !CreateText(deckTip, Text(kDeckPromptText), window, 0, 0, 4, -1, -1))
            return false;

        // The places, by each item's own size.
        const int cw = cardItems[0]->GetWidth();
        const int ch = cardItems[0]->GetHeight();
        // The top card is not centred: its right edge is at (640 - 20) / 2 = 310, which leaves
        // room for the deck at 348.
        cardItems[0]->SetPosition((kScreenW - kCardInsetX) / 2 - cw, kCardInsetY);
        cardItems[1]->SetPosition(kCardInsetX, (kScreenH - ch) / 2);
        cardItems[2]->SetPosition(kScreenW - kCardInsetX - cw, (kScreenH - ch) / 2);
        cardItems[3]->SetPosition((kScreenW - cw) / 2, kScreenH - kCardInsetY - ch);
        middle->SetPosition(kScreenW / 2 - cw / 2, kScreenH / 2 - ch / 2);

        for (int i = 0; i < kSeatCount; ++i) {
            // These pointers stay valid after the moves below, because moving an owning pointer
            // does not move the item. They must be taken first, since the local owners are empty
            // afterwards.
            piles[i] = pileItems[i].get();
            cardSprites[i] = cardItems[i].get();
            seats[i] = seatItems[i].get();
            hintTexts[i] = hints[i].get();
        }
        PlacePiles();
        middleCard = middle.get();
        btnDown = down.get();
        btnUp = up.get();
        deckArea = deck.get();
        seatPrompt = seatTip.get();
        betPrompt = betTip.get();
        deckPrompt = deckTip.get();
        PlaceLabel(seatPrompt, seats[kPlayer], 6, kLabelMargin);
        PlaceLabel(betPrompt, piles[kPlayer], 6, kLabelMargin);
        PlaceLabel(deckPrompt, deckArea, 6, kLabelMargin);

        // A copy only shows its original's data and never frees it, so the order of the records
        // does not matter when they are freed.
        AddItem(std::move(deck), true);
        AddItem(std::move(middle), false);
        AddItem(std::move(down), false);
        AddItem(std::move(up), false);
        std::size_t seatRecord[kSeatCount] = {};
        for (int i = 0; i < kSeatCount; ++i) {
            seatRecord[i] = AddItem(std::move(seatItems[i]), true);
            AddItem(std::move(pileItems[i]), false);
            AddItem(std::move(cardItems[i]), false);
            AddItem(std::move(hints[i]), false);
        }
        AddItem(std::move(seatTip), false);
        AddItem(std::move(betTip), false);
        AddItem(std::move(deckTip), false);

        for (int i = 0; i < 3; ++i) {
            const std::string name = Text(kSeatNames[i]);
            SetLabel(seatRecord[i], name.c_str(), false, 3, kLabelMargin, kLabelColour);
        }
        // This has to follow the AddItem calls: SetNumberLabel looks the seat up among the records
        // and does nothing if it is not there.
        SetNumberLabel(seats[kPlayer], gold, 3);
    } catch (const std::exception&) {
        return false;
    }
    state = 0;

    if (!StartMusic(kMusicFile))
        return false;
    return true;
}

// Also called before each new deal, because a win slides the piles to the winner's seat. All piles
// are clones, so the size of the first serves for all.
void CLansquenetPuzzle::PlacePiles() {
    const int w = piles[0]->GetWidth();
    const int h = piles[0]->GetHeight();
    piles[0]->SetPosition((kScreenW - w) / 2, kPileInsetY);
    piles[1]->SetPosition(kPileInsetX, (kScreenH - h) / 2);
    piles[2]->SetPosition(kScreenW - kPileInsetX - w, (kScreenH - h) / 2);
    piles[3]->SetPosition((kScreenW - w) / 2, kScreenH - kPileInsetY - h);
}

// Without a sound manager the effect is skipped and the game goes on silently.
void CLansquenetPuzzle::PlayEffect(const char* name, const char* file) {
    CSoundManager* sounds = GetSoundManager();
    if (!sounds)
        return;
    // A sound still in the set under the name is kept and played again.
    const std::string path = std::string(kFolder) + file;
    sounds->AddSound(name, path.c_str(), kEffectCategory, true, true);
    sounds->PlaySound(name, kPlayOnce);
    sounds->SetVolume(name, kFullVolume);
}

// Marks the card as used at once, so it cannot come up again before state 12 clears the marks.
// Returns -1 and marks nothing when the cards have run out.
int CLansquenetPuzzle::DrawCard() {
    const int card = PickCard(PickOf(HostRand()), usedCards);
    if (card >= 0)
        usedCards[card] = true;
    return card;
}

// The card's number is its frame number. A sprite with too few frames keeps the frame it has.
void CLansquenetPuzzle::SetCardFrame(CSpriteItem* sprite, int card) {
    if (sprite->GetFrameCount() > card)
        sprite->SetFrame(card);
}

void CLansquenetPuzzle::SetNumberLabel(CItem* item, std::uint32_t value, int placement) {
    const int index = FindItem(item);
    if (index < 0)
        return;
    const std::string text = std::to_string(value);
    SetLabel(static_cast<std::size_t>(index), text.c_str(), false, placement, kLabelMargin, kLabelColour);
}

// Draws until the card is neither equal to nor the partner of a card already dealt. Partners
// differ in the lowest bit, so 6 and 7 belong together: with 6 on the table, 7 is refused. This
// way a drawn card can match one seat at most. Refused cards stay marked as used, so the loop must
// end; if the cards run out, the seat is left as it was.
void CLansquenetPuzzle::Deal(int seat, int placement) {
    int card = 0;
    for (;;) {
        card = DrawCard();
        if (card < 0)
            return;
        // Only seats dealt earlier in this deal may count, as the others still hold the card of
        // the previous one. The player is dealt before seat 2, so he is checked against 0 and 1,
        // and seat 2 against 0, 1 and 3.
        bool clash = false;
        for (int other = 0; other < kSeatCount; ++other) {
            // Positions are dealt 0, 1, 3, 2: those dealt before this one in the deal.
            const bool dealt =
                (other < seat && !(seat == kPlayer && other == 2)) || (seat == 2 && other == kPlayer);
            if (dealt && (seatCards[other] == card || (seatCards[other] ^ 1) == card))
                clash = true;
        }
        if (!clash)
            break;
    }
    seatCards[seat] = static_cast<std::uint8_t>(card);
    CSpriteItem* sprite = cardSprites[seat];
    SetCardFrame(sprite, card);
    sprite->SetVisible(true);
    const int record = FindItem(sprite);
    if (record >= 0) {
        const std::string name = Text(kFirstCardName + static_cast<std::uint32_t>(card));
        SetLabel(static_cast<std::size_t>(record), name.c_str(), true, placement, kLabelMargin, kLabelColour);
    }
    // The caption is copied before the partner's name is looked up: both share one buffer.
    const std::string hint = Text(kHintCaption) + Text(kFirstCardName + static_cast<std::uint32_t>(card ^ 1));
    // The hint names the partner, which is the card that must be drawn for this seat to win.
    hintTexts[seat]->SetText(hint.c_str());
}

void CLansquenetPuzzle::ShowHints(int mouseX, int mouseY) {
    for (int i = 0; i < kSeatCount; ++i)
        hintTexts[i]->SetVisible(cardSprites[i]->HitTest(mouseX, mouseY));
}

void CLansquenetPuzzle::ShowPile(int seat) {
    piles[seat]->SetVisible(true);
    SetNumberLabel(piles[seat], bets[seat], 3);
}

// Runs on each update of state 5. The buttons change the bet step by step, moving gold at once,
// and a click on the player's own pile confirms it. Both buttons first return to frame 0, so that
// the highlight goes when the mouse leaves.
void CLansquenetPuzzle::Bet(int mouseX, int mouseY, bool released) {
    for (CSpriteItem* button : {btnDown, btnUp})
        if (button->GetFrameCount() > 0)
            button->SetFrame(0);
    betPrompt->SetVisible(false);
    bool moved = false;
    if (piles[kPlayer]->HitTest(mouseX, mouseY)) {
        betPrompt->SetVisible(true);
        // The test for zero matters if the step is 0, since an empty bet would otherwise pass.
        if (released && turnBet >= betStep && turnBet > 0) {
            std::uint32_t others[3] = {};
            // Scales the random number to 0 to 5, the index of a column order.
            OthersBets(turnBet, HostRand() * 6 / (HOST_RAND_MAX + 1), others);
            for (int i = 0; i < 3; ++i)
                bets[i] += others[i];
            // The player's gold was already taken by the up button, so only the pot grows here. A
            // bet of 20 brings 10, 10 and 25 from the others, which adds 65 whatever the order.
            pot += turnBet + others[0] + others[1] + others[2];
            betPrompt->SetVisible(false);
            btnDown->SetVisible(false);
            btnUp->SetVisible(false);
            turnBet = 0;
            state = 6;
        }
    } else if (btnUp->HitTest(mouseX, mouseY)) {
        if (btnUp->GetFrameCount() > 1)
            btnUp->SetFrame(1);
        // Gold is unsigned, so without this test a step larger than what is left would wrap to a
        // huge amount.
        if (released && gold >= betStep && turnBet < kLargestTurnBet) {
            gold -= betStep;
            turnBet += betStep;
            bets[kPlayer] += betStep;
            moved = true;
        }
    } else if (btnDown->HitTest(mouseX, mouseY)) {
        if (btnDown->GetFrameCount() > 1)
            btnDown->SetFrame(1);
        // The test is on this turn's bet, not on the whole pile. With 30 from earlier turns and 10
        // added now, the player can take back only the 10.
        if (released && turnBet >= betStep) {
            turnBet -= betStep;
            bets[kPlayer] -= betStep;
            gold += betStep;
            moved = true;
        }
    }
    if (moved) {
        SetNumberLabel(seats[kPlayer], gold, 3);
        SetNumberLabel(piles[kPlayer], bets[kPlayer], 0);
    }
    ShowHints(mouseX, mouseY);
}

// The winner is the seat whose partner card was drawn: a seat holding 6 wins on 7. All piles slide
// to that seat, and only a win by the player adds the pot to his gold. With no winner the pot and
// the piles stay, and betting opens again.
void CLansquenetPuzzle::Settle() {
    int winner = -1;
    for (int i = 0; i < kSeatCount && winner < 0; ++i)
        if ((seatCards[i] ^ 1) == drawnCard)
            winner = i;
    if (winner >= 0) {
        for (CSpriteItem* pile : piles) {
            const int record = FindItem(pile);
            if (record >= 0)
                MoveTo(static_cast<std::size_t>(record), seats[winner]->GetX(), seats[winner]->GetY(),
                       static_cast<std::uint32_t>(moveMs));
        }
        if (winner == kPlayer) {
            // The pot includes the player's own stakes. After a first bet of 20 from 100 gold he
            // has 80, and a pot of 65 brings him to 145.
            gold += pot;
            SetNumberLabel(seats[kPlayer], gold, 3);
        }
        pot = 0;
        // The wait equals the time of the slide, so state 12 does not put the piles back before
        // they arrive.
        waitMs = moveMs;
        state = 12;
    } else {
        middleCard->SetVisible(false);
        btnDown->SetVisible(true);
        btnUp->SetVisible(true);
        piles[kPlayer]->SetVisible(true);
        turnBet = 0;
        state = 5;
    }
    // Comes last because it overrides both branches. Having no gold left ends the game even when
    // this draw had no winner.
    if (gold >= goldTarget || gold == 0)
        state = kEndState;
}

// Each call runs one state. A timed state puts its pause in waitMs and names the state to follow,
// while states 4, 5 and 9 repeat until the player clicks the right place.
int CLansquenetPuzzle::UpdateLogic() {
    const auto [mouseX, mouseY] = MousePoint();
    const bool released = LeftReleased();

    switch (state) {
    case 0:
        Deal(0, 9);
        PlayEffect("PoserCarte", "poser_carte.APC");
        waitMs = dealDelayMs;
        state = 1;
        break;
    case 1:
        Deal(1, 3);
        waitMs = dealDelayMs;
        state = 2;
        break;
    case 2:
        // The player is dealt third, before seat 2. Deal relies on this order when it looks for
        // clashes, so the two must change together.
        Deal(kPlayer, 10);
        waitMs = dealDelayMs;
        state = 3;
        break;
    case 3:
        Deal(2, 3);
        waitMs = dealDelayMs;
        state = 4;
        break;
    case 4:
        // Hidden first and shown again only under the mouse, so the prompt disappears as soon as
        // the mouse leaves the seat. The deck prompt in state 9 works the same way.
        seatPrompt->SetVisible(false);
        if (!seats[kPlayer]->HitTest(mouseX, mouseY))
            break;
        seatPrompt->SetVisible(true);
        if (!released)
            break;
        seatPrompt->SetVisible(false);
        btnDown->SetVisible(true);
        btnUp->SetVisible(true);
        turnBet = 0;
        // The bets start from zero once per deal, here, and not in state 5, which is entered again
        // after each draw without a winner.
        for (std::uint32_t& bet : bets)
            bet = 0;
        piles[kPlayer]->SetVisible(true);
        SetNumberLabel(piles[kPlayer], 0, 0);
        PlayEffect("PoserOr", "poseror.APC");
        state = 5;
        break;
    case 5:
        Bet(mouseX, mouseY, released);
        break;
    case 6:
        // States 6 to 8 show the other seats' piles one after another. The player's pile has been
        // visible since the betting began.
        ShowPile(0);
        PlayEffect("PoserOr", "poser_or.APC");
        waitMs = pileDelayMs;
        state = 7;
        break;
    case 7:
        ShowPile(1);
        waitMs = pileDelayMs;
        state = 8;
        break;
    case 8:
        ShowPile(2);
        waitMs = pileDelayMs;
        state = 9;
        break;
    case 9:
        deckPrompt->SetVisible(false);
        if (deckArea->HitTest(mouseX, mouseY)) {
            if (released) {
                PlayEffect("Carte", "tirer_carte.APC");
                state = 10;
            } else {
                deckPrompt->SetVisible(true);
            }
        }
        ShowHints(mouseX, mouseY);
        break;
    case 10: {
        int card = -1;
        // Below both limits the card is random. Once enough draws have been made in this deal, or
        // the player's pile is large enough, the draw is skipped and he gets his winning card.
        if (drawCount < kSureDraw && bets[kPlayer] < kSureBet) {
            for (int tries = 0; tries < kCardCount; ++tries) {
                card = DrawCard();
                bool dealt = false;
                for (std::uint8_t seatCard : seatCards)
                    dealt = dealt || seatCard == card;
                if (!dealt)
                    break;
            }
        }
        // Also reached when the cards have run out, since DrawCard then returns -1. The partner of
        // the player's card makes Settle choose him, as no other seat can hold the same card.
        if (card < 0)
            card = seatCards[kPlayer] ^ 1;
        drawnCard = static_cast<std::uint8_t>(card);
        SetCardFrame(middleCard, card);
        middleCard->SetVisible(true);
        const int record = FindItem(middleCard);
        if (record >= 0) {
            const std::string name = Text(kFirstCardName + static_cast<std::uint32_t>(card));
            SetLabel(static_cast<std::size_t>(record), name.c_str(), true, 7, kLabelMargin, kLabelColour);
        }
        // Counts the draws of the current deal, and state 12 sets it back to 0.
        ++drawCount;
        waitMs = drawDelayMs;
        state = 11;
        break;
    }
    case 11:
        Settle();
        break;
    case 12:
        // The marks must be cleared before state 0, or the new deal would draw only from what the
        // last one left.
        for (bool& used : usedCards)
            used = false;
        for (std::uint32_t& bet : bets)
            bet = 0;
        turnBet = 0;
        pot = 0;
        for (int i = 0; i < kSeatCount; ++i) {
            piles[i]->SetVisible(false);
            cardSprites[i]->SetVisible(false);
        }
        middleCard->SetVisible(false);
        PlacePiles();
        drawCount = 0;
        state = 0;
        break;
    case kEndState:
        // Any gold left counts as a win, because this state is reached only with the target met or
        // with no gold at all. The variable is written before the page is marked as finished.
        SetScriptGlobalNumber(kResultGlobal, gold != 0 ? 1.0f : 0.0f);
        SetFinished();
        break;
    default:
        break;
    }
    return 0;
}
