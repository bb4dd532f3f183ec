// The picture page: a picture alone, then with its subtitle on a black band after the first click;
// the second click ends it.
#pragma once

#include <memory>

#include "scene/base/Page.h"
#include "ui/items/ImageItem.h"
#include "ui/items/TxtItem.h"

class CVisuPuzzle : public CPage {
public:
    static constexpr const char* kPageName = "Visu";
    static constexpr const char* kFolder = "Data\\Visu\\";
    static constexpr int kTextWidth = 630;
    static constexpr int kTextX = 5;
    // The subtitle's last line ends this far above the bottom; the band begins 6 pixels above it.
    static constexpr int kTextBottom = 475;
    static constexpr int kBandBottom = 479;
    static constexpr int kBandRight = 639;
    static constexpr int kBandMargin = 6;

    CVisuPuzzle() = default;
    ~CVisuPuzzle() override;

    // The picture is looked up by its file name alone (what follows the last separator) among the
    // data files; false for a missing or empty name.
    bool Create(const char* pictureFile, const char* text);
    void Update(int timeMs) override;
    void Draw(CDirectDrawSurface* surface, bool locked) override;
    void Destroy();

    int GetClickCount() const { return clickCount; }
    int GetBandTop() const { return bandTop; }
    const CTxtItem& GetSubTitle() const { return subTitle; }

private:
    CImageItem background;
    CTxtItem subTitle;
    int clickCount = 0;
    int bandLeft = 0;
    int bandTop = 0;
    int bandRight = 0;
    int bandBottom = 0;
};

// The "Visu" starter's page from "VisuImageFile" and the text of the string id "VisuSubTitle"; null
// when it cannot be made.
std::unique_ptr<CPage> MakeVisuPuzzle();
