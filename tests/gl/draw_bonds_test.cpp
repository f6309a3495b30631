// Bond cylinders and line bonds: how many are drawn, under which names, and where.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "support/gl_drawing_window.h"
#include "molecule/bonds.h"
#include "gl/molecule_drawing.h"
#include "support/molecule_test_atoms.h"

namespace kelvor {
namespace {

using test::TestAtoms;

// Runs the bond drawing in OpenGL's selection and feedback modes and checks the names and vertices
// that come back instead of pixels. A test hands its atoms to use(), which fills the draw context
// and the molecule, and then draws, through bondNames() or directly. The paths in and out lie in a
// directory of the test's own: a list at in makes drawBonds read bonds instead of detecting them,
// and out is written when it detects. Bond names start at the atom count plus one, which keeps
// them clear of the atom indices used as atom names.
class DrawBonds : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureGlWindow();
        test::unitOrtho();
        glDisable(GL_LIGHTING);
        dir = std::filesystem::temp_directory_path() /
              ("kelvor_draw_bonds_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A bondlist.in left by an interrupted run would replace detection, and an old
        // bondlist.out would satisfy the exists check, so the directory must start empty.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        in = (dir / "bondlist.in").string();
        out = (dir / "bondlist.out").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void use(const TestAtoms& a) {
        atoms = a;
        // The view is taken from the member, not from the argument, which can be a temporary as in
        // use(formaldehydeLike()).
        context.atoms = atoms.view();
        context.boxEdgeXf = static_cast<float>(atoms.boxEdge);
        molecule.drawnAtomCount = atoms.size();
    }
    std::set<GLuint> bondNames(int* last = nullptr) {
        auto names = test::selectNames([&] {
            int l = drawBonds(molecule, context, atoms.boxEdge, in, out);
            if (last) *last = l;
        });
        return std::set<GLuint>(names.begin(), names.end());
    }
    std::filesystem::path dir;
    std::string in, out;
    TestAtoms atoms;
    MoleculeDrawContext context;
    Molecule molecule;
};

// C-O is 1.21 long, each C-H sqrt(0.6² + 0.9²) = 1.08 and H-H 1.8, and the tests expect only the
// first three pairs to be bonded. The order of the add calls fixes the indices C1 = 0, O1 = 1, H1
// = 2, H2 = 3, on which the bond list rows and the expected names rely.
TestAtoms formaldehydeLike() {
    TestAtoms a;
    a.add("C", "1", {0, 0, 0}).add("O", "1", {1.21, 0, 0}).add("H", "1", {-0.6, 0.9, 0}).add("H", "2", {-0.6, -0.9, 0});
    return a;
}

TEST_F(DrawBonds, DetectedBondsAreDrawnAsTwoNamedHalvesEach) {
    use(formaldehydeLike());
    int last = 0;
    std::set<GLuint> names = bondNames(&last);
    // C=O, C-H1, C-H2, each in both directions: names atomCount + 1 .. atomCount + 6.
    EXPECT_EQ(names, (std::set<GLuint>{5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(last, 10);
    // bondName counts from 1 while picking names continue after the four atoms, so name 5 is
    // bondName(1) and name 10 is bondName(6).
    EXPECT_STREQ(molecule.bondName(1), "C1---O1");
    EXPECT_STREQ(molecule.bondName(6), "H2---C1");
    EXPECT_TRUE(std::filesystem::exists(out));
    // The double bond's halves are two cylinders each: more geometry than a single bond.
    auto verticesOf = [&](int a1, int a2, int type) {
        std::vector<int> e = elementIndices(atoms.view(), atoms.size());
        return test::feedbackVertices(test::feedback([&] { drawBondHalf(type, 0.005, a1, a2, context, e); })).size();
    };
    EXPECT_EQ(verticesOf(0, 1, kDoubleBond), 2 * verticesOf(0, 1, kSingleBond));
}

TEST_F(DrawBonds, LineBondsAreOnePerUnorderedPair) {
    use(formaldehydeLike());
    // Kept as a vector, unlike bondNames(), so a pair drawn twice or out of order would show.
    std::vector<GLuint> names = test::selectNames([&] { drawLineBonds(molecule, context, atoms.boxEdge, in); });
    EXPECT_EQ(names, (std::vector<GLuint>{5, 6, 7}));
    auto lines = test::feedbackVertices(test::feedback([&] { drawLineBonds(molecule, context, atoms.boxEdge, in); }));
    EXPECT_EQ(lines.size(), 6u);  // three lines, two vertices each
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    glDisable(GL_LIGHTING);
}

TEST_F(DrawBonds, ABondListReplacesDetection) {
    use(formaldehydeLike());
    std::ofstream(in) << "header\nC1-O1 x 0 1 2\nC1-H1 x 0 2 0\nbroken line\nC1-X x 0 9 1\n";
    int last = 0;
    testing::internal::CaptureStderr();
    std::set<GLuint> names = bondNames(&last);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(names, (std::set<GLuint>{5}));
    EXPECT_EQ(last, 5);
    EXPECT_STREQ(molecule.bondName(1), "C1---O1 2\n");
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_NE(err.find("line 4"), std::string::npos) << err;
    EXPECT_NE(err.find("line 5"), std::string::npos) << err;
    testing::internal::CaptureStderr();
    std::vector<GLuint> lineNames = test::selectNames([&] { drawLineBonds(molecule, context, atoms.boxEdge, in); });
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(lineNames, std::vector<GLuint>{5});
    glDisable(GL_LIGHTING);
}

// The atoms lie at z1 and z2 = -z1, so the middle is 0. For z1 = 0.2 the half must cover 0 to 0.2,
// and for z1 = -0.2 it must cover -0.2 to 0; a cylinder turned the wrong way would land on the
// other side of zero.
TEST_F(DrawBonds, CylinderRunsFromTheFirstAtomToTheMiddleEvenAlongZ) {
    // The model's z axis is turned onto the screen's x axis, so window x shows where
    // along z the cylinder lies.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(90, 0, 1, 0);
    struct Case {
        double z1, z2;
    } cases[] = {{0.2, -0.2}, {-0.2, 0.2}};
    for (const auto& c : cases) {
        TestAtoms a;
        a.boxEdge = 1;
        a.add("C", "1", {0, 0, c.z1 - 0.5}).add("C", "2", {0, 0, c.z2 - 0.5});  // unit-box z = c.z1, c.z2
        use(a);
        std::vector<int> e{5, 5};
        auto vertices = test::feedbackVertices(
            test::feedback([&] { drawBondHalf(kSingleBond, 0.01, 0, 1, context, e); }));
        ASSERT_FALSE(vertices.empty());
        float lo = 1e9, hi = -1e9;
        for (const auto& v : vertices) {
            float zModel = v.x / 100 - 1;  // window x back to model z
            lo = std::min(lo, zModel);
            hi = std::max(hi, zModel);
        }
        EXPECT_NEAR(lo, std::min(c.z1, 0.0), 1e-3) << c.z1;
        EXPECT_NEAR(hi, std::max(c.z1, 0.0), 1e-3) << c.z1;
    }
}

}  // namespace
}  // namespace kelvor
