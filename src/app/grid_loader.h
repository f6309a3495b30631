// Loading of the IsoGrid and the MapGrid into `scene`: chooses the reader by the
// path, opens the file (falling back to the open-file dialog), prints the progress
// texts and applies what the reader delivered (grid size, box edges in Angstrom,
// atoms in unit-box coordinates, values x fastest: v[i + nx*(j + ny*k)]).
// Every failure ends the process through std::exit, so the exit actions run.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "input/grid_pair.h"

namespace kelvor {

struct SceneState;

// Reads the XD grid file named by `path` (a path setting of `scene`, replaced when
// the user picks another file in the dialog). Dimensions, box edges, aspect ratios,
// atoms (only while scene.atomsLoaded is 0) and values (only while
// scene.storedSurfacePath is empty; IsoGrid while scene.isoGridPending is 1, else
// MapGrid) go to `scene`.
// Exit status 1 for an unusable file, 2 when the dialog is cancelled.
void readXdGrid(SceneState& scene, std::string& path);

// Same for a Gaussian cube file; also replaces "e/Ang" by "e/bohr" in
// scene.legendUnitLabel, always replaces the atoms and sets scene.cubeBoxCentre.
void readCubeGrid(SceneState& scene, std::string& path);

// The grid loading of the start-up. A named stored surface that would be refused is
// dropped first (its error and "the surface is computed from the grid" on standard
// error, scene.storedSurfacePath emptied) so that the values are read. Then the
// IsoGrid and the MapGrid files are read at the same time (when their paths are
// equal, the one file is read once, as the IsoGrid); the texts printed, the values
// kept and the exit statuses are those of reading the IsoGrid first, then the MapGrid.
// The format is chosen by the file's first bytes where it has a signature, else by its
// name (gridFormatOf in input/grid_pair.h).
// Dimensions and edges go to scene.gridNx.. and scene.boxEdgeX..
void loadGrids(SceneState& scene);

// The same loading in two halves, so that other work (the main window) can be done on
// the calling thread while the files are read. Everything printed and kept is what
// loadGrids prints and keeps, in the same order.
class GridLoading {
public:
    // Runs once the IsoGrid's values are in, with those values: on the reading thread
    // (perhaps while the MapGrid is still read, and also when the MapGrid then turns out
    // unusable), or on the caller's in finishLoadingGrids. It must not touch `scene`. Not
    // called when no values were read (a stored surface) or the IsoGrid is not usable.
    using IsoValuesRead = ::kelvor::IsoValuesRead;

    GridLoading();
    GridLoading(GridLoading&&) noexcept;
    GridLoading& operator=(GridLoading&&) noexcept;
    ~GridLoading();  // waits for a reading still under way (its result is dropped)

    // True while the values are read on threads of their own.
    bool underWay() const;

private:
    struct Reading;
    std::unique_ptr<Reading> reading_;
    IsoValuesRead isoValuesRead_;
    friend GridLoading beginLoadingGrids(SceneState& scene, IsoValuesRead isoValuesRead);
    friend void finishLoadingGrids(SceneState& scene, GridLoading& loading, const std::function<void()>& beforeFailure);
    friend void finishGridReading(SceneState& scene, GridLoading& loading, const std::function<void()>& beforeFailure);
};

// The first half: the stored-surface check, the opening of the files, and "Gauss_begin"
// of a cube IsoGrid. When both files open without a dialog, their values are read on
// threads of their own after this returns; otherwise (one path for both, a dialog) the
// files are read here, one after the other, and the second half has nothing to wait for.
GridLoading beginLoadingGrids(SceneState& scene, GridLoading::IsoValuesRead isoValuesRead = {});

// The second half: waits for the reading, prints what reading the files one after the
// other prints and hands the grids to `scene`. A stored surface that was built on another
// cell than the grids' (storedSurfaceCellMismatch) is then dropped with its error and
// "the surface is computed from the grid", and the grids are read again with their values. When a file is not usable,
// `beforeFailure` runs first, before anything of the failure is printed (also when
// memory ran out while reading: the std::bad_alloc is passed on after it); then the
// messages, and the process ends as loadGrids ends it.
void finishLoadingGrids(SceneState& scene, GridLoading& loading, const std::function<void()>& beforeFailure = {});

}  // namespace kelvor
