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

// Turns the scene's atom data into display lists, one slot per kind of drawing. sceneContext
// gathers spans and settings from the scene, and compileSlot wraps a drawing callback in the
// shared transform and records it. Start-up fills the slots in a fixed order, with ellipsoids last
// because their data is read just before. The lists keep the values they were compiled with, so a
// later change to labels or ellipsoids shows only after the matching rebuild.
MoleculeDrawContext sceneContext(const SceneState& scene) {
    MoleculeDrawContext c;
    // The count is held to the shortest of the three arrays, since first(count) must not exceed
    // any: 12 atoms with only 10 positions give 10, and a negative count gives 0.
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
void compileSlot(SceneState& scene, int slot, const std::function<void()>& draw) {
    const float s = scene.sceneScale;
    // GL_COMPILE records the GL calls without showing anything, while the callback's C++ code runs
    // now and not when the list is called.
    glNewList(scene.displayListBase + slot, GL_COMPILE);
    glPushMatrix();
    // Scaling acts first, so a box coordinate p lands at s * (p - 0.5): with s = 100, 0 goes to
    // -50 and 1 to 50.
    glTranslatef(-s / 2, -s / 2, -s / 2);
    glScalef(s, s, s);
    scene.molecule.drawnAtomCount = scene.atomCount;
    draw();
    glPopMatrix();
    glEndList();
}

// Indexed by label variant, so the order here ties each slot to its direction.
constexpr int kLabelSlots[6] = {kSlotLabels0, kSlotLabels1, kSlotLabels2,
                                kSlotLabels3, kSlotLabels4, kSlotLabels5};

void compileLabelLists(SceneState& scene) {
    MoleculeDrawContext context = sceneContext(scene);
    for (int variant = 0; variant < 6; ++variant)
        compileSlot(scene, kLabelSlots[variant], [&] { drawLabels(scene, scene.molecule, context, variant); });
}

void compileEllipsoidList(SceneState& scene, double scale) {
    MoleculeDrawContext context = sceneContext(scene);
    compileSlot(scene, kSlotEllipsoids, [&] {
        drawEllipsoids(scene.molecule, context, scale, scene.atomDisplacement, scene.frameRotation,
                       scene.ellipsoidProbability);
    });
}

void progress(const char* text) {
    std::fputs(text, stdout);
    // The texts mostly end without a newline, so a buffered stdout could hold them back until much
    // later.
    std::fflush(stdout);
}

}  // namespace

void compileMoleculeLists(SceneState& scene, const std::function<void()>& readStructure) {
    // Typing the atoms settles the case of their symbols (CL reads Cl from now on),
    // so labels, bond names and bondlist.out show them alike.
    for (std::string& element : scene.atomElement) elementIndex(element);
    MoleculeDrawContext context = sceneContext(scene);
    const double scale = scene.boxEdgeX;
    compileSlot(scene, kSlotAtoms, [&] {
        // The cut plane follows its three atoms whenever the atoms are drawn.
        definePlaneFromAtoms(scene);
        drawAtoms(scene.molecule, context, scale);
    });
    progress("Atoms| ");
    bool bondListOutFailed = false;
    compileSlot(scene, kSlotBonds,
                [&] { drawBonds(scene.molecule, context, scale, "bondlist.in", "bondlist.out", &bondListOutFailed); });
    // A bond list that could not be written is counted and compilation carries on.
    if (bondListOutFailed) ++scene.surfaces.failedWrites;
    progress("Bonds| ");
    compileLabelLists(scene);
    progress("Atom-Labels| ");
    compileSlot(scene, kSlotLineBonds, [&] { drawLineBonds(scene.molecule, context, scale); });
    progress("Line Bonds|");
    if (scene.ellipsoidsEnabled) {
        // Has to run before the compile, which reads the displacement parameters while recording.
        if (readStructure) readStructure();
        compileEllipsoidList(scene, scale);
        progress(" Vibrational-Ellipsoids| \n");
    }
}

void rebuildLabelLists(SceneState& scene) {
    // Frees the old lists first; the compile then fills the same slot numbers.
    for (int slot : kLabelSlots) glDeleteLists(scene.displayListBase + slot, 1);
    compileLabelLists(scene);
}

void rebuildEllipsoidList(SceneState& scene) {
    if (!scene.ellipsoidsEnabled) return;
    glDeleteLists(scene.displayListBase + kSlotEllipsoids, 1);
    compileEllipsoidList(scene, scene.boxEdgeXf);
}

void drawSceneLabels(SceneState& scene, int variant) {
    MoleculeDrawContext context = sceneContext(scene);
    // compileSlot normally sets this count; drawing directly bypasses it, so it is set here.
    scene.molecule.drawnAtomCount = scene.atomCount;
    drawLabels(scene, scene.molecule, context, variant);
}

const char* bondNameForPick(const SceneState& scene, int pickName) {
    // Bond names follow the atoms' names: with 20 atoms, pick 23 is bond 3, while an atom's pick
    // gives a negative index.
    return scene.molecule.bondName(static_cast<long>(pickName) - scene.atomCount);
}

}  // namespace kelvor
