// Our writer of ".BF" archives: a directory tree of entries, each stored or LZSS-compressed.
//
// Layout: the 32-byte header, the tree (listings in depth-first order), then the entries' data.
// The header counts every directory entry (not the root) and every file entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CBigFileWriter {
public:
    enum class EPacking {
        Store,
        Compress,
        // Compressed when that is smaller, else stored.
        Smallest,
    };

    // Adds a file at `path` (components separated by '\' or '/'); the directories on the way are
    // created, or reused when one of that name (without regard to case) exists. Names are not
    // checked against each other: an archive with two files of one name can be written.
    void AddFile(const std::string& path, const std::string& bytes, EPacking packing = EPacking::Smallest);
    // Adds an entry whose data are given as they lie in the archive: a compressed stream when
    // `compressed` (its packed size is the data's length), else the plain bytes. `flags` as written.
    void AddRawFile(const std::string& path, std::uint32_t size, const std::string& data, bool compressed,
                    std::uint32_t flags = 0x2);
    void AddDirectory(const std::string& path);
    // Adds every regular file below the host folder `folder` under `prefix`, in name order. False
    // when the folder cannot be read or two names in one folder differ only in case.
    bool AddFolder(const std::string& folder, const std::string& prefix, EPacking packing);

    std::string Build() const;
    bool WriteTo(const std::string& path) const;

private:
    struct Node {
        std::string name;
        std::uint32_t flags = 0;
        std::vector<Node> children;
        std::uint32_t size = 0;
        bool compressed = false;
        std::string data;
    };

    Node* Directory(const std::string& path, std::string* leaf);
    static void Count(const Node& node, std::uint32_t* directories, std::uint32_t* files);
    static void WriteListing(const Node& node, std::string& tree, std::string& data);

    Node m_root{"", 0x1, {}, 0, false, {}};
};
