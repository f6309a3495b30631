// The bitmap font table: 0 Times Roman 10, 1 Helvetica 10, 2 8x13, 3 Helvetica 12,
// 4 9x15, 5 Helvetica 18, 6 Times Roman 24.
#include "gl/bitmap_text.h"

#include <GL/freeglut.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gl/pdf_export.h"
#include "platform/text_format.h"
#include "state/scene_state.h"

// freeglut's own glyph tables, exported by libglut under these names in every release
// since 2.0, with the layout below. Drawing from them with the calls
// glutBitmapCharacter makes gives the same pixels, and needs no glutInit, which a
// picture drawn without a window system cannot call.
extern "C" {
struct FreeglutFont {
    char* name;
    int quantity;
    int height;
    const GLubyte** characters;  // per character: its advance, then its rows
    float xorig, yorig;
};
extern FreeglutFont fgFontTimesRoman10, fgFontHelvetica10, fgFontFixed8x13, fgFontHelvetica12, fgFontFixed9x15,
    fgFontHelvetica18, fgFontTimesRoman24;
}

namespace kelvor {

namespace {
int wrap(int index) { return ((index % kBitmapFontCount) + kBitmapFontCount) % kBitmapFontCount; }

// The outline families that look like the bitmap fonts, in the table's order.
constexpr const char* kOutlineFamilies[kBitmapFontCount] = {"serif",     "sans-serif", "monospace", "sans-serif",
                                                            "monospace", "sans-serif", "serif"};
// Ordinary text of the kind the program writes; its width fixes the outline size.
constexpr const char* kCalibrationText = "0123456789 .-+ ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz";

// A cairo context on a scratch surface, with the face of bitmap font `index` at `size`
// and unhinted metrics, so that widths grow exactly with the size.
struct OutlineContext {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    OutlineContext(int index, double size, cairo_surface_t* target = nullptr) {
        surface = target ? cairo_surface_reference(target) : cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        cr = cairo_create(surface);
        cairo_select_font_face(cr, kOutlineFamilies[wrap(index)], CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, size);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_set_font_options(cr, options);
        cairo_font_options_destroy(options);
    }
    ~OutlineContext() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    OutlineContext(const OutlineContext&) = delete;
    OutlineContext& operator=(const OutlineContext&) = delete;
    bool ok() const { return cairo_status(cr) == CAIRO_STATUS_SUCCESS; }
};

// The text as a coverage mask, bottom row first, with the pen's start and baseline.
struct TextMask {
    int width = 0;
    int height = 0;
    int penX = 0;      // columns left of the pen's start
    int baseline = 0;  // rows below the baseline
    double advance = 0;
    std::vector<std::uint8_t> coverage;
};

TextMask rasterise(const char* text, int index, double size) {
    TextMask mask;
    cairo_text_extents_t te;
    cairo_font_extents_t fe;
    {
        OutlineContext measure(index, size);
        if (!measure.ok()) return mask;
        cairo_text_extents(measure.cr, text, &te);
        cairo_font_extents(measure.cr, &fe);
        if (!measure.ok()) return mask;
    }
    const int left = static_cast<int>(std::floor(std::min(0.0, te.x_bearing))) - 1;
    const int right = static_cast<int>(std::ceil(std::max(te.x_advance, te.x_bearing + te.width))) + 1;
    const int top = static_cast<int>(std::ceil(std::max(fe.ascent, -te.y_bearing))) + 1;
    const int bottom = static_cast<int>(std::ceil(std::max(fe.descent, te.height + te.y_bearing))) + 1;
    if (right - left <= 0 || top + bottom <= 0 || right - left > 16384 || top + bottom > 16384) return mask;
    mask.width = right - left;
    mask.height = top + bottom;
    mask.penX = -left;
    mask.baseline = bottom;
    mask.advance = te.x_advance;

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, mask.width, mask.height);
    {
        OutlineContext draw(index, size, surface);
        cairo_move_to(draw.cr, mask.penX, top);
        cairo_show_text(draw.cr, text);
        if (!draw.ok()) mask.width = 0;
    }
    cairo_surface_flush(surface);
    if (mask.width > 0 && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        mask.coverage.resize(static_cast<std::size_t>(mask.width) * mask.height);
        for (int row = 0; row < mask.height; ++row)
            std::copy_n(data + static_cast<std::size_t>(mask.height - 1 - row) * stride, mask.width,
                        mask.coverage.begin() + static_cast<std::ptrdiff_t>(row) * mask.width);
    } else {
        mask = TextMask{};
    }
    cairo_surface_destroy(surface);
    return mask;
}

// Draws the mask at the raster position in the raster colour, blended by its coverage,
// and leaves the raster position after the text, as the bitmap characters do.
void drawMask(const TextMask& mask) {
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_RASTER_COLOR, colour);
    std::vector<std::uint8_t> rgba(mask.coverage.size() * 4);
    std::uint8_t rgb[3];
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<std::uint8_t>(std::lround(std::clamp(colour[c], 0.0f, 1.0f) * 255));
    // Bitmap characters blend by the raster alpha only where blending is on; elsewhere
    // (the legend) they are opaque whatever the colour's alpha.
    const float alpha = glIsEnabled(GL_BLEND) ? std::clamp(colour[3], 0.0f, 1.0f) : 1.0f;
    for (std::size_t i = 0; i < mask.coverage.size(); ++i) {
        rgba[4 * i] = rgb[0];
        rgba[4 * i + 1] = rgb[1];
        rgba[4 * i + 2] = rgb[2];
        rgba[4 * i + 3] = static_cast<std::uint8_t>(std::lround(mask.coverage[i] * alpha));
    }
    glPushAttrib(GL_COLOR_BUFFER_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    // A bitmap of no pixels only moves the raster position (in window pixels).
    glBitmap(0, 0, 0, 0, static_cast<GLfloat>(-mask.penX), static_cast<GLfloat>(-mask.baseline), nullptr);
    glDrawPixels(mask.width, mask.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBitmap(0, 0, 0, 0, static_cast<GLfloat>(mask.penX + mask.advance), static_cast<GLfloat>(mask.baseline),
             nullptr);
    glPopClientAttrib();
    glPopAttrib();
}

// Outline text only where it is drawn at once into a picture of another size: lists
// keep what they record, and picking and feedback work on the bitmap text.
bool scaledTextNow(const SceneState& scene) {
    if (scene.pictureScale == 1.0 || !(scene.pictureScale > 0)) return false;
    GLint list = 0, mode = GL_RENDER;
    glGetIntegerv(GL_LIST_INDEX, &list);
    glGetIntegerv(GL_RENDER_MODE, &mode);
    return list == 0 && mode == GL_RENDER && outlineFontSize(scene.currentFontIndex, scene.pictureScale) > 0;
}
}  // namespace

void* bitmapFont(int index) {
    static void* const fonts[kBitmapFontCount] = {
        GLUT_BITMAP_TIMES_ROMAN_10, GLUT_BITMAP_HELVETICA_10, GLUT_BITMAP_8_BY_13,       GLUT_BITMAP_HELVETICA_12,
        GLUT_BITMAP_9_BY_15,        GLUT_BITMAP_HELVETICA_18, GLUT_BITMAP_TIMES_ROMAN_24};
    return fonts[wrap(index)];
}

namespace {

const FreeglutFont& glyphFont(int index) {
    static const FreeglutFont* const fonts[kBitmapFontCount] = {
        &fgFontTimesRoman10, &fgFontHelvetica10, &fgFontFixed8x13,   &fgFontHelvetica12,
        &fgFontFixed9x15,    &fgFontHelvetica18, &fgFontTimesRoman24};
    return *fonts[wrap(index)];
}

const GLubyte* glyph(const FreeglutFont& font, unsigned char c) {
    return c < font.quantity ? font.characters[c] : nullptr;
}

// glutBitmapCharacter's calls, for characters 1-255.
void drawGlyph(const FreeglutFont& font, unsigned char c) {
    const GLubyte* face = glyph(font, c);
    if (c == 0 || face == nullptr) return;
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBitmap(face[0], font.height, font.xorig, font.yorig, static_cast<float>(face[0]), 0.0f, face + 1);
    glPopClientAttrib();
}

// glutBitmapLength: the longest line's sum of advances.
int glyphTextLength(const FreeglutFont& font, const char* text) {
    int longest = 0, line = 0;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\n') {
            longest = std::max(longest, line);
            line = 0;
        } else if (const GLubyte* face = glyph(font, c)) {
            line += face[0];
        }
    }
    return std::max(longest, line);
}

}  // namespace

void selectFont(SceneState& scene, int index) { scene.currentFontIndex = wrap(index); }

void drawBitmapText(const SceneState& scene, const char* text) {
    if (!text) return;
    // Inside a PDF page the text is also recorded as PDF text, so that it can be searched.
    pdfText(text, scene.currentFontIndex);
    if (scaledTextNow(scene)) {
        GLboolean valid = GL_FALSE;
        glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
        if (!valid || !*text) return;  // bitmap characters draw nothing there either
        const TextMask mask = rasterise(text, scene.currentFontIndex,
                                        outlineFontSize(scene.currentFontIndex, scene.pictureScale));
        if (mask.width > 0) {
            drawMask(mask);
            return;
        }
    }
    // The glyph tables are Latin-1 (freeglut's fonts carry all of 0xA0-0xFF, Å and ³
    // among them); the texts are UTF-8.
    const FreeglutFont& font = glyphFont(scene.currentFontIndex);
    for (const char c : latin1FromUtf8(text)) drawGlyph(font, static_cast<unsigned char>(c));
}

int bitmapTextWidth(const SceneState& scene, const char* text) {
    if (!text) return 0;
    const double size = scene.pictureScale != 1.0 ? outlineFontSize(scene.currentFontIndex, scene.pictureScale) : 0;
    if (size > 0) {
        OutlineContext measure(scene.currentFontIndex, size);
        cairo_text_extents_t te;
        cairo_text_extents(measure.cr, text, &te);
        if (measure.ok()) return static_cast<int>(std::lround(te.x_advance));
    }
    return glyphTextLength(glyphFont(scene.currentFontIndex), latin1FromUtf8(text).c_str());
}

int scaledPixels(const SceneState& scene, int pixels) {
    if (scene.pictureScale == 1.0 || !(scene.pictureScale > 0)) return pixels;
    const long scaled = std::lround(pixels * scene.pictureScale);
    return static_cast<int>(pixels > 0 ? std::max(1L, scaled) : scaled);
}

float scaledLineWidth(const SceneState& scene, float width) {
    if (scene.pictureScale == 1.0 || !(scene.pictureScale > 0)) return width;
    return static_cast<float>(width * scene.pictureScale);
}

double outlineFontSize(int index, double scale) {
    static double unitSizes[kBitmapFontCount] = {};  // 0: not measured yet, < 0: no outline font
    double& unit = unitSizes[wrap(index)];
    if (unit == 0) {
        const int bitmapWidth = glyphTextLength(glyphFont(index), kCalibrationText);
        OutlineContext measure(index, 100.0);
        cairo_text_extents_t te;
        cairo_text_extents(measure.cr, kCalibrationText, &te);
        unit = measure.ok() && te.x_advance > 0 && bitmapWidth > 0 ? 100.0 * bitmapWidth / te.x_advance : -1;
    }
    return unit > 0 && scale > 0 ? unit * scale : 0;
}

}  // namespace kelvor
