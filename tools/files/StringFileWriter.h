// Our writer of string files: "MB", "v01.00.00", the texts' base offset, the id table, the texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CStringFileWriter {
public:
    // Texts are single-byte (Windows-1252) and written without terminator, in the order added.
    void Add(std::uint32_t id, const std::string& text);
    // An entry pointing anywhere, with no text of its own (for damaged files).
    void AddEntry(std::uint32_t id, std::uint32_t offset, std::uint32_t length);
    // Puts the texts at `base` from the start of the file (zeros fill the gap); by default they
    // follow the table.
    void SetBase(std::uint32_t base) { m_base = base; }
    std::string Build() const;
    bool WriteTo(const std::string& path) const;

private:
    struct Entry {
        std::uint32_t id;
        bool raw;
        std::uint32_t offset;
        std::uint32_t length;
        std::string text;
    };
    std::vector<Entry> m_entries;
    std::uint32_t m_base = 0;
};
