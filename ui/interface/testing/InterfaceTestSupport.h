// The interface bar's files for tests, made by our writers: its picture, its eight button sprites, its
// click sound, two item sprites, the tooltips' string table and a dialogue index with voices.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Colours of the pictures, 0xAARRGGBB.
constexpr std::uint32_t kTestBarColour = 0xFF20A040;
constexpr std::uint32_t kTestButtonColour = 0xFF8000F8;
constexpr std::uint32_t kTestKeyColour = 0xFFF8F800;
constexpr std::uint32_t kTestCoinColour = 0xFFF88000;
// Button sprites are this square, item sprites kTestItemSize.
constexpr int kTestButtonSize = 30;
constexpr int kTestItemSize = 40;

// String 100 is the key's tooltip "Une clef"; string 101 is empty.
constexpr int kTestKeyToolTip = 100;
// Dialogue lines: 10 a line, 20 a question, 21 to 24 its answers; each has the voice "V<id>.apc".
constexpr int kTestLine = 10;
constexpr int kTestQuestion = 20;

// A mono 22050 Hz APC sound of `ms` milliseconds.
std::string InterfaceApcFile(int ms);

// Calls add(name, bytes) for every file: "barre.tga" (width x barHeight), the button sprites,
// "Clic.apc", "Key.spr", "Coin.spr", "Q4.bin", "Dialog.bin" and the voices.
void AddInterfaceBarFiles(const std::function<void(const std::string&, const std::string&)>& add, int width,
                          int barHeight);
