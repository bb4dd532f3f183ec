// Pictures that are not sprites: a JPEG image item (menu and puzzle backgrounds, pictures scripts
// change; opaque magenta is transparent unless the picture covers the screen), a TGA image item with
// a transparent colour of the caller's (the interface bar's background, the game's mask), and the
// save-game thumbnail of the save page.
#pragma once

#include <cstdint>

#include "engine/image/MipmapImage.h"
#include "engine/image/PixelFormat.h"
#include "game/core/GameUi.h"
#include "scene/base/Item.h"

class CDirectDrawWindow;
class CImageFile;
class CSaveManager;

// Opaque magenta, the transparent colour of JPEG pictures.
constexpr std::uint32_t kImageKeyColour = 0xFFFF00FF;

// Decodes the picture file into `image` in `format` through a 24-bit temporary. False when the name
// is null, the version is refused, the file cannot be opened or read, or it is not 24-bit.
bool LoadPictureFile(CImageFile& file, const char* name, const CPixelFormat& format, CMipmapImage& image,
                     bool& allocated);

class CImageItem : public CItem {
public:
    using CItem::Create;

    CImageItem() = default;
    ~CImageItem() override;

    void Destroy() override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    // "Focus" the first time the mouse comes over the item, "Clic" at each new press over it.
    void Update(int timeMs) override;
    // The picture centred in the box.
    virtual bool Create(const char* name, const char* file, const CDirectDrawWindow* window, int boxX,
                        int boxY, int boxWidth, int boxHeight);
    // The picture's top-left corner at (x, y).
    virtual bool CreateAt(const char* name, const char* file, const CDirectDrawWindow* window, int x, int y);

    bool Load(const char* file);
    bool IsFullScreen() const { return fullScreen; }
    bool IsReady() const { return ready; }
    // The box given to Create; zero after CreateAt.
    int GetBoxX() const { return boxX; }
    int GetBoxY() const { return boxY; }
    int GetBoxWidth() const { return boxWidth; }
    int GetBoxHeight() const { return boxHeight; }

private:
    CMipmapImage image;
    CPixelFormat format;
    bool imageAllocated = false;
    bool fullScreen = false;
    bool ready = false;
    std::int32_t boxX = 0;
    std::int32_t boxY = 0;
    std::int32_t boxWidth = 0;
    std::int32_t boxHeight = 0;
    bool focused = false;

    bool Begin();
    // True when a picture at (x, y) covers the back buffer exactly.
    bool CoversScreen(int x, int y) const;
};

class CTgaImageItem : public IGameMask {
public:
    using CItem::Create;

    CTgaImageItem() = default;
    ~CTgaImageItem() override;

    void Destroy() override;
    // Only the rows above the screen's bottom edge are drawn.
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    virtual bool Create(const char* name, const char* file, const CDirectDrawWindow* window, int x, int y,
                        const std::uint32_t* keyColour);

    bool CreateImage(const char* name, const char* file, const CDirectDrawWindow* window, int x, int y,
                     std::uint32_t transparentColour) override {
        return Create(name, file, window, x, y, &transparentColour);
    }
    bool IsReady() const { return ready; }

private:
    CMipmapImage image;
    CPixelFormat format;
    std::uint32_t keyColour = kImageKeyColour;
    bool ready = false;
    bool imageAllocated = false;
};

// The save manager's thumbnail: the selected slot's once one is selected, else the one captured from
// the running game.
class CPictureItem : public CItem {
public:
    using CItem::Create;

    CPictureItem() = default;
    ~CPictureItem() override = default;

    void Draw(CDirectDrawSurface* surface, bool locked) override;
    // False while the game has no save manager.
    virtual bool Create(const char* name, int x, int y);

private:
    CSaveManager* saveManager = nullptr;
};
