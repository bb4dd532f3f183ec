/*
 * Builds the interface bar's files in memory and hands each one to the caller's callback as a name
 * and its bytes. One square-wave generator supplies both the click and the voices. A single table
 * of dialogue lines feeds the index file and then the loop that makes the voices, so the two agree
 * on file names.
 */
#include "ui/interface/testing/InterfaceTestSupport.h"

#include <vector>

#include "tools/apc/ApcEncoder.h"
#include "ui/testing/UiTestSupport.h"

std::string InterfaceApcFile(int ms) {
    std::vector<std::int16_t> samples;
    // Integer division drops the part sample: 30 ms gives 661 samples, 200 ms gives 4410. The
    // product fits a 32-bit int up to 97391 ms.
    const int count = 22050 * ms / 1000;
    // The sign flips every 50 samples, starting at -8000.
    for (int i = 0; i < count; ++i)
        samples.push_back(static_cast<std::int16_t>((i / 50) % 2 ? 8000 : -8000));
    const std::vector<std::uint8_t> bytes = ApcEncode(samples, 1, 22050);
    return std::string(bytes.begin(), bytes.end());
}

void AddInterfaceBarFiles(const std::function<void(const std::string&, const std::string&)>& add, int width,
                          int barHeight) {
    add("barre.tga",
        UiTgaFile(width, barHeight,
                  std::vector<std::uint32_t>(static_cast<std::size_t>(width) * barHeight, kTestBarColour)));
    const std::string button =
        UiSpriteFile({UiSolidFrame(kTestButtonSize, kTestButtonSize, kTestButtonColour)});
    for (const char* name : {"iexit.spr", "iBourse.spr", "LArrow.spr", "RArrow.spr", "iBook.spr", "iDoc.spr",
                             "iVisu.spr", "iPerso.spr"})
        add(name, button);
    add("Clic.apc", InterfaceApcFile(30));
    add("Key.spr", UiSpriteFile({UiSolidFrame(kTestItemSize, kTestItemSize, kTestKeyColour)}));
    add("Coin.spr", UiSpriteFile({UiSolidFrame(kTestItemSize, kTestItemSize, kTestCoinColour)}));
    add("Q4.bin", UiStringFile({{1, "Un"}, {kTestKeyToolTip, "Une clef"}, {101, ""}}));
    std::map<std::uint32_t, std::pair<std::string, std::string>> lines;
    lines[1] = {"C:\\V1.apc", "Premiere ligne"};
    lines[kTestLine] = {"C:\\V10.apc", "Bonjour voyageur"};
    lines[kTestQuestion] = {"C:\\V20.apc", "Que voulez-vous ?"};
    lines[21] = {"C:\\V21.apc", "Entrer"};
    lines[22] = {"C:\\V22.apc", "Partir"};
    lines[23] = {"C:\\V23.apc", "Attendre"};
    lines[24] = {"C:\\V24.apc", "Rien"};
    add("Dialog.bin", UiDialogFile(lines));
    // Skips the three characters of "C:\", so "C:\V10.apc" is added as "V10.apc".
    for (const auto& [id, line] : lines)
        add(line.first.substr(3), InterfaceApcFile(200));
}
