/*
 * Reads level files and the data of single entries back into structures. All reading goes through
 * one cursor that checks the bytes left before each step and remembers the first failure, so the
 * parsers can chain reads and stop at the first false. Reading a level keeps each entry's type
 * name and data undecoded, so types unknown here pass through. The decoders are a separate step,
 * which the caller picks by type. A level or an entry's data counts as good only when no bytes are
 * left over.
 */
#include "tools/level/LevelReader.h"

#include <cstring>

namespace {

// Holds a reference to the bytes, which must outlive it. m_at never passes the end, so Left can't
// wrap below zero.
class CCursor {
public:
    explicit CCursor(const std::string& bytes) : m_bytes(bytes) {}

    bool Word(std::uint32_t& value) {
        if (Left() < 4)
            return Fail("data ends inside a number");
        value = 0;
        // The bytes 2C 01 00 00 give 300. The step through unsigned char keeps a byte of 80 or
        // more from spreading its sign over the higher bits.
        for (int i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(m_bytes[m_at + i])) << (8 * i);
        m_at += 4;
        return true;
    }
    bool Int32(std::int32_t& value) {
        std::uint32_t word = 0;
        if (!Word(word))
            return false;
        value = static_cast<std::int32_t>(word);
        return true;
    }
    bool Float(float& value) {
        std::uint32_t word = 0;
        if (!Word(word))
            return false;
        // Copies the bits as they are; a cast would convert the integer's value instead.
        std::memcpy(&value, &word, sizeof value);
        return true;
    }
    bool Byte(std::uint8_t& value) {
        if (Left() < 1)
            return Fail("data ends inside a byte");
        value = static_cast<std::uint8_t>(m_bytes[m_at++]);
        return true;
    }
    bool Bytes(std::size_t size, std::string& out) {
        // Comparing with what is left, instead of adding to the position, can't overflow for a
        // huge size.
        if (Left() < size)
            return Fail("data ends inside a text or an entry");
        out = m_bytes.substr(m_at, size);
        m_at += size;
        return true;
    }
    bool Text(std::string& text) {
        std::int32_t length = 0;
        if (!Int32(length))
            return false;
        if (length < 0)
            return Fail("negative text length");
        return Bytes(static_cast<std::size_t>(length), text);
    }
    // A count whose entries need at least `minimum` bytes each.
    bool Count(std::uint32_t& count, std::size_t minimum) {
        if (!Word(count))
            return false;
        // Checked before callers resize their lists, so a false count can't demand memory out of
        // proportion to the data. The product is made in 64 bits, as 0xFFFFFFFF * 12 would wrap in
        // 32.
        if (static_cast<std::uint64_t>(count) * minimum > Left())
            return Fail("count larger than the data");
        return true;
    }

    std::size_t Left() const { return m_bytes.size() - m_at; }
    // Keeps the first reason only, and gives false so that callers can return it directly.
    bool Fail(const char* reason) {
        if (m_error.empty())
            m_error = reason;
        return false;
    }
    const std::string& Error() const { return m_error; }

private:
    const std::string& m_bytes;
    std::size_t m_at = 0;
    std::string m_error;
};

bool ParseItem(CCursor& in, LevelItem& item) {
    std::int32_t size = 0;
    if (!in.Text(item.name) || !in.Text(item.typeName) || !in.Int32(size))
        return false;
    if (size < 0)
        return in.Fail("negative data size");
    return in.Bytes(static_cast<std::size_t>(size), item.data);
}

bool ParseScene(CCursor& in, LevelScene& scene) {
    std::uint32_t count = 0;
    // An entry takes at least 12 bytes: two text lengths and a data size.
    if (!in.Text(scene.name) || !in.Text(scene.scriptFile) || !in.Float(scene.volume) || !in.Count(count, 12))
        return false;
    scene.items.resize(count);
    for (LevelItem& item : scene.items)
        if (!ParseItem(in, item))
            return false;
    return true;
}

bool ParseDecor(CCursor& in, LevelDecor& decor) {
    std::uint32_t count = 0;
    // The smallest scene takes 16 bytes: two text lengths, the volume and the entry count.
    if (!in.Text(decor.name) || !in.Count(count, 16))
        return false;
    decor.scenes.resize(count);
    for (LevelScene& scene : decor.scenes)
        if (!ParseScene(in, scene))
            return false;
    // `count` is used again, now for the sounds, each of which needs at least two text lengths, 8
    // bytes.
    if (!in.Text(decor.ambienceFile) || !in.Count(count, 8))
        return false;
    decor.sounds.resize(count);
    for (LevelSound& sound : decor.sounds)
        if (!in.Text(sound.name) || !in.Text(sound.file))
            return false;
    return true;
}

} // namespace

// `level` is replaced only on success. `error` may be null and is set only on failure.
bool ParseLevel(const std::string& bytes, LevelFile* level, std::string* error) {
    CCursor in(bytes);
    LevelFile parsed;
    std::uint32_t count = 0;
    bool ok = in.Text(parsed.name) && in.Count(count, 12);
    if (ok) {
        parsed.decors.resize(count);
        for (LevelDecor& decor : parsed.decors)
            if (!(ok = ParseDecor(in, decor)))
                break;
    }
    if (ok && in.Left() != 0)
        ok = in.Fail("bytes after the last decor");
    if (!ok) {
        if (error)
            *error = in.Error();
        return false;
    }
    *level = std::move(parsed);
    return true;
}

// Like the other decoders, it fills `out` as it reads, so after a failure some fields may already
// be changed.
bool DecodeWarpData(const std::string& data, LevelWarpData* out) {
    CCursor in(data);
    return in.Text(out->name) && in.Text(out->cubeFile) && in.Left() == 0;
}

bool DecodeZoneData(const std::string& data, LevelZoneData* out) {
    CCursor in(data);
    if (!in.Text(out->name))
        return false;
    for (float& value : out->corners)
        if (!in.Float(value))
            return false;
    return in.Text(out->targetDecor) && in.Text(out->targetScene) && in.Text(out->targetView) &&
           in.Left() == 0;
}

bool DecodeSpwData(const std::string& data, LevelSpwData* out) {
    CCursor in(data);
    std::int32_t count = 0;
    if (!in.Text(out->name) || !in.Text(out->spwFile) || !in.Int32(count) || !in.Byte(out->clickable))
        return false;
    // A sequence takes at least 39 bytes: a text length of 4, the reserved byte, 3 part flags, 7
    // integers of 4 and 3 notify flags. With 100 bytes left, a count above 2 is refused. The
    // negative test must come first, as the cast would make such a count huge.
    if (count < 0 || static_cast<std::size_t>(count) > in.Left() / 39)
        return false;
    out->sequences.resize(static_cast<std::size_t>(count));
    for (LevelSpwSequence& s : out->sequences) {
        if (!in.Text(s.name) || !in.Byte(s.reserved))
            return false;
        for (std::uint8_t& on : s.partEnabled)
            if (!in.Byte(on))
                return false;
        if (!in.Int32(s.part1First) || !in.Int32(s.part1Last) || !in.Int32(s.part2First) ||
            !in.Int32(s.part2Last) || !in.Int32(s.part2Loops) || !in.Int32(s.part3First) ||
            !in.Int32(s.part3Last))
            return false;
        for (std::uint8_t& on : s.notifyPartEnd)
            if (!in.Byte(on))
                return false;
    }
    return in.Text(out->startSequence) && in.Left() == 0;
}

bool DecodeViewData(const std::string& data, LevelViewData* out) {
    CCursor in(data);
    if (!in.Text(out->name))
        return false;
    for (float& value : out->orientation)
        if (!in.Float(value))
            return false;
    for (float& value : out->translation)
        if (!in.Float(value))
            return false;
    return in.Float(out->fieldOfView) && in.Left() == 0;
}
