/*
 * Keeps the palette entries in a vector that the image's pixels point into, with a DirectDraw
 * palette as their copy. Initialize makes both, callers change entries as pixels, and Unlock
 * pushes them to DirectDraw. Initialize begins with Release, so one object can be initialised
 * repeatedly.
 */
#include "engine/display/DirectDrawPalette.h"

#include "engine/display/DirectDraw.h"
#include "engine/display/DirectXError.h"

namespace {

constexpr const char* kInitializeContext = "CDirectDrawPalette::Initialize";

// Palette capabilities by number of entries; 0 for a count DirectDraw has no palette of.
DWORD CapsForCount(unsigned count) {
    switch (count) {
    case 2:
        return DDPCAPS_1BIT;
    case 4:
        return DDPCAPS_2BIT;
    case 16:
        return DDPCAPS_4BIT;
    case 256:
        return DDPCAPS_8BIT | DDPCAPS_ALLOW256;
    default:
        return 0;
    }
}

// An x8b8g8r8 entry: red in the low byte.
PALETTEENTRY EntryOf(std::uint32_t value) {
    // For 0x00112233 this gives red 0x33, green 0x22, blue 0x11 and flags 0. The top byte lands in
    // peFlags, which DirectDraw does not treat as opacity.
    return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
            static_cast<BYTE>(value >> 24)};
}

} // namespace

CDirectDrawPalette::~CDirectDrawPalette() {
    Release();
}

void CDirectDrawPalette::Lock(int) {}

void CDirectDrawPalette::Unlock() {
    // After Initialize(0) there is no DirectDraw palette, so there is nothing to update.
    if (!m_palette || m_entries.empty())
        return;
    std::vector<PALETTEENTRY> entries(m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        entries[i] = EntryOf(m_entries[i]);
    m_palette->SetEntries(0, 0, width, entries.data());
}

void CDirectDrawPalette::Initialize(unsigned count) {
    Release();
    CPixelFormat entryFormat;
    entryFormat.FromId(PixelFormatId::X8B8G8R8);
    Set(count, 1, entryFormat, static_cast<std::int32_t>(count), 0, 1);
    m_entries.assign(count, 0);
    // The address is taken after the vector has its final size. Resizing m_entries later would
    // leave pixels dangling.
    pixels = reinterpret_cast<std::uint8_t*>(m_entries.data());
    if (count == 0)
        return;
    const DWORD caps = CapsForCount(count);
    if (!caps)
        ThrowDirectDrawError(kInitializeContext, static_cast<HRESULT>(count));
    IDirectDraw4* directDraw = CDirectDraw::GetInterface();
    if (!directDraw)
        ThrowDirectDrawError(kInitializeContext, DDERR_NOTINITIALIZED);
    std::vector<PALETTEENTRY> initial(count, PALETTEENTRY{0, 0, 0, 0});
    HRESULT hr = directDraw->CreatePalette(caps, initial.data(), &m_palette, nullptr);
    if (FAILED(hr)) {
        m_palette = nullptr;
        ThrowDirectDrawError(kInitializeContext, hr);
    }
}

void CDirectDrawPalette::Release() {
    m_entries.clear();
    m_entries.shrink_to_fit();
    if (m_palette) {
        m_palette->Release();
        m_palette = nullptr;
    }
    Reset();
}
