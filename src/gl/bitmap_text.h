// Bitmap text in one of the seven GLUT bitmap fonts, drawn at the current raster
// position; the font is scene.currentFontIndex.
//
// While scene.pictureScale is not 1 (a picture drawn offscreen at another size than
// the window), text drawn directly is rasterised from an outline font of the same
// style at the bitmap font's size times the scale, anti-aliased, so that a large
// picture shows the window's text proportions sharply. Text compiled into a display
// list, or drawn for picking or feedback, keeps the bitmap font.
#pragma once

namespace kelvor {

struct SceneState;

inline constexpr int kBitmapFontCount = 7;

// The GLUT font handle of table entry `index` (taken modulo 7).
void* bitmapFont(int index);
// Makes font index mod 7 the current font (negative indices wrap around too).
void selectFont(SceneState& scene, int index);
// Draws the NUL-terminated text character by character in the current font.
void drawBitmapText(const SceneState& scene, const char* text);
// Width in pixels of the text in the current font (scaled by the picture scale).
int bitmapTextWidth(const SceneState& scene, const char* text);

// `pixels` of the window times the picture scale, rounded, at least 1 for a positive
// length: overlay panel sizes and pixel offsets in pictures of another size.
int scaledPixels(const SceneState& scene, int pixels);
// Line width (or point size) `width` times the picture scale.
float scaledLineWidth(const SceneState& scene, float width);

// The outline font size (pixels per em) that stands in for bitmap font `index` at
// `scale`: chosen so that a run of ordinary text is as wide as in the bitmap font,
// times the scale. 0 when no outline font is available.
double outlineFontSize(int index, double scale);

}  // namespace kelvor
