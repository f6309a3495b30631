// OpenGL drawing of the molecule into the open display list: atom spheres, bond
// cylinders, line bonds, labels and thermal ellipsoids. Positions are unit-box
// coordinates; the caller has applied the list's translation and scaling. Every
// atom is drawn under its index as picking name, every bond under atomCount + k.
#pragma once

#include <array>
#include <span>
#include <string>

#include "state/scene_state.h"
#include "model/unit_cell.h"
#include "molecule/molecule.h"

namespace kelvor {

struct MoleculeDrawContext {
    AtomListView atoms;
    std::span<const AtomTypeStyle> styles;
    CovalentRadii radii = kDefaultCovalentRadii;
    int sphereDetail = 8;       // spheres get 6 * sphereDetail slices and stacks
    bool wireSpheres = false;
    unsigned sphereMapTexture = 0;
    unsigned stripeTexture = 0;
    float boxEdgeXf = 0;
};

// The atoms drawn: molecule.drawnAtomCount, limited to the atom list.
int drawnCount(const Molecule& molecule, const MoleculeDrawContext& context);

// Spheres of the element's colour and radius (Angstrom / scale).
void drawAtoms(const Molecule& molecule, const MoleculeDrawContext& context, double scale);
// Bond cylinders from `bondListIn`, or detected (writing `bondListOut`); stores the
// bond names in the molecule. Returns the last picking name issued; `bondListOutFailed`,
// when given, is set when `bondListOut` could not be written.
int drawBonds(Molecule& molecule, const MoleculeDrawContext& context, double scale,
              const std::string& bondListIn = "bondlist.in", const std::string& bondListOut = "bondlist.out",
              bool* bondListOutFailed = nullptr);
// One half of a bond, starting at a1, of the given radius (unit-box units).
void drawBondHalf(int type, double radius, int a1, int a2, const MoleculeDrawContext& context,
                  std::span<const int> elements);
// Lines between bonded atoms (lighting off while drawing). Returns the last picking name.
int drawLineBonds(const Molecule& molecule, const MoleculeDrawContext& context, double scale,
                  const std::string& bondListIn = "bondlist.in");
// Atom names as bitmap text beside the atoms, offset along the variant's direction
// (0 +x, 1 +y, 2 +z, 3 -z, 4 -y, 5 -x). Sets no colour; depth test off while drawing.
void drawLabels(SceneState& scene, const Molecule& molecule, const MoleculeDrawContext& context, int variant);
// Ellipsoids at `probability` percent (spheres of 1 Angstrom for levels without a
// scale). Missing displacement entries count as zero.
void drawEllipsoids(const Molecule& molecule, const MoleculeDrawContext& context, double scale,
                    std::span<const std::array<double, 6>> displacement, const Mat3& frameRotation,
                    int probability);

}  // namespace kelvor
