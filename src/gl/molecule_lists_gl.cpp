// The molecule's display lists, compiled from the scene's atom list under the
// molecule transform (box centre at the origin, 1 Angstrom = 10 drawing units).
#include "gl/molecule_lists.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "state/scene_state.h"
#include "molecule/molecule.h"
#include "gl/molecule_drawing.h"
#include "state/cut_plane_scene.h"

namespace kelvor {

namespace {

MoleculeDrawContext sceneContext() {
    MoleculeDrawContext c;
    int count = std::clamp(scene.atomCount, 0,
                           static_cast<int>(std::min({scene.atomElement.size(), scene.atomLabel.size(),
                                                      scene.atomPosition.size()})));
    c.atoms.elements = std::span<const std::string>(scene.atomElement).first(count);
    c.atoms.labels = std::span<const std::string>(scene.atomLabel).first(count);
    c.atoms.positions = std::span<const std::array<float, 3>>(scene.atomPosition).first(count);
    c.styles = scene.atomStyles;
    c.sphereDetail = scene.sphereDetail;
    c.wireSpheres = scene.wireSpheres != 0;
    c.sphereMapTexture = scene.sphereMapTexture;
    c.stripeTexture = scene.stripeTexture;
    c.boxEdgeXf = scene.boxEdgeXf;
    c.radii = scene.covalentRadii;
    return c;
}

// One molecule list: compiled under the molecule transform with drawnAtomCount set.
void compileSlot(int slot, const std::function<void()>& draw) {
    const float s = scene.sceneScale;
    glNewList(scene.displayListBase + slot, GL_COMPILE);
    glPushMatrix();
    glTranslatef(-s / 2, -s / 2, -s / 2);
    glScalef(s, s, s);
    scene.molecule.drawnAtomCount = scene.atomCount;
    draw();
    glPopMatrix();
    glEndList();
}

constexpr int kLabelSlots[6] = {kSlotLabels0, kSlotLabels1, kSlotLabels2,
                                kSlotLabels3, kSlotLabels4, kSlotLabels5};

void compileLabelLists() {
    MoleculeDrawContext context = sceneContext();
    for (int variant = 0; variant < 6; ++variant)
        compileSlot(kLabelSlots[variant], [&] { drawLabels(scene.molecule, context, variant); });
}

void compileEllipsoidList(double scale) {
    MoleculeDrawContext context = sceneContext();
    compileSlot(kSlotEllipsoids, [&] {
        drawEllipsoids(scene.molecule, context, scale, scene.atomDisplacement, scene.frameRotation,
                       scene.ellipsoidProbability);
    });
}

void progress(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

}  // namespace

void compileMoleculeLists(const std::function<void()>& readStructure) {
    // Typing the atoms settles the case of their symbols (CL reads Cl from now on),
    // so labels, bond names and bondlist.out show them alike.
    for (std::string& element : scene.atomElement) elementIndex(element);
    MoleculeDrawContext context = sceneContext();
    const double scale = scene.boxEdgeX;
    compileSlot(kSlotAtoms, [&] {
        // The cut plane follows its three atoms whenever the atoms are drawn.
        definePlaneFromAtoms();
        drawAtoms(scene.molecule, context, scale);
    });
    progress("Atoms| ");
    compileSlot(kSlotBonds, [&] { drawBonds(scene.molecule, context, scale); });
    progress("Bonds| ");
    compileLabelLists();
    progress("Atom-Labels| ");
    compileSlot(kSlotLineBonds, [&] { drawLineBonds(scene.molecule, context, scale); });
    progress("Line Bonds|");
    if (scene.ellipsoidsEnabled) {
        if (readStructure) readStructure();
        compileEllipsoidList(scale);
        progress(" Vibrational-Ellipsoids| \n");
    }
}

void rebuildLabelLists() {
    for (int slot : kLabelSlots) glDeleteLists(scene.displayListBase + slot, 1);
    compileLabelLists();
}

void rebuildEllipsoidList() {
    if (!scene.ellipsoidsEnabled) return;
    glDeleteLists(scene.displayListBase + kSlotEllipsoids, 1);
    compileEllipsoidList(scene.boxEdgeXf);
}

void drawSceneLabels(int variant) {
    MoleculeDrawContext context = sceneContext();
    scene.molecule.drawnAtomCount = scene.atomCount;
    drawLabels(scene.molecule, context, variant);
}

const char* bondNameForPick(int pickName) { return scene.molecule.bondName(static_cast<long>(pickName) - scene.atomCount); }

}  // namespace kelvor
