#include "tools/uidata/UiData.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "tools/apc/ApcEncoder.h"
#include "tools/demo/DemoData.h"
#include "tools/imagefile/JpegWriter.h"
#include "tools/imagefile/TgaWriter.h"
#include "tools/sprite/SpriteWriter.h"
#include "tools/uidata/PixelText.h"

namespace {

constexpr const char* kMenu = "Data\\Interface\\Menu\\";
constexpr const char* kMap = "Data\\Interface\\Map\\";
constexpr const char* kBarFolder = "Data\\Interface\\Inventaire\\";
constexpr const char* kMessage = "Data\\Interface\\Msg\\";
constexpr const char* kImages = "Data\\Database\\Image\\";
constexpr const char* kCursorFolder = "Data\\Interface\\Cursor\\";

constexpr int kMinWidth = 320;
constexpr int kMinHeight = 240;
constexpr int kMaxSize = 4096;
constexpr std::uint32_t kOpaque = 0xFF000000u;
constexpr std::uint32_t kRate = 22050;

struct Background {
    const char* name;
    std::uint32_t colour;
};

// One plain colour per picture, far enough apart to be told apart after JPEG and 5-6-5 rounding.
constexpr Background kBackgrounds[] = {
    {"MainPage.jpg", 0x802020}, {"OptionPage.jpg", 0x208020}, {"BasePage.jpg", 0x202080},
    {"SavePage.jpg", 0x808020}, {"CardPage.jpg", 0x208080},   {"ChroniquePage.jpg", 0x802080},
    {"FmvPage.jpg", 0x404040},  {"Map.jpg", 0x60A060},
};

// The bands under the black captions: "Tips 1" of the document base (2, 14, 640, 25) and
// "TitleTxt" of the card page (145, 5, 349, 42), each with a margin.
struct TitleBand {
    const char* name;
    UiDataBand band;
};
constexpr TitleBand kTitleBands[] = {
    {"BasePage.jpg", {0, 10, 640, 33}},
    {"CardPage.jpg", {140, 2, 359, 48}},
};

struct Scaler {
    int width;
    int height;
    int X(int v) const { return v * width / 640; }
    int Y(int v) const { return v * height / 480; }
};

// Pixels (0xAARRGGBB, top row first) as a JPEG.
std::string Jpeg(int width, int height, const std::vector<std::uint32_t>& pixels) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        rgb[i * 3] = static_cast<std::uint8_t>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<std::uint8_t>(pixels[i]);
    }
    CJpegWriteOptions options;
    options.quality = 100;
    return EncodeJpeg(rgb.data(), width, height, 3, options);
}

// A page's picture as it is drawn on: its pixels (0xAARRGGBB, top row first).
struct PagePixels {
    int width;
    int height;
    std::vector<std::uint32_t> pixels;

    void Fill(int left, int top, int w, int h, std::uint32_t colour) {
        for (int y = std::max(top, 0); y < std::min(top + h, height); ++y)
            for (int x = std::max(left, 0); x < std::min(left + w, width); ++x)
                pixels[static_cast<std::size_t>(y) * width + x] = kOpaque | colour;
    }
};

// A page's plain colour, with a rectangle of another (in pixels; none when empty).
PagePixels Plain(int width, int height, std::uint32_t colour, UiDataBand band = {},
                 std::uint32_t bandColour = 0) {
    PagePixels page{width, height,
                    std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, kOpaque | colour)};
    page.Fill(band.x, band.y, band.width, band.height, bandColour);
    return page;
}

// Where a slider's thumb runs, in pixels: the column of its middle, and the rows of its middle at the
// slider's lowest and highest values.
struct ThumbRun {
    int centre;
    int top;
    int length;
};
ThumbRun RunOf(const Scaler& s, int x, int y, int width, int height) {
    return {s.X(x) + s.X(width) / 2, s.Y(y) + kUiDataSliderThumb / 2, s.Y(height)};
}

// The option page's volume sliders: for each, its name above it and its track (where the thumb's
// middle can go) with a tick every tenth of the way and the volumes at the top, middle and bottom
// beside it.
void DrawOptionSliders(PagePixels& page) {
    const Scaler s{page.width, page.height};
    const PixelCanvas canvas{page.width, page.height, &page.pixels};
    const int textScale = page.width >= 800 ? 2 : 1;
    PixelTextStyle style;
    style.scaleX = style.scaleY = textScale;
    for (const UiDataSliderTrack& slider : UiDataOptionSliders()) {
        const auto [centre, top, length] = RunOf(s, slider.x, slider.y, slider.width, slider.height);
        page.Fill(centre - 2, top, 5, length + 1, UiDataColours::kSliderTrack);
        for (int tenth = 0; tenth <= 10; ++tenth) {
            const int y = top + length * tenth / 10;
            const int reach = tenth % 5 == 0 ? 12 : 8;
            page.Fill(centre - reach, y - 1, 2 * reach + 1, 3, UiDataColours::kSliderTrack);
        }
        // The volume is 100 at the top: the slider's value runs downwards.
        for (int tenth = 0; tenth <= 10; tenth += 5) {
            const std::string volume = std::to_string(100 - tenth * 10);
            const int textWidth = PixelTextWidth(volume, textScale);
            const int gap = kUiDataSliderThumb / 2 + 4;
            const int x = slider.scaleOnTheRight ? centre + gap : centre - gap - textWidth;
            DrawPixelText(canvas, volume, x, top + length * tenth / 10 - PixelTextHeight(textScale) / 2,
                          style);
        }
        const int labelWidth = PixelTextWidth(slider.label, textScale);
        DrawPixelText(canvas, slider.label, centre - labelWidth / 2,
                      s.Y(slider.y) - 6 - PixelTextHeight(textScale), style);
    }
}

// A list's scroll slider: its track, closed by a bar at each end. No arrow marks its ends: the
// pages have no item that would take an arrow's click, and an arrow that does nothing misleads.
void DrawScrollTrack(PagePixels& page, const UiDataScrollTrack& slider) {
    const Scaler s{page.width, page.height};
    const auto [centre, top, length] = RunOf(s, slider.x, slider.y, slider.width, slider.height);
    const std::uint32_t colour = UiDataColours::kSliderTrack;
    page.Fill(centre - 2, top, 5, length + 1, colour);
    for (int y : {top, top + length})
        page.Fill(centre - 10, y - 1, 21, 3, colour);
}

// The bar's picture: its colour with a lighter line along the top.
std::string BarTga(int width, int height) {
    CTgaHeaderFields header;
    header.width = static_cast<std::uint16_t>(width);
    header.height = static_cast<std::uint16_t>(height);
    std::string data;
    data.reserve(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const std::uint32_t colour = y < 3 ? 0xC0A060 : UiDataColours::kBar;
        for (int x = 0; x < width; ++x) {
            data.push_back(static_cast<char>(colour & 0xFF));
            data.push_back(static_cast<char>((colour >> 8) & 0xFF));
            data.push_back(static_cast<char>((colour >> 16) & 0xFF));
        }
    }
    return BuildTga(header, "", "", data);
}

enum class Shape { Box, Ellipse };

// A frame of one colour; an ellipse leaves the corners outside it transparent.
SpritePicture Frame(int width, int height, std::uint32_t colour, Shape shape) {
    SpritePicture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(static_cast<std::size_t>(width) * height);
    const double rx = width / 2.0, ry = height / 2.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bool inside = true;
            if (shape == Shape::Ellipse) {
                const double dx = (x + 0.5 - rx) / rx, dy = (y + 0.5 - ry) / ry;
                inside = dx * dx + dy * dy <= 1.0;
            }
            picture.pixels[static_cast<std::size_t>(y) * width + x] = inside ? (kOpaque | colour) : 0u;
        }
    }
    return picture;
}

std::string Sprite(const std::vector<SpritePicture>& frames) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!WriteSpriteFile(frames, SpriteWriteOptions{}, &bytes, &error))
        return {};
    return std::string(bytes.begin(), bytes.end());
}

// A frame with its label written across the middle, white with a dark outline.
SpritePicture Labelled(SpritePicture frame, const std::string& label) {
    if (!label.empty())
        DrawPixelTextInBox({frame.width, frame.height, &frame.pixels}, label, 0, 0, frame.width, frame.height,
                           1, PixelTextStyle{});
    return frame;
}

// Frames with their labels, all drawn at one scale: the largest at which each label fits its frame,
// so that the buttons of one box read alike.
std::vector<SpritePicture> LabelledAlike(std::vector<std::pair<SpritePicture, std::string>> frames) {
    // A label that fits nowhere has scale 0: then none is drawn.
    std::pair<int, int> scale{8, 8};
    for (const auto& [frame, label] : frames) {
        const PixelTextPlacement place =
            PlacePixelTextInBox(label, 0, 0, frame.width, frame.height, 1, PixelTextStyle{});
        scale = std::min(scale, std::pair{place.scaleX, place.scaleY});
    }
    std::vector<SpritePicture> pictures;
    for (auto& [frame, label] : frames) {
        if (scale.first > 0) {
            PixelTextStyle style;
            style.scaleX = scale.first;
            style.scaleY = scale.second;
            DrawPixelText({frame.width, frame.height, &frame.pixels}, label,
                          (frame.width - PixelTextWidth(label, style.scaleX)) / 2,
                          (frame.height - PixelTextHeight(style.scaleY)) / 2, style);
        }
        pictures.push_back(std::move(frame));
    }
    return pictures;
}

// A button: normal, hover and disabled frames, each with the label when one is given.
std::string Button(int width, int height, Shape shape = Shape::Box, const std::string& label = "") {
    width = std::max(width, 1);
    height = std::max(height, 1);
    return Sprite({Labelled(Frame(width, height, UiDataColours::kButtonNormal, shape), label),
                   Labelled(Frame(width, height, UiDataColours::kButtonHover, shape), label),
                   Labelled(Frame(width, height, UiDataColours::kButtonDisabled, shape), label)});
}

// A picture from rows of characters: '#' the outline, 'o' the fill, anything else transparent.
SpritePicture Drawn(const std::vector<const char*>& rows, std::uint32_t fill) {
    SpritePicture picture;
    picture.height = static_cast<int>(rows.size());
    for (const char* row : rows)
        picture.width = std::max(picture.width, static_cast<int>(std::char_traits<char>::length(row)));
    picture.pixels.assign(static_cast<std::size_t>(picture.width) * picture.height, 0u);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; rows[static_cast<std::size_t>(y)][x] != '\0'; ++x) {
            const char c = rows[static_cast<std::size_t>(y)][x];
            std::uint32_t& pixel = picture.pixels[static_cast<std::size_t>(y) * picture.width + x];
            if (c == '#')
                pixel = kOpaque | UiDataColours::kCursorOutline;
            else if (c == 'o')
                pixel = kOpaque | fill;
        }
    return picture;
}

// The pointer's arrow, its tip on the top-left pixel (the point the game places at the mouse).
SpritePicture Arrow() {
    return Drawn({"#",           "##",           "#o#",           "#oo#",           "#ooo#",
                  "#oooo#",      "#ooooo#",      "#oooooo#",      "#ooooooo#",      "#oooooooo#",
                  "#ooooooooo#", "#oooooooooo#", "#ooooooooooo#", "#oooooooooooo#", "#oooooo#######",
                  "#ooo#ooo#",   "#oo##ooo#",    "#o#  #ooo#",    "##   #ooo#",     "#     #ooo#",
                  "      #ooo#", "       #ooo#", "       #ooo#",  "        ###"},
                 UiDataColours::kCursorFill);
}

// The hand shown over the places that answer a click, the tip of its raised finger on the top-left
// pixels.
SpritePicture Hand() {
    return Drawn({"####",
                  "#oo#",
                  "#oo#",
                  "#oo#",
                  "#oo#",
                  "#oo####",
                  "#oo#oo####",
                  "#oo#oo#oo###",
                  "#oo#oo#oo#oo#",
                  "#oooooooo#oo#",
                  "#ooooooooooo#",
                  "#oooooooooooo#",
                  "#ooooooooooooo#",
                  "#ooooooooooooo#",
                  "#ooooooooooooo#",
                  "#oooooooooooo#",
                  "#ooooooooooo#",
                  " #ooooooooo#",
                  " #ooooooooo#",
                  " ###########"},
                 UiDataColours::kCursorFill);
}

std::string Tone(int frequency, int ms) {
    const WavPcm pcm = BuildTone(frequency, ms, kRate);
    const std::vector<std::uint8_t> bytes = ApcEncode(pcm.samples, 1, kRate);
    return std::string(bytes.begin(), bytes.end());
}

// A page script that answers nothing: its table, Initialize and ActionNotify.
std::string PlaceholderScript(const std::string& table) {
    return "-- Placeholder: the page's items report here and nothing happens.\n" + table + " = {}\n\n" +
           "function " + table + ".Initialize()\nend\n\n" + "function " + table +
           ".ActionNotify(item, event, menu, number)\nend\n";
}

std::string TableName(const std::string& fileName) {
    std::string name = fileName.substr(0, fileName.size() - 4);
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

} // namespace

const std::vector<UiDataScrollTrack>& UiDataScrollSliders() {
    static const std::vector<UiDataScrollTrack> sliders = {{"SavePage.jpg", 554, 80, 80, 253},
                                                           {"BasePage.jpg", 579, 82, 34, 250},
                                                           {"CardPage.jpg", 579, 82, 34, 250},
                                                           {"ChroniquePage.jpg", 555, 80, 85, 243}};
    return sliders;
}

const std::vector<UiDataSliderTrack>& UiDataOptionSliders() {
    static const std::vector<UiDataSliderTrack> sliders = {{"Music", 8, 60, 80, 295, true},
                                                           {"Voices", 555, 60, 80, 295, false}};
    return sliders;
}

std::uint32_t UiDataBackgroundColour(const std::string& fileName) {
    for (const Background& background : kBackgrounds)
        if (fileName == background.name)
            return background.colour;
    return 0;
}

UiDataBand UiDataTitleBand(const std::string& fileName) {
    for (const TitleBand& band : kTitleBands)
        if (fileName == band.name)
            return band.band;
    return {};
}

std::vector<std::uint32_t> UiDataBackgroundPixels(const std::string& fileName, int width, int height) {
    const std::uint32_t colour = UiDataBackgroundColour(fileName);
    if (colour == 0 || width < kMinWidth || height < kMinHeight || width > kMaxSize || height > kMaxSize)
        return {};
    const Scaler s{width, height};
    const UiDataBand band = UiDataTitleBand(fileName);
    PagePixels page =
        Plain(width, height, colour, {s.X(band.x), s.Y(band.y), s.X(band.width), s.Y(band.height)},
              UiDataColours::kTitleBand);
    if (fileName == "OptionPage.jpg")
        DrawOptionSliders(page);
    for (const UiDataScrollTrack& slider : UiDataScrollSliders())
        if (fileName == slider.picture)
            DrawScrollTrack(page, slider);
    return std::move(page.pixels);
}

std::string UiDataFileName(const std::string& path) {
    const std::size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::map<std::uint32_t, std::string> UiDataStrings() {
    return {{454, "Belvarenne"},  {455, "Le domaine"}, {456, "Nouvelle partie"}, {457, "Continuer"},
            {458, "Sauvegarder"}, {459, "Visite"},     {460, "Documentation"},   {461, "Options"},
            {463, "Credits"},     {464, "Sauvegarde"}, {465, "Sous-titres"},     {466, "Vitesse"}};
}

std::vector<UiDataFile> BuildUiData(const UiDataOptions& options) {
    const int w = options.screenWidth, h = options.screenHeight;
    if (w < kMinWidth || h < kMinHeight || w > kMaxSize || h > kMaxSize)
        return {};
    const Scaler s{w, h};
    std::vector<UiDataFile> files;
    auto add = [&files](std::string folder, const std::string& name, std::string bytes) {
        files.push_back({folder + name, std::move(bytes)});
    };

    // The menu: backgrounds, full-screen pictures, scripts, music.
    for (const Background& background : kBackgrounds) {
        const std::string name = background.name;
        add(name == "Map.jpg" ? kMap : kMenu, name, Jpeg(w, h, UiDataBackgroundPixels(name, w, h)));
    }
    const PagePixels emptyCard = Plain(s.X(187), s.Y(140), UiDataColours::kEmptyCard);
    add(kImages, "Vide.jpg", Jpeg(emptyCard.width, emptyCard.height, emptyCard.pixels));
    for (const char* page : {"MainPage.scp", "OptionPage.scp", "BasePage.scp", "SavePage.scp", "CardPage.scp",
                             "PuzzlePage.scp", "FmvPage.scp", "ChroniquePage.scp", "ImagePage.scp"})
        add(kMenu, page, PlaceholderScript(TableName(page)));
    add(kMap, "MapPage.scp", PlaceholderScript("MAPPAGE"));
    add(kMenu, "Menu_Music.apc", Tone(440, 2000));

    // The menu's sprites.
    add(kMenu, "soleil.spr", Button(kUiDataSliderThumb, kUiDataSliderThumb, Shape::Ellipse));
    // The pages' way out ("Exit" on the main page, "Return" on the others), the save page's save and
    // load arrows, and the documentary pages' arrows.
    add(kMenu, "ll.spr", Button(s.X(62), s.Y(62), Shape::Box, "Exit"));
    add(kMenu, "FUp.spr", Button(s.X(40), s.Y(80), Shape::Box, "Save"));
    add(kMenu, "FDown.spr", Button(s.X(40), s.Y(80), Shape::Box, "Load"));
    // The arrows' boxes (70 units wide) reach into the way out's between them: the arrows are
    // narrower, so that the three stand apart at every screen size.
    add(kMenu, "FRight.spr", Button(s.X(kUiDataArrowWidth), s.Y(40), Shape::Box, "Next"));
    add(kMenu, "FLeft.spr", Button(s.X(kUiDataArrowWidth), s.Y(40), Shape::Box, "Back"));
    // The document base's five chapter buttons, numbered, and its index.
    const std::pair<const char*, const char*> chapters[] = {
        {"M1.spr", "I"}, {"M2.spr", "II"}, {"M3.spr", "III"}, {"M4.spr", "IV"}, {"M5.spr", "V"}};
    for (const auto& [name, number] : chapters)
        add(kMenu, name, Button(s.X(60), s.Y(60), Shape::Box, number));
    add(kMenu, "abc.spr", Button(s.X(62), s.Y(62), Shape::Box, "ABC"));
    for (const char* name : {"FMV_Cine03.spr", "FMV_C2a.spr", "FMV_C2s20.spr", "FMV_C2S42a.spr",
                             "FMV_C2S42b.spr", "FMV_Cine07.spr", "FMV_Cine08a.spr", "FMV_Cine08b.spr",
                             "FMV_Cine11.spr", "FMV_Cine13.spr", "FMV_Cine14.spr"})
        add(kMenu, name, Button(s.X(135), s.Y(140), Shape::Ellipse));

    // The map: places (ellipses filling their boxes), engravings, buttons.
    const struct {
        const char* name;
        int width;
        int height;
    } places[] = {{"ecur.spr", 130, 80}, {"comm.spr", 160, 70},  {"colon.spr", 110, 20},
                  {"bal.spr", 215, 36},  {"eglan.spr", 85, 25},  {"escal.spr", 85, 25},
                  {"mar.spr", 85, 25},   {"minis.spr", 110, 50}, {"mail.spr", 290, 150},
                  {"guer.spr", 100, 30}};
    for (const auto& place : places)
        add(kMap, place.name, Button(s.X(place.width), s.Y(place.height), Shape::Ellipse));
    for (const char* name : {"gravbal.spr", "gravcol.spr", "graven.spr", "gravm.spr"})
        add(kMap, name, Sprite({Frame(s.X(120), s.Y(90), 0xD0C0A0, Shape::Box)}));
    add(kMap, "exit.spr", Button(s.X(62), s.Y(62), Shape::Box, "Exit"));
    add(kMap, "doc.spr", Button(s.X(62), s.Y(62), Shape::Box, "Docs"));

    // The interface bar.
    const int barHeight = w >= 800 ? 130 : 100;
    add(kBarFolder, "barre.tga", BarTga(w, barHeight));
    add(kBarFolder, "Clic.apc", Tone(1200, 80));
    // Each button with the word for what it does; the arrows turn the inventory's cells. The arrows
    // are narrow: the right one stands 23 units left of the document button, the left one 31 left
    // of the first cell.
    const struct {
        const char* name;
        const char* label;
        int width;
    } barButtons[] = {{"iexit.spr", "Menu", 32}, {"iBourse.spr", "Purse", 32}, {"LArrow.spr", "<", 20},
                      {"RArrow.spr", ">", 20},   {"iBook.spr", "Log", 32},     {"iDoc.spr", "Docs", 32},
                      {"iVisu.spr", "View", 32}, {"iPerso.spr", "Dress", 32}};
    for (const auto& button : barButtons)
        add(kBarFolder, button.name, Button(s.X(button.width), s.Y(32), Shape::Box, button.label));
    add(kBarFolder, "Interface.scp", PlaceholderScript("INTERFACE"));

    // The message box: a light picture under its black text, and its two labelled buttons. The box
    // lays its text and buttons out in fixed pixels, not scaled with the screen: a text box of
    // 323 x 113 (243 x 82 at 640 x 480) 6 pixels in from the picture's left edge, the buttons 42 (35)
    // pixels above its bottom edge. The picture is as wide as the text box and its margins, so that the
    // text stands in its middle, and as tall as the text and the buttons below it.
    const bool wide = w >= 800;
    const PagePixels box = Plain(wide ? 335 : 255, wide ? 160 : 120, UiDataColours::kMessageBox);
    add(kMessage, "Msg_BK.jpg", Jpeg(box.width, box.height, box.pixels));
    const int buttonHeight = s.Y(24);
    auto messageFrame = [buttonHeight](std::uint32_t colour) {
        return Frame(kUiDataMessageButtonWidth, buttonHeight, colour, Shape::Box);
    };
    const std::vector<SpritePicture> buttons =
        LabelledAlike({{messageFrame(UiDataColours::kMessageOk), "Ok"},
                       {messageFrame(UiDataColours::kButtonHover), "Ok"},
                       {messageFrame(UiDataColours::kMessageCancel), "Cancel"},
                       {messageFrame(UiDataColours::kButtonHover), "Cancel"}});
    add(kMessage, "Idok.spr", Sprite({buttons[0], buttons[1]}));
    add(kMessage, "idCancel.spr", Sprite({buttons[2], buttons[3]}));

    // The pointer: cursor 0 the arrow, cursor 1 the hand.
    add(kCursorFolder, "Arrow.spr", Sprite({Arrow()}));
    add(kCursorFolder, "Hand.spr", Sprite({Hand()}));
    return files;
}
