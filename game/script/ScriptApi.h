// The handlers of the script functions, by group; ScriptFunctions.cpp registers them.
#pragma once

// Levels, views, camera and the animations painted into the cube faces.
void ScriptLoadLevel();
void ScriptSetStateLevel();
void ScriptDestroyLevel();
void ScriptDestroyAllLevel();
void ScriptGetCurLevelName();
void ScriptGetCurLevelFileName();
void ScriptGetCurDecorName();
void ScriptGetCurSceneName();
void ScriptSetCameraView();
void ScriptSetCurCamera();
void ScriptGetCameraPosition();
void ScriptGetCameraRotation();
void ScriptGetCameraFOV();
void ScriptSaveWarpState();
void ScriptSetPosPlayer();
void ScriptSetSpeed();
void ScriptLockCamera();
void ScriptSetCameraScreen();
void ScriptSetCameraDeadScreen();
void ScriptSetTimeSmoothView();
void ScriptPlayAnimSprite();
void ScriptStopAnimSprite();
void ScriptPauseAnimSprite();
void ScriptSetSpwFPS();
void ScriptStartVideo();

// Sounds of the owner's sound manager, the category volumes and the menu's sounds.
void ScriptCreateSound();
void ScriptCreateStream();
void ScriptDestroySound();
void ScriptPlaySound();
void ScriptStopSound();
void ScriptPauseSound();
void ScriptResumeSound();
void ScriptPlayFadeSound();
void ScriptStopFadeSound();
void ScriptSetVolumeSound();
void ScriptSetPanningSound();
void ScriptGetVolumeSound();
void ScriptGetPanningSound();
void ScriptSetVolumeSfx();
void ScriptSetVolumeVoice();
void ScriptSetVolumeAmbient();
void ScriptGetVolumeSfx();
void ScriptGetVolumeVoice();
void ScriptGetVolumeAmbient();
void ScriptPauseSoundMenu();
void ScriptResumeSoundMenu();

// The game as a whole: quitting, random numbers, texts, puzzles, the message box, cursors, the
// screen effects and the values kept in the ini file.
void ScriptExitGame();
void ScriptRandom();
void ScriptGetString();
void ScriptStartPuzzle();
void ScriptMessageBox();
void ScriptAllocCursor();
void ScriptSetCursor();
void ScriptChangeCursor();
void ScriptShowCursor();
void ScriptSetMousePos();
void ScriptCenterMouse();
void ScriptCreateMask();
void ScriptDestroyMask();
void ScriptStartFadeToBlack();
void ScriptSetStateFade();
void ScriptSetTimeFade();
void ScriptCreateColorFilter();
void ScriptDestroyColorFilter();
void ScriptGetMemoVar();
void ScriptSetMemoVar();

// Saved games.
void ScriptSaveGameSav();
void ScriptRestaureGameSav();
void ScriptSelectGameSav();
void ScriptAddVariableSav();
void ScriptUpdateGameSav();
void ScriptUpdateTextSav();
void ScriptGetTextSav();
void ScriptQuickSaveSav();
void ScriptQuickLoadSav();

// The menu: made, deleted, reached as a userdata, paged, and each page's script id.
void ScriptCreateMenu();
void ScriptDestroyMenu();
void ScriptGetMenuPtr();
void ScriptActivatePage();
void ScriptGetScriptPage();
// The game's menu when argument n is the userdata that GetMenuPtr gave for it; null otherwise (no
// menu, a menu since replaced, not a menu's userdata).
class IGameMenu;
IGameMenu* ScriptArgMenu(int n);
