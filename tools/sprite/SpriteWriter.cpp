/*
 * Builds a sprite or animation file in memory. Both entry points drive one CWriter in a fixed
 * order: Check on each picture, Begin, AddPicture for each picture, then Finish. Check also
 * gathers the palette, which has to be complete before Begin writes it and before rows are turned
 * into indices. Offsets and counts that are not known yet are reserved as zeros and patched once
 * the position is reached.
 */
#include "tools/sprite/SpriteWriter.h"

#include <cstring>
#include <limits>
#include <map>

#include "media/spritelib/PxlData.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSignatureSize = 8;
constexpr std::uint32_t kMaxFrames = 0xFFFF;

// Low byte first, whatever the byte order of the host.
void Put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Overwrites four bytes that must already exist; it does not grow the buffer.
void Patch32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool Opaque(std::uint32_t argb) {
    return (argb >> 24) != 0;
}

// Keeps the top five bits of each channel, red highest: 0xFF0000 becomes 31 << 10 = 0x7C00.
std::uint16_t To555(std::uint32_t argb) {
    const unsigned r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return static_cast<std::uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

// The colour a palette tells apart: 5-5-5 for the short palette, 8 bits per channel for the long.
std::uint32_t PaletteKey(std::uint32_t argb, SpritePixels pixels) {
    return pixels == SpritePixels::ShortPalette ? To555(argb) : (argb & 0xFFFFFF);
}

// Holds the state of one output file. The palette and the buffer run across all its pictures, so
// an instance serves a single file.
class CWriter {
public:
    CWriter(const SpriteWriteOptions& options, std::string* error) : m_options(options), m_error(error) {}

    bool Check(const SpritePicture& p) {
        // Sizes are stored as unsigned and hot spots as signed 16-bit values. Without these limits
        // the casts in AddPicture would silently wrap.
        if (p.width < 0 || p.height < 0 || p.width > 0xFFFF || p.height > 0xFFFF)
            return Fail("picture size out of range");
        // AddPicture finds rows by y * width, so a shorter vector would be read past its end.
        if (p.pixels.size() != static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height))
            return Fail("pixel count does not match the picture size");
        if (p.hotX < INT16_MIN || p.hotX > INT16_MAX || p.hotY < INT16_MIN || p.hotY > INT16_MAX)
            return Fail("hot spot out of range");
        if (m_options.pixels == SpritePixels::Direct)
            return true;
        // Colours add up over every picture checked, which makes the limit one per file, not per
        // frame. Transparent pixels are skipped because AddRow stores nothing for them.
        for (std::uint32_t argb : p.pixels) {
            if (!Opaque(argb))
                continue;
            const std::uint32_t key = PaletteKey(argb, m_options.pixels);
            if (m_index.count(key))
                continue;
            if (m_colours.size() == kPxlPaletteEntries)
                return Fail("more than 256 colours for a palette");
            // The current size is the next free index, so it must be taken before the push. The
            // index is one byte wide, hence the limit above.
            m_index[key] = static_cast<std::uint8_t>(m_colours.size());
            m_colours.push_back(argb);
        }
        return true;
    }

    // The header with room for the flags and length, the palette block, and the frame table.
    void Begin(std::size_t frameCount, bool animation) {
        // The flags collect in m_flags and reach the header only in Finish; until then those bytes
        // are zero.
        m_flags = static_cast<std::uint32_t>(frameCount) << kPxlFrameCountShift;
        if (animation)
            m_flags |= kPxlAnimation;
        m_data.assign(kPxlHeaderSize, 0);
        switch (m_options.pixels) {
        case SpritePixels::Direct:
            m_flags |= kPxlDirect;
            break;
        case SpritePixels::ShortPalette:
            m_flags |= kPxlShortPalette;
            // The block is written in full, with zeros for unused entries, so the frame table's
            // place depends only on the pixel mode and not on how many colours are used.
            for (std::uint32_t i = 0; i < kPxlPaletteEntries; ++i)
                Put16(m_data, i < m_colours.size() ? To555(m_colours[i]) : 0);
            break;
        case SpritePixels::LongPalette:
            m_flags |= kPxlLongPalette;
            for (std::uint32_t i = 0; i < kPxlPaletteEntries; ++i) {
                const std::uint32_t c = i < m_colours.size() ? m_colours[i] : 0;
                m_data.push_back(static_cast<std::uint8_t>(c));
                m_data.push_back(static_cast<std::uint8_t>(c >> 8));
                m_data.push_back(static_cast<std::uint8_t>(c >> 16));
                m_data.push_back(0);
            }
            break;
        }
        // Frame offsets count from this point, not from the start of the data.
        m_table = m_data.size();
        m_data.resize(m_data.size() + 4 * frameCount, 0);
    }

    std::size_t Size() const { return m_data.size(); }
    std::size_t Table() const { return m_table; }
    // Adding a picture can reallocate the buffer, so keep positions as indices and not as pointers
    // into it.
    Bytes& Data() { return m_data; }

    // Appends a picture and returns where it starts.
    std::size_t AddPicture(const SpritePicture& p) {
        const std::size_t start = m_data.size();
        Put16(m_data, static_cast<std::uint16_t>(p.width));
        Put16(m_data, static_cast<std::uint16_t>(p.height));
        // Going through int16_t keeps the sign in two's complement: -10 is stored as 0xFFF6.
        Put16(m_data, static_cast<std::uint16_t>(static_cast<std::int16_t>(p.hotX)));
        Put16(m_data, static_cast<std::uint16_t>(static_cast<std::int16_t>(p.hotY)));
        const std::size_t rowTable = m_data.size();
        m_data.resize(m_data.size() + 4 * static_cast<std::size_t>(p.height), 0);
        for (int y = 0; y < p.height; ++y) {
            // Row offsets count from the picture's own start, so a picture's bytes do not depend
            // on where it lands in the file.
            Patch32(m_data, rowTable + 4 * static_cast<std::size_t>(y),
                    static_cast<std::uint32_t>(m_data.size() - start));
            AddRow(&p.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width)], p.width);
        }
        return start;
    }

    bool Finish(const char* signature, Bytes* out) {
        // Offsets are signed 32-bit.
        if (m_data.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            return Fail("data larger than 2 GiB");
        // Fills the first eight bytes that Begin left empty. The length covers the data only, not
        // the signature put in front of it.
        Patch32(m_data, 0, m_flags);
        Patch32(m_data, 4, static_cast<std::uint32_t>(m_data.size()));
        out->assign(signature, signature + kSignatureSize);
        out->insert(out->end(), m_data.begin(), m_data.end());
        return true;
    }

    bool Fail(const char* reason) {
        if (m_error)
            *m_error = reason;
        return false;
    }

private:
    // Writes a run count, then for each run the gap before it, its length and its pixels. A row of
    // two clear, two opaque, one clear and one opaque pixel gives count 2, then (2, 2) and (1, 1).
    // Trailing transparent pixels are not stored, and a fully transparent row is just a count of
    // 0.
    void AddRow(const std::uint32_t* row, int width) {
        const std::size_t countAt = m_data.size();
        Put16(m_data, 0);
        std::uint16_t runs = 0;
        int x = 0, end = 0;
        while (x < width) {
            if (!Opaque(row[x])) {
                ++x;
                continue;
            }
            int stop = x;
            while (stop < width && Opaque(row[stop]))
                ++stop;
            // The gap is measured from the end of the previous run, not from the row's left edge.
            Put16(m_data, static_cast<std::uint16_t>(x - end));
            Put16(m_data, static_cast<std::uint16_t>(stop - x));
            for (int i = x; i < stop; ++i) {
                if (m_options.pixels == SpritePixels::Direct)
                    Put16(m_data, To555(row[i]));
                else
                    m_data.push_back(m_index.at(PaletteKey(row[i], m_options.pixels)));
            }
            // Runs are at least one transparent pixel apart, so a row of 65535 pixels has at most
            // 32768 of them and the 16-bit count holds.
            ++runs;
            x = end = stop;
        }
        m_data[countAt] = static_cast<std::uint8_t>(runs);
        m_data[countAt + 1] = static_cast<std::uint8_t>(runs >> 8);
    }

    SpriteWriteOptions m_options;
    std::string* m_error;
    // Maps a PaletteKey value to its position in m_colours. AddRow looks it up with at(), which
    // throws for a colour that Check has not seen.
    std::map<std::uint32_t, std::uint8_t> m_index;
    std::vector<std::uint32_t> m_colours;
    std::uint32_t m_flags = 0;
    Bytes m_data;
    std::size_t m_table = 0;
};

} // namespace

bool WriteSpriteFile(const std::vector<SpritePicture>& frames, const SpriteWriteOptions& options,
                     std::vector<std::uint8_t>* out, std::string* error) {
    CWriter w(options, error);
    if (frames.size() > kMaxFrames)
        return w.Fail("more than 65535 frames");
    // Every picture is checked before anything is written, since a later frame can still add
    // palette colours.
    for (const SpritePicture& p : frames)
        if (!w.Check(p))
            return false;
    w.Begin(frames.size(), false);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::size_t at = w.AddPicture(frames[i]);
        // With two frames in direct mode the table is 8 bytes long, so the first picture starts
        // right behind it and its offset is 8.
        Patch32(w.Data(), w.Table() + 4 * i, static_cast<std::uint32_t>(at - w.Table()));
    }
    return w.Finish(options.signature1 ? kSprSignature1 : kSprSignature, out);
}

bool WriteAnimationFile(const std::vector<SpwFrame>& frames, const SpriteWriteOptions& options,
                        std::vector<std::uint8_t>* out, std::string* error) {
    CWriter w(options, error);
    if (frames.size() > kMaxFrames)
        return w.Fail("more than 65535 frames");
    for (const SpwFrame& f : frames)
        for (const auto& face : f.faces)
            if (face && !w.Check(*face))
                return false;
    w.Begin(frames.size(), true);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::size_t record = w.Size();
        Patch32(w.Data(), w.Table() + 4 * i, static_cast<std::uint32_t>(record - w.Table()));
        // Reserves the frame's face offsets as zeros. A face that is not painted keeps 0, which
        // cannot be mistaken for a picture because pictures start after these slots.
        w.Data().resize(record + 4 * kPxlFaceCount, 0);
        for (int face = 0; face < kPxlFaceCount; ++face) {
            if (!frames[i].faces[face])
                continue;
            const std::size_t at = w.AddPicture(*frames[i].faces[face]);
            Patch32(w.Data(), record + 4 * static_cast<std::size_t>(face),
                    static_cast<std::uint32_t>(at - record));
        }
    }
    return w.Finish(kSpwSignature, out);
}
