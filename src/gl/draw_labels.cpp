// Atom labels as bitmap text at a raster position beside each atom.
#include <GL/freeglut.h>

#include "molecule/labels.h"
#include "gl/molecule_drawing.h"
#include "gl/bitmap_text.h"

namespace kelvor {

// Writes each drawn atom's element and label as one string beside it, with the depth test off so
// that spheres cannot cover the text. A variant out of range draws nothing.
void drawLabels(SceneState& scene, const Molecule& molecule, const MoleculeDrawContext& context, int variant) {
    glDisable(GL_DEPTH_TEST);
    if (variant >= 0 && variant < kLabelVariantCount) {
        glPushMatrix();
        const int count = drawnCount(molecule, context);
        for (int i = 0; i < count; ++i) {
            double r = labelOffset(elementIndexOf(context.atoms.elements[i]), context.styles, context.radii,
                                       context.boxEdgeXf);
            glLoadName(static_cast<GLuint>(i));
            auto p = labelRasterPosition(context.atoms.positions[i], variant, r);
            // GL latches the current colour here, so the caller must set the label colour
            // beforehand.
            glRasterPos3f(p[0], p[1], p[2]);
            std::string text = context.atoms.elements[i] + context.atoms.labels[i];
            drawBitmapText(scene, text.c_str());
        }
        glPopMatrix();
    }
    // Runs for an invalid variant too, so the depth test is on after every call.
    glEnable(GL_DEPTH_TEST);
}

}  // namespace kelvor
