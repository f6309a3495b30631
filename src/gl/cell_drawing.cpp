// The grid's cell drawn as thin lines.
#include "gl/cell_drawing.h"

#include <GL/gl.h>

#include "gl/bitmap_text.h"
#include "state/scene_state.h"

namespace kelvor {

void drawCellOutline(const SceneState& scene, const CellOutline& cell) {
    GLint mode = GL_RENDER;
    glGetIntegerv(GL_RENDER_MODE, &mode);
    // Returns before glPushAttrib, so no push is left without its pop.
    if (mode == GL_SELECT) return;
    // The mask must cover whatever is changed below: the enable bit for the switches, the current
    // bit for the colour, the line bit for the width.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_R);
    glDisable(GL_BLEND);
    glDisable(GL_LINE_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    glLineWidth(scaledLineWidth(scene, 1.0f));
    glColor3f(scene.textColor[0], scene.textColor[1], scene.textColor[2]);
    glBegin(GL_LINES);
    // GL_LINES takes vertices in pairs, one pair per edge.
    for (const auto& line : cellEdgeLines(cell))
        for (const Vec3& p : line) glVertex3d(p[0], p[1], p[2]);
    glEnd();
    glPopAttrib();
}

}  // namespace kelvor
