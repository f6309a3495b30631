// Bitmap text in one of the seven GLUT bitmap fonts, drawn at the current raster
// position; the font is scene.currentFontIndex.
#pragma once

namespace kelvor {

inline constexpr int kBitmapFontCount = 7;

// The GLUT font handle of table entry `index` (taken modulo 7).
void* bitmapFont(int index);
// Makes font index mod 7 the current font (negative indices wrap around too).
void selectFont(int index);
// Draws the NUL-terminated text character by character in the current font.
void drawBitmapText(const char* text);
// Width in pixels of the text in the current font.
int bitmapTextWidth(const char* text);

}  // namespace kelvor
