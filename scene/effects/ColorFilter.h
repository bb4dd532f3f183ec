// Tints the whole picture with a colour chosen by a script: each channel of every pixel gets the
// tint's level added, saturating at its maximum. The game creates the filter at the script's request
// and applies it to every frame through the filter's working buffer.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Three tables (red, green, blue), each of 32 levels x 256 entries: the channel's value with the
// level added, already shifted into its place in the 16-bit pixel. Shared by every filter.
struct TintTables {
    static constexpr int kLevels = 32;
    std::array<std::uint32_t, kLevels * 256> red;
    std::array<std::uint32_t, kLevels * 256> green;
    std::array<std::uint32_t, kLevels * 256> blue;
};

class CDirectDrawSurface;

class CColorFilter {
public:
    CColorFilter() = default;
    virtual ~CColorFilter();
    CColorFilter(const CColorFilter&) = delete;
    CColorFilter& operator=(const CColorFilter&) = delete;

    // Takes the levels from the colour's low 24 bits (0xRRGGBB; the top five bits of each channel),
    // sizes the buffer to the game's screen and builds the tables for the back buffer's layout
    // (5-5-5 or else 5-6-5). A filter can be created again with another colour. False without a
    // colour or when the buffer cannot be allocated.
    bool Create(const std::uint32_t* colour);
    // Frees the buffer.
    void Destroy();

    // 16 for 5-6-5, 15 for 5-5-5; any other value leaves the tables as they are.
    static void BuildTables(int bits);
    static const TintTables& GetTintTables();
    // Tints width x height pixels in place; rows start `pitch` pixels apart.
    static void Apply(std::uint16_t* pixels, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                      int width, int height, int pitch);
    // The 32-bit form (bytes blue, green, red, fourth): adds level << 3 to each colour byte with
    // saturation at 255, two pixels at a time (an odd last pixel of a row is left as it is).
    static void Apply32(std::uint32_t* pixels, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                        int width, int height, int pitch);

    // Tints the 16-bit surface through the working buffer: its rows are copied in (the surface's
    // pitch honoured), tinted and copied back. Only the part both the buffer and the surface hold is
    // touched. False, and nothing done, without a buffer or for a surface that is not 16-bit.
    bool ApplyToSurface(CDirectDrawSurface& surface);

    // The working copy of the frame, width x height packed pixels.
    std::vector<std::uint16_t>& GetBuffer() { return m_buffer; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    std::uint8_t GetRedLevel() const { return m_red; }
    std::uint8_t GetGreenLevel() const { return m_green; }
    std::uint8_t GetBlueLevel() const { return m_blue; }

private:
    std::vector<std::uint16_t> m_buffer;
    int m_width = 0;
    int m_height = 0;
    std::uint8_t m_red = 0;
    std::uint8_t m_green = 0;
    std::uint8_t m_blue = 0;
};
