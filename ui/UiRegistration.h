// Installs what the layers below wait for from the user interface: the game's cursor sprites, the
// text items of the video player's subtitles, and the objects of the later interface parts. The
// program calls it once before it builds its game; tests call it in their set-up.
#pragma once

void RegisterUserInterface();
