// The frame loop: one frame per turn of the scheduler, the cinematic or the game inside the fader,
// the puzzle start and the presentation of the frame (a flip, or the 640x480 picture stretched onto
// the screen).
#include <string>

#include "engine/display/DirectDrawWindow.h"
#include "engine/input/InputDispatch.h"
#include "game/core/Game.h"
#include "game/core/GameServices.h"
#include "game/core/PuzzleRegistry.h"
#include "host/MessageBox.h"
#include "host/Time.h"
#include "media/sound/SoundManager.h"
#include "scene/base/ReleaseList.h"
#include "scene/effects/ColorFilter.h"
#include "scene/effects/Fader.h"
#include "scene/items/SpwItem.h"
#include "scene/items/ZoneItem.h"
#include "scene/level/Level.h"
#include "scene/video/VideoPlayer.h"

namespace {

constexpr std::uint32_t kOpaqueBlack = 0xFF000000;
// How long the frame task rests when there is nothing to draw (inactive, minimised).
constexpr DWORD kIdleSleepMs = 10;
// The answer of a message box waits this long before it is acted on.
constexpr DWORD kAnswerDelayMs = 1000;
// The disc prompt waits this long after silencing the game, before it asks.
constexpr DWORD kDiscSettleMs = 2000;
// The cursor may go this far off the right and bottom edges: 5/9 of its size stays visible.
constexpr int kCursorClampNumerator = 5;
constexpr int kCursorClampDenominator = 9;

CDirectDrawSurface* BackBuffer() {
    return &CDirectDrawWindow::BackBuffer;
}

void ClearToBlack(CDirectDrawSurface* surface) {
    if (surface && surface->GetSurface())
        CDirectDrawSurface::Clear(*surface, CColor(kOpaqueBlack));
}

} // namespace

void CGame::OnIdle(CTask&) {
    CGame* game = GetGame();
    if (!game || gameInstance != game || !game->created || !game->window.CanDraw() || !game->active) {
        Sleep(kIdleSleepMs);
        return;
    }

    if (game->videoPlaying) {
        if (!game->videoPlayer) {
            game->videoPlaying = false;
            return;
        }
        game->videoPlayer->Update(static_cast<int>(game->timer.GetTime()));
        game->videoPlayer->Draw(BackBuffer(), false);
        if (game->videoPlaying && !game->skipNextFlip) {
            if (game->dvdEdition && game->stretching)
                game->StretchBlit();
            else
                game->window.Flip();
        } else {
            game->skipNextFlip = false;
        }
        return;
    }

    CFader* fader = game->fader.get();
    if (!fader) {
        Sleep(kIdleSleepMs);
        return;
    }
    if (fader->GetState() != CFader::Running) {
        game->Update(true);
        if (game->videoPlaying)
            fader->Stop();
        else if (fader->GetState() == CFader::Armed)
            fader->CaptureFrom();
        return;
    }

    if (game->fadeGuardFrames > 0) {
        fader->Stop();
        --game->fadeGuardFrames;
        return;
    }
    fader->Update(static_cast<int>(game->timer.GetTime()));
    if (!fader->IsToBlack()) {
        game->Update(false);
        if (game->videoPlaying) {
            fader->Stop();
            return;
        }
        fader->CaptureTo();
    }
    fader->Draw(BackBuffer(), false);
    game->window.Flip();
}

void CGame::Update(bool present) {
    // What was let go of during the frame is deleted once nothing of the frame can still run in it;
    // not while the disc prompt runs frames from inside another frame.
    struct ReleaseAtFrameEnd {
        ~ReleaseAtFrameEnd() {
            if (!CGame::discPromptActive)
                CReleaseList::Empty();
        }
    } releaseAtFrameEnd;

    // Levels set aside during the last frame are freed now, outside their own code; not while the
    // disc prompt runs frames from inside a file open.
    if (!discPromptActive)
        FreeRetiredLevels();

    // The end of the frame: fades of the frames just after a change are cancelled.
    auto endOfFrame = [this] {
        if (fadeGuardFrames > 0) {
            if (fader)
                fader->Stop();
            --fadeGuardFrames;
        }
    };

    // 1. Whether this frame is presented.
    bool toPresent = present;
    if (present) {
        if (flipSkipFrames != 0) {
            toPresent = false;
            --flipSkipFrames;
        }
        if (skipNextFlip) {
            toPresent = false;
            skipNextFlip = false;
        }
    }

    // 2. The queued changes, each behind a fade and each ending the frame.
    if (!messageBox) {
        if (interfaceBar)
            interfaceBar->SetHidden(false);
        if (restoreViewPending) {
            ImportCurrentViewFromScript();
            restoreViewPending = false;
            endOfFrame();
            return;
        }
        bool changed = false;
        if (levelChangePending) {
            // Copies: the scripts of the scenes entered may queue the next change.
            const std::string decor = pendingDecor;
            const std::string scene = pendingScene;
            const std::string view = pendingView;
            StartFade(1, -1, 0);
            SetCurDecor(decor.c_str());
            SetCurScene(scene.c_str());
            if (!view.empty())
                SetCameraView(view.c_str(), false);
            changed = true;
        }
        if (cameraPending) {
            StartFade(1, -1, 0);
            if (CLevel* level = GetCurLevel()) {
                const CQuaternion q = pendingOrientation;
                const CVector3 t = pendingPosition;
                level->SetCurrentView(&q, &t, pendingFov);
            }
            changed = true;
        }
        if (changed) {
            levelChangePending = false;
            cameraPending = false;
            endOfFrame();
            return;
        }
    }

    // 3. Keeps the box responsive. Alt+Enter may reopen the window here: nothing below keeps a
    // surface from before.
    if (messageBox)
        DXDispatch(WindowTask());

    // 4, 5. This frame's input and time.
    input.Snapshot();
    frameMs = static_cast<std::int32_t>(timer.GetTime());

    bool sceneStepRan = false;
    if (!messageBox) {
        if (puzzle) {
            // 7. The puzzle.
            puzzle->Update(frameMs);
            if (!puzzle) {
                endOfFrame();
                return;
            }
            if (!(menu && fader && fader->GetState() == CFader::Armed))
                puzzle->Draw(BackBuffer(), false);
            if (levelChangePending || cameraPending || videoPlaying) {
                endOfFrame();
                return;
            }
        } else if (menu) {
            // 8. The menu.
            menu->Update(frameMs);
            if (!menu || (fader && fader->GetState() == CFader::Armed)) {
                endOfFrame();
                return;
            }
            menu->Draw(BackBuffer(), false);
            if (levelChangePending || cameraPending || videoPlaying) {
                endOfFrame();
                return;
            }
            if (puzzleRequested && !messageBox) {
                StartRequestedPuzzle();
                endOfFrame();
                return;
            }
        } else {
            // 9. The current scene.
            sceneStepRan = true;
            if (!hasCurrentLevel) {
                ClearToBlack(BackBuffer());
            } else {
                if (puzzleStarted) {
                    // A puzzle start that left no puzzle: the level is released and comes back from
                    // the script globals at the next frame.
                    GetCurLevel()->ExportCurrentView();
                    if (saveManager)
                        saveManager->UpdateGameSav();
                    levelToDestroy.clear();
                    DestroyPendingLevels();
                    restoreViewPending = true;
                    endOfFrame();
                    return;
                }
                if (CDecor* decor = GetCurLevel()->GetCurDecor()) {
                    if (CSoundManager* sounds = decor->GetSoundManager())
                        sounds->Update(frameMs);
                    if (CScene* scene = decor->GetCurScene())
                        scene->Update(frameMs);
                }
                if (videoPending) {
                    // The scene's update may have released the level meanwhile.
                    if (CLevel* level = GetCurLevel())
                        level->ExportCurrentView();
                    if (saveManager)
                        saveManager->UpdateGameSav();
                    const std::string name = pendingVideoName;
                    const std::string subtitles = pendingVideoSubtitles;
                    const std::string timing = pendingVideoTiming;
                    levelToDestroy.clear();
                    DestroyPendingLevels();
                    restoreViewPending = true;
                    videoPending = false;
                    StartVideo(name.c_str(), pendingVideoX, pendingVideoY, pendingVideoWidth,
                               pendingVideoHeight, subtitles.c_str(), timing.c_str());
                    return;
                }
                if (!messageBox && (levelChangePending || cameraPending || videoPlaying)) {
                    endOfFrame();
                    return;
                }
                if (puzzleRequested && !messageBox) {
                    StartRequestedPuzzle();
                    endOfFrame();
                    return;
                }
                if (CScene* scene = GetCurScene())
                    scene->Draw(BackBuffer(), false);
                if (colorFilter)
                    colorFilter->ApplyToSurface(*BackBuffer());
                if (mask)
                    mask->Draw(BackBuffer(), false);
            }
            if (interfaceBar) {
                if (!messageBox)
                    interfaceBar->Update(frameMs);
                interfaceBar->Draw(BackBuffer(), false);
            }
        }
    }

    // 11. The cursor sprite and its place.
    IGameCursor* cursor = nullptr;
    const int slot = interfaceCursor ? interfaceCursorIndex : currentCursor;
    if (slot >= 0 && static_cast<std::size_t>(slot) < cursors.size())
        cursor = cursors[static_cast<std::size_t>(slot)].get();
    int cursorX = input.mouse.x;
    int cursorY = input.mouse.y;
    if (cursor) {
        if (interfaceCursor) {
            if (interfaceCursorHighlighted) {
                if (cursor->GetFrameCount() > 1)
                    cursor->SetFrame(1);
            } else if (cursor->GetFrameCount() > 0) {
                cursor->SetFrame(0);
            }
        }
        const int maxX = screenWidth - cursor->GetWidth() * kCursorClampNumerator / kCursorClampDenominator;
        const int maxY = screenHeight - cursor->GetHeight() * kCursorClampNumerator / kCursorClampDenominator;
        if (cursorX > maxX)
            cursorX = maxX;
        if (cursorY > maxY)
            cursorY = maxY;
    }

    // 12. The message box covers everything.
    if (messageBox) {
        messageBox->Update(frameMs);
        ClearToBlack(BackBuffer());
        messageBox->Draw(BackBuffer(), false);
        const int state = messageBox->GetState();
        if (state == IGameMessageBox::kStateCancel) {
            Sleep(kAnswerDelayMs);
            AnswerMessageBox();
        } else if (state == IGameMessageBox::kStateOk) {
            if (discRequestPending) {
                Sleep(kAnswerDelayMs);
                if (TestDisc(requestedDisc)) {
                    currentDisc = static_cast<std::int8_t>(requestedDisc);
                    fileManager.SetCurrentCd(requestedDisc);
                    AnswerMessageBox();
                }
            } else {
                AnswerMessageBox();
            }
        }
    }

    // 13. The cursor drawn over everything; the bar's cursor only once the zones respond again.
    if (cursor) {
        cursor->SetPosition(cursorX, cursorY);
        if (input.cursorVisible && !(interfaceCursor && zonesReactivatePending))
            cursor->Draw(BackBuffer(), false);
    }

    // 14. The presentation.
    if (toPresent) {
        if (fadeGuardFrames > 0) {
            if (fader)
                fader->Stop();
            --fadeGuardFrames;
        } else if (stretching && stretchSource && stretchTarget) {
            StretchBlit();
        } else {
            window.Flip();
        }
    }

    // 15. What the animations painted into the cube faces is taken back.
    if (sceneStepRan) {
        if (CScene* scene = GetCurScene())
            scene->AfterDraw();
    }

    // 16. Finished pages and deferred destruction; never under a disc prompt, whose frames run
    // inside the update of a page or a scene.
    if (!messageBox && !discPromptActive) {
        if (menu && menu->IsFinished()) {
            StartFade(0, -1, 0);
            ReleaseMenu();
        }
        if (puzzle && puzzle->IsFinished())
            StopPuzzle();
        if (levelDestroyPending && hasCurrentLevel)
            DestroyPendingLevels();
    }

    // 17. The zones and cube animations respond to the mouse again. Not while the mouse is in the bar,
    // nor while a question is shown: a click on an answer is the bar's alone, never also a click on
    // what lies under it (the question shows the cursor, which asks for the zones back).
    if (zonesReactivatePending) {
        if (!(interfaceBar && (interfaceBar->IsMouseInBar() || interfaceBar->IsQuestionShown()))) {
            CSpwItem::SetActive(true);
            CZoneItem::SetActive(true);
        }
        zonesReactivatePending = false;
    }
}

void CGame::StretchBlit() {
    // The window's surfaces of the moment: Alt+Enter replaces them.
    stretchTarget = window.GetPrimarySurface();
    stretchSource = window.GetBackSurface();
    if (!stretchTarget || !stretchSource)
        return;
    // In a window (after Alt+Enter) the primary surface is the desktop: the picture goes onto the
    // window's client area, as the flip puts it.
    RECT target = window.IsFullScreen() ? stretchTargetRect : window.GetClientRect();
    RECT source = stretchSourceRect;
    stretchTarget->Blt(&target, stretchSource, &source, DDBLT_WAIT, nullptr);
}

void CGame::StartRequestedPuzzle() {
    const std::string name = puzzleName;
    puzzleRequested = false;
    StopPuzzle();
    puzzleStarted = true;
    EnterLowResMode();
    if (fader) {
        if (name != "Garden" && fader->GetState() == CFader::Idle && !dvdEdition)
            StartFade(0, -1, 0);
        else
            fader->Stop();
    }

    using Starter = void (CGame::*)();
    struct Entry {
        const char* name;
        Starter starter;
    };
    static const Entry kStarters[] = {
        {"Lansquenet", &CGame::StartLansquenet},
        {"Toupie", &CGame::StartToupie},
        {"Cheval", &CGame::StartCheval},
        {"Oranger", &CGame::StartOranger},
        {"Chambre", &CGame::StartChambre},
        {"Succession", &CGame::StartSuccession},
        {"Papier", &CGame::StartPapier},
        {"Eau", &CGame::StartEau},
        {"Decriptage", &CGame::StartDecriptage},
        {"Golf", &CGame::StartGolf},
        {"Garden", &CGame::StartGarden},
        {"Clothe", &CGame::StartClothe},
        {"Scroll", &CGame::StartScroll},
        {"Pot", &CGame::StartPot},
        {"Visu", &CGame::StartVisu},
    };
    for (const Entry& entry : kStarters) {
        if (name == entry.name) {
            (this->*entry.starter)();
            // A starter that made no puzzle leaves the mode at once and keeps the level.
            if (!puzzle)
                StopPuzzle();
            return;
        }
    }
    LeaveLowResMode();
    StopPuzzle();
}

void CGame::RunInGameDiscPrompt(int wantedDisc) {
    const int text = wantedDisc == 1 ? kStringInsertDisc1 : kStringInsertDisc2;
    discPromptActive = true;
    input.SetMouseFrozen(false);
    ShowCursor(true);
    if (cursorCount > 0)
        currentCursor = 0;
    zonesReactivatePending = false;

    // The view is saved and every level set aside: the prompt may run inside that level's own
    // update or script, so the levels are freed at the next frame, not here.
    if (!restoreViewPending) {
        CLevel* level = GetCurLevel();
        const CScene* scene = level ? level->GetCurScene() : nullptr;
        if (scene && scene->IsEntered()) {
            level->ExportCurrentView();
            if (saveManager)
                saveManager->UpdateGameSav();
            levelToDestroy.clear();
            RetireAllLevels();
            restoreViewPending = true;
        }
    }

    ClearScreen();
    if (interfaceBar) {
        interfaceBar->StopDialog();
        interfaceBar->SetHidden(true);
    }
    for (CSoundManager* manager : soundManagers)
        manager->RemoveAll();
    Sleep(kDiscSettleMs);
    fileManager.DumpOpenFiles();

    discRequestPending = true;
    requestedDisc = static_cast<std::uint8_t>(wantedDisc);
    if (MessageBox(text, true, false, -1)) {
        // The box's Ok looks for the disc (the message-box step of Update).
        while (currentDisc != requestedDisc && messageBox)
            Update(true);
    }
    // Without a box of the game's own, the start-up prompt's box asks for the disc.
    while (currentDisc != requestedDisc) {
        const int asked = requestedDisc == 1 ? kStringInsertDisc1 : kStringInsertDisc2;
        MessageBoxA(nullptr, stringManager.GetString(asked), kMessageCaption, MB_OK | MB_ICONEXCLAMATION);
        if (TestDisc(requestedDisc)) {
            currentDisc = static_cast<std::int8_t>(requestedDisc);
            fileManager.SetCurrentCd(requestedDisc);
        }
    }

    Sleep(kAnswerDelayMs);
    DestroyMessageBox();
    discRequestPending = false;
    discPromptActive = false;
}
