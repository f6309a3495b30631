// Picking rules: name ranges that cannot collide, reading hit records from a
// selection buffer (also malformed ones), the choice of the nearest atom or bond, and
// a buffer large enough for every atom and bond at once.
#include "viewer/pick_rules.h"

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/viewer_gl_fixture.h"
#include "viewer/picking.h"
#include "molecule/molecule.h"
#include "gl/molecule_lists.h"

namespace kelvor {
namespace {

TEST(PickRules, NameRanges) {
    struct Case {
        const char* what;
        int atomCount, lastBondName;
        std::uint32_t name;
        PickedKind kind;
        int index;
    };
    // 10 atoms with bonds 11..40; a scene with so many bonds that 4444 is a bond name.
    const Case cases[] = {
        {"first atom", 10, 40, 0, PickedKind::Atom, 0},
        {"last atom", 10, 40, 9, PickedKind::Atom, 9},
        {"first bond", 10, 40, 11, PickedKind::Bond, 1},
        {"last bond", 10, 40, 40, PickedKind::Bond, 30},
        {"above the bonds", 10, 40, 41, PickedKind::Nothing, -1},
        {"the unused name atomCount", 10, 40, 10, PickedKind::Nothing, -1},
        {"surface", 10, 40, 4444, PickedKind::Surface, -1},
        {"no object", 10, 40, kNoObjectName, PickedKind::Nothing, -1},
        {"bond at 4444", 100, 5000, 4444, PickedKind::Bond, 4344},
        {"bond at 4999 is no surface", 100, 5000, 4999, PickedKind::Bond, 4899},
        {"moved surface name", 100, 5000, 5001, PickedKind::Surface, -1},
    };
    for (const Case& c : cases) {
        const SelectionNames names = selectionNames(c.atomCount, c.lastBondName);
        const PickedObject o = classifySelectionName(c.name, names);
        EXPECT_EQ(o.kind, c.kind) << c.what;
        EXPECT_EQ(o.index, c.index) << c.what;
    }
    EXPECT_EQ(surfaceSelectionName(4443), 4444u);
    EXPECT_EQ(surfaceSelectionName(4444), 4445u);
    EXPECT_EQ(selectionNames(10, 0).lastBondName, 10);  // no bonds
}

TEST(PickRules, ReadsHitRecordsAndStopsAtTheBufferEnd) {
    // Records: one name, no name, two names (the top one counts), then a truncated one.
    const std::vector<std::uint32_t> buffer = {1, 50, 60, 7, 0, 20, 30, 2, 10, 11, 12, 13, 4, 5};
    std::vector<HitRecord> records(8);
    const std::size_t n = readHitRecords(buffer, 4, records);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(records[0].topName, 7u);
    EXPECT_EQ(records[0].minDepth, 50u);
    EXPECT_EQ(records[1].topName, kNoObjectName);
    EXPECT_EQ(records[2].topName, 13u);
    EXPECT_EQ(records[2].maxDepth, 11u);
    // A name count that points past the buffer, and fewer records asked for.
    EXPECT_EQ(readHitRecords(std::vector<std::uint32_t>{99, 1, 2, 3}, 1, records), 0u);
    EXPECT_EQ(readHitRecords(buffer, 1, records), 1u);
    EXPECT_EQ(readHitRecords(buffer, 3, std::span<HitRecord>(records).first(2)), 2u);
    EXPECT_EQ(readHitRecords({}, 5, records), 0u);
}

TEST(PickRules, NearestAtomOrBondWinsWhenTheLastHitIsOne) {
    const SelectionNames names = selectionNames(10, 40);
    auto rec = [](std::uint32_t depth, std::uint32_t name) { return HitRecord{depth, depth + 5, name}; };
    struct Case {
        const char* what;
        std::vector<HitRecord> records;
        PickedKind kind;
        int index;
    };
    const Case cases[] = {
        {"one atom", {rec(100, 3)}, PickedKind::Atom, 3},
        {"front atom drawn first", {rec(100, 3), rec(900, 4)}, PickedKind::Atom, 3},
        {"front atom drawn last", {rec(900, 3), rec(100, 4)}, PickedKind::Atom, 4},
        {"bond in front of the atoms", {rec(500, 3), rec(200, 15), rec(900, 4)}, PickedKind::Bond, 5},
        {"label and sphere of one atom", {rec(300, 2), rec(300, 2)}, PickedKind::Atom, 2},
        {"equal depth: the later record", {rec(300, 2), rec(300, 6)}, PickedKind::Atom, 6},
        {"overlay records are skipped", {rec(0, kNoObjectName), rec(400, 1)}, PickedKind::Atom, 1},
        {"atom seen through the surface drawn last", {rec(100, 3), rec(500, 4444)}, PickedKind::Atom, 3},
        {"overlay drawn last", {rec(100, 3), rec(50, kNoObjectName)}, PickedKind::Atom, 3},
        {"only the surface", {rec(500, 4444)}, PickedKind::Nothing, -1},
        {"surface in front, atom drawn last", {rec(10, 4444), rec(400, 3)}, PickedKind::Atom, 3},
        {"unknown name last", {rec(100, 3), rec(50, 41)}, PickedKind::Atom, 3},
        {"no records", {}, PickedKind::Nothing, -1},
        {"depth near the top of the range", {rec(0xFFFFFF00u, 3), rec(0x7FFFFFFFu, 5)}, PickedKind::Atom, 5},
    };
    for (const Case& c : cases) {
        const PickedObject o = resolvePick(c.records, names);
        EXPECT_EQ(o.kind, c.kind) << c.what;
        EXPECT_EQ(o.index, c.index) << c.what;
    }
}

TEST(PickRules, BufferHoldsEveryAtomAndBondAtOnce) {
    // The old fixed buffer of 100 values overflowed at 26 records.
    EXPECT_GE(selectionBufferLength(30, 0), 4u * 30 * 2);
    struct Case {
        int atoms, bonds;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{26, 50}, Case{500, 2000}}) {
        const std::size_t length = selectionBufferLength(c.atoms, c.bonds);
        // Spheres or ellipsoids and labels of every atom, every bond (in cylinder and
        // line form), the surfaces and the no-object records, four values each.
        EXPECT_GE(length, 4u * (3u * c.atoms + 2u * c.bonds + 4u)) << c.atoms << " atoms";
    }
    EXPECT_EQ(selectionBufferLength(-5, -1), selectionBufferLength(0, 0));
    EXPECT_FALSE(hitsUsable(-1));
    EXPECT_FALSE(hitsUsable(0));
    EXPECT_TRUE(hitsUsable(1));
}

// Picking through the real molecule lists under Mesa, the way the main window picks:
// selection mode, pick matrix around the cursor, the whole scene drawn, then the hit
// records resolved by the rules above.
class PickingScene : public kelvor::testing::MoleculeScene {
protected:
    void SetUp() override {
        MoleculeScene::SetUp();
        // H2 and H3 on one line of sight from the eye, which looks along z from
        // (0, 0, 200) in drawing units: H2 nearer the viewer but drawn first.
        const float behind = 0.5f - 0.2f * 210.0f / 190.0f;
        compileMolecule({0.5f, 0.3f, 0.6f}, {0.5f, behind, 0.4f});
    }

    // Picks the way a click there does, through the main window's own pick.
    PickedObject pickAt(const std::array<float, 3>& q) {
        const auto at = kelvor::testing::windowPixelOf(scene, q);
        return pickObjectAt(scene, viewer.display, at[0], at[1]);
    }
};

TEST_F(PickingScene, ClickFindsTheAtomTheBondAndTheNearerOfTwoOverlappingAtoms) {
    ASSERT_GE(scene.molecule.bondNames.size(), 2u) << "the C=O bond was not detected";
    struct Case {
        const char* what;
        std::array<float, 3> at;
        PickedKind kind;
        int atom;
    };
    const Case cases[] = {
        {"carbon", {0.5f, 0.5f, 0.5f}, PickedKind::Atom, 0},
        {"oxygen", {0.62f, 0.5f, 0.5f}, PickedKind::Atom, 1},
        {"front hydrogen over the one drawn later", {0.5f, 0.3f, 0.6f}, PickedKind::Atom, 2},
        {"bond between C1 and O1", {0.56f, 0.5f, 0.5f}, PickedKind::Bond, -1},
        {"empty space", {0.3f, 0.7f, 0.5f}, PickedKind::Nothing, -1},
    };
    for (const Case& c : cases) {
        const PickedObject o = pickAt(c.at);
        EXPECT_EQ(o.kind, c.kind) << c.what;
        if (c.kind == PickedKind::Atom) {
            EXPECT_EQ(o.index, c.atom) << c.what;
        }
        if (c.kind == PickedKind::Bond) {
            const std::string name = bondNameForPick(scene, static_cast<int>(o.name));
            EXPECT_TRUE(name == "C1---O1" || name == "O1---C1") << name;
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace kelvor
