/*
 * Collects entries in an in-memory tree and turns it into the bytes of an archive. The adding
 * methods find or create the parent directory through Directory, and AddFile packs the data at
 * once, so building only has to lay out what the nodes hold. Build counts the entries, writes the
 * listings and the data into two separate strings, then joins them behind the header. Sizes and
 * offsets are 32-bit in the format, and a value that does not fit throws instead of being cut.
 */
#include "tools/archive/BigFileWriter.h"

#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "tools/archive/LzssEncoder.h"

namespace {

constexpr std::uint32_t kFlagDirectory = 0x1;
constexpr std::uint32_t kFlagFile = 0x2;
constexpr std::size_t kHeaderSize = 32;
// Exactly 16 characters without the terminator: 15 of text and the 0x1A. Build copies 16 bytes and
// adds four 32-bit words, which makes up kHeaderSize.
constexpr const char* kHeader = "TarnBF - 2.02.0\x1A";

void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Empty components are dropped, so leading, trailing and doubled separators do not matter:
// "\a//b\" gives "a" and "b".
std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!current.empty())
                parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        parts.push_back(current);
    return parts;
}

std::uint32_t Checked32(std::size_t value) {
    if (value > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("CBigFileWriter: archive larger than 4 GB");
    return static_cast<std::uint32_t>(value);
}

} // namespace

// With `leaf`, the last component is handed back instead of being made a directory: "a\b\c.txt"
// yields node b and leaf "c.txt". Without it, an empty path gives the root. The pointer leads into
// a vector of children, so use it before anything else is added to the tree, since growth may move
// the nodes.
CBigFileWriter::Node* CBigFileWriter::Directory(const std::string& path, std::string* leaf) {
    std::vector<std::string> parts = Components(path);
    if (leaf) {
        if (parts.empty())
            throw std::invalid_argument("CBigFileWriter: empty entry path");
        *leaf = parts.back();
        parts.pop_back();
    }
    Node* node = &m_root;
    for (const auto& part : parts) {
        // Only directories match; a file of the same name is passed over. The spelling that came
        // first is the one kept.
        auto it = std::find_if(node->children.begin(), node->children.end(), [&](const Node& n) {
            return (n.flags & kFlagDirectory) && ::strcasecmp(n.name.c_str(), part.c_str()) == 0;
        });
        if (it == node->children.end()) {
            node->children.push_back(Node{part, kFlagDirectory, {}, 0, false, {}});
            node = &node->children.back();
        } else {
            node = &*it;
        }
    }
    return node;
}

void CBigFileWriter::AddDirectory(const std::string& path) {
    Directory(path, nullptr);
}

void CBigFileWriter::AddFile(const std::string& path, const std::string& bytes, EPacking packing) {
    std::string name;
    Node* directory = Directory(path, &name);
    Node file{name, kFlagFile, {}, Checked32(bytes.size()), false, {}};
    if (packing == EPacking::Store) {
        file.data = bytes;
    } else {
        std::string packed = LzssEncode(bytes);
        // A tie is stored plain, so an empty file is never compressed in this mode.
        if (packing == EPacking::Smallest && packed.size() >= bytes.size()) {
            file.data = bytes;
        } else {
            file.compressed = true;
            file.data = std::move(packed);
        }
    }
    directory->children.push_back(std::move(file));
}

// The caller must make `size` agree with the data: it goes into the listing unchecked.
void CBigFileWriter::AddRawFile(const std::string& path, std::uint32_t size, const std::string& data,
                                bool compressed, std::uint32_t flags) {
    std::string name;
    Node* directory = Directory(path, &name);
    directory->children.push_back(Node{name, flags, {}, size, compressed, data});
}

// Recurses with the path inside the archive as the new prefix. After a failure, entries added
// before it stay in the writer.
bool CBigFileWriter::AddFolder(const std::string& folder, const std::string& prefix, EPacking packing) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::directory_entry> items;
    for (const auto& item : fs::directory_iterator(folder, ec))
        items.push_back(item);
    if (ec)
        return false;
    // The order in which a directory is iterated is unspecified; sorting makes the archive's order
    // independent of it.
    std::sort(items.begin(), items.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    // The archive looks names up without regard to case: two that differ only in case cannot both be
    // packed. (They need not be neighbours in the byte order above.)
    std::vector<std::string> names;
    for (const auto& item : items)
        names.push_back(item.path().filename().string());
    // Sorting without regard to case brings clashing names together, so comparing neighbours below
    // finds every clash.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return ::strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    for (std::size_t i = 1; i < names.size(); ++i) {
        if (::strcasecmp(names[i - 1].c_str(), names[i].c_str()) == 0)
            return false;
    }
    // Done before the files and even when there are none, so that empty folders get an entry too.
    if (!prefix.empty())
        AddDirectory(prefix);
    for (const auto& item : items) {
        std::string name = item.path().filename().string();
        std::string inside = prefix.empty() ? name : prefix + "\\" + name;
        if (item.is_directory()) {
            if (!AddFolder(item.path().string(), inside, packing))
                return false;
        } else if (item.is_regular_file()) {
            std::ifstream in(item.path(), std::ios::binary);
            if (!in)
                return false;
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            AddFile(inside, bytes, packing);
        }
    }
    return true;
}

// Adds to the counters, which the caller must set to zero first.
void CBigFileWriter::Count(const Node& node, std::uint32_t* directories, std::uint32_t* files) {
    for (const auto& child : node.children) {
        if (child.flags & kFlagDirectory) {
            ++*directories;
            Count(child, directories, files);
        } else {
            ++*files;
        }
    }
}

// A subdirectory's listing follows directly after its name and flags, while file contents collect
// in `data`. Offsets count from the start of the data: files of 3 and 5 bytes get 0 and 3.
void CBigFileWriter::WriteListing(const Node& node, std::string& tree, std::string& data) {
    Put32(tree, Checked32(node.children.size()));
    for (const auto& child : node.children) {
        Put32(tree, Checked32(child.name.size()));
        tree += child.name;
        Put32(tree, child.flags);
        if (child.flags & kFlagDirectory) {
            WriteListing(child, tree, data);
            continue;
        }
        Put32(tree, child.size);
        // A packed size of 0 marks a stored entry.
        Put32(tree, child.compressed ? Checked32(child.data.size()) : 0);
        // Must come before the append, while the length of `data` is still this entry's start.
        Put32(tree, Checked32(data.size()));
        data += child.data;
    }
}

std::string CBigFileWriter::Build() const {
    std::uint32_t directories = 0;
    std::uint32_t files = 0;
    Count(m_root, &directories, &files);
    std::string tree;
    std::string data;
    WriteListing(m_root, tree, data);
    std::string out(kHeader, 16);
    Put32(out, directories);
    Put32(out, files);
    Put32(out, static_cast<std::uint32_t>(kHeaderSize));
    // Start of the data. A single file named "a" makes a 25-byte tree, so its data start at 57.
    Put32(out, Checked32(kHeaderSize + tree.size()));
    out += tree;
    out += data;
    // Called only for its exception, in case the whole exceeds 32 bits.
    Checked32(out.size());
    return out;
}

bool CBigFileWriter::WriteTo(const std::string& path) const {
    // Built before the file is opened, so an exception here leaves an existing archive untouched.
    std::string bytes = Build();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}
