// The game's view saved in and restored from the script globals.
#pragma once

// Restores the view that ExportCurrentViewToScript saved in the twelve view globals: loads the level
// file "CurLevelFile", makes "CurLevel" current with its decor "CurDecor" and scene "CurScene",
// stopping at the first step that fails, then queues the camera of the remaining globals for the next
// frame.
void ImportCurrentViewFromScript();
