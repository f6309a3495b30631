// Bond cylinders (two halves per detected bond, each in its own atom's colour) and
// line bonds.
#include <GL/freeglut.h>
#include <GL/glu.h>

#include <cstdio>

#include "molecule/bonds.h"
#include "gl/molecule_drawing.h"

namespace kelvor {

namespace {
// Changes the current matrix without saving it, so the caller wraps it in a push and pop. The
// rotation, issued last, acts first: it turns the cylinder, which GLU builds along z from the
// origin, before it is moved into place.
void cylinder(GLUquadric* quadric, const BondCylinder& c, double radius) {
    glTranslated(c.origin[0], c.origin[1], c.origin[2]);
    glRotated(c.angleDeg, c.axis[0], c.axis[1], c.axis[2]);
    gluCylinder(quadric, radius, radius, c.length, 8, 5);
}

// Built on the first call and shared by later ones for the rest of the run. Texture coordinates
// are switched on because dashed bonds take their pattern from the stripe texture.
GLUquadric* bondQuadric() {
    static GLUquadric* quadric = [] {
        GLUquadric* q = gluNewQuadric();
        gluQuadricNormals(q, GLU_SMOOTH);
        gluQuadricTexture(q, GL_TRUE);
        return q;
    }();
    return quadric;
}

void printMessages(const BondPlan& plan) {
    for (const auto& m : plan.messages) std::fputs(m.c_str(), stderr);
}
}  // namespace

void drawBondHalf(int type, double radius, int a1, int a2, const MoleculeDrawContext& context,
                  std::span<const int> elements) {
    BondHalfShape shape =
        bondHalfShape(type, radius, a1, a2, context.atoms, elements, context.styles, context.radii, context.boxEdgeXf);
    GLUquadric* quadric = bondQuadric();
    glColor4fv(shape.color.data());
    // The second cylinder gets its own matrix pair, so its placement does not shift the main one
    // drawn next.
    if (shape.doubled) {
        glPushMatrix();
        cylinder(quadric, shape.offset, shape.radius);
        glPopMatrix();
    }
    glPushMatrix();
    glBindTexture(GL_TEXTURE_2D, context.stripeTexture);
    glEnable(GL_ALPHA_TEST);
    glTranslated(shape.main.origin[0], shape.main.origin[1], shape.main.origin[2]);
    glRotated(shape.main.angleDeg, shape.main.axis[0], shape.main.axis[1], shape.main.axis[2]);
    if (shape.dashed) glEnable(GL_TEXTURE_2D);
    gluCylinder(quadric, shape.radius, shape.radius, shape.main.length, 8, 5);
    // Both switches are left off whatever they were on entry, so a dashed bond does not pass its
    // stripes on to the next one.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
    glPopMatrix();
}

int drawBonds(Molecule& molecule, const MoleculeDrawContext& context, double scale, const std::string& bondListIn,
              const std::string& bondListOut, bool* bondListOutFailed) {
    const double s = scale > 0 ? scale : 1;
    // Sizes are divided by the scale, and a scale of zero or less counts as 1. At scale 2 the
    // default radius becomes 0.025, unless a bond style supplies its own.
    double radius = 0.05 / s;
    if (const AtomTypeStyle* bond = bondStyle(context.styles)) radius = bond->radius / s;
    const int count = drawnCount(molecule, context);
    BondPlan plan = prepareCylinderBonds(context.atoms, count, s, context.radii, bondListIn, bondListOut);
    printMessages(plan);
    if (bondListOutFailed) *bondListOutFailed = plan.bondListOutFailed;
    // Old names are dropped first, so a shorter plan leaves none behind. Entry 0 of the plan's
    // names is skipped.
    molecule.clearBondNames();
    for (std::size_t k = 1; k < plan.names.size(); ++k) molecule.setBondName(static_cast<int>(k), plan.names[k]);
    std::vector<int> elements = elementIndices(context.atoms, count);
    for (const PlannedBond& b : plan.bonds) {
        // glLoadName replaces the top of the name stack, so the caller must have pushed a name
        // before picking.
        glLoadName(static_cast<GLuint>(b.pickName));
        drawBondHalf(b.type, radius, b.first, b.second, context, elements);
    }
    return plan.lastName;
}

int drawLineBonds(const Molecule& molecule, const MoleculeDrawContext& context, double scale,
                  const std::string& bondListIn) {
    const int count = drawnCount(molecule, context);
    // The width is the caller's: the display draws line bonds 3 pixels wide in the
    // window and wider in larger pictures, which a width fixed in the list would prevent.
    glDisable(GL_LIGHTING);
    glColor3f(0.4f, 0.3f, 0.2f);
    if (const AtomTypeStyle* bond = bondStyle(context.styles)) glColor4fv(bond->color.data());
    // The pattern gives four pixels on and four off at factor 1.
    glLineStipple(1, 0x0F0F);
    BondPlan plan = prepareLineBonds(context.atoms, count, scale > 0 ? scale : 1, context.radii, bondListIn);
    printMessages(plan);
    for (const PlannedBond& b : plan.bonds) {
        glLoadName(static_cast<GLuint>(b.pickName));
        // The dashed type counts only for a plan taken from the bond list. Stippling is switched
        // outside glBegin and glEnd, where GL allows it, and off again after each line so the next
        // starts solid.
        if (plan.fromList && b.type == kDashedBond) glEnable(GL_LINE_STIPPLE);
        const auto& p = context.atoms.positions[b.first];
        const auto& q = context.atoms.positions[b.second];
        glBegin(GL_LINES);
        glVertex3f(p[0], p[1], p[2]);
        glVertex3f(q[0], q[1], q[2]);
        glEnd();
        if (plan.fromList) glDisable(GL_LINE_STIPPLE);
    }
    // Lighting ends up on even if it was off at the call.
    glEnable(GL_LIGHTING);
    return plan.lastName;
}

}  // namespace kelvor
