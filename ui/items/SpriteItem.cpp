/*
 * Shows and animates the frames of one sprite file, and tests points against them. Create loads
 * the data and takes the size of frame 0, Update advances the frame by elapsed time, and Draw and
 * HitTest both ask FrameDrawable before handing the data to the sprite library. Clone makes items
 * that borrow the same data, so the owner has to outlive its clones and must not be created anew
 * while they are in use.
 */
#include "ui/items/SpriteItem.h"

#include <new>

#include "engine/display/DirectDrawSurface.h"
#include "engine/image/Image.h"
#include "media/sprite/SpriteBinding.h"

CSpriteItem::~CSpriteItem() {
    CSpriteItem::Destroy();
}

void CSpriteItem::Destroy() {
    // A clone only drops its pointer; deleting the data here would leave the owner and other
    // clones with a dangling one.
    if (data && !shared) {
        data->Clear();
        delete data;
    }
    data = nullptr;
}

bool CSpriteItem::Create(const char* name, const char* file, int delay, const CDirectDrawWindow* window,
                         int x, int y, bool keepOffsets) {
    Destroy();
    // Must follow Destroy, which reads the flag to decide whether the old data may be deleted.
    shared = false;
    frameCount = 0;
    frame = 0;
    data = new (std::nothrow) CSpriteData;
    if (!data)
        return false;
    // On failure the empty data object stays attached until Destroy, and its missing buffer keeps
    // the item from being drawn or hit.
    if (!data->Load(file, window))
        return false;

    std::int32_t size[2] = {0, 0};
    if (data->FrameCount() > 0)
        Spr_Gett(data->Buffer(), 0, size);
    m_width = size[0];
    m_height = size[1];
    frameCount = data->FrameCount();
    frame = 0;
    ResetFrameOffsets(keepOffsets);
    if (delay > 0 && frameCount > 1) {
        frameDelay = delay;
        timeToNext = delay;
    } else {
        frameDelay = 0;
        timeToNext = 0;
        animating = false;
    }
    return CItem::Create(name, x, y, m_width, m_height);
}

std::unique_ptr<CSpriteItem> CSpriteItem::Clone(const char* name, int x, int y) const {
    std::unique_ptr<CSpriteItem> clone(new (std::nothrow) CSpriteItem);
    if (!clone)
        return nullptr;
    clone->m_x = m_x;
    clone->m_y = m_y;
    clone->m_width = m_width;
    clone->m_height = m_height;
    clone->timeToNext = timeToNext;
    clone->animating = animating;
    clone->frame = frame;
    clone->frameDelay = frameDelay;
    clone->frameCount = frameCount;
    // Only the pointer is copied. The shared flag set below keeps the clone from freeing it.
    clone->data = data;
    clone->m_kind = m_kind;
    clone->m_rect = m_rect;
    clone->m_visible = m_visible;
    clone->m_enabled = m_enabled;
    clone->m_notify = m_notify;
    clone->m_scriptId = m_scriptId;
    clone->m_owner = m_owner;
    clone->m_lastUpdateTime = m_lastUpdateTime;
    clone->m_elapsed = m_elapsed;
    clone->m_name = name ? name : "";
    clone->shared = true;
    // Done last, because the rectangle copied above still describes the original's place.
    clone->SetPosition(x, y);
    return clone;
}

void CSpriteItem::ResetFrameOffsets(bool keepOffsets) {
    if (!data || keepOffsets || !data->Buffer())
        return;
    // Sets the offsets of the frames to zero in the loaded buffer itself, so clones using that
    // buffer are affected too.
    for (int i = 0; i < frameCount; ++i)
        Spr_Modoff(data->Buffer(), 0, 0, i);
}

void CSpriteItem::Update(int timeMs) {
    CItem::Update(timeMs);
    // Only a loaded sprite of several frames with a delay steps: an item whose Create failed keeps
    // `animating` with no delay, which would never leave the loop below.
    if (!animating || frameDelay <= 0 || frameCount <= 1)
        return;
    timeToNext -= m_elapsed;
    // A long pause can pass several frames. With delay 100 and 100 ms left, 350 ms give -250, then
    // -150, -50 and 50: three frames on, with 50 ms left.
    while (timeToNext <= 0) {
        timeToNext += frameDelay;
        frame += 1;
        if (frame >= frameCount)
            frame = 0;
    }
}

bool CSpriteItem::FrameDrawable() const {
    // Checked at each use because callers write `frame` directly, and an index outside the data
    // must not reach the library.
    return data && data->Buffer() && frame >= 0 && frame < data->FrameCount();
}

void CSpriteItem::Draw(CDirectDrawSurface* surface, bool locked) {
    if (!m_visible || !surface || !FrameDrawable())
        return;
    CImageLock lock(*surface, true);
    // Looked at only once the lock is in place; a surface without pixels has nowhere to draw.
    if (!surface->pixels)
        return;
    (void)locked;
    SprTarget target;
    target.pixels = surface->pixels;
    target.pitch = surface->pitch;
    target.top = 0;
    target.bottom = static_cast<std::int32_t>(surface->height);
    target.left = 0;
    target.right = static_cast<std::int32_t>(surface->width);
    Spr_Aff(data->Buffer(), &target, m_x, m_y, frame);
}

bool CSpriteItem::HitTest(int x, int y) {
    // A frame outside the data is not shown, so it cannot be hit either.
    if (!CItem::HitTest(x, y) || !FrameDrawable())
        return false;
    // The rectangle is enough by default. The finer test asks the library about the pixel of the
    // current frame at that point.
    if (!pixelHitTest)
        return true;
    return Spr_Collision(data->Buffer(), SprPoint{x, y}, m_x, m_y, frame) == 1;
}
