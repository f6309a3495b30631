// Measurements of picked atoms: the lines of the "Object clicked" box for the history
// of picks (including the first picks against atom 0, A-B-A, cis and trans chains and
// coinciding atoms), and the surface point nearest a picked atom.
#include "molecule/measurements.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace kelvor {
namespace {

// A planar zig-zag in the plane z = 0.5 of a 10 A box (unit-box coordinates), with
// atom 4 the cis partner of atom 3 over the bond 1-2, and atom 5 on top of atom 1.
struct Chain {
    std::vector<std::string> elements{"C", "C", "C", "C", "O", "H"};
    std::vector<std::string> labels{"1", "2", "3", "4", "5", "6"};
    std::vector<std::array<float, 3>> positions{
        {0.50f, 0.50f, 0.5f},  // C1
        {0.60f, 0.50f, 0.5f},  // C2: 1 A from C1
        {0.65f, 0.60f, 0.5f},  // C3
        {0.75f, 0.60f, 0.5f},  // C4: C2-C3-C4... trans to C1 over C2-C3
        {0.55f, 0.60f, 0.5f},  // O5: cis to C1 over C2-C3 (same side as C1)
        {0.60f, 0.50f, 0.5f},  // H6: at the position of C2
    };
    MeasuredAtoms atoms() const { return {elements, labels, positions}; }
};

MeasurementLines pickSequence(const Chain& chain, std::initializer_list<int> picks, PickHistory& history) {
    MeasurementLines lines;
    for (int atom : picks) {
        history.push(atom);
        lines = measurementLines(chain.atoms(), history, 10.0);
    }
    return lines;
}

TEST(Measurements, AMeasurementStartsWithItsFirstClickedAtom) {
    const Chain chain;
    PickHistory history;
    MeasurementLines first = pickSequence(chain, {1}, history);
    EXPECT_EQ(first.picked, "You clicked on atom:C2\n");
    EXPECT_EQ(first.distance, "");  // no distance to atom 0
    EXPECT_EQ(first.angle, "");
    EXPECT_EQ(first.torsion, "");

    MeasurementLines second = pickSequence(chain, {2}, history);
    EXPECT_EQ(second.distance.substr(0, 6), "C3-C2=");
    EXPECT_EQ(second.angle, "");

    MeasurementLines third = pickSequence(chain, {3}, history);
    EXPECT_EQ(third.angle.substr(0, 9), "C2-C3-C4=");
    EXPECT_EQ(third.torsion, "");

    MeasurementLines fourth = pickSequence(chain, {4}, history);
    EXPECT_EQ(fourth.torsion.substr(0, 12), "C2-C3-C4-O5=");
    EXPECT_EQ(fourth.text(), fourth.picked + fourth.distance + fourth.angle + fourth.torsion);

    // A new measurement forgets the old atoms: no stale angle or torsion lines.
    history.clear();
    MeasurementLines fresh = pickSequence(chain, {0}, history);
    EXPECT_EQ(fresh.text(), "You clicked on atom:C1\n");
    fresh = pickSequence(chain, {1}, history);
    EXPECT_EQ(fresh.angle + fresh.torsion, "");
}

TEST(Measurements, RepeatedAtomsAndPlanarChains) {
    const Chain chain;
    struct Case {
        const char* what;
        std::initializer_list<int> picks;
        std::string angle, torsion;
    };
    const Case cases[] = {
        {"A, B, A: the angle A-B-A is 0", {0, 1, 2, 1}, "C2-C3-C2=0.000000 Degree\n", "C1-C2-C3-C2=undefined Degree\n"},
        {"same atom twice: no angle, no torsion", {1, 2, 2}, "", ""},
        {"trans chain", {0, 1, 2, 3}, "C2-C3-C4=", "C1-C2-C3-C4=180.000000 Degree\n"},
        {"cis chain", {0, 1, 2, 4}, "C2-C3-O5=", "C1-C2-C3-O5=0.000000 Degree\n"},
        // A, B, A, C: the first torsion arm has length zero.
        {"A, B, A, C", {1, 2, 1, 3}, "C3-C2-C4=", "C2-C3-C2-C4=undefined Degree\n"},
        // Two atoms at one place: the angle has a zero-length arm.
        {"coinciding atoms", {0, 1, 5}, "C1-C2-H6=undefined Degree\n", ""},
    };
    for (const Case& c : cases) {
        PickHistory history;
        const MeasurementLines lines = pickSequence(chain, c.picks, history);
        EXPECT_EQ(lines.angle.substr(0, c.angle.size()), c.angle) << c.what;
        if (c.angle.empty()) {
            EXPECT_EQ(lines.angle, "") << c.what;
        }
        EXPECT_EQ(lines.torsion, c.torsion) << c.what;
        EXPECT_EQ(lines.text().find("nan"), std::string::npos) << c.what;
    }
}

TEST(Measurements, RightAngleAndDistanceValues) {
    const std::array<float, 3> a{0.5f, 0.5f, 0.5f}, b{0.6f, 0.5f, 0.5f}, c{0.6f, 0.7f, 0.5f};
    EXPECT_NEAR(*bondAngleDegrees(a, b, c), 90.0, 1e-4);
    EXPECT_NEAR(distanceAngstrom(a, c, 10.0), std::sqrt(5.0), 1e-5);
    EXPECT_FALSE(angleBetweenDegrees({0, 0, 0}, {1, 0, 0}).has_value());
    // A torsion of 90 degrees: the last atom out of the plane of the first three.
    const std::array<float, 3> d{0.6f, 0.7f, 0.6f}, e{0.5f, 0.5f, 0.5f};
    EXPECT_NEAR(*torsionDegrees(e, b, c, d), 90.0, 1e-4);
}

TEST(Measurements, ParallelArmsGiveZeroWhereRoundingOvershoots) {
    // For these two positions u.u / (|u| |u|) rounds to just above 1, whose arccos is NaN.
    const std::vector<std::string> elements{"C", "N"}, labels{"1", "2"};
    const std::vector<std::array<float, 3>> positions{{0.13436424732208252f, 0.8474337458610535f, 0.7637746334075928f},
                                                      {0.2550690174102783f, 0.49543508887290955f, 0.44949105381965637f}};
    PickHistory history;
    for (int atom : {0, 1, 0}) history.push(atom);
    const MeasurementLines lines = measurementLines({elements, labels, positions}, history, 10.0);
    EXPECT_EQ(lines.angle, "C1-N2-C1=0.000000 Degree\n");
}

TEST(Measurements, HistoryIndexOutsideTheAtomListGivesNoNumbers) {
    const Chain chain;
    PickHistory history;
    history.push(2);
    history.atoms[1] = 99;  // e.g. an atom list that shrank
    const MeasurementLines lines = measurementLines(chain.atoms(), history, 10.0);
    EXPECT_EQ(lines.picked, "You clicked on atom:C3\n");
    EXPECT_EQ(lines.distance + lines.angle + lines.torsion, "");
}

TEST(Measurements, BondText) { EXPECT_EQ(bondClickedText("C1---O1"), "You clicked on bond: C1---O1 \n"); }

TEST(NearestSurfacePoint, FindsTheClosestVertexInAngstrom) {
    // Box 10 x 20 x 10 A: a grid fraction of y counts 20 A, a unit-box y 10 A.
    const std::array<double, 3> edges{10, 20, 10};
    std::vector<SurfaceVertex> vertices(3);
    auto set = [&](int i, float x, float y, float z, float value) {
        vertices[i] = SurfaceVertex{{x, y, z}, {0, 0, 1}, value, 1};
    };
    set(0, 0.5f, 0.60f, 0.5f, 0.02f);   // 2 A from the box centre along y
    set(1, 0.5f, 0.55f, 0.5f, -0.03f);  // 1 A along y
    set(2, 0.9f, 0.5f, 0.5f, 0.5f);     // 4 A along x
    // The atom 1 A along y from the centre: unit-box y = 0.5 + 1 / 10.
    const auto nearest = nearestSurfaceVertex(vertices, {0.5f, 0.6f, 0.5f}, edges);
    ASSERT_TRUE(nearest.has_value());
    EXPECT_EQ(nearest->vertexIndex, 1);
    EXPECT_NEAR(nearest->distance, 0.0, 1e-5);
    EXPECT_FLOAT_EQ(nearest->value, -0.03f);
    const auto fromCentre = nearestSurfaceVertex(vertices, {0.5f, 0.5f, 0.5f}, edges);
    EXPECT_NEAR(fromCentre->distance, 1.0, 1e-5);
    EXPECT_FALSE(nearestSurfaceVertex({}, {0.5f, 0.5f, 0.5f}, edges).has_value());
}

TEST(NearestSurfacePoint, LineInShownUnitsAndKcal) {
    const NearestSurfacePoint p{7, 1.25, -0.5f};
    EXPECT_EQ(nearestSurfaceLine(p, 2.0, "e/Ang", 332.0637),
              "Nearest surface point: 1.250000 Angstroem, value -1 e/Ang (-332.0637 kcal/mol)\n");
    EXPECT_EQ(nearestSurfaceLine(p, 1.0, "", std::nullopt), "Nearest surface point: 1.250000 Angstroem, value -0.5\n");
}

}  // namespace
}  // namespace kelvor
