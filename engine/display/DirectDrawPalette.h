// The palette of a palette-format surface: an image one row high whose pixels are the entries
// (32-bit x8b8g8r8), copied into the DirectDraw palette on Unlock.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/image/Image.h"
#include "host/DirectDraw.h"

class CDirectDrawPalette : public CImage {
public:
    CDirectDrawPalette() = default;
    ~CDirectDrawPalette() override;
    CDirectDrawPalette(const CDirectDrawPalette&) = delete;
    CDirectDrawPalette& operator=(const CDirectDrawPalette&) = delete;

    // The entries are always addressable.
    void Lock(int level) override;
    // Copies every entry into the DirectDraw palette.
    void Unlock() override;

    // `count` entries (2, 4, 16 or 256) and a DirectDraw palette of that size; 0 makes no palette.
    // Throws Vendral::CDirectDrawException, with the count as the code for any other count.
    void Initialize(unsigned count);
    // Frees the entries, releases the DirectDraw palette and resets the image.
    void Release();

    IDirectDrawPalette* GetInterface() const { return m_palette; }

private:
    std::vector<std::uint32_t> m_entries;
    IDirectDrawPalette* m_palette = nullptr;
};
