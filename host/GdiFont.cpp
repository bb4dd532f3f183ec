/*
 * Turns CreateFontA requests into sized, scalable faces with GDI-style metrics, and renders their
 * glyphs on demand into cached one-bit bitmaps. A request passes through fontconfig to pick a
 * file, then through FreeType to open and size it, and the face's own tables supply the ascent,
 * descent and widths. Handles are plain object pointers, so a set of live objects behind one mutex
 * decides whether a handle may be dereferenced. The same mutex covers the selection counts, which
 * keep an object from being deleted while a device context still uses it.
 */
#include "host/GdiFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

#include "host/GdiCodePage.h"

namespace {

// The cell height of a font asked for with height 0.
constexpr int kDefaultCellHeight = 16;
// Windows reports 96 dots per inch for screen fonts.
constexpr LONG kScreenDpi = 96;
// A Windows face name field holds 32 characters including the terminator, so longer names are cut
// to 31.
constexpr size_t kMaxFaceName = 31;

// Guards the set of live objects and the selection counts in them. It is not recursive, so code
// holding it must not call the functions below that take it.
std::mutex gLock;

// Never destroyed: fonts held by static objects are deleted by their destructors at exit.
std::set<HostGdiObject*>& LiveObjects() {
    // Callers hold gLock for as long as they use the returned set.
    static auto* objects = new std::set<HostGdiObject*>();
    return *objects;
}

// The library is created once, on first use, and a failure is remembered as null, which makes each
// later HostFont::Create return null too. It is never shut down, so faces can still be closed
// during program exit.
FT_Library Library() {
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0)
            return static_cast<FT_Library>(nullptr);
        return lib;
    }();
    return library;
}

// Gives the language that steers fontconfig towards a face covering the character set. Null, as
// for ANSI and default, leaves the language out of the search.
const char* LanguageOfCharset(BYTE charSet) {
    switch (charSet) {
    case SHIFTJIS_CHARSET:
        return "ja";
    case HANGEUL_CHARSET:
    case JOHAB_CHARSET:
        return "ko";
    case GB2312_CHARSET:
        return "zh-cn";
    case CHINESEBIG5_CHARSET:
        return "zh-tw";
    case GREEK_CHARSET:
        return "el";
    case TURKISH_CHARSET:
        return "tr";
    case VIETNAMESE_CHARSET:
        return "vi";
    case HEBREW_CHARSET:
        return "he";
    case ARABIC_CHARSET:
        return "ar";
    case BALTIC_CHARSET:
        return "lt";
    case RUSSIAN_CHARSET:
        return "ru";
    case THAI_CHARSET:
        return "th";
    case EASTEUROPE_CHARSET:
        return "pl";
    default:
        return nullptr;
    }
}

// What fontconfig settled on. `index` selects a face inside a collection file, and the two flags
// ask Glyph to imitate a style the face lacks.
struct MatchedFace {
    std::string file;
    int index = 0;
    std::string family;
    bool embolden = false;
    bool oblique = false;
};

bool InitFontconfig() {
#if defined(__SANITIZE_ADDRESS__)
    // fontconfig loses a block while it parses its configuration; it is not ours to free.
    __lsan_disable();
#endif
    bool ok = FcInit() == FcTrue;
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    return ok;
}

// Fills `out` with the closest installed face, which need not be the family asked for. False means
// that fontconfig failed to start, found nothing or gave no file name.
bool MatchFace(const HostFontRequest& request, MatchedFace& out) {
    static bool ready = InitFontconfig();
    if (!ready)
        return false;
    FcPattern* pattern = FcPatternCreate();
    if (!request.face.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(request.face.c_str()));
    // Weight 0 means "don't care" in GDI and is taken as normal. The cap of 1000 is the top of the
    // OpenType scale that the conversion expects.
    int weight = request.weight > 0 ? request.weight : FW_NORMAL;
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::min(weight, 1000)));
    FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // This is only a preference in the match, so Create still checks that the opened face is
    // scalable.
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    if (const char* lang = LanguageOfCharset(request.charSet))
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    // Both substitutions must run before the match: the first applies the configured aliases, such
    // as a metric-compatible replacement for Arial, and the second fills in the properties still
    // unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return false;
    FcChar8* file = nullptr;
    bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
    if (ok) {
        // The strings belong to `match`, so they are copied before it is destroyed below.
        out.file = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(match, FC_INDEX, 0, &out.index);
        FcChar8* family = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family)
            out.family = reinterpret_cast<const char*>(family);
        int matchedWeight = FC_WEIGHT_REGULAR;
        FcPatternGetInteger(match, FC_WEIGHT, 0, &matchedWeight);
        int matchedSlant = FC_SLANT_ROMAN;
        FcPatternGetInteger(match, FC_SLANT, 0, &matchedSlant);
        // Faces without a bold or italic member are made so, as Windows synthesises them.
        out.embolden = weight >= 600 && matchedWeight < FC_WEIGHT_DEMIBOLD;
        // An italic or oblique match already slants, so only a roman face is slanted by Glyph.
        out.oblique = request.italic && matchedSlant == FC_SLANT_ROMAN;
    }
    FcPatternDestroy(match);
    return ok;
}

// Rounds to nearest with halves away from zero: 16.5 gives 17 and -16.5 gives -17.
LONG Round(double v) {
    return static_cast<LONG>(std::lround(v));
}

} // namespace

// Owns the FreeType face, so an early return from Create closes it through the unique_ptr.
struct HostFont::Impl {
    FT_Face face = nullptr;
    bool embolden = false;
    bool oblique = false;
    ~Impl() {
        if (face)
            FT_Done_Face(face);
    }
};

// Defined here because Impl must be a complete type where its unique_ptr is destroyed.
HostFont::~HostFont() = default;

std::unique_ptr<HostFont> HostFont::Create(const HostFontRequest& request) {
    MatchedFace matched;
    FT_Library library = Library();
    if (!library || !MatchFace(request, matched))
        return nullptr;
    std::unique_ptr<HostFont> font(new HostFont());
    font->m_impl = std::make_unique<Impl>();
    if (FT_New_Face(library, matched.file.c_str(), matched.index, &font->m_impl->face) != 0) {
        // Keeps ~Impl from closing a face that was never opened.
        font->m_impl->face = nullptr;
        return nullptr;
    }
    FT_Face face = font->m_impl->face;
    if (!FT_IS_SCALABLE(face))
        return nullptr;
    // GlyphIndex passes Unicode codes, so the Unicode map has to be the current one.
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    font->m_impl->embolden = matched.embolden;
    font->m_impl->oblique = matched.oblique;
    font->m_family = matched.family;
    // The default charset becomes ANSI here, so the code page and the reported tmCharSet agree.
    BYTE charSet = request.charSet == DEFAULT_CHARSET ? ANSI_CHARSET : request.charSet;
    font->m_codePage = HostCodePageOfCharset(charSet);

    double units = face->units_per_EM > 0 ? face->units_per_EM : 2048;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    double winAscent = face->ascender;
    // FreeType gives the descender as a negative number below the baseline, while the metrics want
    // a positive depth.
    double winDescent = -face->descender;
    // Windows takes its cell from the OS/2 win values, so they replace the general ones when
    // present. FreeType marks a missing OS/2 table with version 0xFFFF.
    if (os2 && os2->version != 0xFFFF && (os2->usWinAscent || os2->usWinDescent)) {
        winAscent = os2->usWinAscent;
        winDescent = os2->usWinDescent;
    }
    double cellUnits = winAscent + winDescent > 0 ? winAscent + winDescent : units;

    // A positive height is the cell height, a negative one the em height.
    int cell = request.height > 0 ? request.height : kDefaultCellHeight;
    // With 2048 units per em, ascent 1854 and descent 434, the cell is 2288 units. Height 20 then
    // gives 20 * 2048 / 2288 = 17.9 pixels per em, while height -20 gives exactly 20 and a taller
    // cell of 18 + 4 = 22.
    double ppemY = request.height < 0 ? -static_cast<double>(request.height) : cell * units / cellUnits;
    LONG ascent = Round(winAscent * ppemY / units);
    // For a cell height the descent is the remainder, so ascent and descent add up to the request
    // whatever the rounding: 20 splits into 16 and 4.
    LONG descent = request.height < 0 ? Round(winDescent * ppemY / units) : cell - ascent;

    double averageUnits =
        os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : units / 2;
    // Width 0 keeps the natural proportions. Otherwise the horizontal scale is chosen so that the
    // average character is |width| pixels: with an average of 1024 units in 2048, width 10 gives
    // 20 pixels per em.
    double ppemX = ppemY;
    if (request.width != 0)
        ppemX = ppemY * std::abs(request.width) / (averageUnits * ppemY / units);
    // Sizes are in 1/64 point, and at 72 dpi a point is a pixel, so these are pixels per em with
    // the fraction kept.
    if (FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(std::lround(ppemX * 64)),
                         static_cast<FT_F26Dot6>(std::lround(ppemY * 64)), 72, 72) != 0)
        return nullptr;

    TEXTMETRICA& tm = font->m_metrics;
    tm.tmHeight = ascent + descent;
    tm.tmAscent = ascent;
    tm.tmDescent = descent;
    // The part of the cell beyond the em. For the height -20 example above it is 22 - 20 = 2.
    tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - Round(ppemY));
    double lineGapUnits = 0;
    // The hhea descender is negative, so subtracting it adds its depth. A line of 2355 units over
    // a cell of 2288 leaves 67, which at 17.9 pixels per em is 0.59 and rounds to 1.
    if (hhea)
        lineGapUnits = (hhea->Ascender - hhea->Descender + hhea->Line_Gap) - cellUnits;
    tm.tmExternalLeading = std::max<LONG>(0, Round(lineGapUnits * ppemY / units));
    tm.tmAveCharWidth = std::max<LONG>(1, Round(averageUnits * ppemX / units));
    tm.tmMaxCharWidth = std::max<LONG>(1, Round((face->bbox.xMax - face->bbox.xMin) * ppemX / units));
    // Reports the weight asked for, even when the matched face has another one.
    tm.tmWeight = request.weight > 0 ? request.weight : FW_NORMAL;
    tm.tmOverhang = 0;
    tm.tmDigitizedAspectX = kScreenDpi;
    tm.tmDigitizedAspectY = kScreenDpi;
    tm.tmFirstChar = 0x1E;
    tm.tmLastChar = 0xFF;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = request.italic ? 1 : 0;
    tm.tmUnderlined = request.underline ? 1 : 0;
    tm.tmStruckOut = request.strikeOut ? 1 : 0;
    // The GDI flag reads backwards: TMPF_FIXED_PITCH set means variable pitch, so a fixed-width
    // face leaves it out.
    tm.tmPitchAndFamily = TMPF_VECTOR | TMPF_TRUETYPE | (FT_IS_FIXED_WIDTH(face) ? 0 : TMPF_FIXED_PITCH);
    tm.tmCharSet = charSet;
    return font;
}

unsigned HostFont::GlyphIndex(char32_t code) const {
    if (code == 0)
        return 0;
    return FT_Get_Char_Index(m_impl->face, code);
}

bool HostFont::RightToLeft() const {
    return m_metrics.tmCharSet == HEBREW_CHARSET || m_metrics.tmCharSet == ARABIC_CHARSET;
}

// Renders a glyph on first use and answers from the cache afterwards. References stay valid as the
// cache grows, because unordered_map does not move its elements.
const HostGlyph& HostFont::Glyph(unsigned index) {
    auto found = m_glyphs.find(index);
    if (found != m_glyphs.end())
        return found->second;
    // The entry exists before loading, so a glyph that fails to load is cached as blank with no
    // advance and is not tried again.
    HostGlyph& glyph = m_glyphs[index];
    FT_Face face = m_impl->face;
    // Embedded bitmaps are refused because slanting and emboldening work on the outline.
    if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) != 0)
        return glyph;
    FT_GlyphSlot slot = face->glyph;
    if (m_impl->oblique)
        FT_GlyphSlot_Oblique(slot);
    if (m_impl->embolden)
        FT_GlyphSlot_Embolden(slot);
    // The advance is in 1/64 pixel and is read after emboldening, which can widen it. Adding 32
    // rounds to nearest: 650 becomes 682 >> 6 = 10.
    glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0 && slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        const FT_Bitmap& bitmap = slot->bitmap;
        glyph.width = static_cast<int>(bitmap.width);
        glyph.rows = static_cast<int>(bitmap.rows);
        // Rows are packed to whole bytes, so a width of 9 takes 2. FreeType's own row stride can
        // differ, hence the copy row by row.
        glyph.pitch = (glyph.width + 7) / 8;
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.bits.resize(static_cast<size_t>(glyph.pitch) * glyph.rows);
        for (int row = 0; row < glyph.rows; ++row) {
            const unsigned char* src = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
            std::memcpy(&glyph.bits[static_cast<size_t>(row) * glyph.pitch], src, glyph.pitch);
        }
    }
    // A, B and C add up to the advance: left 1, width 9 and advance 11 give C = 1. A glyph without
    // ink, such as a space, carries its whole advance in C.
    if (glyph.width > 0) {
        glyph.abc.abcA = glyph.left;
        glyph.abc.abcB = static_cast<UINT>(glyph.width);
        glyph.abc.abcC = glyph.advance - glyph.left - glyph.width;
    } else {
        glyph.abc = {0, 0, glyph.advance};
    }
    return glyph;
}

HostFont* HostFontOf(HGDIOBJ object) {
    if (!object)
        return nullptr;
    {
        // The address is looked up before the cast, since dynamic_cast reads the object and a
        // deleted one must not be touched.
        std::lock_guard<std::mutex> guard(gLock);
        if (!LiveObjects().count(object))
            return nullptr;
    }
    return dynamic_cast<HostFont*>(object);
}

// Built once on first use. If no face is found the result stays null for the rest of the run.
HostFont* HostStockFont() {
    static HostFont* stock = [] {
        HostFontRequest request;
        request.height = kDefaultCellHeight;
        request.weight = FW_BOLD;
        request.face = "Arial";
        HostFont* font = HostFont::Create(request).release();
        if (font) {
            // Makes DeleteObject report success for this font without deleting it.
            font->stock = true;
            std::lock_guard<std::mutex> guard(gLock);
            LiveObjects().insert(font);
        }
        return font;
    }();
    return stock;
}

// The liveness check and the increment share one lock, so DeleteObject cannot slip in between. A
// true result has to be paired with one HostSelectionRemove.
bool HostSelectionAdd(HGDIOBJ object) {
    std::lock_guard<std::mutex> guard(gLock);
    if (!object || !LiveObjects().count(object))
        return false;
    ++object->selections;
    return true;
}

void HostSelectionRemove(HGDIOBJ object) {
    std::lock_guard<std::mutex> guard(gLock);
    // A dead handle or a count already at zero is ignored, so the count never goes negative.
    if (object && LiveObjects().count(object) && object->selections > 0)
        --object->selections;
}

std::string HostFontFamilyName(HFONT font) {
    HostFont* f = HostFontOf(font);
    return f ? f->Family() : std::string();
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR faceName) {
    (void)escapement;
    (void)orientation;
    (void)outPrecision;
    (void)clipPrecision;
    (void)quality;
    (void)pitchAndFamily;
    HostFontRequest request;
    request.height = height;
    request.width = width;
    request.weight = weight;
    request.italic = italic != 0;
    request.underline = underline != 0;
    request.strikeOut = strikeOut != 0;
    request.charSet = static_cast<BYTE>(charSet);
    // strnlen stops at the limit, so a name without a terminator in its first 31 bytes is not read
    // further.
    if (faceName)
        request.face.assign(faceName, strnlen(faceName, kMaxFaceName));
    std::unique_ptr<HostFont> font = HostFont::Create(request);
    if (!font)
        return nullptr;
    std::lock_guard<std::mutex> guard(gLock);
    // Ownership is released only after the insertion, so the font is still freed if the insertion
    // throws.
    LiveObjects().insert(font.get());
    return font.release();
}

BOOL DeleteObject(HGDIOBJ object) {
    std::lock_guard<std::mutex> guard(gLock);
    if (!object || !LiveObjects().count(object))
        return FALSE;
    // Programs may delete stock objects in GDI, which succeeds and changes nothing.
    if (object->stock)
        return TRUE;
    if (object->selections > 0)
        return FALSE;
    // Once erased, the address is refused by each function that consults the set.
    LiveObjects().erase(object);
    delete object;
    return TRUE;
}
