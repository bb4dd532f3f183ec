/*
 * Builds an install list as text from two queues, archives and files. The declarations come out
 * before the file entries, whatever order the calls had.
 */
#include "tools/files/InstallListWriter.h"

#include <fstream>

int CInstallListWriter::AddBigFile(int disc) {
    m_discs.push_back(disc);
    // An archive's number is its position in the queue: the first call returns 0, the second 1.
    return static_cast<int>(m_discs.size()) - 1;
}

void CInstallListWriter::AddFile(const std::string& name, int number) {
    m_files.emplace_back(name, number);
}

std::string CInstallListWriter::Build() const {
    std::string out;
    for (int disc : m_discs)
        out += "CreateBigFile ( " + std::to_string(disc) + " ) ;\r\n";
    for (const auto& [name, number] : m_files)
        out += "AddFileToBigFile ( \"" + name + "\" , " + std::to_string(number) + " ) ;\r\n";
    return out;
}

bool CInstallListWriter::WriteTo(const std::string& path) const {
    std::string bytes = Build();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}
