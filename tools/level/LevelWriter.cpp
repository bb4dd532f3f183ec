/*
 * Turns a level held in structs into the bytes of a level file. BuildLevel goes down through
 * decors, scenes and items, and each step appends to the one CLevelBytes handed to it, so the
 * order of the calls is the file's layout. Type data is encoded earlier, into a buffer of its own,
 * and rides in LevelItem as plain bytes that WriteItem copies behind their size. Values are
 * written as given, unchecked.
 */
#include "tools/level/LevelWriter.h"

#include <cstring>
#include <fstream>

CLevelBytes& CLevelBytes::Int32(std::int32_t value) {
    return Count(static_cast<std::uint32_t>(value));
}

CLevelBytes& CLevelBytes::Count(std::uint32_t value) {
    // Shifting makes the byte order independent of the host: 0x0102 goes out as 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        m_bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return *this;
}

CLevelBytes& CLevelBytes::Float(float value) {
    std::uint32_t word;
    // Copies the bit pattern instead of converting the number, so 1.0f becomes 0x3F800000 and goes
    // out as 00 00 80 3F.
    std::memcpy(&word, &value, sizeof word);
    return Count(word);
}

CLevelBytes& CLevelBytes::Byte(std::uint8_t value) {
    m_bytes += static_cast<char>(value);
    return *this;
}

CLevelBytes& CLevelBytes::Text(const std::string& text) {
    // The length counts bytes, not characters; an empty text is just four zero bytes.
    return TextWithLength(static_cast<std::int32_t>(text.size()), text);
}

CLevelBytes& CLevelBytes::TextWithLength(std::int32_t length, const std::string& bytes) {
    Int32(length);
    m_bytes += bytes;
    return *this;
}

CLevelBytes& CLevelBytes::Raw(const std::string& bytes) {
    m_bytes += bytes;
    return *this;
}

std::string EncodeWarpData(const LevelWarpData& data) {
    CLevelBytes out;
    out.Text(data.name).Text(data.cubeFile);
    return out.Bytes();
}

std::string EncodeZoneData(const LevelZoneData& data) {
    CLevelBytes out;
    out.Text(data.name);
    // No count goes before the corners: a reader must expect exactly twelve floats, 48 bytes.
    for (float value : data.corners)
        out.Float(value);
    out.Text(data.targetDecor).Text(data.targetScene).Text(data.targetView);
    return out.Bytes();
}

std::string EncodeSpwData(const LevelSpwData& data) {
    CLevelBytes out;
    out.Text(data.name).Text(data.spwFile);
    // The flag sits between the count and the first sequence, though the count belongs to the
    // sequences.
    out.Int32(static_cast<std::int32_t>(data.sequences.size())).Byte(data.clickable);
    for (const LevelSpwSequence& s : data.sequences) {
        // A sequence takes 39 bytes plus its name: 4 for the length, 1 reserved, 3 flags, seven
        // int32s (28) and 3 flags.
        out.Text(s.name).Byte(s.reserved);
        for (std::uint8_t on : s.partEnabled)
            out.Byte(on);
        out.Int32(s.part1First).Int32(s.part1Last);
        out.Int32(s.part2First).Int32(s.part2Last).Int32(s.part2Loops);
        out.Int32(s.part3First).Int32(s.part3Last);
        for (std::uint8_t on : s.notifyPartEnd)
            out.Byte(on);
    }
    out.Text(data.startSequence);
    return out.Bytes();
}

std::string EncodeViewData(const LevelViewData& data) {
    CLevelBytes out;
    out.Text(data.name);
    for (float value : data.orientation)
        out.Float(value);
    for (float value : data.translation)
        out.Float(value);
    out.Float(data.fieldOfView);
    return out.Bytes();
}

LevelItem WarpItem(const std::string& name, const std::string& cubeFile) {
    // The name is stored twice, in the entry and inside its type data.
    return RawItem(name, kWarpTypeName, EncodeWarpData({name, cubeFile}));
}

LevelItem ZoneItem(const LevelZoneData& data) {
    return RawItem(data.name, kZoneTypeName, EncodeZoneData(data));
}

LevelItem SpwItem(const LevelSpwData& data) {
    return RawItem(data.name, kSpwTypeName, EncodeSpwData(data));
}

LevelItem ViewItem(const LevelViewData& data) {
    return RawItem(data.name, kViewTypeName, EncodeViewData(data));
}

LevelItem RawItem(const std::string& name, const std::string& typeName, const std::string& data) {
    LevelItem item;
    item.name = name;
    item.typeName = typeName;
    item.data = data;
    return item;
}

void WriteItem(CLevelBytes& out, const LevelItem& item) {
    out.Text(item.name).Text(item.typeName);
    // An overriding size changes this field only; the data below is still written whole.
    out.Int32(item.hasDataSize ? item.dataSize : static_cast<std::int32_t>(item.data.size()));
    out.Raw(item.data);
}

void WriteScene(CLevelBytes& out, const LevelScene& scene) {
    out.Text(scene.name).Text(scene.scriptFile).Float(scene.volume);
    out.Count(static_cast<std::uint32_t>(scene.items.size()));
    for (const LevelItem& item : scene.items)
        WriteItem(out, item);
}

void WriteDecor(CLevelBytes& out, const LevelDecor& decor) {
    out.Text(decor.name).Count(static_cast<std::uint32_t>(decor.scenes.size()));
    for (const LevelScene& scene : decor.scenes)
        WriteScene(out, scene);
    out.Text(decor.ambienceFile).Count(static_cast<std::uint32_t>(decor.sounds.size()));
    for (const LevelSound& sound : decor.sounds)
        out.Text(sound.name).Text(sound.file);
}

std::string BuildLevel(const LevelFile& level) {
    CLevelBytes out;
    out.Text(level.name).Count(static_cast<std::uint32_t>(level.decors.size()));
    for (const LevelDecor& decor : level.decors)
        WriteDecor(out, decor);
    return out.Bytes();
}

bool WriteLevelFile(const std::string& path, const LevelFile& level) {
    // Binary mode keeps a 0x0A byte from being expanded on Windows, which would shift everything
    // after it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string bytes = BuildLevel(level);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, so the write does nothing and this gives
    // false.
    return static_cast<bool>(out);
}
