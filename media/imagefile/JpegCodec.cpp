#include "media/imagefile/JpegCodec.h"

#include <cstring>
#include <new>

#include <jerror.h>

#include "media/imagefile/ImageFile.h"
#include "media/imagefile/JpegImageFile.h"

namespace {

constexpr std::uint8_t kStartOfImage[2] = {0xFF, 0xD8};
constexpr int kGreyPaletteEntries = 256;

} // namespace

CJpegCodec::CJpegCodec(CImageFile* owner) : CImageCodec(owner) {}

CJpegCodec::~CJpegCodec() {
    ReleaseDecompressor();
}

bool CJpegCodec::Probe() {
    std::int64_t here = Position();
    std::uint8_t marker[2] = {};
    bool read = ReadBytes(marker, sizeof marker);
    Seek(here, false);
    return read && std::memcmp(marker, kStartOfImage, sizeof marker) == 0;
}

// ---- The library's hooks. They may jump: nothing with a destructor lives in them.

void CJpegCodec::ErrorExit(j_common_ptr common) {
    auto* manager = reinterpret_cast<ErrorManager*>(common->err);
    std::longjmp(manager->jump, 1);
}

void CJpegCodec::SilentMessage(j_common_ptr) {}

void CJpegCodec::InitSource(j_decompress_ptr) {}

void CJpegCodec::TermSource(j_decompress_ptr) {}

// The whole picture is in the buffer from the start: asking for more means the data ended early.
boolean CJpegCodec::FillInputBuffer(j_decompress_ptr info) {
    ERREXIT(info, JERR_INPUT_EOF);
    return FALSE;
}

void CJpegCodec::SkipInputData(j_decompress_ptr info, long count) {
    if (count <= 0)
        return;
    jpeg_source_mgr* source = info->src;
    // A skip past the end stops at the end; the next read then fails.
    auto n = static_cast<std::size_t>(count);
    if (n > source->bytes_in_buffer)
        n = source->bytes_in_buffer;
    source->next_input_byte += n;
    source->bytes_in_buffer -= n;
}

void CJpegCodec::InitDestination(j_compress_ptr info) {
    auto* codec = static_cast<CJpegCodec*>(info->client_data);
    info->dest->next_output_byte = codec->m_output;
    info->dest->free_in_buffer = kOutputChunk;
}

boolean CJpegCodec::EmptyOutputBuffer(j_compress_ptr info) {
    auto* codec = static_cast<CJpegCodec*>(info->client_data);
    if (!codec->WriteBytes(codec->m_output, kOutputChunk))
        ERREXIT(info, JERR_FILE_WRITE);
    info->dest->next_output_byte = codec->m_output;
    info->dest->free_in_buffer = kOutputChunk;
    return TRUE;
}

void CJpegCodec::TermDestination(j_compress_ptr info) {
    auto* codec = static_cast<CJpegCodec*>(info->client_data);
    std::size_t left = kOutputChunk - info->dest->free_in_buffer;
    if (left > 0 && !codec->WriteBytes(codec->m_output, left))
        ERREXIT(info, JERR_FILE_WRITE);
}

void CJpegCodec::InstallErrorManager() {
    jpeg_std_error(&m_error.pub);
    m_error.pub.error_exit = ErrorExit;
    // Warnings about damaged data are not shown anywhere.
    m_error.pub.output_message = SilentMessage;
}

// ---- Reading.

void CJpegCodec::ReleaseDecompressor() {
    if (!m_decompressorLive)
        return;
    jpeg_destroy_decompress(&m_decompressor);
    m_decompressorLive = false;
    m_samples = nullptr;
}

void CJpegCodec::FreeBuffer() {
    m_buffer.reset();
    m_bufferSize = 0;
}

bool CJpegCodec::ReadHeader(std::int64_t size) {
    // The decompressor reads from the buffer: it goes first.
    ReleaseDecompressor();
    FreeBuffer();
    if (!HasFile())
        return false;
    if (size == -1)
        size = FileSize();
    if (size <= 0) {
        Fail(kJpegErrorAllocate);
        return false;
    }
    // Never allocate for more bytes than the file holds from here.
    std::int64_t here = Position();
    std::int64_t total = FileSize();
    if (here < 0 || total < 0 || size > total - here) {
        Fail(kJpegErrorReadData);
        return false;
    }
    m_buffer.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
    if (!m_buffer) {
        Fail(kJpegErrorAllocate);
        return false;
    }
    if (!ReadBytes(m_buffer.get(), static_cast<std::size_t>(size))) {
        FreeBuffer();
        Fail(kJpegErrorReadData);
        return false;
    }
    m_bufferSize = static_cast<std::size_t>(size);
    if (!StartDecompressor()) {
        Fail(kJpegErrorDecompress);
        return false;
    }
    return true;
}

bool CJpegCodec::StartDecompressor() {
    InstallErrorManager();
    m_decompressor.err = &m_error.pub;
    if (setjmp(m_error.jump)) {
        jpeg_destroy_decompress(&m_decompressor);
        m_decompressorLive = false;
        m_samples = nullptr;
        return false;
    }
    jpeg_CreateDecompress(&m_decompressor, kLibraryVersion, sizeof m_decompressor);
    m_decompressorLive = true;
    m_decompressor.client_data = this;

    m_source.init_source = InitSource;
    m_source.fill_input_buffer = FillInputBuffer;
    m_source.skip_input_data = SkipInputData;
    m_source.resync_to_restart = jpeg_resync_to_restart;
    m_source.term_source = TermSource;
    m_source.next_input_byte = m_buffer.get();
    m_source.bytes_in_buffer = m_bufferSize;
    m_decompressor.src = &m_source;

    jpeg_read_header(&m_decompressor, TRUE);
    if (m_decompressor.jpeg_color_space == JCS_UNKNOWN) {
        ReleaseDecompressor();
        return false;
    }
    jpeg_calc_output_dimensions(&m_decompressor);
    // Only grey and red-green-blue rows have a layout the owner can take (not four-channel data).
    J_COLOR_SPACE space = m_decompressor.out_color_space;
    int components = m_decompressor.output_components;
    bool grey = space == JCS_GRAYSCALE && components == 1;
    bool colour = space == JCS_RGB && components == 3;
    std::uint8_t bits = grey ? 8 : 24;
    // The caller sizes its buffers from these: they must fit in memory.
    if ((!grey && !colour) ||
        !CImageFile::FitsMemory(m_decompressor.output_width, m_decompressor.output_height, bits)) {
        ReleaseDecompressor();
        return false;
    }
    m_width = static_cast<std::int32_t>(m_decompressor.image_width);
    m_height = static_cast<std::int32_t>(m_decompressor.image_height);
    m_rowBytes =
        static_cast<std::uint64_t>(m_decompressor.output_width) * static_cast<std::uint64_t>(components);
    m_samples = (*m_decompressor.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&m_decompressor),
                                                    JPOOL_IMAGE, static_cast<JDIMENSION>(m_rowBytes),
                                                    static_cast<JDIMENSION>(m_sampleRows));
    m_grey = grey;
    m_bitsPerPixel = bits;
    return true;
}

bool CJpegCodec::Decode() {
    if (!m_decompressorLive) {
        Fail(kJpegErrorInternal);
        return false;
    }
    m_pixels = m_owner->pixels;
    m_rowPadding = m_owner->rowPadding;
    m_palette = m_owner->palette;
    if (!m_pixels || m_rowPadding < 0) {
        ReleaseDecompressor();
        Fail(kJpegErrorInternal);
        return false;
    }
    // Without a palette buffer (a cube face, say) there is nothing to fill.
    if (m_grey && m_palette) {
        for (int i = 0; i < kGreyPaletteEntries; ++i) {
            auto v = static_cast<std::uint8_t>(i);
            m_palette[i * 4 + 0] = v;
            m_palette[i * 4 + 1] = v;
            m_palette[i * 4 + 2] = v;
            m_palette[i * 4 + 3] = 0;
        }
    }
    if (!RunDecode()) {
        Fail(kJpegErrorInternal);
        return false;
    }
    return true;
}

bool CJpegCodec::RunDecode() {
    if (setjmp(m_error.jump)) {
        jpeg_destroy_decompress(&m_decompressor);
        m_decompressorLive = false;
        m_samples = nullptr;
        return false;
    }
    jpeg_start_decompress(&m_decompressor);
    while (m_decompressor.output_scanline < m_decompressor.output_height) {
        if (jpeg_read_scanlines(&m_decompressor, m_samples, 1) != 1) {
            ReleaseDecompressor();
            return false;
        }
        StoreRow(m_decompressor.output_scanline);
    }
    jpeg_finish_decompress(&m_decompressor);
    ReleaseDecompressor();
    return true;
}

void CJpegCodec::StoreRow(JDIMENSION k) {
    std::int64_t row = m_flip ? static_cast<std::int64_t>(m_height) - k : static_cast<std::int64_t>(k) - 1;
    std::uint64_t stride = m_rowBytes + static_cast<std::uint64_t>(m_rowPadding);
    std::uint8_t* target = m_pixels + static_cast<std::uint64_t>(row) * stride;
    const JSAMPLE* source = m_samples[0];
    if (m_grey || !m_rgbOrder) {
        std::memcpy(target, source, m_rowBytes);
        return;
    }
    const std::uint8_t* end = source + m_rowBytes;
    for (; source != end; source += 3, target += 3) {
        std::uint8_t red = source[0];
        target[1] = source[1];
        target[0] = source[2];
        target[2] = red;
    }
}

// ---- Writing.

bool CJpegCodec::Encode() {
    if (!HasFile()) {
        Fail(kJpegErrorNullFile);
        return false;
    }
    ReleaseDecompressor();
    return RunEncode(100 - m_quality);
}

void CJpegCodec::FillEncodeRow(const std::uint8_t* source, int bits, std::uint32_t width) {
    JSAMPLE* target = m_encodeRow[0];
    if (bits == 8) {
        // Grey levels, one byte per pixel; a palette is not applied.
        for (std::uint32_t x = 0; x < width; ++x, target += 3) {
            target[0] = source[x];
            target[1] = source[x];
            target[2] = source[x];
        }
        return;
    }
    if (!m_rgbOrder) {
        std::memcpy(target, source, static_cast<std::size_t>(width) * 3);
        return;
    }
    for (std::uint32_t x = 0; x < width; ++x, source += 3, target += 3) {
        target[0] = source[2];
        target[1] = source[1];
        target[2] = source[0];
    }
}

bool CJpegCodec::RunEncode(int libraryQuality) {
    CImageFile* owner = m_owner;
    InstallErrorManager();
    m_compressor.err = &m_error.pub;
    if (setjmp(m_error.jump)) {
        jpeg_destroy_compress(&m_compressor);
        m_encodeRow = nullptr;
        Fail(kJpegErrorInternal);
        return false;
    }
    jpeg_CreateCompress(&m_compressor, kLibraryVersion, sizeof m_compressor);
    m_compressor.client_data = this;
    m_compressor.in_color_space = JCS_RGB;
    m_compressor.input_components = 3;
    jpeg_set_defaults(&m_compressor);

    int bits = owner->bitsPerPixel;
    if (!owner->pixels || owner->rowPadding < 0 || owner->width <= 0 || owner->height <= 0) {
        jpeg_destroy_compress(&m_compressor);
        Fail(kJpegErrorInternal);
        return false;
    }
    // Rows of other depths are not laid out as the three bytes per pixel the writer reads.
    if (bits != 8 && bits != 24) {
        jpeg_destroy_compress(&m_compressor);
        Fail(kJpegErrorColourFormat);
        return false;
    }
    if (owner->grey)
        jpeg_set_colorspace(&m_compressor, JCS_GRAYSCALE);
    else if (bits <= 8)
        jpeg_set_colorspace(&m_compressor, JCS_RGB);
    auto width = static_cast<std::uint32_t>(owner->width);
    auto height = static_cast<std::uint32_t>(owner->height);
    m_compressor.image_width = width;
    m_compressor.image_height = height;
    m_encodeRow = (*m_compressor.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&m_compressor),
                                                    JPOOL_IMAGE, width * 3, 1);
    if (!HasFile()) {
        jpeg_destroy_compress(&m_compressor);
        Fail(kJpegErrorSource);
        return false;
    }
    m_destination.init_destination = InitDestination;
    m_destination.empty_output_buffer = EmptyOutputBuffer;
    m_destination.term_destination = TermDestination;
    m_compressor.dest = &m_destination;
    if (libraryQuality >= 0 && libraryQuality <= 100)
        jpeg_set_quality(&m_compressor, libraryQuality, TRUE);

    jpeg_start_compress(&m_compressor, TRUE);
    std::uint64_t stride = CImageFile::RowBytes(width, bits) + static_cast<std::uint64_t>(owner->rowPadding);
    for (std::uint32_t n = 0; n < height; ++n) {
        std::uint32_t row = m_flip ? height - 1 - n : n;
        FillEncodeRow(owner->pixels + row * stride, bits, width);
        jpeg_write_scanlines(&m_compressor, m_encodeRow, 1);
    }
    jpeg_finish_compress(&m_compressor);
    jpeg_destroy_compress(&m_compressor);
    m_encodeRow = nullptr;
    return true;
}
