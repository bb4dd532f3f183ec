// The read and close hooks through which the sprite library reads sprite and animation files out of
// the game's archives (Spr_SetFileCallbacks); the open hook belongs to each user of the library.
#pragma once

class CFileManager;

// Reads from an open handle through the file manager into buffer, which holds capacity bytes.
// size > 0: up to size bytes (never more than capacity); 0 for a null buffer or a handle that is not
// open. size 0: everything from the current position to the end of the file, when it fits in
// capacity; 0 when nothing is left, the buffer is null, the handle is not open or the rest does not
// fit. Returns the count read.
int SpriteFileRead(int handle, void* buffer, int size, int capacity, CFileManager* files);
// Closes the handle through the file manager. 0, or -1 without a file manager.
int SpriteFileClose(int handle, CFileManager* files);
