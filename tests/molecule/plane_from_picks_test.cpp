// Cut-plane definition by clicking: the count that skips repeated atoms, the refusals
// that keep the count at the third atom, and the plane being the one the settings'
// atoms give (compared with the settings' definition in the scene's tests).
#include "molecule/plane_from_picks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>


namespace kelvor {
namespace {

// Feeds clicks one at a time into a cut-plane definition and checks the outcome, the running count
// and the complete flag after each. A definition must be started first; three distinct atoms that
// are not on one line then finish it. Atoms 4, 5 and 7 lie on the box diagonal at 0.5, 0.6 and
// 0.7, which makes them the collinear case, and index 8 is the first outside the list.
const std::vector<std::array<float, 3>> kPositions = {
    {0.20f, 0.30f, 0.50f}, {0.70f, 0.30f, 0.55f}, {0.20f, 0.80f, 0.45f}, {0.30f, 0.40f, 0.50f},
    {0.50f, 0.50f, 0.50f}, {0.60f, 0.60f, 0.60f}, {0.25f, 0.40f, 0.35f}, {0.70f, 0.70f, 0.70f},
};

PlaneAtoms planeAtoms() { return {kPositions, 1.0, 1.0}; }

// The count names the pick being waited for: it starts at 1, goes to 2 and 3 with the first two
// atoms, and stays at 3 on completion.
TEST(PlaneFromPicks, RepeatedAtomsDoNotAdvanceTheCount) {
    struct Step {
        int atom;
        PlanePickOutcome outcome;
        int countAfter;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    using O = PlanePickOutcome;
    const Case cases[] = {
        {"5, 5, 7", {{5, O::Advanced, 2}, {5, O::Repeated, 2}, {7, O::Advanced, 3}}},
        {"third equal to the first", {{0, O::Advanced, 2}, {1, O::Advanced, 3}, {0, O::Repeated, 3}, {2, O::Completed, 3}}},
        {"third equal to the second", {{0, O::Advanced, 2}, {1, O::Advanced, 3}, {1, O::Repeated, 3}, {6, O::Completed, 3}}},
        {"collinear third", {{4, O::Advanced, 2}, {5, O::Advanced, 3}, {7, O::Collinear, 3}, {0, O::Completed, 3}}},
        {"atom outside the list", {{0, O::Advanced, 2}, {8, O::Ignored, 2}, {-1, O::Ignored, 2}}},
    };
    for (const Case& c : cases) {
        PlanePickState state;
        startPlanePicking(state);
        for (const Step& s : c.steps) {
            const PlanePickResult r = pickPlaneAtom(state, s.atom, planeAtoms(), true);
            EXPECT_EQ(r.outcome, s.outcome) << c.what << ", atom " << s.atom;
            EXPECT_EQ(state.pickCount, s.countAfter) << c.what << ", atom " << s.atom;
            // The flag may be set only by the completing step, which is why Completed stands last
            // in its sequences: later picks would be ignored.
            EXPECT_EQ(state.complete, s.outcome == O::Completed ? 1 : 0) << c.what;
        }
    }
}

TEST(PlaneFromPicks, NothingHappensOutsideADefinitionAndReleasedGridsRefuse) {
    PlanePickState state;  // complete: no definition running
    EXPECT_EQ(pickPlaneAtom(state, 1, planeAtoms(), true).outcome, PlanePickOutcome::Ignored);
    EXPECT_EQ(state.atom1, 0);

    // With the last argument false the first two picks still count, and only the third is refused.
    // The state keeps both atoms, so picking atom 2 again with true completes the plane without
    // starting over.
    startPlanePicking(state);
    pickPlaneAtom(state, 0, planeAtoms(), false);
    pickPlaneAtom(state, 1, planeAtoms(), false);
    EXPECT_EQ(pickPlaneAtom(state, 2, planeAtoms(), false).outcome, PlanePickOutcome::Refused);
    EXPECT_EQ(state.complete, 0);
    EXPECT_EQ(state.pickCount, 3);
    EXPECT_EQ(pickPlaneAtom(state, 2, planeAtoms(), true).outcome, PlanePickOutcome::Completed);
}

TEST(PlaneFromPicks, DefinedText) {
    EXPECT_EQ(planeDefinedText("C1", "N2", "O3"), "CutPlane defined by C1 N2 O3 \n");
}

}  // namespace
}  // namespace kelvor
