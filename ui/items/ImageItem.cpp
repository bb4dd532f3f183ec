/*
 * Decodes picture files into images of the back buffer's format and copies them to a surface,
 * leaving out a key colour. Both picture items load through LoadPictureFile, take their size from
 * the decoded image and set ready last, so Draw does nothing after a failed creation. The JPEG
 * item also reports the mouse and copies without a key when it fills the screen. The thumbnail
 * item holds no pixels of its own: it copies 16-bit rows from the save manager's buffers at each
 * Draw.
 */
#include "ui/items/ImageItem.h"

#include <algorithm>
#include <cstring>

#include "engine/display/DirectDrawSurface.h"
#include "engine/image/Convert.h"
#include "engine/image/Image.h"
#include "game/core/Game.h"
#include "media/imagefile/JpegImageFile.h"
#include "media/imagefile/TgaImageFile.h"
#include "scene/base/SceneServices.h"

namespace {

constexpr int kLeftButton = 6;
constexpr int kTemporaryBitsPerPixel = 24;

// The back buffer's format; an empty one without a window.
CPixelFormat BackBufferFormat() {
    CPixelFormat format;
    if (!SceneGame().GetBackBufferFormat(format))
        format.Clear();
    return format;
}

// The flag records whether the image holds memory, so a second call does nothing. That lets
// Destroy run by hand and again from the destructor.
void FreePicture(CMipmapImage& image, bool& allocated) {
    if (allocated)
        image.Destroy();
    allocated = false;
}

// Copies the picture's rectangle (0, 0, width, rows) to (x, y), skipping the key, the destination
// bounded by (right, bottom); the surface is locked for the copy unless the caller holds it locked.
void BlitKeyed(CDirectDrawSurface& surface, CMipmapImage& image, int x, int y, int rows, int right,
               int bottom, std::uint32_t key) {
    CImageLock lock(surface, true);
    CImageRect destination;
    destination.Set(x, y, right, bottom);
    CImageRect source;
    source.Set(0, 0, static_cast<std::int32_t>(image.width), rows);
    BlitTransparent(surface, destination, image, source, CColor(key));
}

} // namespace

// The image is left alone until the header has passed every check, so a refused file keeps the
// earlier picture. After that point the old picture is gone, and a failure may leave a new image
// marked as allocated, which FreePicture releases later.
bool LoadPictureFile(CImageFile& file, const char* name, const CPixelFormat& format, CMipmapImage& image,
                     bool& allocated) {
    if (!name || !file.CheckVersion(CImageFile::kVersion))
        return false;
    if (!file.OpenRead(name) || !file.ReadHeader(-1))
        return false;
    const int width = file.width;
    const int height = file.height;
    // The decoder writes the file's own depth into the temporary: only 24-bit pictures fit it.
    if (width < 1 || height < 1 || file.bitsPerPixel != kTemporaryBitsPerPixel ||
        !CImageFile::FitsMemory(width, height, kTemporaryBitsPerPixel))
        return false;

    FreePicture(image, allocated);
    if (!image.Create(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), format, width,
                      1))
        return false;
    allocated = true;

    CMipmapImage temporary;
    const CPixelFormat rgb = CPixelFormat().FromId(PixelFormatId::R8G8B8);
    if (!temporary.Create(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), rgb, width,
                          1))
        return false;
    bool decoded = false;
    {
        // The inner block ends the lock before the temporary is converted.
        CImageLock lock(temporary, true);
        if (file.AttachBuffers(temporary.pixels, nullptr)) {
            // The padding is in bytes while pitch and width are in pixels, at three bytes each: a
            // width of 5 with a pitch of 8 gives 9 bytes to skip per row.
            file.rowPadding = (temporary.pitch - width) * 3;
            file.SetRgbOrder(true);
            file.SetFlip(false);
            decoded = file.ReadPixels();
        }
    }
    if (decoded)
        ConvertImage(image, temporary);
    temporary.Destroy();
    return decoded;
}

// The JPEG item.

CImageItem::~CImageItem() {
    CImageItem::Destroy();
}

void CImageItem::Destroy() {
    FreePicture(image, imageAllocated);
    ready = false;
    CItem::Destroy();
}

bool CImageItem::Load(const char* file) {
    CJpegImageFile jpeg;
    return LoadPictureFile(jpeg, file, format, image, imageAllocated);
}

bool CImageItem::Begin() {
    ready = false;
    format = BackBufferFormat();
    return true;
}

// Compares the size of the loaded image, so it has to be called after Load. Without a back buffer
// the answer is false.
bool CImageItem::CoversScreen(int x, int y) const {
    CDirectDrawSurface* screen = SceneGame().GetBackBuffer();
    return screen && x == 0 && y == 0 && image.width == screen->width && image.height == screen->height;
}

bool CImageItem::Create(const char* name, const char* file, const CDirectDrawWindow* window, int x, int y,
                        int width, int height) {
    (void)window;
    Begin();
    boxX = x;
    boxY = y;
    boxWidth = width;
    boxHeight = height;
    if (!Load(file))
        return false;
    const int w = static_cast<int>(image.width);
    const int h = static_cast<int>(image.height);
    fullScreen = x == 0 && y == 0 && CoversScreen(0, 0);
    // Each half is an integer division. A 64-pixel picture in a box 101 wide at x = 10 lands at 10
    // + 50 - 32 = 28; a picture wider than its box starts to the left of it.
    if (!CItem::Create(name, x + width / 2 - w / 2, y + height / 2 - h / 2, w, h))
        return false;
    ready = true;
    return true;
}

bool CImageItem::CreateAt(const char* name, const char* file, const CDirectDrawWindow* window, int x, int y) {
    (void)window;
    Begin();
    if (!Load(file))
        return false;
    fullScreen = CoversScreen(x, y);
    if (!CItem::Create(name, x, y, static_cast<int>(image.width), static_cast<int>(image.height)))
        return false;
    ready = true;
    return true;
}

// Reports only for an item with an owner and a script id other than -1. No method sets focused
// back to false, so leaving the item and coming back sends no second "Focus".
void CImageItem::Update(int timeMs) {
    (void)timeMs;
    if (!m_owner || m_scriptId == -1)
        return;
    int mouseX = 0;
    int mouseY = 0;
    if (!m_enabled || !SceneGame().IsCursorVisible() || !SceneGame().GetMousePosition(mouseX, mouseY) ||
        !HitTest(mouseX, mouseY))
        return;
    bool focusChanged = false;
    if (!focused) {
        focused = true;
        focusChanged = true;
    }
    bool now = false;
    bool before = false;
    if (!SceneGame().GetInputButton(kLeftButton, now, before))
        return;
    // Only the change from up to down counts, so a held button does not repeat the event. When
    // both are due, "Clic" goes out before "Focus".
    if (now && !before)
        ActionNotify("Clic", 0, 0);
    if (focusChanged)
        ActionNotify("Focus", 0, 1);
}

void CImageItem::Draw(CDirectDrawSurface* surface, bool locked) {
    (void)locked;
    if (!m_visible || !ready || !surface)
        return;
    // A picture that fills the screen is copied whole with no key test, so its magenta pixels are
    // drawn as they are.
    if (fullScreen) {
        ConvertImage(*surface, image);
        return;
    }
    BlitKeyed(*surface, image, m_x, m_y, static_cast<int>(image.height), m_screenWidth, m_screenHeight,
              kImageKeyColour);
}

// The TGA item.

CTgaImageItem::~CTgaImageItem() {
    CTgaImageItem::Destroy();
}

void CTgaImageItem::Destroy() {
    FreePicture(image, imageAllocated);
    ready = false;
    CItem::Destroy();
}

bool CTgaImageItem::Create(const char* name, const char* file, const CDirectDrawWindow* window, int x, int y,
                           const std::uint32_t* key) {
    (void)window;
    ready = false;
    // The key is copied, so the caller's variable need not outlive the call; a null pointer
    // selects opaque magenta.
    keyColour = key ? *key : kImageKeyColour;
    format = BackBufferFormat();
    CTgaImageFile tga;
    if (!LoadPictureFile(tga, file, format, image, imageAllocated))
        return false;
    if (!CItem::Create(name, x, y, static_cast<int>(image.width), static_cast<int>(image.height)))
        return false;
    ready = true;
    return true;
}

void CTgaImageItem::Draw(CDirectDrawSurface* surface, bool locked) {
    (void)locked;
    if (!m_visible || !ready || !surface || m_y > m_screenHeight)
        return;
    // Cuts the rows that would fall below the screen. On a 600-line screen, a 32-row picture at y
    // = 576 keeps 600 - 576 = 24 rows, and one at y = 600 keeps none and is not drawn.
    int rows = static_cast<int>(image.height);
    if (m_y + rows > m_screenHeight)
        rows = m_screenHeight - m_y;
    if (rows <= 0)
        return;
    BlitKeyed(*surface, image, m_x, m_y, rows, m_screenWidth, m_screenHeight - 1, keyColour);
}

// The save-game thumbnail.

bool CPictureItem::Create(const char* name, int x, int y) {
    CGame* game = GetGame();
    // The item borrows the manager, which the game owns, so it must not be drawn after the game
    // has replaced or dropped it.
    saveManager = game ? game->saveManager.get() : nullptr;
    if (!saveManager)
        return false;
    return CItem::Create(name, x, y, saveManager->GetThumbWidth(), saveManager->GetThumbHeight());
}

void CPictureItem::Draw(CDirectDrawSurface* surface, bool locked) {
    (void)locked;
    if (!saveManager || !surface || (!saveManager->IsCaptured() && !saveManager->IsLoaded()))
        return;
    // A loaded slot takes precedence even when a capture exists too.
    const std::vector<std::uint16_t>& buffer =
        saveManager->IsLoaded() ? saveManager->displayBuffer : saveManager->captureBuffer;
    const int width = saveManager->GetThumbWidth();
    const int height = saveManager->GetThumbHeight();
    // Only a buffer of the manager's own thumbnail size is copied.
    if (width <= 0 || height <= 0 || buffer.size() < static_cast<std::size_t>(width) * height)
        return;
    const std::uint16_t* source = buffer.data();
    CImageLock lock(*surface, true);
    // The values are copied without conversion, so a surface that is not two bytes per pixel is
    // refused. The check stands after the lock because it also needs the surface's pixel pointer.
    if (!surface->pixels || surface->format.BytesPerPixel() != 2)
        return;
    // Clipped to the surface: only the part of the thumbnail on it is copied.
    const int left = std::max(0, m_x);
    const int top = std::max(0, m_y);
    const int right = std::min(m_x + width, static_cast<int>(surface->width));
    const int bottom = std::min(m_y + height, static_cast<int>(surface->height));
    // A thumbnail wholly off the surface gives an empty range here, which also keeps the copy
    // length below from going negative.
    if (left >= right || top >= bottom)
        return;
    for (int y = top; y < bottom; ++y) {
        // Skips the rows and columns cut off at the top and left. An 8-wide thumbnail at (-3, -2)
        // starts at source index 2 * 8 + 3 = 19.
        const std::uint16_t* row = source + static_cast<std::size_t>(y - m_y) * width + (left - m_x);
        auto* target = reinterpret_cast<std::uint16_t*>(surface->Row(y)) + left;
        std::memcpy(target, row, static_cast<std::size_t>(right - left) * sizeof(std::uint16_t));
    }
}
