// Picking on the main window.
#include "viewer/picking.h"

#include <GL/freeglut.h>
#include <GL/glu.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gl/cut_plane_gl.h"
#include "gl/molecule_lists.h"
#include "molecule/molecule.h"
#include "platform/dialogs.h"
#include "state/scene_state.h"
#include "state/surface_session.h"
#include "surface/surface_descriptors.h"
#include "viewer/display.h"
#include "viewer/keyboard.h"

namespace kelvor {

namespace {

// Joins the element and the label of one atom. An index outside either list gives "?" instead of
// reading past its end, so the plane message can be printed for whatever indices the pick state
// holds.
std::string atomText(const SceneState& scene, int atom) {
    if (atom < 0 || atom >= static_cast<int>(scene.atomElement.size()) ||
        atom >= static_cast<int>(scene.atomLabel.size()))
        return "?";
    return scene.atomElement[static_cast<std::size_t>(atom)] + scene.atomLabel[static_cast<std::size_t>(atom)];
}

SelectionNames sceneSelectionNames(const SceneState& scene) {
    return selectionNames(scene.atomCount, scene.molecule.lastBondName(scene.atomCount));
}

}  // namespace

// The steps follow the rules of GL selection: buffer first, then GL_SELECT, then the name stack,
// then the drawing, and the switch back to GL_RENDER yields the hit count. While the mode is
// GL_SELECT, drawing leaves the frame buffer untouched.
PickedObject pickObjectAt(SceneState& scene, DisplayState& display, int x, int y) {
    const SelectionNames names = sceneSelectionNames(scene);
    // The difference of the two names is the number of bond names. With 100 atoms and 210 as the
    // highest bond name that is 110, giving 4 * (3 * 100 + 2 * 110 + 16) = 2144 values.
    std::vector<GLuint> buffer(selectionBufferLength(names.atomCount, names.lastBondName - names.atomCount));
    // GL keeps this pointer and writes through it until the mode changes back, so the vector must
    // not be resized or destroyed before then.
    glSelectBuffer(static_cast<GLsizei>(buffer.size()), buffer.data());
    glRenderMode(GL_SELECT);
    glInitNames();
    // glLoadName is an error on an empty stack, so one entry must be there before the scene is
    // drawn.
    glPushName(kNoObjectName);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glViewport(0, 0, scene.windowWidth, scene.windowHeight);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Keeps the aspect ratio from dividing by zero when the window has no height.
    const int height = scene.windowHeight > 0 ? scene.windowHeight : 1;
    // GL counts y from the bottom, the mouse from the top: in a window 600 high, y = 100 becomes
    // 500. The pick matrix must be multiplied in before the perspective, so that it narrows the
    // finished projection to the 8 x 8 pixels.
    gluPickMatrix(x, scene.windowHeight - y, 8, 8, viewport);
    gluPerspective(scene.fieldOfView, static_cast<double>(scene.windowWidth) / height, 1, 8000);
    glMatrixMode(GL_MODELVIEW);
    drawScene(scene, display);
    glPopMatrix();
    const int hits = glRenderMode(GL_RENDER);
    // The frame after the pick needs the plain projection back.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(scene.fieldOfView, static_cast<double>(scene.windowWidth) / height, 1, 8000);
    glMatrixMode(GL_MODELVIEW);
    // Tested only after the projection is restored, so a click without hits or with an overflowed
    // buffer also leaves the plain projection. The empty result has the kind Nothing.
    if (!hitsUsable(hits)) return {};
    std::vector<HitRecord> records(static_cast<std::size_t>(hits));
    // Drops the unused tail when fewer whole records were read than GL reported; default records
    // would otherwise stay in the list.
    records.resize(readHitRecords(buffer, hits, records));
    return resolvePick(records, names);
}

// The atom is pushed before the lines are made, so the measurements already count it as the newest
// pick.
void reportPickedAtom(SceneState& scene, PickHistory& picks, int atom) {
    picks.push(atom);
    const MeasuredAtoms atoms{scene.atomElement, scene.atomLabel, scene.atomPosition};
    std::string text = measurementLines(atoms, picks, scene.boxEdgeX).text();
    if (currentSurfaceOrNull(scene) && atom >= 0 && atom < atoms.size()) {
        const auto nearest =
            nearestSurfaceVertex(scene.surfaces.arrays.vertices, scene.atomPosition[static_cast<std::size_t>(atom)],
                                 {scene.boxEdgeX, scene.boxEdgeY, scene.boxEdgeZ});
        if (nearest)
            text += nearestSurfaceLine(*nearest, scene.legendUnitFactor, scene.legendUnitLabel,
                                       kcalPerMolPerUnit(scene.legendUnitLabel, scene.legendUnitFactor));
    }
    showMessage(kObjectClickedTitle, text, MessageKind::information);
}

// pickPlaneAtom works on a copy of the scene's pick fields. The copy is written back for every
// outcome, before the outcome is looked at.
void pickCutPlaneAtom(SceneState& scene, int atom) {
    PlanePickState state;
    state.complete = scene.cutPlaneComplete;
    state.pickCount = scene.cutPlanePickCount;
    state.atom1 = scene.cutPlaneAtom1;
    state.atom2 = scene.cutPlaneAtom2;
    state.atom3 = scene.cutPlaneAtom3;
    const PlaneAtoms atoms{scene.atomPosition, scene.aspectXY, scene.aspectXZ};
    const PlanePickResult result = pickPlaneAtom(state, atom, atoms, cutPlaneRebuildPossible(scene));
    scene.cutPlaneComplete = state.complete;
    scene.cutPlanePickCount = state.pickCount;
    scene.cutPlaneAtom1 = state.atom1;
    scene.cutPlaneAtom2 = state.atom2;
    scene.cutPlaneAtom3 = state.atom3;
    switch (result.outcome) {
        case PlanePickOutcome::Completed:
            scene.showSurface = 1;
            scene.showCutPlane = 1;
            std::printf("%s", planeDefinedText(atomText(scene, state.atom1), atomText(scene, state.atom2),
                                               atomText(scene, state.atom3))
                                  .c_str());
            std::fflush(stdout);
            // The normal and the distance must be in the scene before the list is rebuilt, because
            // rebuildCutPlaneList is handed nothing but the scene.
            scene.cutPlaneNormal[0] = result.plane.normal[0];
            scene.cutPlaneNormal[1] = result.plane.normal[1];
            scene.cutPlaneNormal[2] = result.plane.normal[2];
            scene.planeDistance = result.plane.distance;
            rebuildCutPlaneList(scene);
            break;
        case PlanePickOutcome::Collinear:
            std::fprintf(stderr, "The three atoms lie on one line: click another third atom.\n");
            break;
        case PlanePickOutcome::Refused:
            std::fprintf(stderr,
                         "The grid values were released (key o): the cut plane cannot be computed.\n");
            break;
        default: break;
    }
    glutPostRedisplay();
}

void pickOnRelease(SceneState& scene, ViewerState& viewer, int x, int y) {
    // A cutPlaneComplete of 0 means a plane definition is running; picks are then taken even with
    // mouseInteraction off.
    if (!scene.mouseInteraction && scene.cutPlaneComplete != 0) return;
    glutSetCursor(GLUT_CURSOR_LEFT_ARROW);
    const PickedObject picked = pickObjectAt(scene, viewer.display, x, y);
    // cutPlaneComplete decides what an atom click does: nonzero measures the atom, 0 takes it for
    // the plane. A click on the surface or on nothing clears the measurement picks, but not while
    // a plane is being defined.
    if (picked.kind == PickedKind::Atom) {
        if (scene.cutPlaneComplete)
            reportPickedAtom(scene, viewer.picks, picked.index);
        else
            pickCutPlaneAtom(scene, picked.index);
    } else if (picked.kind == PickedKind::Bond) {
        // The bond is looked up by its selection name, not by picked.index: with 100 atoms, bond 5
        // is passed as 105.
        std::printf("%s", bondClickedText(bondNameForPick(scene, static_cast<int>(picked.name))).c_str());
        std::fflush(stdout);
    } else if (scene.cutPlaneComplete) {
        // A click beside the molecule starts a new measurement.
        viewer.picks.clear();
    }
}

}  // namespace kelvor
