// Thermal ellipsoids: a unit sphere turned onto the principal axes and stretched to
// the semi-axes of the chosen probability.
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cstdio>

#include "gl/solid_sphere.h"
#include "gl/wire_sphere.h"
#include "molecule/ellipsoids.h"
#include "gl/molecule_drawing.h"

namespace kelvor {

// Draws one ellipsoid per atom, passing the loop index as its picking name. Each atom's position,
// element and displacement entry go to ellipsoidShape, whose result sets the centre, rotation,
// stretch, colour and radius used by the GL calls. A degenerate shape is reported on stderr and
// drawn all the same.
void drawEllipsoids(const Molecule& molecule, const MoleculeDrawContext& context, double scale,
                    std::span<const std::array<double, 6>> displacement, const Mat3& frameRotation,
                    int probability) {
    const int count = drawnCount(molecule, context);
    // The lower bound of 1 keeps at least 6 slices and stacks; a sphereDetail of 8 gives 48.
    const int divisions = 6 * std::max(context.sphereDetail, 1);
    for (int i = 0; i < count; ++i) {
        glLoadName(static_cast<GLuint>(i));
        // Atoms past the end of the displacement list get a null pointer: with 5 entries and 8
        // atoms, indices 5 to 7 do.
        const std::array<double, 6>* u = static_cast<std::size_t>(i) < displacement.size() ? &displacement[i] : nullptr;
        EllipsoidShape shape = ellipsoidShape(context.atoms.positions[i], elementIndexOf(context.atoms.elements[i]), u,
                                              frameRotation, probability, context.styles, scale);
        if (shape.degenerate)
            std::fprintf(stderr,
                         "Atom %s: displacement parameters are not positive definite; drawn as a sphere of "
                         "%.2f Angstrom\n",
                         context.atoms.name(i).c_str(), kDegenerateEllipsoidAngstrom);
        glPushMatrix();
        glTranslatef(shape.centre[0], shape.centre[1], shape.centre[2]);
        glRotated(shape.angleDeg, shape.axis[0], shape.axis[1], shape.axis[2]);
        // GL applies the last transform first, so the sphere is stretched along its own axes, then
        // turned, then moved to the centre.
        if (shape.scaled) glScaled(shape.scale[0], shape.scale[1], shape.scale[2]);
        glColor4fv(shape.color.data());
        if (context.wireSpheres)
            drawWireSphere(shape.radius, divisions, divisions);
        else
            drawSolidSphere(shape.radius, divisions, divisions);
        glPopMatrix();
    }
}

}  // namespace kelvor
