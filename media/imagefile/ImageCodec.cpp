/*
 * Moves bytes between a codec and the file its handle names, through the file manager taken at
 * construction. Reads and writes succeed only for the full byte count. The helpers report trouble
 * in their return value alone; a code reaches the owner only through Fail.
 */
#include "media/imagefile/ImageCodec.h"

#include <cstdio>

#include "media/files/FileManager.h"
#include "media/files/GameServices.h"
#include "media/imagefile/ImageFile.h"

CImageCodec::CImageCodec(CImageFile* owner) : m_owner(owner), m_files(GetFileManager()) {}

CImageCodec::~CImageCodec() = default;

bool CImageCodec::ReadBytes(void* buffer, std::size_t size) {
    if (!HasFile() || !m_files)
        return false;
    return m_files->Read(m_fileHandle, buffer, size) == size;
}

int CImageCodec::ReadByte() {
    std::uint8_t byte = 0;
    // The result is an int so that a byte of 255 stays distinct from the -1 of a failed read.
    return ReadBytes(&byte, 1) ? byte : -1;
}

bool CImageCodec::WriteBytes(const void* buffer, std::size_t size) {
    if (!HasFile() || !m_files)
        return false;
    return m_files->Write(m_fileHandle, buffer, size) == static_cast<std::int64_t>(size);
}

std::int64_t CImageCodec::Position() {
    if (!HasFile())
        return 0;
    OpenFileRecord* record = m_files ? m_files->GetOpenFile(m_fileHandle) : nullptr;
    return record ? record->Tell() : -1;
}

bool CImageCodec::Seek(std::int64_t offset, bool fromCurrent) {
    OpenFileRecord* record = HasFile() && m_files ? m_files->GetOpenFile(m_fileHandle) : nullptr;
    // False for an unknown handle as well as for a failed move.
    return record && record->Seek(offset, fromCurrent ? SEEK_CUR : SEEK_SET);
}

std::int64_t CImageCodec::FileSize() {
    OpenFileRecord* record = HasFile() && m_files ? m_files->GetOpenFile(m_fileHandle) : nullptr;
    return record ? record->GetSize() : -1;
}

void CImageCodec::Fail(int code) {
    if (m_owner)
        m_owner->SetLastError(code);
}
