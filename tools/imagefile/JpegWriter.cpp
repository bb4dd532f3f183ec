/*
 * Compresses raw pixels to a JPEG in memory through libjpeg. EncodeJpeg checks the arguments and
 * owns the context, Compress makes the library calls, and a fatal library error jumps back into
 * Compress, which returns false. The caller then gets an empty string.
 */
#include "tools/imagefile/JpegWriter.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

namespace {

struct ErrorManager {
    // Must stay the first member: libjpeg only knows this part, and ErrorExit casts its address
    // back to the whole struct.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Everything the compression touches; the error jump crosses only Compress, which holds nothing
// with a destructor.
struct Context {
    jpeg_compress_struct info;
    ErrorManager error;
    const std::uint8_t* pixels;
    int width;
    int height;
    int components;
    CJpegWriteOptions options;
    unsigned char* out;
    unsigned long outSize;
};

// libjpeg requires that this handler does not return, hence the jump.
[[noreturn]] void ErrorExit(j_common_ptr common) {
    std::longjmp(reinterpret_cast<ErrorManager*>(common->err)->jump, 1);
}

void Silent(j_common_ptr) {}

bool Compress(Context& c) {
    c.info.err = jpeg_std_error(&c.error.pub);
    c.error.pub.error_exit = ErrorExit;
    c.error.pub.output_message = Silent;
    // Set before the first library call that can fail, since ErrorExit needs a valid jump target.
    if (setjmp(c.error.jump)) {
        jpeg_destroy_compress(&c.info);
        return false;
    }
    jpeg_create_compress(&c.info);
    // The buffer pointer starts null, so libjpeg allocates the output itself and the caller has to
    // free it.
    jpeg_mem_dest(&c.info, &c.out, &c.outSize);
    c.info.image_width = static_cast<JDIMENSION>(c.width);
    c.info.image_height = static_cast<JDIMENSION>(c.height);
    c.info.input_components = c.components;
    c.info.in_color_space = c.components == 1 ? JCS_GRAYSCALE : c.components == 3 ? JCS_RGB : JCS_CMYK;
    // Needs the input colour space set above, and resets the other parameters, so quality,
    // progression and restart rows have to come after it.
    jpeg_set_defaults(&c.info);
    jpeg_set_quality(&c.info, c.options.quality, TRUE);
    if (c.options.progressive)
        jpeg_simple_progression(&c.info);
    c.info.restart_in_rows = c.options.restartRows;
    jpeg_start_compress(&c.info, TRUE);
    // Rows are tightly packed: 10 RGB pixels take 30 bytes, so row 2 starts at byte 60.
    std::size_t stride = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.components);
    while (c.info.next_scanline < c.info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(c.pixels + c.info.next_scanline * stride);
        jpeg_write_scanlines(&c.info, &row, 1);
    }
    jpeg_finish_compress(&c.info);
    jpeg_destroy_compress(&c.info);
    return true;
}

} // namespace

std::string EncodeJpeg(const std::uint8_t* pixels, int width, int height, int components,
                       const CJpegWriteOptions& options) {
    if (!pixels || width <= 0 || height <= 0 || components < 1 || components == 2 || components > 4)
        return {};
    // Value-initialised, so the output pointer and size start at zero.
    auto c = std::make_unique<Context>();
    c->pixels = pixels;
    c->width = width;
    c->height = height;
    c->components = components;
    c->options = options;
    std::string bytes;
    if (Compress(*c) && c->out)
        bytes.assign(reinterpret_cast<const char*>(c->out), c->outSize);
    std::free(c->out);
    return bytes;
}
