/*
 * Keeps the state common to page items: placement, update timing and the link to a script. The
 * rectangle is derived from position and size and is what HitTest reads, so each setter rebuilds
 * it through PlaceRect. Drawing does nothing at this level, and events go out through ActionNotify
 * once SetNotify has switched them on.
 */
#include "scene/base/Item.h"

#include "scene/base/SceneServices.h"

CItem::~CItem() = default;

bool CItem::Create(const char* name, int x, int y, int w, int h) {
    m_x = x;
    m_y = y;
    m_width = w;
    m_height = h;
    // A null name is stored as empty, because a std::string must not be assigned from a null
    // pointer.
    m_name = name ? name : "";
    PlaceRect();
    TakeScreenSize();
    return true;
}

void CItem::Destroy() {
    m_lastUpdateTime = -1;
    m_elapsed = 0;
    m_width = 0;
    m_height = 0;
}

void CItem::Draw(CDirectDrawSurface* surface, bool locked) {
    (void)surface;
    (void)locked;
}

void CItem::Update(int timeMs) {
    // The game clock wraps like GetTickCount: the difference is taken modulo 2^32.
    if (m_lastUpdateTime == -1)
        m_elapsed = 0;
    else
        m_elapsed = static_cast<int>(static_cast<std::uint32_t>(timeMs) -
                                     static_cast<std::uint32_t>(m_lastUpdateTime));
    // Stored after the difference is taken, which needs the old value. From -16 to 16 across the
    // wrap, the elapsed time is 32.
    m_lastUpdateTime = timeMs;
}

bool CItem::HitTest(int x, int y) {
    return m_visible && m_enabled && m_rect.left <= x && x <= m_rect.right && m_rect.top <= y &&
           y <= m_rect.bottom;
}

void CItem::SetPosition(int x, int y) {
    m_x = x;
    m_y = y;
    PlaceRect();
}

void CItem::SetSize(int w, int h) {
    m_width = w;
    m_height = h;
    PlaceRect();
}

void CItem::PlaceRect() {
    // Sizes come from data and scripts: the sums wrap as 32-bit integers instead of overflowing.
    m_rect.left = m_x;
    m_rect.top = m_y;
    // With x = 10 and width 5 this is 15, and HitTest accepts 10 through 15.
    m_rect.right =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(m_x) + static_cast<std::uint32_t>(m_width));
    m_rect.bottom =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(m_y) + static_cast<std::uint32_t>(m_height));
}

int CItem::GetX() const {
    return m_x;
}

int CItem::GetY() const {
    return m_y;
}

int CItem::GetWidth() const {
    return m_width;
}

int CItem::GetHeight() const {
    return m_height;
}

void CItem::AfterDraw() {}

void CItem::SetNotify(bool on, CPage* owner) {
    m_notify = on;
    m_owner = owner;
}

bool CItem::ActionNotify(const char* action, int value1, int value2) {
    if (!m_notify)
        return false;
    if (m_scriptId == -1)
        return true;
    return SceneScripts().ItemNotify(m_scriptId, m_name.c_str(), action, m_owner, value1, value2);
}

void CItem::TakeScreenSize() {
    int width = m_screenWidth;
    int height = m_screenHeight;
    // On failure the locals are discarded and the members keep their previous size, 640 x 480 at
    // first.
    if (!SceneGame().GetScreenSize(width, height))
        return;
    m_screenWidth = static_cast<std::int16_t>(width);
    m_screenHeight = static_cast<std::int16_t>(height);
}
