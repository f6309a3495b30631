// Cut-plane definition by picking.
#include "molecule/plane_from_picks.h"

namespace kelvor {

// Collects three different atoms, one click at a time, and turns them into a cut plane.
// startPlanePicking opens a definition; each pickPlaneAtom call then fills the atom that pickCount
// names and reports the outcome. The third atom closes the definition by setting complete to 1,
// after which clicks are ignored until it is started again.
void startPlanePicking(PlanePickState& state) {
    state.complete = 0;
    state.pickCount = 1;
}

PlanePickResult pickPlaneAtom(PlanePickState& state, int atom, const PlaneAtoms& atoms, bool gridValuesPresent) {
    PlanePickResult result;
    if (state.complete != 0 || atom < 0 || static_cast<std::size_t>(atom) >= atoms.positions.size()) return result;
    switch (state.pickCount) {
        case 1:
            state.atom1 = atom;
            state.pickCount = 2;
            result.outcome = PlanePickOutcome::Advanced;
            return result;
        case 2:
            state.atom2 = atom;
            // atom2 already holds the repeated atom, but the count stays at 2, so the next click
            // overwrites it.
            if (atom == state.atom1) {
                result.outcome = PlanePickOutcome::Repeated;
                return result;
            }
            state.pickCount = 3;
            result.outcome = PlanePickOutcome::Advanced;
            return result;
        case 3: {
            state.atom3 = atom;
            // After atoms 4 and 7, another click on 4 or 7 ends here and the count stays at 3.
            if (atom == state.atom1 || atom == state.atom2) {
                result.outcome = PlanePickOutcome::Repeated;
                return result;
            }
            if (!gridValuesPresent) {
                result.outcome = PlanePickOutcome::Refused;
                return result;
            }
            const auto& p = atoms.positions;
            // The plane is written before it is checked, so callers should use it only with
            // Completed.
            result.plane = planeFromAtoms(p[state.atom1], p[state.atom2], p[state.atom3], atoms.aspectXY, atoms.aspectXZ);
            if (!result.plane.defined) {
                result.outcome = PlanePickOutcome::Collinear;
                return result;
            }
            state.complete = 1;
            result.outcome = PlanePickOutcome::Completed;
            return result;
        }
        default:
            // A count out of 1..3 (a definition never started properly) begins again.
            state.pickCount = 1;
            // The count is now 1, so this call goes one level deep.
            return pickPlaneAtom(state, atom, atoms, gridValuesPresent);
    }
}

std::string planeDefinedText(const std::string& atom1, const std::string& atom2, const std::string& atom3) {
    return "CutPlane defined by " + atom1 + " " + atom2 + " " + atom3 + " \n";
}

}  // namespace kelvor
