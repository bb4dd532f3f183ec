// The cinematic player the game makes for each cinematic: the video player of the scene layer unless
// another maker is installed (tests install a player that needs no stream).
#pragma once

#include <functional>
#include <memory>

class CGame;
class CVideoPlayer;

using GameVideoPlayerFactory = std::function<std::unique_ptr<CVideoPlayer>()>;

// An empty factory puts the scene layer's player back.
void SetGameVideoPlayerFactory(GameVideoPlayerFactory factory);
// A new player; null when it cannot be made.
std::unique_ptr<CVideoPlayer> MakeGameVideoPlayer();

// Ends a shown cinematic without restoring anything (the game is going away): the player and its
// threads stop before the display is freed.
void EndCinematicForExit(CGame& game);
