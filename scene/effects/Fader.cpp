/*
 * Blends two 16-bit screen pictures, `from` and `to`, while a small state machine goes from idle,
 * sometimes through armed, to running and back. A start records the duration and captures the back
 * buffer into `from`. Per frame, Update then advances the progress, CaptureTo refreshes `to`, and
 * Draw blends the two and copies the result to the surface. The blend is written over `to`, so
 * `to` has to be filled again before the next Draw. A fade to black keeps `to` black instead, and
 * its last Draw notifies the script and sets the fader up to fade in.
 */
#include "scene/effects/Fader.h"

#include <algorithm>
#include <cstring>

#include "engine/display/DirectDrawSurface.h"
#include "engine/image/PixelKernels.h"
#include "host/FloatToInt.h"
#include "scene/base/SceneServices.h"

namespace {

// Locks the surface for writing as the display layer expects, and unlocks it when done.
class CSurfaceWriteLock {
public:
    explicit CSurfaceWriteLock(CDirectDrawSurface& surface) : m_surface(surface) {
        m_surface.LockFlags(ImageLockWrite, 0);
    }
    ~CSurfaceWriteLock() {
        // Only the flag bits in ImageUnlockKeep survive, and they are masked before the unlock,
        // while the surface is still held.
        m_surface.flags &= ImageUnlockKeep;
        m_surface.Unlock();
    }
    CSurfaceWriteLock(const CSurfaceWriteLock&) = delete;
    CSurfaceWriteLock& operator=(const CSurfaceWriteLock&) = delete;

private:
    CDirectDrawSurface& m_surface;
};

// Rows and pixels a copy between a width x height buffer and the locked surface may touch: never
// more than the surface holds. Nothing for a surface that is not 16-bit.
bool CopyExtent(const CDirectDrawSurface& surface, int width, int height, int* rows, int* columns) {
    if (!surface.pixels || surface.format.BytesPerPixel() != 2)
        return false;
    *rows = std::min<std::int64_t>(height, surface.height);
    *columns = std::min<std::int64_t>(width, surface.width);
    return *rows > 0 && *columns > 0;
}

void CopyFromSurface(const CDirectDrawSurface& surface, std::vector<std::uint16_t>& buffer, int width,
                     int height) {
    int rows = 0;
    int columns = 0;
    if (!CopyExtent(surface, width, height, &rows, &columns))
        return;
    // The buffer is packed at `width` pixels a row while the surface steps by its own pitch, so
    // rows are copied one at a time. The index uses `width`, not `columns`: a narrower surface
    // fills just the left part of each buffer row.
    for (int y = 0; y < rows; ++y)
        std::memcpy(&buffer[static_cast<std::size_t>(y) * width], surface.Row(y),
                    static_cast<std::size_t>(columns) * 2);
}

void CopyToSurface(CDirectDrawSurface& surface, const std::vector<std::uint16_t>& buffer, int width,
                   int height) {
    int rows = 0;
    int columns = 0;
    if (!CopyExtent(surface, width, height, &rows, &columns))
        return;
    for (int y = 0; y < rows; ++y)
        std::memcpy(surface.Row(y), &buffer[static_cast<std::size_t>(y) * width],
                    static_cast<std::size_t>(columns) * 2);
}

} // namespace

CFader::~CFader() {
    FreeBuffers();
}

bool CFader::Create(int formatCode, int width, int height) {
    FreeBuffers();
    m_formatCode = formatCode;
    m_width = width;
    m_height = height;
    if (width <= 0 || height <= 0)
        return false;
    // Widened before multiplying, so large sizes cannot overflow an int. 800 x 600 gives 480,000
    // pixels, counted below as 960,000 bytes.
    std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (pixels * 2 > kMaxImageBytes)
        return false;
    try {
        m_from.assign(pixels, 0);
        m_to.assign(pixels, 0);
    } catch (const std::bad_alloc&) {
        // `from` may already be allocated when `to` throws; with both emptied, Draw skips the
        // blend and the copy.
        FreeBuffers();
        return false;
    }
    return true;
}

void CFader::FreeBuffers() {
    // Swapping with an empty temporary gives the memory back, which clear() need not do.
    std::vector<std::uint16_t>().swap(m_from);
    std::vector<std::uint16_t>().swap(m_to);
}

bool CFader::CheckEnabled() {
    if (m_enabled)
        return true;
    // Disabled while a fade was under way: nothing will end it, so the mouse is released here.
    if (m_state != Idle)
        SceneGame().SetMouseFrozen(false);
    m_state = Idle;
    return false;
}

void CFader::Start(int durationMs, bool captureNow) {
    if (!CheckEnabled())
        return;
    m_toBlack = false;
    m_duration = durationMs;
    // Makes the next Update take its own time as the starting point, so time spent before it does
    // not count.
    m_lastTime = -1;
    m_progress = 0.0f;
    if (m_state == Idle) {
        m_state = Armed;
        if (captureNow)
            CaptureFrom();
        return;
    }
    // Reached from Armed as well as Running, whatever `captureNow` says.
    CaptureFrom();
}

void CFader::StartFadeToBlack(int durationMs, int scriptId) {
    if (!CheckEnabled())
        return;
    CaptureFrom();
    m_notifyScript = scriptId;
    m_duration = durationMs;
    m_lastTime = -1;
    m_progress = 0.0f;
    m_toBlack = true;
    ClearTo();
}

void CFader::NotifyEnd(int scriptId) {
    if (scriptId != -1)
        SceneScripts().ActionNotify(scriptId, "Fader", "Black", 0, 0);
}

bool CFader::CaptureInto(std::vector<std::uint16_t>& buffer) {
    CDirectDrawSurface* surface = SceneGame().GetBackBuffer();
    if (!surface || buffer.empty())
        return false;
    CSurfaceWriteLock lock(*surface);
    CopyFromSurface(*surface, buffer, m_width, m_height);
    return true;
}

void CFader::CaptureFrom() {
    if (!CheckEnabled())
        return;
    SceneGame().SetMouseFrozen(true);
    CaptureInto(m_from);
    m_state = Running;
}

void CFader::CaptureTo() {
    if (!CheckEnabled())
        return;
    if (m_toBlack)
        ClearTo();
    else
        CaptureInto(m_to);
    m_state = Running;
}

void CFader::Stop() {
    m_state = Idle;
    SceneGame().SetMouseFrozen(false);
}

void CFader::ClearTo() {
    std::fill(m_to.begin(), m_to.end(), 0);
}

void CFader::Update(int timeMs) {
    if (!CheckEnabled())
        return;
    if (m_lastTime == -1) {
        m_progress = 0.0f;
    } else if (m_duration > 0) {
        // Adds this step's share of the duration: 250 ms of 1000 adds 0.25. Reading both times as
        // unsigned keeps the difference right when the clock passes 2^31 - 1 and the int turns
        // negative.
        double elapsed = static_cast<double>(static_cast<std::uint32_t>(timeMs)) -
                         static_cast<double>(static_cast<std::uint32_t>(m_lastTime));
        m_progress = static_cast<float>(m_progress + elapsed / static_cast<double>(m_duration));
    }
    m_lastTime = timeMs;
    if (m_toBlack)
        ClearTo();
}

void CFader::Draw(CDirectDrawSurface* surface, bool locked) {
    // A fade of no length has nothing to show between its ends: it ends at its first frame.
    bool finished = false;
    // The comparison is strict: a progress of exactly 1.0 draws with factor 0 but leaves the fade
    // running for another frame.
    if (m_progress > 1.0f || m_duration <= 0) {
        m_progress = 1.0f;
        finished = true;
        SceneGame().SetMouseFrozen(false);
    }
    // The factor is the weight of `from`: 255 shows the old picture, 0 the new one. Progress 0.25
    // gives 63.75, cut to 63, so the factor is 192.
    int factor = 255 - FloatToInt32(m_progress * 255.0f);

    bool buffers = !m_from.empty() && m_from.size() == m_to.size();
    if (buffers) {
        if (m_formatCode == kFormat555)
            MmxCrossFade555(m_from.data(), m_to.data(), factor, m_width, m_height, m_width);
        else
            MmxCrossFade565(m_from.data(), m_to.data(), factor, m_width, m_height, m_width);
    }
    if (buffers && surface) {
        // The caller already holds the lock here, so a second one must not be taken.
        if (locked) {
            CopyToSurface(*surface, m_to, m_width, m_height);
        } else {
            CSurfaceWriteLock lock(*surface);
            CopyToSurface(*surface, m_to, m_width, m_height);
        }
    }

    if (!finished)
        return;
    m_state = Idle;
    if (!m_toBlack)
        return;
    NotifyEnd(m_notifyScript);
    // Black becomes the old picture of the fade-in, which reuses m_duration and takes its time
    // base from the next Update. CaptureFrom is not involved, so the fader does not freeze the
    // mouse again.
    std::fill(m_from.begin(), m_from.end(), 0);
    m_toBlack = false;
    m_lastTime = -1;
    m_progress = 0.0f;
    m_state = Running;
}
