/*
 * Compiles the shared span body with the Pentium II stages, once per mode.
 */
#include "raster/mmx/Span16.h"

#include "raster/mmx/Span16Body.h"

template <std::uint32_t Mode>
void Span1516() {
    span1516_body::DrawSpan1516<Mode, span_stages::PentiumIIStages>();
}

#define BELV_SPAN1516_INSTANCE(MODE) template void Span1516<(MODE)>();
// A mode of the header's tables missing here leaves Span1516Of unresolved at link time.
BELV_SPAN1516_MODES(BELV_SPAN1516_INSTANCE)
#undef BELV_SPAN1516_INSTANCE

static_assert(kSpan1516Count == 104);
