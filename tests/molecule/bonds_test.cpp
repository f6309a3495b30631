// Bond types by distance, bond-list files and the geometry of bond halves.
#include "molecule/bonds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/molecule_test_atoms.h"

namespace kelvor {
namespace {

using test::TestAtoms;
// Follows a bond from the distance rule to the drawn half. Element indices are atomic numbers less
// one, and atoms are placed in Angstrom while the shapes come out as fractions of the box edge.
// Detection and list parsing both end in a plan whose picking names continue after the atoms, and
// the prepare functions choose between the two by whether a list exists. Cylinder bonds are kept
// once per direction, because each atom draws its own half; detected line bonds are kept once per
// pair. The shape tests then check position, direction and finiteness of a single half.
constexpr int kH = 0, kC = 5, kO = 7;

TEST(BondType, FollowsTheLimitsOfTheElementPairs) {
    // The C-C limit of 169.4 pm puts the double bond range below 169.4 - 21.6 = 147.8, so 154 is
    // single and 134 double. For C-O it is 156.2 - 21.6 = 134.6. C-H at 108 and 60 pm lies below
    // 142.56 - 21.6 = 120.96 and stays single only because of the hydrogen flag.
    struct Case {
        const char* what;
        int ei, ej;
        bool hydrogen;
        double distance;
        int type;
    } cases[] = {
        {"C-C 154 pm: single", kC, kC, false, 154, kSingleBond},
        {"C-C 134 pm: double", kC, kC, false, 134, kDoubleBond},
        {"C-O 121 pm: double", kC, kO, false, 121, kDoubleBond},
        {"C-O 143 pm: single", kC, kO, false, 143, kSingleBond},
        {"C-H 108 pm: never double", kC, kH, true, 108, kSingleBond},
        {"C-H 60 pm: still single", kC, kH, true, 60, kSingleBond},
        {"C-C 170 pm: none", kC, kC, false, 170, kNoBond},
        {"Xe-Xe: no radius, no bond", 53, 53, false, 10, kNoBond},
    };
    for (const auto& c : cases) EXPECT_EQ(bondTypeAtDistance(kDefaultCovalentRadii, c.ei, c.ej, c.hydrogen, c.distance), c.type) << c.what;
    EXPECT_NEAR(bondLimitPm(kDefaultCovalentRadii, kC, kC), 169.4, 1e-9);
    EXPECT_NEAR(bondLimitPm(kDefaultCovalentRadii, kC, kO), 156.2, 1e-9);
    EXPECT_NEAR(bondLimitPm(kDefaultCovalentRadii, kC, kH), 142.56, 1e-9);
    // The line limit for C-O is 8.8 pm wider than the cylinder limit, so a pair at 160 pm gets a
    // line but no cylinder.
    EXPECT_NEAR(lineBondLimitPm(kDefaultCovalentRadii, kC, kO), 165.0, 1e-9);
}

TEST(BondType, BoundariesAreExact) {
    double limit = bondLimitPm(kDefaultCovalentRadii, kC, kO);
    // The limit itself is outside the bond range; the next smaller double is inside.
    EXPECT_EQ(bondTypeAtDistance(kDefaultCovalentRadii, kC, kO, false, limit), kNoBond);
    EXPECT_EQ(bondTypeAtDistance(kDefaultCovalentRadii, kC, kO, false, std::nextafter(limit, 0.0)), kSingleBond);
    // A distance 21.6 pm inside the limit is still a single bond; any closer it is
    // a double bond. With radii of 20 pm the difference is exact in doubles.
    CovalentRadii radii = kDefaultCovalentRadii;
    radii[kC] = 20;
    double small = bondLimitPm(radii, kC, kC);
    double d = small - 21.6;
    // If the subtraction rounded, d would lie beside the boundary and the two checks below would
    // no longer test the exact switch from single to double.
    ASSERT_EQ(small - d, 21.6);
    EXPECT_EQ(bondTypeAtDistance(radii, kC, kC, false, d), kSingleBond);
    EXPECT_EQ(bondTypeAtDistance(radii, kC, kC, false, std::nextafter(d, 0.0)), kDoubleBond);
}

TEST(BondDetection, BondListOutHasEveryOrderedPairByteForByte) {
    TestAtoms atoms;
    // O1 and H1 lie on opposite sides of C1, 2.29 Angstrom apart, so their two lines in the text
    // carry type 0 and make no bond.
    atoms.add("C", "1", {0, 0, 0}).add("O", "1", {1.21, 0, 0}).add("H", "1", {-1.08, 0, 0});
    BondPlan plan = detectCylinderBonds(atoms.view(), atoms.size(), atoms.boxEdge, kDefaultCovalentRadii);
    std::string expected = std::string(kBondListOutHeader) +
                           " C1      O1          0    1    3\n"
                           " C1      H1          0    2    1\n"
                           " O1      C1          1    0    3\n"
                           " O1      H1          1    2    0\n"
                           " H1      C1          2    0    1\n"
                           " H1      O1          2    1    0\n";
    EXPECT_EQ(plan.bondListOut, expected);
    ASSERT_EQ(plan.bonds.size(), 4u);
    // Atoms take the numbers up to 3, so the four bonds get 4 to 7.
    EXPECT_EQ(plan.bonds[0].pickName, 4);
    EXPECT_EQ(plan.lastName, 3 + 4);
    // Entry 0 is an empty placeholder, so names[1] belongs to bonds[0] and four bonds need five
    // entries.
    ASSERT_EQ(plan.names.size(), 5u);
    EXPECT_EQ(plan.names[1], "C1---O1");
    EXPECT_EQ(plan.names[4], "H1---C1");
    // The header is spelled out here because the comparison above uses the constant itself and
    // would follow a change to it. Its spelling is part of the expected text.
    EXPECT_EQ(std::string(kBondListOutHeader),
              "bondname(ignored) Atom_nuber1  Atom_nuber2 type (Atom nubers start with 0) (type 1=bond 0=no "
              "bond 2=dashed bond 3=double bond)\n");
}

// The pairwise rule as written: every ordered pair tested, in order. The detection
// looks only at atoms in neighbouring cells and must give the same bonds, names, picking
// names and "bondlist.out" text, and the same line bonds.
TEST(BondDetection, CellListGivesThePairwiseResult) {
    struct Case {
        const char* what;
        int atoms;
        double radius;  // Angstrom, of the ball the atoms lie in
        double boxEdge;
    };
    const Case cases[] = {
        {"a molecule-like spread", 600, 9.0, 20.0},
        {"atoms packed within 2 Angstrom", 200, 2.0, 10.0},
        {"a wide box", 300, 40.0, 100.0},
    };
    // "Xx" is no element, so the cycle also takes atoms without a known radius through both the
    // detection and the pairwise rule.
    const char* const elements[] = {"C", "H", "O", "N", "Cl", "Fe", "Xx", "S"};
    // A fixed seed keeps the positions the same from run to run, so a failing pair can be found
    // again.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> u(-1, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestAtoms atoms;
        atoms.boxEdge = c.boxEdge;
        for (int i = 0; i < c.atoms; ++i) {
            double p[3];
            // Points outside the unit ball are drawn again, which spreads the atoms evenly over
            // the ball instead of crowding them towards the corners of a cube.
            do {
                for (double& x : p) x = u(random);
            } while (p[0] * p[0] + p[1] * p[1] + p[2] * p[2] > 1);
            atoms.add(elements[i % 8], std::to_string(i + 1), {p[0] * c.radius, p[1] * c.radius, p[2] * c.radius});
        }
        // Comparisons with NaN are false, so the pairwise loops need no special case, but a cell
        // index cannot be worked out from such a coordinate. The atom still has to appear in the
        // text, with type 0 against each partner.
        atoms.positions[5][1] = NAN;  // an atom without a place bonds with nothing
        const AtomListView view = atoms.view();
        const int n = atoms.size();
        BondPlan cylinders = detectCylinderBonds(view, n, c.boxEdge, kDefaultCovalentRadii);
        BondPlan lines = detectLineBonds(view, n, c.boxEdge, kDefaultCovalentRadii);

        std::vector<int> e = elementIndices(view, n);
        std::vector<PlannedBond> expected, expectedLines;
        std::vector<std::string> expectedNames{""};
        std::string expectedOut = kBondListOutHeader;
        // The counter starts at the atom count and is raised before use, so the first bond gets n
        // + 1.
        int name = n;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                if (i == j) continue;
                const double d = distancePm(view.positions[i], view.positions[j], c.boxEdge);
                const int t = bondTypeAtDistance(kDefaultCovalentRadii, e[i], e[j],
                                                 view.elements[i] == "H" || view.elements[j] == "H", d);
                if (t != kNoBond) {
                    expected.push_back({i, j, t, ++name});
                    expectedNames.push_back(view.name(i) + "---" + view.name(j));
                }
                // Written for unbonded pairs too: 600 atoms give 600 * 599 = 359400 lines after
                // the header.
                expectedOut += bondListOutLine(view, i, j, t);
            }
        // Line bonds are numbered from the atom count again, independently of the cylinder bonds.
        name = n;
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
                if (distancePm(view.positions[i], view.positions[j], c.boxEdge) <
                    lineBondLimitPm(kDefaultCovalentRadii, e[i], e[j]))
                    expectedLines.push_back({i, j, kSingleBond, ++name});

        // Without a bond in the expected list the comparisons below would prove nothing.
        EXPECT_FALSE(expected.empty());
        // The sizes have to agree before the loop, which indexes both lists with the same b.
        ASSERT_EQ(cylinders.bonds.size(), expected.size());
        for (std::size_t b = 0; b < expected.size(); ++b) {
            EXPECT_EQ(cylinders.bonds[b].first, expected[b].first);
            EXPECT_EQ(cylinders.bonds[b].second, expected[b].second);
            EXPECT_EQ(cylinders.bonds[b].type, expected[b].type);
            EXPECT_EQ(cylinders.bonds[b].pickName, expected[b].pickName);
        }
        EXPECT_EQ(cylinders.names, expectedNames);
        EXPECT_EQ(cylinders.bondListOut, expectedOut);
        ASSERT_EQ(lines.bonds.size(), expectedLines.size());
        for (std::size_t b = 0; b < expectedLines.size(); ++b) {
            EXPECT_EQ(lines.bonds[b].first, expectedLines[b].first);
            EXPECT_EQ(lines.bonds[b].second, expectedLines[b].second);
            EXPECT_EQ(lines.bonds[b].pickName, expectedLines[b].pickName);
        }
    }
}

TEST(BondList, RepeatedLinesDrawTheBondOnceWithOneMessage) {
    std::string text = "header\n";
    // Even i writes type 3 and odd i type 1, so the repeats disagree with each other and the test
    // can tell that the first line wins.
    for (int i = 0; i < 100000; ++i) text += "C1 O1 0 1 " + std::string(i % 2 ? "1" : "3") + "\n";
    text += "O1 C1 1 0 1\n";
    const BondListFile list = parseBondList(text, 2, "bondlist.in");
    // The reversed pair 1 0 is an entry of its own, not a repeat of 0 1, since each direction
    // draws its own half.
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[0].type, 3);  // the first line of the pair counts
    EXPECT_EQ(list.entries[1].first, 1);
    ASSERT_EQ(list.messages.size(), 1u);
    EXPECT_EQ(list.messages[0],
              "bondlist.in: 99999 lines repeat a bond listed before (the first at line 3); each bond is drawn once, "
              "as its first line says\n");
}

TEST(BondDetection, LongNamesRunTogetherInBondListOut) {
    TestAtoms atoms;
    atoms.add("Cl", "123456", {0, 0, 0}).add("Cl", "2", {5, 0, 0});
    // A name fills eight characters, two for the symbol and six for the number. Six digits use up
    // the padding, and a two-letter symbol leaves no leading blank, so nothing separates the
    // names.
    EXPECT_EQ(bondListOutLine(atoms.view(), 0, 1, 0), "Cl123456Cl2          0    1    0\n");
}

TEST(BondDetection, LineBondsUseUnorderedPairsWithoutElectronegativity) {
    TestAtoms atoms;
    // C-O at 1.60 A: beyond the cylinder limit (156.2 pm) but inside the line limit (165 pm).
    atoms.add("C", "1", {0, 0, 0}).add("O", "1", {1.60, 0, 0}).add("C", "2", {0, 1.54, 0});
    BondPlan cylinders = detectCylinderBonds(atoms.view(), atoms.size(), atoms.boxEdge, kDefaultCovalentRadii);
    BondPlan lines = detectLineBonds(atoms.view(), atoms.size(), atoms.boxEdge, kDefaultCovalentRadii);
    EXPECT_EQ(cylinders.bonds.size(), 2u);  // C1-C2 both ways
    ASSERT_EQ(lines.bonds.size(), 2u);      // C1-O1, C1-C2 once each
    EXPECT_EQ(lines.bonds[0].first, 0);
    EXPECT_EQ(lines.bonds[0].second, 1);
    // C2 and O1 are about 2.22 Angstrom apart, so both bonds start at C1 and the second leads to
    // atom 2.
    EXPECT_EQ(lines.bonds[1].second, 2);
    EXPECT_EQ(lines.bonds[1].pickName, 5);
}

TEST(BondList, ParsesLinesAndSkipsBadOnesWithAMessage) {
    std::string text =
        "header line\n"
        "C1-O1 x 0 1 2\r\n"
        "\n"
        "C1-O1 x 1 0 0\n"
        "C1-H1 x 0 7 1\n"
        "garbage here\n"
        "a b 1 x 1\n"
        "a b -1 0 1\n"
        "a b 1 2 3 extra words\n";
    BondListFile list = parseBondList(text, 3, "bondlist.in");
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[0].first, 0);
    EXPECT_EQ(list.entries[0].second, 1);
    EXPECT_EQ(list.entries[0].type, 2);
    EXPECT_EQ(list.entries[1].line, 9);
    EXPECT_EQ(list.entries[1].type, 3);
    ASSERT_EQ(list.messages.size(), 4u);
    EXPECT_NE(list.messages[0].find("bondlist.in line 5"), std::string::npos) << list.messages[0];
    EXPECT_NE(list.messages[1].find("line 6"), std::string::npos);
    EXPECT_NE(list.messages[2].find("line 7"), std::string::npos);
    EXPECT_NE(list.messages[3].find("line 8"), std::string::npos);
}

TEST(BondList, ListBondsGetNamesAndTheSamePickingNamesInBothForms) {
    TestAtoms atoms;
    atoms.add("C", "1", {0, 0, 0}).add("O", "1", {3, 0, 0});
    BondListFile list = parseBondList("header\nC1-O1 x 0 1 2\n", atoms.size(), "bondlist.in");
    BondPlan cylinders = cylinderBondsFromList(list, atoms.view(), atoms.size());
    BondPlan lines = lineBondsFromList(list, atoms.size());
    ASSERT_EQ(cylinders.bonds.size(), 1u);
    EXPECT_EQ(cylinders.bonds[0].pickName, 3);
    EXPECT_EQ(cylinders.bonds[0].type, kDashedBond);
    // A name from a list carries the type and a line break after the atom names; a detected bond's
    // name ends with the second atom.
    EXPECT_EQ(cylinders.names[1], "C1---O1 2\n");
    ASSERT_EQ(lines.bonds.size(), 1u);
    EXPECT_EQ(lines.bonds[0].pickName, 3);
    EXPECT_EQ(lines.lastName, 3);
}

// Gives each test a scratch directory with the test's name in it, so that a bond list written by
// one test cannot switch another from detection to the list. TearDown removes the whole tree, also
// after a failed assertion.
class BondFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("kelvor_bonds_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }
    std::filesystem::path dir;
};

TEST_F(BondFiles, DetectionWritesBondListOutAndAListSuppressesIt) {
    TestAtoms atoms;
    atoms.add("C", "1", {0, 0, 0}).add("C", "2", {1.54, 0, 0}).add("C", "3", {5, 0, 0});
    // There is no bondlist.in yet, which is what makes this call detect the bonds.
    BondPlan detected = prepareCylinderBonds(atoms.view(), 3, atoms.boxEdge, kDefaultCovalentRadii, path("bondlist.in"), path("bondlist.out"));
    EXPECT_FALSE(detected.fromList);
    std::ifstream out(path("bondlist.out"));
    std::stringstream written;
    written << out.rdbuf();
    EXPECT_EQ(written.str(), detected.bondListOut);
    int lines = 0;
    for (char c : written.str()) lines += c == '\n';
    // The header plus 3 * 2 ordered pairs; C3 bonds with nothing and is listed all the same.
    EXPECT_EQ(lines, 1 + 6);

    // Removed so that the later check shows the list path writes no output; the copy from the
    // first call would hide that.
    std::filesystem::remove(path("bondlist.out"));
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call reads it. Atoms 0 and 2 are 5 Angstrom apart and can be bonded through the list
    // alone.
    std::ofstream(path("bondlist.in")) << "header\nx y 2 0 1\nx y 0 2 1\n";
    BondPlan listed = prepareCylinderBonds(atoms.view(), 3, atoms.boxEdge, kDefaultCovalentRadii, path("bondlist.in"), path("bondlist.out"));
    EXPECT_TRUE(listed.fromList);
    EXPECT_EQ(listed.bonds.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(path("bondlist.out")));
    BondPlan lineList = prepareLineBonds(atoms.view(), 3, atoms.boxEdge, kDefaultCovalentRadii, path("bondlist.in"));
    // Lines taken from a list keep both directions, unlike detected lines, which have one bond per
    // pair.
    EXPECT_EQ(lineList.bonds.size(), 2u);
}

TEST_F(BondFiles, AnUnwritableBondListOutDoesNotStopDetection) {
    TestAtoms atoms;
    atoms.add("C", "1", {0, 0, 0}).add("C", "2", {1.54, 0, 0});
    // The directory in the output path does not exist, so the file cannot be opened; both
    // directions of the bond must be planned regardless.
    BondPlan plan =
        prepareCylinderBonds(atoms.view(), 2, atoms.boxEdge, kDefaultCovalentRadii, path("bondlist.in"), path("missing/dir/bondlist.out"));
    EXPECT_EQ(plan.bonds.size(), 2u);
}

// Where the cylinder's +z axis ends up after the shape's rotation.
Vec3 rotatedZ(const BondCylinder& c) {
    double a = c.angleDeg * M_PI / 180;
    double n = std::sqrt(c.axis[0] * c.axis[0] + c.axis[1] * c.axis[1] + c.axis[2] * c.axis[2]);
    Vec3 k{c.axis[0] / n, c.axis[1] / n, c.axis[2] / n};
    Vec3 z{0, 0, 1};
    Vec3 kxz{k[1] * z[2] - k[2] * z[1], k[2] * z[0] - k[0] * z[2], k[0] * z[1] - k[1] * z[0]};
    // The turned vector is z cos a + (k x z) sin a + k (k . z)(1 - cos a), and k . z is simply
    // k[2]. The axis must not have zero length, since it is normalised first.
    double kz = k[2];
    Vec3 r;
    for (int i = 0; i < 3; ++i) r[i] = z[i] * std::cos(a) + kxz[i] * std::sin(a) + k[i] * kz * (1 - std::cos(a));
    return r;
}

TEST(BondHalf, CylinderRunsFromTheFirstAtomTowardsTheSecond) {
    // The two directions along z matter most: there the cross product of z and the bond vanishes
    // and gives no rotation axis, yet the cylinder must still point up or down.
    std::array<double, 3> directions[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}, {1, 2, 3}, {-1, 0.5, -2}};
    for (const auto& dir : directions) {
        TestAtoms atoms;
        double n = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        atoms.add("C", "1", {0, 0, 0}).add("C", "2", {1.5 * dir[0] / n, 1.5 * dir[1] / n, 1.5 * dir[2] / n});
        std::vector<int> e{kC, kC};
        BondHalfShape s = bondHalfShape(kSingleBond, 0.005, 0, 1, atoms.view(), e, {}, kDefaultCovalentRadii, 10.0f);
        Vec3 z = rotatedZ(s.main);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(z[i], dir[i] / n, 1e-6) << dir[0] << dir[1] << dir[2];
        // Half of 1.5 Angstrom in a box of 10: 0.75 / 10 = 0.075.
        EXPECT_NEAR(s.main.length, 0.075, 1e-6);
        EXPECT_FALSE(s.doubled);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(s.main.origin[i], atoms.positions[0][i]);
        EXPECT_EQ(s.color, (Rgba{0.2f, 0.2f, 0.3f, 1}));
    }
}

TEST(BondHalf, DoubleBondLiesInThePlaneOfTheNeighbour) {
    TestAtoms atoms;
    // H1 is about 1.07 Angstrom from C1 and so bonded to it. Its part perpendicular to the bond is
    // (0, 0.9, 0.3), the direction in which the two cylinders must be set apart.
    atoms.add("C", "1", {0, 0, 0}).add("O", "1", {1.21, 0, 0}).add("H", "1", {-0.5, 0.9, 0.3});
    std::vector<int> e{kC, kO, kH};
    double r = 0.005;
    BondHalfShape s = bondHalfShape(kDoubleBond, r, 0, 1, atoms.view(), e, {}, kDefaultCovalentRadii, 10.0f);
    ASSERT_TRUE(s.doubled);
    Vec3 gap{s.main.origin[0] - s.offset.origin[0], s.main.origin[1] - s.offset.origin[1],
             s.main.origin[2] - s.offset.origin[2]};
    EXPECT_NEAR(std::hypot(gap[0], gap[1], gap[2]), 3 * r, 1e-9);
    EXPECT_NEAR(gap[0], 0, 1e-9);                  // perpendicular to the bond (along x)
    EXPECT_GT(gap[1], 0);                          // the main cylinder on the neighbour's side
    EXPECT_NEAR(gap[2] / gap[1], 0.3 / 0.9, 1e-5);  // in the plane of the three atoms
}

TEST(BondHalf, DoubleBondWithoutNeighbourUsesAFixedPerpendicular) {
    for (std::array<double, 3> to : {std::array<double, 3>{1.21, 0, 0}, std::array<double, 3>{0, 0, 1.21}}) {
        TestAtoms atoms;
        // C2 is more than 10 Angstrom from the origin and bonds with neither atom, so it must not
        // be taken as the neighbour that sets the plane.
        atoms.add("C", "1", {0, 0, 0}).add("O", "1", to).add("C", "2", {6, 6, 6});
        std::vector<int> e{kC, kO, kC};
        BondHalfShape s = bondHalfShape(kDoubleBond, 0.005, 0, 1, atoms.view(), e, {}, kDefaultCovalentRadii, 10.0f);
        ASSERT_TRUE(s.doubled);
        Vec3 gap{s.main.origin[0] - s.offset.origin[0], s.main.origin[1] - s.offset.origin[1],
                 s.main.origin[2] - s.offset.origin[2]};
        EXPECT_NEAR(std::hypot(gap[0], gap[1], gap[2]), 0.015, 1e-9);
        // A zero dot product with the bond shows the offset is perpendicular, for a bond along x
        // as well as along z.
        EXPECT_NEAR(gap[0] * to[0] + gap[1] * to[1] + gap[2] * to[2], 0, 1e-9);
    }
}

TEST(BondHalf, BondEntryMakesEveryBondAPlainCylinder) {
    TestAtoms atoms;
    atoms.add("C", "1", {0, 0, 0}).add("O", "1", {1.21, 0, 0});
    std::vector<int> e{kC, kO};
    // The 0.08 in the style is divided by the box edge of 10 to give 0.008, and it replaces the
    // radius of 0.005 passed in.
    std::vector<AtomTypeStyle> styles{{0, {0.1f, 0.2f, 0.3f, 1}, 0.08f}};
    for (int type : {kSingleBond, kDashedBond, kDoubleBond}) {
        BondHalfShape s = bondHalfShape(type, 0.005, 0, 1, atoms.view(), e, styles, kDefaultCovalentRadii, 10.0f);
        EXPECT_EQ(s.type, kPlainBond);
        EXPECT_FALSE(s.doubled);
        EXPECT_FALSE(s.dashed);
        EXPECT_NEAR(s.radius, 0.008, 1e-9);
        EXPECT_EQ(s.color, styles[0].color);
    }
}

TEST(BondHalf, CoincidentAtomsGiveAFiniteZeroLengthCylinder) {
    TestAtoms atoms;
    atoms.add("C", "1", {0, 0, 0}).add("C", "2", {0, 0, 0});
    std::vector<int> e{kC, kC};
    // The bond has no direction to normalise, and a double bond needs a perpendicular as well, so
    // an unguarded division by the length would spread NaN through the axis and the offset.
    BondHalfShape s = bondHalfShape(kDoubleBond, 0.005, 0, 1, atoms.view(), e, {}, kDefaultCovalentRadii, 10.0f);
    EXPECT_EQ(s.main.length, 0);
    for (double x : {s.main.angleDeg, s.main.axis[0], s.main.axis[1], s.main.axis[2], s.main.origin[0],
                     s.offset.origin[1]})
        EXPECT_TRUE(std::isfinite(x));
}

}  // namespace
}  // namespace kelvor
