// Atom spheres, one per atom under its atom index as picking name.
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>

#include "gl/solid_sphere.h"
#include "gl/wire_sphere.h"
#include "gl/molecule_drawing.h"

namespace kelvor {

int drawnCount(const Molecule& molecule, const MoleculeDrawContext& context) {
    return std::clamp(molecule.drawnAtomCount, 0, context.atoms.size());
}

void drawAtoms(const Molecule& molecule, const MoleculeDrawContext& context, double scale) {
    const int count = drawnCount(molecule, context);
    // A detail of 0 would give spheres without slices, which draw nothing.
    const int divisions = 6 * std::max(context.sphereDetail, 1);
    const double s = scale > 0 ? scale : 1;
    for (int i = 0; i < count; ++i) {
        glLoadName(static_cast<GLuint>(i));
        glPushMatrix();
        glBindTexture(GL_TEXTURE_2D, context.sphereMapTexture);
        const auto& p = context.atoms.positions[i];
        glTranslatef(p[0], p[1], p[2]);
        SphereAppearance look = sphereAppearance(elementIndexOf(context.atoms.elements[i]), context.styles, context.radii);
        glColor4fv(look.color.data());
        if (context.wireSpheres)
            drawWireSphere(look.radius / s, divisions, divisions);
        else
            drawSolidSphere(look.radius / s, divisions, divisions);
        glPopMatrix();
    }
}

}  // namespace kelvor
