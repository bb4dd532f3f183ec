// The JPEG codec: the JPEG library decompresses a picture whose compressed bytes are all held in
// memory, so that data can come from an archive entry, stored or compressed, or from a slice of a
// larger file (a cube face). The library's fatal errors jump back into the codec, which reports an
// error code; a bad picture never ends the program.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include <jpeglib.h>

#include "media/imagefile/ImageCodec.h"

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
    // The library's error manager; its error exit jumps to `jump`.
    struct ErrorManager {
        jpeg_error_mgr pub;
        std::jmp_buf jump;
    };

    void InstallErrorManager();
    // The functions that hold the jump target. Nothing with a destructor lives in them, nor in the
    // library callbacks that may jump out.
    bool StartDecompressor();
    bool RunDecode();
    bool RunEncode(int libraryQuality);
    void ReleaseDecompressor();
    void FreeBuffer();
    // Copies the scanline just read, the k-th counted from 1, into its row of the owner's buffer.
    void StoreRow(JDIMENSION k);
    void FillEncodeRow(const std::uint8_t* source, int bits, std::uint32_t width);

    [[noreturn]] static void ErrorExit(j_common_ptr common);
    static void SilentMessage(j_common_ptr common);
    static void InitSource(j_decompress_ptr info);
    static boolean FillInputBuffer(j_decompress_ptr info);
    static void SkipInputData(j_decompress_ptr info, long count);
    static void TermSource(j_decompress_ptr info);
    static void InitDestination(j_compress_ptr info);
    static boolean EmptyOutputBuffer(j_compress_ptr info);
    static void TermDestination(j_compress_ptr info);

    jpeg_decompress_struct m_decompressor{};
    ErrorManager m_error{};
    jpeg_compress_struct m_compressor{};
    // One row of samples in the library's image pool, and the number of rows it holds.
    JSAMPARRAY m_samples = nullptr;
    int m_sampleRows = 1;
    JSAMPARRAY m_encodeRow = nullptr;
    // The compressed bytes of one picture.
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::size_t m_bufferSize = 0;
    jpeg_source_mgr m_source{};
    jpeg_destination_mgr m_destination{};
    JOCTET m_output[kOutputChunk] = {};
    std::uint8_t* m_palette = nullptr;
    bool m_decompressorLive = false;
};
