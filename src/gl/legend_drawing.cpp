// The colour legend in the unit square of its viewport: bar from y 0.55 upwards at
// x 0.05..0.17, six labels at x 0.2.
#include "gl/legend_drawing.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "state/scene_state.h"
#include "state/surface_session.h"
#include "surface/colour_gradient.h"
#include "surface/surface_builder.h"
#include "gl/bitmap_text.h"
#include "platform/text_format.h"

namespace kelvor {

void drawLegend(SceneState& scene, SurfaceBuilder& builder) {
    drawLegend(scene, builder, scene.legendUnitFactor, scene.legendUnitLabel);
}

void drawLegend(SceneState& scene, SurfaceBuilder& builder, double unitFactor, const std::string& unitLabel) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glPushMatrix();

    glBegin(GL_TRIANGLE_STRIP);
    for (int p = 0; p < kLegendBarSteps; ++p) {
        LegendStep s = legendStep(p, builder.valueMin, builder.valueMax, builder.colourScale);
        GradientRgba c = colourForValue(scene.surfaces.gradient, builder, s.value);
        glColor4d(c[0], c[1], c[2], c[3]);
        glTexCoord1f(s.texCoord);
        glVertex3f(0.05f, s.y, 0.0f);
        glVertex3f(0.17f, s.y, 0.0f);
    }
    glEnd();
    glDisable(GL_TEXTURE_1D);

    // Labels in the value's colour vanish on the background at the dark ends of a map;
    // they take the text colour when it reads on the background, else black or white.
    const std::array<double, 3> labelColour = readableTextColour(
        {scene.backgroundColor[0], scene.backgroundColor[1], scene.backgroundColor[2]},
        {scene.textColor[0], scene.textColor[1], scene.textColor[2]});
    // The unit as the fonts can draw it ("e/Ang^3" as e/Å³); the console and the files
    // keep the ASCII spelling that scripts read.
    for (const LegendLabel& label : builderLegendLabels(builder, unitFactor, drawnUnitText(unitLabel))) {
        glColor4d(labelColour[0], labelColour[1], labelColour[2], 1.0);
        glRasterPos3f(0.2f, label.y, 0.0f);
        drawBitmapText(scene, label.text.c_str());
    }

    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    double aspect = scene.windowHeight != 0 ? static_cast<double>(scene.windowWidth) / scene.windowHeight : 1.0;
    gluPerspective(29.0, aspect, 50.0, 800.0);
    glMatrixMode(GL_MODELVIEW);
}

}  // namespace kelvor
