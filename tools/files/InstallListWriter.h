// Our writer of install lists: which numbered archive, on which disc, holds each data file.
#pragma once

#include <string>
#include <vector>

class CInstallListWriter {
public:
    // A disc number that is the hard disk, and a BigFile number that means loose in the root path.
    static constexpr int kHardDisk = 255;
    static constexpr int kLoose = 255;

    // Declares the next archive (its file is "<number>.BF") on a 0-based disc; returns its number.
    int AddBigFile(int disc);
    // Lists `name` in archive `number`, or loose.
    void AddFile(const std::string& name, int number);

    // The CreateBigFile lines, then the AddFileToBigFile lines, with CR LF line ends.
    std::string Build() const;
    bool WriteTo(const std::string& path) const;

private:
    std::vector<int> m_discs;
    std::vector<std::pair<std::string, int>> m_files;
};
