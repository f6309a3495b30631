// The bitmap font table: 0 Times Roman 10, 1 Helvetica 10, 2 8x13, 3 Helvetica 12,
// 4 9x15, 5 Helvetica 18, 6 Times Roman 24.
#include "gl/bitmap_text.h"

#include <GL/freeglut.h>

#include "gl/pdf_export.h"
#include "state/scene_state.h"

namespace kelvor {

namespace {
int wrap(int index) { return ((index % kBitmapFontCount) + kBitmapFontCount) % kBitmapFontCount; }
}  // namespace

void* bitmapFont(int index) {
    static void* const fonts[kBitmapFontCount] = {
        GLUT_BITMAP_TIMES_ROMAN_10, GLUT_BITMAP_HELVETICA_10, GLUT_BITMAP_8_BY_13,       GLUT_BITMAP_HELVETICA_12,
        GLUT_BITMAP_9_BY_15,        GLUT_BITMAP_HELVETICA_18, GLUT_BITMAP_TIMES_ROMAN_24};
    return fonts[wrap(index)];
}

void selectFont(int index) { scene.currentFontIndex = wrap(index); }

void drawBitmapText(const char* text) {
    if (!text) return;
    // Inside a PDF page the text is also recorded as PDF text, so that it can be searched.
    pdfText(text, scene.currentFontIndex);
    void* font = bitmapFont(scene.currentFontIndex);
    for (const char* c = text; *c; ++c) glutBitmapCharacter(font, static_cast<unsigned char>(*c));
}

int bitmapTextWidth(const char* text) {
    if (!text) return 0;
    return glutBitmapLength(bitmapFont(scene.currentFontIndex), reinterpret_cast<const unsigned char*>(text));
}

}  // namespace kelvor
