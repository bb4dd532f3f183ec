// The JPEG codec: the JPEG library decompresses a picture whose compressed bytes are all held in
// memory, so that data can come from an archive entry, stored or compressed, or from a slice of a
// larger file (a cube face). The library's fatal errors jump back into the codec, which reports an
// error code; a bad picture never ends the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "media/imagefile/ImageCodec.h"
#include "media/imagefile/ImageFile.h"

class CJpegCodec : public CImageCodec {
public:
    // The library interface version the codec is written for.
    static constexpr int kLibraryVersion = 62;
    // Compressed bytes handed to the file manager at a time while encoding.
    static constexpr std::size_t kOutputChunk = 4096;

    explicit CJpegCodec(CImageFile* owner);
    ~CJpegCodec() override;

    // The file starts with the marker 0xFF 0xD8.
    bool Probe() override;
    // Reads `size` compressed bytes (-1: the whole file) and the picture's header.
    bool ReadHeader(std::int64_t size) override;
    // Decodes into the owner's pixel buffer: 24-bit red, green, blue (blue first with the order
    // flag), or 8-bit grey with the grey ramp in the owner's palette.
    bool Decode() override;
    // Compresses the owner's 8- or 24-bit picture into the open file with quality 100 - quality.
    bool Encode() override;

private:
    // The library's records and hooks. The library's header stays out of this one: its TRUE and
    // FALSE would clash with the host's.
    struct State;

    // The functions that hold the jump target. Nothing with a destructor lives in them, nor in the
    // library hooks that may jump out.
    bool StartDecompressor();
    bool RunDecode();
    bool RunEncode(int libraryQuality);
    void ReleaseDecompressor();
    void FreeBuffer();
    // The owner's row of the k-th scanline, counted from 1 (in the band buffer when decoding in bands).
    std::uint8_t* RowOf(std::uint32_t k) const;
    // Copies the scanline just read into the sample row, the k-th, into its row of the owner's buffer.
    void StoreRow(std::uint32_t k);
    void FillEncodeRow(const std::uint8_t* source, int bits, std::uint32_t width);

    std::unique_ptr<State> m_state;
    // The compressed bytes of one picture.
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::size_t m_bufferSize = 0;
    std::uint8_t* m_palette = nullptr;
    bool m_decompressorLive = false;
    // The owner's band settings, copied when decoding starts; 0 rows: the whole picture at once.
    std::uint32_t m_bandRows = 0;
    CImageFile::BandSink m_bandSink = nullptr;
    void* m_bandContext = nullptr;
};
