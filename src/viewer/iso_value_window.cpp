// The "Change iso value" window.
#include "viewer/iso_value_window.h"

#include <GL/freeglut.h>

#include <cstdio>

#include "gl/bitmap_text.h"
#include "state/scene_state.h"
#include "state/surface_session.h"
#include "viewer/display.h"
#include "viewer/glut_adapter.h"
#include "viewer/keyboard.h"
#include "viewer/small_window.h"

namespace kelvor {


namespace {

// Draws the iso-value window from the dialog model and carries out what the model answers to each
// input event. openIsoValueDialog fills the model, creates the window and registers the callbacks;
// an input callback fetches the attached scene and viewer, hands the event to the model and passes
// the returned action to applyIsoValueDialogAction. Only an accepted edit reaches the scene, as
// two iso values and a request for a rebuild. The window is recorded both in the viewer and in the
// scene, and the closing functions pass on both records.
void rectangle(double x0, double x1, double y0, double y1) {
    glBegin(GL_QUADS);
    glVertex2d(x0, y0);
    glVertex2d(x1, y0);
    glVertex2d(x1, y1);
    glVertex2d(x0, y1);
    glEnd();
}

void outline(double x0, double x1, double y0, double y1) {
    glBegin(GL_LINE_LOOP);
    glVertex2d(x0, y0);
    glVertex2d(x1, y0);
    glVertex2d(x1, y1);
    glVertex2d(x0, y1);
    glEnd();
}

void line(double x0, double y0, double x1, double y1) {
    glBegin(GL_LINES);
    glVertex2d(x0, y0);
    glVertex2d(x1, y1);
    glEnd();
}

void text(SceneState& scene, double x, double y, const char* s) {
    // glRasterPos latches the current colour for the bitmaps, so callers set the colour before
    // calling this; a start point outside the view draws nothing.
    glRasterPos2d(x, y);
    drawBitmapText(scene, s);
}

// The darker strokes lie just inside the right and bottom edges and make the face look raised.
// Their grey stays current afterwards, so the next drawing must set its own colour.
void button(double x0, double x1, double y0, double y1) {
    glColor3f(0.8f, 0.8f, 0.8f);
    rectangle(x0, x1, y0, y1);
    glColor3f(0, 0, 0);
    outline(x0, x1, y0, y1);
    glColor3f(0.4f, 0.4f, 0.4f);
    line(x1 - 0.005, y0, x1 - 0.005, y1);
    line(x0, y0 + 0.01, x1, y0 + 0.01);
}

void marker(double m) {
    glBegin(GL_TRIANGLES);
    glVertex2d(m, 0.4);
    glVertex2d(m - 0.02, 0.35);
    glVertex2d(m + 0.02, 0.35);
    glVertex2d(m, 0.7);
    glVertex2d(m - 0.02, 0.75);
    glVertex2d(m + 0.02, 0.75);
    glEnd();
    line(m, 0.75, m, 0.35);
}

}  // namespace

namespace {

// The sliders, the two fields, OK and cancel, and the marker of the active field.
void drawIsoValueWindow(SceneState& scene, const IsoValueDialogModel& d) {
    glColor3f(1, 1, 1);
    rectangle(-0.8, 0.7, 0.4, 0.7);
    // A selected field (its text is replaced by the next digit) is shaded.
    const auto fieldBox = [](bool selected) {
        if (selected) glColor3f(0.7f, 0.8f, 1.0f); else glColor3f(1, 1, 1);
    };
    fieldBox(d.selected1);
    rectangle(-0.8, 0, 0, 0.1);
    fieldBox(d.selected2);
    rectangle(-0.8, 0, -0.22, -0.12);
    // These boxes must match the areas tested in IsoValueDialogModel::mouse: in a window of 400 x
    // 300, x = -0.35 to 0.05 is pixel 130 to 210 and y = -0.4 to -0.6 is pixel 210 to 240.
    button(-0.35, 0.05, -0.6, -0.4);
    button(-0.8, -0.4, -0.6, -0.4);
    glLineWidth(3);
    glColor3f(0, 0.5f, 0);
    glBegin(GL_LINE_STRIP);
    glVertex2d(-0.73, -0.5);
    glVertex2d(-0.7, -0.55);
    glVertex2d(-0.65, -0.445);
    glEnd();
    glColor3f(0.6f, 0, 0);
    line(-0.24, -0.55, -0.34, -0.45);
    line(-0.34, -0.55, -0.24, -0.45);
    const double m1 = d.sliderX(d.value1);
    const double m2 = d.sliderX(d.value2);
    glLineWidth(1);
    glColor3f(0, 0, 0);
    marker(m1);
    marker(m2);
    glLineWidth(3);
    glColor3f(0, 0, 1);
    // Blue marks the half of the box in which each value is dragged: the upper for the first, the
    // lower for the second.
    line(m1, 0.7, m1, 0.55);
    line(m2, 0.55, m2, 0.4);
    glColor3f(0.7f, 0.7f, 0.7f);
    line(-0.8, 0.55, 0.7, 0.55);
    glLineWidth(1);
    glColor3f(0, 0, 0);
    char buffer[64];
    text(scene, -0.6, 0.92, "Change isosurface value");
    // Four fixed decimals, so 0.00001 reads 0.0000 here while the field below shows it in full.
    std::snprintf(buffer, sizeof buffer, "%8.4f", d.value1);
    text(scene, m1 - 0.15, 0.78, buffer);
    std::snprintf(buffer, sizeof buffer, "%8.4f", d.value2);
    text(scene, m2 - 0.15, 0.18, buffer);
    text(scene, -0.79, 0.02, d.field1.c_str());
    text(scene, -0.79, -0.2, d.field2.c_str());
    std::snprintf(buffer, sizeof buffer, "%6.2e", d.gridMax);
    text(scene, 0.55, 0.28, buffer);
    std::snprintf(buffer, sizeof buffer, "%6.2e", d.gridMin);
    text(scene, -0.95, 0.28, buffer);
    glColor3f(0.8f, 0, 0);
    text(scene, -0.2, -0.52, "cancel");
    glColor3f(0, 0.5f, 0);
    text(scene, -0.6, -0.52, "OK");
    glBegin(GL_TRIANGLES);
    if (d.activeField == 1) {
        glVertex2d(0, 0.05);
        glVertex2d(0.2, 0.1);
        glVertex2d(0.2, 0);
    } else {
        glVertex2d(0, -0.17);
        glVertex2d(0.2, -0.22);
        glVertex2d(0.2, -0.12);
    }
    glEnd();
}

}  // namespace

void onIsoValueDisplay() {
    SceneState& scene = attachedScene();
    const IsoValueDialogModel& d = attachedViewer().isoValueDialog;
    drawSmallWindowFrame(scene, [&scene, &d] { drawIsoValueWindow(scene, d); });
}

void closeIsoValueDialog(SceneState& scene, ViewerState& viewer) {
    closeSmallWindow(scene, viewer.isoValueWindow, scene.isoValueWindow);
}

void onIsoValueClosedByFrame() {
    SceneState& scene = attachedScene();
    noteSmallWindowClosedByFrame(scene, attachedViewer().isoValueWindow, scene.isoValueWindow);
}

void applyIsoValueDialogAction(SceneState& scene, ViewerState& viewer, DialogAction action) {
    switch (action) {
        case DialogAction::None: break;
        case DialogAction::Redisplay:
            if (viewer.isoValueWindow.windowId != 0) glutPostWindowRedisplay(viewer.isoValueWindow.windowId);
            break;
        case DialogAction::Accept:
            // The grid can be released from the main window while this one is open, so the test is
            // made at the moment of accepting.
            if (!surfaceRebuildPossible(scene)) {
                std::fprintf(stderr,
                             "The grid values were released (key o): the iso values cannot be changed.\n");
                break;
            }
            scene.isoValue = viewer.isoValueDialog.value1;
            scene.isoValue2 = viewer.isoValueDialog.value2;
            viewer.display.surfaceRebuildPending = 1;
            // Closing makes the main window current, and glutPostRedisplay marks the current
            // window; in the other order the request would go to the window being closed.
            closeIsoValueDialog(scene, viewer);
            glutPostRedisplay();
            break;
        case DialogAction::Cancel:
            closeIsoValueDialog(scene, viewer);
            break;
    }
}

void onIsoValueMouse(int button, int state, int x, int y) {
    SceneState& scene = attachedScene();
    ViewerState& viewer = attachedViewer();
    applyIsoValueDialogAction(scene, viewer, viewer.isoValueDialog.mouse(button, state, x, y));
}

void onIsoValueMotion(int x, int y) {
    SceneState& scene = attachedScene();
    ViewerState& viewer = attachedViewer();
    applyIsoValueDialogAction(scene, viewer, viewer.isoValueDialog.motion(x, y));
}

void onIsoValueKey(unsigned char key, int, int) {
    SceneState& scene = attachedScene();
    ViewerState& viewer = attachedViewer();
    applyIsoValueDialogAction(scene, viewer, viewer.isoValueDialog.key(key));
}

void onIsoValueSpecialKey(int key, int, int) {
    SceneState& scene = attachedScene();
    int modifiers = 0;
    // GLUT answers this only during an input callback. Two modifiers together give a sum that
    // matches none of the model's single cases, so the step is then the plain 0.01.
    const int glutModifiers = glutGetModifiers();
    if (glutModifiers & GLUT_ACTIVE_SHIFT) modifiers |= kDialogShift;
    if (glutModifiers & GLUT_ACTIVE_CTRL) modifiers |= kDialogCtrl;
    if (glutModifiers & GLUT_ACTIVE_ALT) modifiers |= kDialogAlt;
    ViewerState& viewer = attachedViewer();
    applyIsoValueDialogAction(scene, viewer, viewer.isoValueDialog.specialKey(key, modifiers));
}

void openIsoValueDialog(SceneState& scene, ViewerState& viewer) {
    if (!currentSurfaceOrNull(scene)) return;
    // A loaded surface is not rebuilt from an iso value; a window that took one would
    // change nothing and save the value.
    if (!scene.storedSurfacePath.empty()) {
        std::printf("The surface is loaded from %s (Use_Stored_Surface=): its iso value cannot be changed.\n",
                    scene.storedSurfacePath.c_str());
        std::fflush(stdout);
        return;
    }
    // Comes after the refusals above, because it marks the window open at once; returning later
    // without creating one would block further openings.
    if (!viewer.isoValueWindow.beginOpen()) return;
    // Filled before the window exists, so that its first drawing already shows the present values.
    viewer.isoValueDialog.open(scene.isoValue, scene.isoValue2, scene.isoGridMin, scene.isoGridMax);
    createSmallWindow(viewer.isoValueWindow, scene.isoValueWindow, "Change iso value");
    // GLUT registers callbacks for the current window, so these calls belong between the creation
    // and the return to the main window.
    glutDisplayFunc(onIsoValueDisplay);
    glutMouseFunc(onIsoValueMouse);
    glutMotionFunc(onIsoValueMotion);
    glutKeyboardFunc(onIsoValueKey);
    glutSpecialFunc(onIsoValueSpecialKey);
    glutCloseFunc(onIsoValueClosedByFrame);
    returnToMainWindow(scene);
}

}  // namespace kelvor
