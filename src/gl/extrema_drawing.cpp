// The surface extrema markers.
#include "gl/extrema_drawing.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdio>
#include <string>

#include "gl/bitmap_text.h"
#include "gl/solid_sphere.h"
#include "state/scene_state.h"
#include "state/surface_session.h"

namespace kelvor {

namespace {

// The label of one extremum: kcal/mol when the values convert, else the shown units.
std::string extremumLabel(const SurfaceDescriptors& d, double value) {
    char text[64];
    if (d.kcalPerUnit)
        std::snprintf(text, sizeof text, "%.1f kcal/mol", value * *d.kcalPerUnit);
    else
        std::snprintf(text, sizeof text, "%.4g %s", value, d.unitLabel.c_str());
    return text;
}

void drawMarkers(const SceneState& scene, const std::vector<SurfaceExtremum>& extrema, const SurfaceDescriptors& d,
                 const GLfloat colour[3], double drawingUnitsPerAngstrom, double radius) {
    for (const SurfaceExtremum& e : extrema) {
        const double x = e.position[0] * drawingUnitsPerAngstrom, y = e.position[1] * drawingUnitsPerAngstrom,
                     z = e.position[2] * drawingUnitsPerAngstrom;
        glColor3fv(colour);
        glPushMatrix();
        glTranslated(x, y, z);
        drawSolidSphere(radius, 12, 8);
        glPopMatrix();
        glColor4fv(scene.textColor.data());
        // Beside the sphere, so that the label is not hidden inside it.
        glRasterPos3d(x + 1.5 * radius, y + 1.5 * radius, z + 1.5 * radius);
        drawBitmapText(scene, extremumLabel(d, e.value).c_str());
    }
}

}  // namespace

void drawSurfaceExtrema(SceneState& scene) {
    if (!scene.showExtrema || !scene.surfaces.lastBuild.hasDescriptors || !(scene.boxEdgeX > 0)) return;
    const SurfaceDescriptors& d = scene.surfaces.lastBuild.descriptors;
    if (d.deepestMinima.empty() && d.highestMaxima.empty()) return;
    // The descriptors give A from the box centre; the molecule and the surface are drawn
    // with the box centre at the origin and boxEdgeX spanning sceneScale units.
    const double perAngstrom = scene.sceneScale / scene.boxEdgeX;
    const double radius = 0.2 * perAngstrom;
    // Minima in the colour of the map's low end, maxima in that of its high end, so that
    // the markers read like the surface and the legend (opaque, to stand out).
    GLfloat low[3] = {0.6f, 0.0f, 0.0f}, high[3] = {0.6f, 0.0f, 0.9f};
    if (const SurfaceBuilder* surface = currentSurfaceOrNull(scene)) {
        const float lo = surface->valueMin, hi = surface->valueMax;
        const bool reversed = lo > hi;  // a range file may turn the scale round
        const GradientRgba a = gradientColour(scene.surfaces.gradient, reversed ? hi : lo, lo, hi);
        const GradientRgba b = gradientColour(scene.surfaces.gradient, reversed ? lo : hi, lo, hi);
        for (int c = 0; c < 3; ++c) {
            low[c] = static_cast<GLfloat>(a[c]);
            high[c] = static_cast<GLfloat>(b[c]);
        }
    }
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_TEXTURE_BIT);
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    const int font = scene.currentFontIndex;
    selectFont(scene, scene.labelFontIndex);
    drawMarkers(scene, d.deepestMinima, d, low, perAngstrom, radius);
    drawMarkers(scene, d.highestMaxima, d, high, perAngstrom, radius);
    selectFont(scene, font);
    glPopAttrib();
}

}  // namespace kelvor
