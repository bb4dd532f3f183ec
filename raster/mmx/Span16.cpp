#include "raster/mmx/Span16.h"

#include "raster/mmx/Span16Body.h"

template <std::uint32_t Mode>
void Span1516() {
    span1516_body::DrawSpan1516<Mode, span_stages::PentiumIIStages>();
}

#define BELV_SPAN1516_FEATURES(X, FORM)                                                                      \
    X(0x00000000u | FORM)                                                                                    \
    X(0x00400000u | FORM)                                                                                    \
    X(0x00100000u | FORM)                                                                                    \
    X(0x00500000u | FORM)                                                                                    \
    X(0x02000000u | FORM)                                                                                    \
    X(0x02100000u | FORM)                                                                                    \
    X(0x04000000u | FORM)                                                                                    \
    X(0x08000000u | FORM)                                                                                    \
    X(0x12000000u | FORM)                                                                                    \
    X(0x14000000u | FORM)                                                                                    \
    X(0x18000000u | FORM)                                                                                    \
    X(0x10100000u | FORM)                                                                                    \
    X(0x10500000u | FORM)
#define BELV_SPAN1516_INSTANCE(MODE) template void Span1516<(MODE)>();
BELV_SPAN1516_FEATURES(BELV_SPAN1516_INSTANCE, 0x00000008u)
BELV_SPAN1516_FEATURES(BELV_SPAN1516_INSTANCE, 0x4020000Au)
BELV_SPAN1516_FEATURES(BELV_SPAN1516_INSTANCE, 0x0000010Eu)
BELV_SPAN1516_FEATURES(BELV_SPAN1516_INSTANCE, 0x4020010Eu)
BELV_SPAN1516_FEATURES(BELV_SPAN1516_INSTANCE, 0x00008008u)
BELV_SPAN1516_FEATURES(BELV_SPAN1516_INSTANCE, 0x4020800Au)
BELV_SPAN1516_FEATURES(BELV_SPAN1516_INSTANCE, 0x0000810Eu)
BELV_SPAN1516_FEATURES(BELV_SPAN1516_INSTANCE, 0x4020810Eu)
#undef BELV_SPAN1516_INSTANCE
#undef BELV_SPAN1516_FEATURES

static_assert(kSpan1516Count == 104);
