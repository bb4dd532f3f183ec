/*
 * Serialises a cube file from public header fields and six stored streams. Build writes the fields
 * in fixed order, takes the offset table from Offsets and appends the faces in index order.
 */
#include "tools/imagefile/CubeWriter.h"

#include <fstream>

namespace {

void Append(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(value >> (8 * i));
}

} // namespace

void CCubeFileWriter::SetFace(int index, std::string jpeg) {
    // The checked at throws for an index outside 0 to 5.
    m_faces.at(static_cast<std::size_t>(index)) = std::move(jpeg);
}

std::array<std::uint32_t, CCubeFileWriter::kFaceCount> CCubeFileWriter::Offsets() const {
    // Preset offsets change only the header; Build still puts the streams back to back.
    if (offsets)
        return *offsets;
    std::array<std::uint32_t, kFaceCount> at{};
    std::uint32_t position = kHeaderSize;
    for (int i = 0; i < kFaceCount; ++i) {
        at[static_cast<std::size_t>(i)] = position;
        // Faces of 100 and 50 bytes put the first three at 40, 140 and 190. An empty face shares
        // its offset with the next one.
        position += static_cast<std::uint32_t>(m_faces[static_cast<std::size_t>(i)].size());
    }
    return at;
}

std::string CCubeFileWriter::Build() const {
    std::string out(signature.data(), signature.size());
    Append(out, version, 4);
    Append(out, width, 2);
    Append(out, height, 2);
    Append(out, bitsPerPixel, 1);
    Append(out, faceCount, 1);
    Append(out, reserved, 2);
    for (std::uint32_t offset : Offsets())
        Append(out, offset, 4);
    for (const std::string& face : m_faces)
        out += face;
    return out;
}

bool CCubeFileWriter::WriteTo(const std::string& path) const {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    std::string bytes = Build();
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}
