// Loading the structure file for the ellipsoids: a CIF or an XD result file with its
// master file, located through the open-file dialog when missing, applied to the scene.
#include "app/structure_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "app/input_file_location.h"
#include "input/cif_reader.h"
#include "input/xd_result_reader.h"
#include "platform/replace_file.h"
#include "state/scene_state.h"

namespace kelvor {

namespace {

// Appends in blocks of up to 64 KiB, passing the length to append, so NUL bytes in the file are
// kept. On a read error the result is false and text holds what was read before it.
bool readStream(std::FILE* file, std::string& text) {
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return !std::ferror(file);
}

void readCifUnguarded(SceneState& scene) {
    OpenedInput opened = openInputFile(scene.structurePath, "rb");
    std::FILE* file = opened.file;
    if (!file) {
        std::fprintf(stderr, "Can't open %s!!! (%s)\n", scene.structurePath.c_str(), opened.why.c_str());
        std::exit(2);
    }
    std::string text;
    readStream(file, text);
    std::fclose(file);

    AtomListView atoms{scene.atomElement, scene.atomLabel, scene.atomPosition};
    // The three views are cut to one common length, so an index means the same atom in each. With
    // atomCount 12 and views of 10 atoms, count is 10.
    int count = std::min(scene.atomCount, atoms.size());
    atoms.elements = atoms.elements.first(count);
    atoms.labels = atoms.labels.first(count);
    atoms.positions = atoms.positions.first(count);

    StructureDisplacements result = parseCif(text, scene.structurePath, scene.cell, atoms, scene.boxEdgeX);
    for (const auto& line : result.notes) std::fputs(line.c_str(), stdout);
    // Notes go to buffered stdout and are flushed before the warnings go to stderr, which keeps
    // their order when both streams share a terminal.
    std::fflush(stdout);
    for (const auto& line : result.warnings) std::fputs(line.c_str(), stderr);
    // A value the parser left out keeps what the scene had before.
    if (result.displacement) scene.atomDisplacement = std::move(*result.displacement);
    if (result.frameRotation) scene.frameRotation = *result.frameRotation;
}

void readXdResultUnguarded(SceneState& scene) {
    std::string note;
    // Derived before the dialog further down can replace structurePath, so choosing another result
    // file there does not change which master file is used.
    std::string masterPath = masterFilePathFor(scene.structurePath, &note);
    if (!note.empty()) std::fputs(note.c_str(), stderr);

    std::string masterText;
    LocatedFile locatedMaster = openOrLocateInput(masterPath, "r");
    std::FILE* master = locatedMaster.file;
    masterPath = locatedMaster.path;
    if (master) {
        readStream(master, masterText);
        std::fclose(master);
    } else {
        std::fprintf(stderr, "Can't open %s; the cell stays unknown\n", masterPath.c_str());
    }
    XdMasterCell cellLine = parseXdMasterCell(masterText);
    if (cellLine.found) {
        // The targets stand in the order of the values read. With four values, a, b, c and alpha
        // are set while beta and gamma keep their earlier numbers.
        double* targets[6] = {&scene.cell.cellA,     &scene.cell.cellB,    &scene.cell.cellC,
                              &scene.cell.cellAlpha, &scene.cell.cellBeta, &scene.cell.cellGamma};
        for (int k = 0; k < cellLine.valuesRead; ++k) *targets[k] = cellLine.values[k];
        if (cellLine.valuesRead < 6)
            std::fprintf(stderr, "%s line %d: the CELL line has only %d of six numbers\n", masterPath.c_str(),
                         cellLine.line, cellLine.valuesRead);
    } else if (master) {
        std::fprintf(stderr, "%s: no line starts with \"CELL\"; the cell stays unknown\n", masterPath.c_str());
    }
    // Cleared even when no cell was read, and before applyXdResult receives the cell, so that
    // values derived from an earlier cell are not taken as current.
    scene.cell.derivedValid = false;

    std::string resultText;
    LocatedFile located = openOrLocateInput(scene.structurePath, "r");
    std::FILE* file = located.file;
    // Stored before parsing, so that the messages of the parser name the file chosen in the
    // dialog.
    scene.structurePath = located.path;
    if (file) {
        readStream(file, resultText);
        std::fclose(file);
    } else {
        std::fprintf(stderr, "Can't open %s; all displacement parameters are zero\n", scene.structurePath.c_str());
    }

    AtomListView atoms{scene.atomElement, scene.atomLabel, scene.atomPosition};
    int count = std::min(scene.atomCount, atoms.size());
    atoms.elements = atoms.elements.first(count);
    atoms.labels = atoms.labels.first(count);
    atoms.positions = atoms.positions.first(count);

    XdResultText parsed = parseXdResult(resultText, count, scene.structurePath);
    for (const auto& m : parsed.messages) std::fputs(m.c_str(), stderr);
    StructureDisplacements applied = applyXdResult(parsed, scene.cell, atoms, scene.boxEdgeX, scene.structurePath);
    for (const auto& m : applied.warnings) std::fputs(m.c_str(), stderr);
    scene.atomDisplacement = std::move(*applied.displacement);
    if (applied.frameRotation) scene.frameRotation = *applied.frameRotation;
}

}  // namespace

void readCif(SceneState& scene) {
    // Exhausted memory while the displacement parameters are stored ends the run
    // with status 2, like a cancelled file dialog.
    try {
        // The guard spans the whole reading, so running out of memory for the file text also ends
        // the run here. Other exceptions pass on to the caller.
        readCifUnguarded(scene);
    } catch (const std::bad_alloc&) {
        std::exit(2);
    }
}

void readXdResult(SceneState& scene) {
    // Exhausted memory while the displacement parameters are stored ends the run
    // with status 2, like a cancelled file dialog.
    try {
        readXdResultUnguarded(scene);
    } catch (const std::bad_alloc&) {
        std::exit(2);
    }
}

void loadStructure(SceneState& scene) {
    // The match is case-sensitive and may fall anywhere in the path: data.cif.old goes to readCif,
    // DATA.CIF to readXdResult.
    if (scene.structurePath.find(".cif") != std::string::npos)
        readCif(scene);
    else
        readXdResult(scene);
}

}  // namespace kelvor
