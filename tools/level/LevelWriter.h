// Our writer of level files: a level's decors, their scenes and sounds, each scene's item entries,
// and the type data of the four scene item types. Everything is little-endian; a text is an int32
// length and that many bytes, with no terminator.
//
// CLevelBytes writes single fields, so tests can also make damaged files (odd lengths, counts that
// do not match, cut-off data).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CLevelBytes {
public:
    CLevelBytes& Int32(std::int32_t value);
    CLevelBytes& Count(std::uint32_t value);
    CLevelBytes& Float(float value);
    CLevelBytes& Byte(std::uint8_t value);
    // The length, then the bytes.
    CLevelBytes& Text(const std::string& text);
    // Any length, then exactly `bytes` (which need not match it).
    CLevelBytes& TextWithLength(std::int32_t length, const std::string& bytes);
    CLevelBytes& Raw(const std::string& bytes);

    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

// Type data of a panorama entry ("CWarpItem").
struct LevelWarpData {
    std::string name;
    std::string cubeFile;
};

// Type data of a clickable zone ("CZoneItem"): four corners in cube space (x, y, z each) and where a
// click leads.
struct LevelZoneData {
    std::string name;
    std::array<float, 12> corners{};
    std::string targetDecor;
    std::string targetScene;
    std::string targetView;
};

// One sequence of a face animation. Flags are written as the bytes given (1 means on).
struct LevelSpwSequence {
    std::string name;
    std::uint8_t reserved = 0;
    std::array<std::uint8_t, 3> partEnabled{};
    std::int32_t part1First = 0;
    std::int32_t part1Last = 0;
    std::int32_t part2First = 0;
    std::int32_t part2Last = 0;
    // -1: forever.
    std::int32_t part2Loops = 0;
    std::int32_t part3First = 0;
    std::int32_t part3Last = 0;
    std::array<std::uint8_t, 3> notifyPartEnd{};
};

// Type data of a face animation ("CSpwItem").
struct LevelSpwData {
    std::string name;
    std::string spwFile;
    std::uint8_t clickable = 0;
    std::vector<LevelSpwSequence> sequences;
    std::string startSequence;
};

// Type data of a named view ("CViewItem"): orientation x, y, z, w, translation x, y, z, field of view
// in radians.
struct LevelViewData {
    std::string name;
    std::array<float, 4> orientation{0.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 3> translation{};
    float fieldOfView = 0.0f;
};

std::string EncodeWarpData(const LevelWarpData& data);
std::string EncodeZoneData(const LevelZoneData& data);
std::string EncodeSpwData(const LevelSpwData& data);
std::string EncodeViewData(const LevelViewData& data);

constexpr const char* kWarpTypeName = "CWarpItem";
constexpr const char* kZoneTypeName = "CZoneItem";
constexpr const char* kSpwTypeName = "CSpwItem";
constexpr const char* kViewTypeName = "CViewItem";

// One item entry: its name, its type name, and its type data. The data size written is the data's
// length unless `dataSize` says otherwise.
struct LevelItem {
    std::string name;
    std::string typeName;
    std::string data;
    bool hasDataSize = false;
    std::int32_t dataSize = 0;
};

LevelItem WarpItem(const std::string& name, const std::string& cubeFile);
LevelItem ZoneItem(const LevelZoneData& data);
LevelItem SpwItem(const LevelSpwData& data);
LevelItem ViewItem(const LevelViewData& data);
// An entry of any type name with the given data bytes.
LevelItem RawItem(const std::string& name, const std::string& typeName, const std::string& data);

struct LevelScene {
    std::string name;
    std::string scriptFile;
    // Of the decor's ambience, 1.0 being full volume.
    float volume = 1.0f;
    std::vector<LevelItem> items;
};

struct LevelSound {
    std::string name;
    std::string file;
};

struct LevelDecor {
    std::string name;
    std::vector<LevelScene> scenes;
    std::string ambienceFile;
    std::vector<LevelSound> sounds;
};

struct LevelFile {
    std::string name;
    std::vector<LevelDecor> decors;
};

void WriteItem(CLevelBytes& out, const LevelItem& item);
void WriteScene(CLevelBytes& out, const LevelScene& scene);
void WriteDecor(CLevelBytes& out, const LevelDecor& decor);
std::string BuildLevel(const LevelFile& level);
bool WriteLevelFile(const std::string& path, const LevelFile& level);
