// The bench of the puzzle tests: the headless game of one test on an install written at test time,
// with a small level current (a puzzle start waits for one), the user interface and the puzzles
// registered, fonts made and the host clock virtual. A puzzle is started by name as the scripts start
// it and played through the game's own frames: each frame advances the clock, sets the mouse, the
// left button and Escape on the input layer, and runs one turn of the game, so the puzzle reads the
// game's snapshot as it does in the program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/core/testing/FrameTestSupport.h"
#include "host/testing/HostTestSupport.h"

class CPage;
class CSoundManager;

class CPuzzleBench {
public:
    // 800x600 (DVD layout) unless `largeScreen` is false.
    explicit CPuzzleBench(bool largeScreen = true);
    ~CPuzzleBench();
    CPuzzleBench(const CPuzzleBench&) = delete;
    CPuzzleBench& operator=(const CPuzzleBench&) = delete;

    // A data file of the install (opened by its name after the last backslash). With `install`
    // false the install list waits for the next Add (several files added at once).
    void Add(const std::string& name, const std::string& bytes, bool install = true);
    // Every file of the puzzle data table of that name (tools/puzzledata), its strings put in the
    // game's string table with those given here. False when no table has the name.
    bool AddPuzzleData(const char* table, const std::map<std::uint32_t, std::string>& strings = {});
    // Writes the game's string table of these texts (besides those of the tables added) and opens it.
    bool SetStrings(const std::map<std::uint32_t, std::string>& strings);
    // Takes a data file away, still listed, until the next Add writes the install again (a
    // missing-file test).
    void Remove(const std::string& name);

    // Requests the puzzle as "StartPuzzle" does and runs one frame; true when it then runs. A puzzle
    // still running is stopped first (the game starts none while one runs).
    bool Start(const char* name);
    // The running puzzle; null when none.
    CPage* Puzzle();
    template <class T>
    T* PuzzleAs() {
        return dynamic_cast<T*>(Puzzle());
    }

    // The input of the following frames.
    void MoveMouse(int x, int y);
    void SetButton(bool down);
    void SetEscape(bool down);
    // One frame `ms` milliseconds after the last one; `count` of them.
    void Frame(int ms = 40);
    void Frames(int count, int ms = 40) {
        for (int i = 0; i < count; ++i)
            Frame(ms);
    }
    // Frames of `frameMs` until `ms` have passed (the last one shorter when needed).
    void Wait(int ms, int frameMs = 40);
    // A click at (x, y): a frame with the button down there, then a frame with it up (a puzzle acts on
    // the release).
    void Click(int x, int y, int frameMs = 40);
    // Takes what lies at `from` with a click, moves there over frames, and puts it down with a click
    // at `to`.
    void Carry(int fromX, int fromY, int toX, int toY, int frameMs = 40);
    // Escape pressed for one frame and released in the next.
    void PressEscape(int frameMs = 40);
    // Frames until `done` holds or `maxMs` have passed; whether it held.
    bool RunUntil(const std::function<bool()>& done, int maxMs, int frameMs = 40);

    // The running puzzle's sound manager, and whether it holds a sound of that name.
    CSoundManager* Sounds();
    bool HasSound(const char* name);
    // Script globals.
    float Number(const char* name);
    bool Bool(const char* name);
    std::string Text(const char* name);
    void SetNumber(const char* name, float value);
    void SetBool(const char* name, bool value);
    void SetText(const char* name, const char* value);
    // Saves the registered globals to the quick slot, sets them to other values, and restores the
    // slot; true when both succeed.
    bool QuickSaveReadBack();

    CGame* operator->() { return game.operator->(); }

    // The sound device of the test, brought up before the game and shut down after it.
    struct CSoundDeviceScope {
        CSoundDeviceScope();
        ~CSoundDeviceScope();
        CSoundDeviceScope(const CSoundDeviceScope&) = delete;
        CSoundDeviceScope& operator=(const CSoundDeviceScope&) = delete;
        bool open = false;
    };

    CVirtualClockScope clock;
    CSoundDeviceScope sound;
    CFrameTestGame game;

private:
    void ApplyInput();

    int m_mouseX = 320;
    int m_mouseY = 240;
    bool m_button = false;
    bool m_escape = false;
    std::map<std::uint32_t, std::string> m_strings;
};

// A test with the bench.
class CPuzzleTest : public ::testing::Test {
protected:
    CPuzzleBench bench;
};
