// What the viewer keeps between events: the view directions and deferred work of the
// display, the mouse drag, the arrow-key step and lighting cycle, the running rotation
// and movie, the picked atoms, and the two small windows. The program's top level
// makes one and hands it to the window code; a test makes its own.
#pragma once

#include <array>
#include <string>

#include "molecule/measurements.h"
#include "output/movie_recorder.h"
#include "platform/dialogs.h"
#include "viewer/iso_value_dialog_model.h"

namespace kelvor {

// Kept by the display between frames.
struct DisplayState {
    int surfaceViewDirection = 1;  // 1..6: +X, -X, +Y, -Y, +Z, -Z points most toward the viewer
    int labelViewDirection = 1;    // 1..6: the same for "most nearly up"
    int colorChoicePending = 0;    // a colour from keys B/T waits for the next frame
    int colorChoiceForBackground = 1;  // 1: background, 0: text colour
    std::array<float, 3> chosenColor{0.3f, 0.3f, 0.3f};
    int surfaceRebuildPending = 0;  // set by the iso-value window
    std::string framesPerSecondText;
    std::string cutPlanePromptText;
};

struct MouseState {
    int lastMouseX = 0;
    int lastMouseY = 0;
    int lastMouseButton = 0;
    // The last press: a release picks only when it ends a press of the same button at
    // which the mouse did not move (a click, not the end of a drag).
    int pressButton = -1;
    int pressX = 0, pressY = 0;
    bool movedSincePress = false;
};

struct RenderModeState {
    double keyStep = 1.0;       // step of the last arrow or page key
    int lightingCycleStep = 0;  // position 0..11 in the F1 cycle
    int modifiers = 0;          // GLUT modifier mask of the key event being handled; 0 outside
};

struct AnimationState {
    int rotationAxis = 0;           // axis of the last step: 1 X, 2 Y, 3 Z; 0 none
    int movieRecordsRotation = 0;   // each step hands over to the movie capture
    int framesSinceFpsUpdate = 0;
    double lastFpsTime = 0;
    double currentTime = 0;
    // The idle function that grabs one movie frame and puts the rotation of
    // rotationAxis back; unset until a movie is being recorded.
    void (*movieCaptureIdle)() = nullptr;
};

struct MovieState {
    MovieRecorder recorder;
    bool stopRequested = false;  // key F again: the recording ends after the next frame
};

struct ViewerState {
    DisplayState display;
    MouseState mouse;
    RenderModeState renderModes;
    AnimationState animation;
    MovieState movie;
    PickHistory picks;               // the last four picked atoms, newest first
    CustomColours customColours{};   // the colour chooser's custom colours (keys B, T)
    IsoValueDialogModel isoValueDialog;
    SingleWindow isoValueWindow;
    SingleWindow aboutWindow;
};

}  // namespace kelvor
