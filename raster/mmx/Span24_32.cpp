/*
 * Instantiates the span template for both pixel sizes, so callers need only its declaration.
 */
#include "raster/mmx/Span24_32.h"

#include "raster/mmx/Span24_32Body.h"

template <std::uint32_t Bytes, std::uint32_t Mode>
void Span2432() {
    static_assert(Bytes == 3 || Bytes == 4);
    span2432_body::DrawSpan2432<Bytes, Mode, span_stages::PentiumIIStages>();
}

#define BELV_SPAN2432_INSTANCE(BYTES, MODE) template void Span2432<(BYTES), (MODE)>();
// A mode Span2432Mode yields but this list lacks would leave Span2432Of's pointer unresolved at
// link time.
BELV_SPAN2432_FORMS(BELV_SPAN2432_INSTANCE, 3u)
BELV_SPAN2432_FORMS(BELV_SPAN2432_INSTANCE, 4u)
#undef BELV_SPAN2432_INSTANCE

static_assert(kSpan2432Modes == 16);
