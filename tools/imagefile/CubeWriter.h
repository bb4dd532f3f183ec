// Our writer of six-face cube files: the 40-byte "JP6" header, then six JPEG streams. Every header
// field can be set, so that damaged files can be written too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

class CCubeFileWriter {
public:
    static constexpr int kFaceCount = 6;
    static constexpr std::uint32_t kHeaderSize = 40;

    // Header fields as written (little-endian).
    std::array<char, 4> signature = {'J', 'P', '6', '\0'};
    std::uint32_t version = 0x00010000;
    std::uint16_t width = 512;
    std::uint16_t height = 512;
    std::uint8_t bitsPerPixel = 24;
    std::uint8_t faceCount = 6;
    std::uint16_t reserved = 0;
    // Without them, each face's offset is where its stream is put: one after the other from byte 40.
    std::optional<std::array<std::uint32_t, kFaceCount>> offsets;

    void SetFace(int index, std::string jpeg);
    const std::string& Face(int index) const { return m_faces.at(static_cast<std::size_t>(index)); }
    // The offsets Build writes.
    std::array<std::uint32_t, kFaceCount> Offsets() const;

    std::string Build() const;
    bool WriteTo(const std::string& path) const;

private:
    std::array<std::string, kFaceCount> m_faces;
};
