// What the file layer takes from the game: the game's file manager and two of its switches.
//
// The game object embeds the file manager and installs it here when it is built; the string
// table, the dialogue index and every loader reach it through GetFileManager. Tests install their
// own.
#pragma once

class CFileManager;

// The installed file manager; null until the game (or a test) installs one.
CFileManager* GetFileManager();
void SetGameFileManager(CFileManager* files);

// The development switch (off in this build) and the large-screen (DVD) layout flag (on).
void SetGameFileSwitches(bool development, bool largeScreen);
bool GetGameDevelopmentSwitch();
bool GetGameLargeScreenLayout();
