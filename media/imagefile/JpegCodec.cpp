/*
 * Reads and writes JPEG pictures through libjpeg, between the owner's file and the owner's pixel
 * memory. ReadHeader loads the compressed data into m_buffer and starts the decompressor, which
 * stays alive for Decode; Decode takes the owner's buffers and band settings at that moment and
 * stores the rows, whole or in bands. Encode sends rows from the owner's memory through a fixed
 * chunk to the file. Library errors leave by longjmp, so StartDecompressor, RunDecode and
 * RunEncode each set a jump target before they call the library.
 */
#include "media/imagefile/JpegCodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include "media/imagefile/ImageFile.h"
#include "media/imagefile/JpegImageFile.h"

namespace {

constexpr std::uint8_t kStartOfImage[2] = {0xFF, 0xD8};
constexpr int kGreyPaletteEntries = 256;

} // namespace

// Keeps the library's structures out of the class declaration. It must not move while in use:
// those structures hold pointers to `error`, `source` and `destination` inside it.
struct CJpegCodec::State {
    // The library's error manager; its error exit jumps to `jump`.
    struct ErrorManager {
        // Must stay the first member: the library knows just this part, and ErrorExit casts its
        // address back to the whole ErrorManager to reach `jump`.
        jpeg_error_mgr pub;
        std::jmp_buf jump;
    };

    [[noreturn]] static void ErrorExit(j_common_ptr common);
    static void SilentMessage(j_common_ptr common);
    static void InitSource(j_decompress_ptr info);
    static boolean FillInputBuffer(j_decompress_ptr info);
    static void SkipInputData(j_decompress_ptr info, long count);
    static void TermSource(j_decompress_ptr info);
    static void InitDestination(j_compress_ptr info);
    static boolean EmptyOutputBuffer(j_compress_ptr info);
    static void TermDestination(j_compress_ptr info);

    void InstallErrorManager();

    jpeg_decompress_struct decompressor{};
    ErrorManager error{};
    jpeg_compress_struct compressor{};
    // One row of samples in the library's image pool, and the number of rows it holds.
    JSAMPARRAY samples = nullptr;
    int sampleRows = 1;
    JSAMPARRAY encodeRow = nullptr;
    jpeg_source_mgr source{};
    jpeg_destination_mgr destination{};
    JOCTET output[kOutputChunk] = {};
};

CJpegCodec::CJpegCodec(CImageFile* owner) : CImageCodec(owner), m_state(std::make_unique<State>()) {}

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

void CJpegCodec::State::ErrorExit(j_common_ptr common) {
    auto* manager = reinterpret_cast<ErrorManager*>(common->err);
    // Lands in the setjmp of StartDecompressor, RunDecode or RunEncode, whichever was armed last;
    // that function must still be active. The library does not expect error_exit to return.
    std::longjmp(manager->jump, 1);
}

void CJpegCodec::State::SilentMessage(j_common_ptr) {}

void CJpegCodec::State::InitSource(j_decompress_ptr) {}

void CJpegCodec::State::TermSource(j_decompress_ptr) {}

// The whole picture is in the buffer from the start: asking for more means the data ended early.
boolean CJpegCodec::State::FillInputBuffer(j_decompress_ptr info) {
    // ERREXIT ends in ErrorExit and does not come back; the return below only satisfies the
    // signature. Truncated data thus fails instead of being completed with a made-up end marker.
    ERREXIT(info, JERR_INPUT_EOF);
    return FALSE;
}

void CJpegCodec::State::SkipInputData(j_decompress_ptr info, long count) {
    if (count <= 0)
        return;
    jpeg_source_mgr* source = info->src;
    // A skip past the end stops at the end; the next read then fails.
    auto n = static_cast<std::size_t>(count);
    // Skipping 100 bytes with 30 left moves 30 and empties the buffer, so the next read calls
    // FillInputBuffer, which raises the error.
    if (n > source->bytes_in_buffer)
        n = source->bytes_in_buffer;
    source->next_input_byte += n;
    source->bytes_in_buffer -= n;
}

void CJpegCodec::State::InitDestination(j_compress_ptr info) {
    auto* codec = static_cast<CJpegCodec*>(info->client_data);
    info->dest->next_output_byte = codec->m_state->output;
    info->dest->free_in_buffer = kOutputChunk;
}

boolean CJpegCodec::State::EmptyOutputBuffer(j_compress_ptr info) {
    auto* codec = static_cast<CJpegCodec*>(info->client_data);
    // Writes the full chunk without looking at free_in_buffer: the library calls this when the
    // chunk is full and does not keep that field current for the call.
    if (!codec->WriteBytes(codec->m_state->output, kOutputChunk))
        ERREXIT(info, JERR_FILE_WRITE);
    info->dest->next_output_byte = codec->m_state->output;
    info->dest->free_in_buffer = kOutputChunk;
    return TRUE;
}

void CJpegCodec::State::TermDestination(j_compress_ptr info) {
    auto* codec = static_cast<CJpegCodec*>(info->client_data);
    // The part of the chunk filled since the last flush; 0 means there is nothing left to write.
    std::size_t left = kOutputChunk - info->dest->free_in_buffer;
    if (left > 0 && !codec->WriteBytes(codec->m_state->output, left))
        ERREXIT(info, JERR_FILE_WRITE);
}

void CJpegCodec::State::InstallErrorManager() {
    // Resets the whole manager, so the two hooks go in afterwards. Reading and writing share it,
    // and Encode releases the decompressor before using it.
    jpeg_std_error(&error.pub);
    error.pub.error_exit = ErrorExit;
    // Warnings about damaged data are not shown anywhere.
    error.pub.output_message = SilentMessage;
}

// ---- Reading.

void CJpegCodec::ReleaseDecompressor() {
    if (!m_decompressorLive)
        return;
    jpeg_destroy_decompress(&m_state->decompressor);
    m_decompressorLive = false;
    m_state->samples = nullptr;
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
    // -1 stands for the length of the whole file, while the check below counts from the current
    // position. It therefore passes only from the start: at position 200 of a 1000-byte file, 1000
    // > 800 is refused.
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
    // Has to outlive this method, because Decode still reads its compressed data from here.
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
    m_state->InstallErrorManager();
    m_state->decompressor.err = &m_state->error.pub;
    // A library error below returns here. The destroy is direct because an error inside
    // jpeg_CreateDecompress comes before the live flag is set, and ReleaseDecompressor would then
    // do nothing. ReadHeader sets the error code.
    if (setjmp(m_state->error.jump)) {
        jpeg_destroy_decompress(&m_state->decompressor);
        m_decompressorLive = false;
        m_state->samples = nullptr;
        return false;
    }
    // Clears the structure except for a few fields such as `err`, which must be set before because
    // errors are reported through it; `src` has to follow afterwards. The library compares the
    // version and structure size with its own and raises an error on a mismatch.
    jpeg_CreateDecompress(&m_state->decompressor, kLibraryVersion, sizeof m_state->decompressor);
    m_decompressorLive = true;
    m_state->decompressor.client_data = this;

    m_state->source.init_source = State::InitSource;
    m_state->source.fill_input_buffer = State::FillInputBuffer;
    m_state->source.skip_input_data = State::SkipInputData;
    m_state->source.resync_to_restart = jpeg_resync_to_restart;
    m_state->source.term_source = State::TermSource;
    m_state->source.next_input_byte = m_buffer.get();
    m_state->source.bytes_in_buffer = m_bufferSize;
    m_state->decompressor.src = &m_state->source;

    jpeg_read_header(&m_state->decompressor, TRUE);
    if (m_state->decompressor.jpeg_color_space == JCS_UNKNOWN) {
        ReleaseDecompressor();
        return false;
    }
    // Works out the output size and component count without starting to decode, so a picture can
    // be refused before the caller makes its buffers.
    jpeg_calc_output_dimensions(&m_state->decompressor);
    // Only grey and red-green-blue rows have a layout the owner can take (not four-channel data).
    J_COLOR_SPACE space = m_state->decompressor.out_color_space;
    int components = m_state->decompressor.output_components;
    bool grey = space == JCS_GRAYSCALE && components == 1;
    bool colour = space == JCS_RGB && components == 3;
    std::uint8_t bits = grey ? 8 : 24;
    // The caller sizes its buffers from these: they must fit in memory.
    if ((!grey && !colour) || !CImageFile::FitsMemory(m_state->decompressor.output_width,
                                                      m_state->decompressor.output_height, bits)) {
        ReleaseDecompressor();
        return false;
    }
    m_width = static_cast<std::int32_t>(m_state->decompressor.image_width);
    m_height = static_cast<std::int32_t>(m_state->decompressor.image_height);
    m_rowBytes = static_cast<std::uint64_t>(m_state->decompressor.output_width) *
                 static_cast<std::uint64_t>(components);
    m_state->samples = (*m_state->decompressor.mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(&m_state->decompressor), JPOOL_IMAGE,
        static_cast<JDIMENSION>(m_rowBytes), static_cast<JDIMENSION>(m_state->sampleRows));
    m_grey = grey;
    m_bitsPerPixel = bits;
    return true;
}

bool CJpegCodec::Decode() {
    // One header serves one decode: RunDecode releases the decompressor on success and on failure,
    // so another Decode needs ReadHeader again.
    if (!m_decompressorLive) {
        Fail(kJpegErrorInternal);
        return false;
    }
    m_pixels = m_owner->pixels;
    m_rowPadding = m_owner->rowPadding;
    m_palette = m_owner->palette;
    m_bandRows = m_owner->bandSink ? m_owner->bandRows : 0;
    m_bandSink = m_owner->bandSink;
    m_bandContext = m_owner->bandContext;
    // Bands are filled from the top of the picture downwards and RowOf ignores m_flip for them, so
    // bands and flipping cannot be combined.
    if (!m_pixels || m_rowPadding < 0 || (m_bandRows > 0 && m_flip)) {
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
    // Armed again because StartDecompressor has returned, and jumping into a function that has
    // ended is undefined. The handler uses members and no locals changed after this point, whose
    // values could be lost in the jump.
    if (setjmp(m_state->error.jump)) {
        jpeg_destroy_decompress(&m_state->decompressor);
        m_decompressorLive = false;
        m_state->samples = nullptr;
        return false;
    }
    jpeg_decompress_struct& info = m_state->decompressor;
#ifdef JCS_EXTENSIONS
    // The library delivers blue first itself: every row goes straight into the caller's memory.
    bool direct = true;
    // Must come before jpeg_start_decompress, which fixes the output format. A pixel still takes
    // three bytes, so m_rowBytes holds.
    if (!m_grey && m_rgbOrder)
        info.out_color_space = JCS_EXT_BGR;
#else
    bool direct = m_grey || !m_rgbOrder;
#endif
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        // RowOf counts from 1. Before the read, output_scanline is the number of finished rows,
        // hence the + 1; afterwards it has advanced and is the right number for StoreRow as it
        // stands.
        JSAMPROW target = RowOf(info.output_scanline + 1);
        if (jpeg_read_scanlines(&info, direct ? &target : m_state->samples, 1) != 1) {
            ReleaseDecompressor();
            return false;
        }
        if (!direct)
            StoreRow(info.output_scanline);
        const std::uint32_t done = info.output_scanline;
        if (m_bandRows > 0 && (done % m_bandRows == 0 || done == info.output_height)) {
            // With 20 rows in bands of 8, the sink gets 8 rows from row 0, 8 from row 8 and, at
            // the end, (20 - 1) % 8 + 1 = 4 from row 16. It must be done with them when it
            // returns, since the next band overwrites the same memory. A false result ends the
            // decode as an internal error.
            const std::uint32_t count = (done - 1) % m_bandRows + 1;
            if (!m_bandSink(m_bandContext, done - count, count)) {
                ReleaseDecompressor();
                return false;
            }
        }
    }
    // Reads on to the end marker, so data that stops short of it can still fail here after the
    // rows are stored.
    jpeg_finish_decompress(&info);
    ReleaseDecompressor();
    return true;
}

std::uint8_t* CJpegCodec::RowOf(std::uint32_t k) const {
    // In a flipped picture of 10 rows, k = 1 gives row 9 and k = 10 gives row 0; in bands of 8, k
    // = 9 starts again at row 0.
    std::int64_t row = m_bandRows > 0 ? static_cast<std::int64_t>((k - 1) % m_bandRows)
                       : m_flip       ? static_cast<std::int64_t>(m_height) - k
                                      : static_cast<std::int64_t>(k) - 1;
    std::uint64_t stride = m_rowBytes + static_cast<std::uint64_t>(m_rowPadding);
    return m_pixels + static_cast<std::uint64_t>(row) * stride;
}

void CJpegCodec::StoreRow(std::uint32_t k) {
    std::uint8_t* target = RowOf(k);
    const JSAMPLE* source = m_state->samples[0];
    // m_rgbOrder set means the caller wants blue first: samples 10, 20, 30 are then stored as 30,
    // 20, 10.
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
    // The library's scale runs the other way: an m_quality of 25 becomes 75. RunEncode records its
    // own error codes, unlike StartDecompressor and RunDecode.
    return RunEncode(100 - m_quality);
}

void CJpegCodec::FillEncodeRow(const std::uint8_t* source, int bits, std::uint32_t width) {
    // The compressor is fed three components at either depth, so a grey level of 200 becomes 200,
    // 200, 200.
    JSAMPLE* target = m_state->encodeRow[0];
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
    m_state->InstallErrorManager();
    m_state->compressor.err = &m_state->error.pub;
    // A failed write to the file ends here too, as the output hooks raise it as a library error.
    if (setjmp(m_state->error.jump)) {
        jpeg_destroy_compress(&m_state->compressor);
        m_state->encodeRow = nullptr;
        Fail(kJpegErrorInternal);
        return false;
    }
    jpeg_CreateCompress(&m_state->compressor, kLibraryVersion, sizeof m_state->compressor);
    m_state->compressor.client_data = this;
    m_state->compressor.in_color_space = JCS_RGB;
    m_state->compressor.input_components = 3;
    jpeg_set_defaults(&m_state->compressor);

    int bits = owner->bitsPerPixel;
    // The compressor exists from here on, so each early return has to destroy it first or its
    // pools leak.
    if (!owner->pixels || owner->rowPadding < 0 || owner->width <= 0 || owner->height <= 0) {
        jpeg_destroy_compress(&m_state->compressor);
        Fail(kJpegErrorInternal);
        return false;
    }
    // Rows of other depths are not laid out as the three bytes per pixel the writer reads.
    if (bits != 8 && bits != 24) {
        jpeg_destroy_compress(&m_state->compressor);
        Fail(kJpegErrorColourFormat);
        return false;
    }
    // Grey goes out as a single channel. Other 8-bit data is stored as plain red, green and blue,
    // and 24-bit data keeps the YCbCr that jpeg_set_defaults chose for RGB input.
    if (owner->grey)
        jpeg_set_colorspace(&m_state->compressor, JCS_GRAYSCALE);
    else if (bits <= 8)
        jpeg_set_colorspace(&m_state->compressor, JCS_RGB);
    auto width = static_cast<std::uint32_t>(owner->width);
    auto height = static_cast<std::uint32_t>(owner->height);
    m_state->compressor.image_width = width;
    m_state->compressor.image_height = height;
    m_state->encodeRow = (*m_state->compressor.mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(&m_state->compressor), JPOOL_IMAGE, width * 3, 1);
    if (!HasFile()) {
        jpeg_destroy_compress(&m_state->compressor);
        Fail(kJpegErrorSource);
        return false;
    }
    m_state->destination.init_destination = State::InitDestination;
    m_state->destination.empty_output_buffer = State::EmptyOutputBuffer;
    m_state->destination.term_destination = State::TermDestination;
    m_state->compressor.dest = &m_state->destination;
    // Outside this range, say m_quality 120 giving -20, the quality from jpeg_set_defaults stays.
    if (libraryQuality >= 0 && libraryQuality <= 100)
        jpeg_set_quality(&m_state->compressor, libraryQuality, TRUE);

    jpeg_start_compress(&m_state->compressor, TRUE);
    std::uint64_t stride = CImageFile::RowBytes(width, bits) + static_cast<std::uint64_t>(owner->rowPadding);
    for (std::uint32_t n = 0; n < height; ++n) {
        std::uint32_t row = m_flip ? height - 1 - n : n;
        FillEncodeRow(owner->pixels + row * stride, bits, width);
        jpeg_write_scanlines(&m_state->compressor, m_state->encodeRow, 1);
    }
    // Flushes the last part through TermDestination, so it can still fail and jump; the compressor
    // is destroyed only after it.
    jpeg_finish_compress(&m_state->compressor);
    jpeg_destroy_compress(&m_state->compressor);
    m_state->encodeRow = nullptr;
    return true;
}
