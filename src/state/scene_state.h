// What is loaded and shown: settings and paths, the two grids, the atoms, the
// surfaces, graphics resources, display switches and view parameters. The program's
// top level makes one and hands it down; a test makes its own.
// Atom positions are unit-box coordinates (Angstrom from the box centre / boxEdgeX + 0.5);
// grid values are laid out x fastest: v[i + nx*(j + ny*k)].
// Computations never see it; start-up, loaders, drawing and the window code take it.
#pragma once

#include <array>
#include <cstdio>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "model/element_table.h"
#include "model/grid_geometry.h"
#include "model/scene_types.h"
#include "molecule/molecule.h"
#include "state/surface_session.h"
#include "platform/page_array.h"

namespace kelvor {

// Meaning of the 19 display lists reserved at start-up: slot n is displayListBase + n.
enum DisplayListSlot : int {
    kSlotAtoms = 0,
    kSlotBonds = 1,
    kSlotLabels0 = 2,
    kSlotSurface1 = 3,
    kSlotLegend = 4,
    kSlotLineBonds = 5,
    kSlotEllipsoids = 6,
    kSlotSurface2 = 7,
    kSlotSurface3 = 8,
    kSlotSurface4 = 9,
    kSlotSurface5 = 10,
    kSlotSurface6 = 11,
    kSlotUnused = 12,
    kSlotLabels1 = 13,
    kSlotLabels2 = 14,
    kSlotLabels3 = 15,
    kSlotLabels4 = 16,
    kSlotLabels5 = 17,
    kSlotCutPlane = 18,
    kDisplayListCount = 19
};

struct DisplayListSlotInfo {
    int slot;
    const char* content;
    const char* drawnWhen;
};
// The table of slots as data (what each holds and when the display calls it).
extern const std::array<DisplayListSlotInfo, kDisplayListCount> kDisplayListSlots;

// The settings of the surface analysis (see state/settings.h for their keys and ranges).
struct AnalysisSettings {
    double extremaMergeDistance = 0.8;  // A
    double polarThresholdKcal = 10.0;
    double histogramBinWidth = 0.0;     // shown units; 0: the default width
};

enum class CellOutlineMode { off, on, automatic };

struct SceneState {
    // --- paths and settings ---
    std::string isoGridPath = "xd_rho.grd";
    std::string mapGridPath = "xd_esp.grd";
    std::string structurePath = "xd.res";
    std::string reflectionTexturePath;
    std::string storedSurfacePath;
    std::string storeSurfacePath;
    // When set, what the settings file gets as Use_Stored_Surface instead of
    // storedSurfacePath: a stored surface named on the command line (or set aside for
    // grids named there) is this run's only.
    std::optional<std::string> storedSurfacePathWritten;
    // When set, what the settings file gets as Enable_Ellipsoids: a view state switches
    // the ellipsoids for the run only.
    std::optional<int> ellipsoidsEnabledWritten;
    std::string legendUnitLabel = "e/Ang";
    double legendUnitFactor = 1.0;
    std::string movieCodec = "flv";
    double movieStepDegrees = 2.0;
    float isoValue = 0.0067483f;
    float isoValue2 = -0.1f;
    int cutPlaneAtom1 = 0, cutPlaneAtom2 = 1, cutPlaneAtom3 = 2;
    int cutPlaneUsesIsoGrid = 1;
    int mouseInteraction = 0;
    int regularIterations = 0;
    int niceTransparency = 1;
    int ellipsoidsEnabled = 1;
    int ellipsoidProbability = 50;
    std::array<float, 4> backgroundColor{0.2f, 0.2f, 0.3f, 1.0f};
    std::array<float, 4> textColor{1.0f, 1.0f, 1.0f, 1.0f};
    int sphereDetail = 8;
    AnalysisSettings analysis;
    int wireSpheres = 0;

    // --- settings file bookkeeping and the atom appearance table ---
    int isoValueCount = 0;
    std::string settingsPath = "kelvor.ini";
    std::string alternativeSettingsPath = "kelvor.ini";
    std::vector<AtomTypeStyle> atomStyles;  // at most kMaxAtomStyles
    CovalentRadii covalentRadii = kDefaultCovalentRadii;  // with the appearance table's replacements
    Molecule molecule;  // what the molecule lists drew: drawn atom count, bond names for picking
    SurfaceSession surfaces;  // the shown surface, its builder and last build, the gradient, the cut plane

    // --- grids ---
    int gridNx = 0, gridNy = 0, gridNz = 0;
    double boxEdgeX = 0, boxEdgeY = 0, boxEdgeZ = 0;
    float boxEdgeXf = 0;
    double aspectXY = 0, aspectXZ = 0;
    std::array<double, 3> cubeBoxCentre{1.0, 1.0, 1.0};
    // One grid step along each axis in the file's Cartesian frame (Angstrom); all zero
    // until a grid is read. Steps off the x, y, z axes make the box a skewed cell.
    StepVectors gridStep{};
    Vec3 gridFirstPoint{};  // where grid point (0, 0, 0) lies, same frame

    // The IsoGrid's values repeat with its cell (CHGCAR, XSF crystals, whole-cell maps):
    // surfaces are built closed across the cell's faces.
    bool gridPeriodic = false;
    PageArray<float> isoGridValues;  // empty: absent
    PageArray<float> mapGridValues;  // empty: absent (consumers use isoGridValues)
    float isoGridMin = 20.0f, isoGridMax = -20.0f;
    int isoGridPending = 1;
    int atomsLoaded = 0;
    bool structureIsCif = false;

    float sceneScale = 0;

    // --- atoms ---
    int atomCount = 0;
    std::vector<std::string> atomElement;              // at most 2 characters
    std::vector<std::string> atomLabel;                // at most 19 characters
    std::vector<std::array<float, 3>> atomPosition;    // unit-box coordinates
    std::vector<std::array<double, 6>> atomDisplacement;  // U11 U22 U33 U12 U13 U23, empty: absent
    UnitCell cell;
    std::array<std::array<double, 3>, 3> frameRotation{};  // grid frame -> crystal Cartesian

    // --- graphics resources ---
    unsigned displayListBase = 0;
    unsigned sphereMapTexture = 0, stripeTexture = 0, lineGridTexture = 0;
    TextureImage textureImage;
    int windowWidth = 1024, windowHeight = 768;
    // The aspect ratio of the last window size that had one (see projectionAspect).
    double lastValidAspect = 1024.0 / 768.0;
    // Size of text, overlay panels and line widths relative to the window's: 1 in the
    // window, the picture height over the window height while a larger (or smaller)
    // picture is drawn offscreen, so that the picture looks like the window.
    double pictureScale = 1.0;
    int mainWindow = 0, isoValueWindow = 0, aboutWindow = 0;
    // The cut plane's list is compiled when it is next drawn, not when it is asked for.
    bool cutPlaneListPending = false;

    // --- view and drawing switches ---
    int showAtoms = 1, showBonds = 1, showLabels = 1, showSurface = 1, showLegend = 1;
    int showCutPlane = 0;
    int showExtrema = 0;  // key x: the surface extrema as marked spheres
    // The credit line along the bottom of every picture (setting Show_Credit_Line);
    // --no-credit leaves it out for one run without changing the setting.
    int showCreditLine = 1;
    bool creditLineHiddenForRun = false;
    // The colour map the settings file keeps (Colour_Map=); the map in use is
    // surfaces.gradient.colourMap, which --colour-map sets for one run.
    ColourMapId settingsColourMap = ColourMapId::Classic;
    // The grid's cell drawn as lines (setting Show_Cell=0, 1 or auto): auto draws it for
    // periodic grids and skewed cells, not around the ordinary orthogonal box.
    CellOutlineMode showCell = CellOutlineMode::automatic;
    // Cells drawn along a, b and c for a periodic grid (setting Cell_Repeat=); the
    // command line's --cell-repeat replaces it for one run without changing the setting.
    CellRepeat cellRepeat{1, 1, 1};
    std::optional<CellRepeat> cellRepeatForRun;
    // The cut plane's colour scale (setting Cut_Plane_Scale): linear over the plane's
    // range, or logarithmic (for densities).
    ColourScale cutPlaneScale = ColourScale::Linear;
    int ellipsoidMode = 0;
    int transparencyOn = 1;
    int quadMode = 1;
    int reflectionOn = 0;
    int contourMapOn = 0;
    int contourPeriod = 16;
    int contourLineWidth = 2;
    int labelFontIndex = 3;
    int currentFontIndex = 0;
    int cutPlaneComplete = 1;
    int cutPlanePickCount = 3;
    std::array<double, 3> cutPlaneNormal{1.5, 1.5, 1.5};
    double planeDistance = 0.0;
    double fieldOfView = 29.0;
    int rotating = 0;
    double framesPerSecond = 0;
    int screenshotPending = 0;
    int pdfOutputActive = 0;
    int cutPlaneFirst = 0;
    std::string screenshotPath;  // at most 179 characters

    // --- run mode (command line beyond the iso value) ---
    bool batchMode = false;
    std::string batchScreenshotPath;
    std::string statsJsonPath;
    std::string meshPath;  // the coloured surface as a mesh file, written after each build
    // --range MIN MAX: the colour range of every isosurface of this run (not saved).
    std::optional<std::pair<float, float>> sharedRange;
};

// A view state's ellipsoid switch: it changes what this run shows, never the setting
// written back. Turning them on needs the displacement parameters of a structure file;
// when this run read none, the switch is refused with a message on `err`.
void applyViewEllipsoidSwitch(SceneState& scene, int enabled, std::FILE* err);

}  // namespace kelvor
