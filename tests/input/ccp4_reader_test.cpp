/*
 * Builds CCP4/MRC maps as byte strings in memory, changes single header words and checks what
 * parseCcp4Bytes makes of them. One good map of a small cell is the start; the word edits turn it
 * into a part of a cell, a map with its own origin, a big-endian integer map or a damaged one.
 * Good reads are judged by geometry and values, refused ones by a piece of the error message.
 */
#include "input/ccp4_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/cell_grid_fixtures.h"
#include "support/grid_results.h"

namespace kelvor {
namespace {

using test::CellField;

// The 3 * 4 * 2 = 24 points take 96 bytes as 4-byte values, the number the cut-off case expects in
// its message.
const CellField kCell{4.0, 5.0, 4.5, 90.0, {3, 4, 2}, {{"C", 6, {0.1, 0.2, 0.3}}}};

// Words count from 1 and hold 4 bytes, so word 5 starts at byte 16. The bytes go in as the machine
// orders them, and the string must already reach past the word.
void setWord(std::string& bytes, int word, std::int32_t value) { std::memcpy(&bytes[std::size_t(word - 1) * 4], &value, 4); }
void setFloatWord(std::string& bytes, int word, float value) { std::memcpy(&bytes[std::size_t(word - 1) * 4], &value, 4); }

TEST(Ccp4Reader, AWholeCellMapIsPeriodicAndWithoutAtoms) {
    const GridReadResult r = parseCcp4Bytes(test::ccp4Bytes(kCell), "m.ccp4", test::onePass());
    ASSERT_TRUE(r.ok()) << r.error->message;
    EXPECT_TRUE(r.grid.periodic);
    EXPECT_TRUE(r.grid.atoms.empty());
    EXPECT_FALSE(r.grid.atomsRead);
    ASSERT_FALSE(r.grid.notes.empty());
    EXPECT_NE(r.grid.notes[0].find("a map holds no atoms"), std::string::npos);
    EXPECT_DOUBLE_EQ(r.grid.edge[0], 4.0);
}

TEST(Ccp4Reader, StartIndicesOriginModesAndByteOrder) {
    // A part of the cell: 3 x 4 x 2 points of a cell sampled 6 x 8 x 4, starting at
    // point (1, 2, -1): not periodic, first point at the start's fractional place.
    std::string part = test::ccp4Bytes(kCell);
    setWord(part, 5, 1);
    setWord(part, 6, 2);
    setWord(part, 7, -1);
    setWord(part, 8, 6);
    setWord(part, 9, 8);
    setWord(part, 10, 4);
    GridReadResult r = parseCcp4Bytes(part, "part.map", test::onePass());
    ASSERT_TRUE(r.ok()) << r.error->message;
    EXPECT_FALSE(r.grid.periodic);
    // Start index times step: 1 * 4.0/6 along x, 2 * 0.625 = 1.25 along y, and -1 * 1.125 along z,
    // which lies before the cell's origin.
    EXPECT_DOUBLE_EQ(r.grid.firstPoint[0], 4.0 / 6);
    EXPECT_DOUBLE_EQ(r.grid.firstPoint[1], 2 * 5.0 / 8);
    EXPECT_DOUBLE_EQ(r.grid.firstPoint[2], -4.5 / 4);
    EXPECT_DOUBLE_EQ(r.grid.step[1][1], 5.0 / 8);

    // MRC: the first point in Angstrom.
    std::string mrc = test::ccp4Bytes(kCell);
    setFloatWord(mrc, 50, 10.0f);
    setFloatWord(mrc, 51, -2.0f);
    setFloatWord(mrc, 52, 0.5f);
    r = parseCcp4Bytes(mrc, "em.mrc", test::onePass());
    ASSERT_TRUE(r.ok()) << r.error->message;
    EXPECT_DOUBLE_EQ(r.grid.firstPoint[0], 10.0);
    EXPECT_DOUBLE_EQ(r.grid.firstPoint[1], -2.0);

    // 16-bit integers written big-endian.
    std::string big = test::ccp4Bytes(kCell).substr(0, 1024);
    // Set before the swap loop, which then turns this word along with the others.
    setWord(big, 4, 1);
    for (int w = 1; w <= 256; ++w) {
        if (w == 53 || (w >= 57 && w <= 256)) continue;  // "MAP " and the labels are text
        std::swap(big[std::size_t(w - 1) * 4], big[std::size_t(w - 1) * 4 + 3]);
        std::swap(big[std::size_t(w - 1) * 4 + 1], big[std::size_t(w - 1) * 4 + 2]);
    }
    // Byte 212 opens word 54, the machine stamp; 0x11 0x11 means big-endian.
    big[53 * 4] = 0x11;
    big[53 * 4 + 1] = 0x11;
    for (int v = 0; v < 24; ++v) {
        // The values run from -1000 to 1300. The first is 0xFC18, appended as FC and then 18, so
        // the byte with the sign comes first.
        const std::int16_t value = static_cast<std::int16_t>(v * 100 - 1000);
        big += static_cast<char>((value >> 8) & 0xff);
        big += static_cast<char>(value & 0xff);
    }
    r = parseCcp4Bytes(big, "big.ccp4", test::onePass());
    ASSERT_TRUE(r.ok()) << r.error->message;
    EXPECT_EQ(r.grid.nx, 3);
    EXPECT_EQ(r.grid.values[0], -1000.0f);
    EXPECT_EQ(r.grid.values[23], 1300.0f);
}

TEST(Ccp4Reader, DamagedMapsAreRefusedWithTheFileAndWhatIsWrong) {
    const std::string good = test::ccp4Bytes(kCell);
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    std::vector<Case> cases = {
        {"empty", "", "m.ccp4: the file ends inside the 1024-byte map header (after 0 bytes)"},
        {"short header", good.substr(0, 500), "the file ends inside the 1024-byte map header"},
        {"values cut", good.substr(0, good.size() - 4), "m.ccp4: the file holds 92 bytes of values, the header announces 96"},
    };
    auto variant = [&](const char* what, int word, std::int32_t value, const char* message) {
        std::string b = good;
        setWord(b, word, value);
        cases.push_back({what, b, message});
    };
    variant("no signature", 53, 0, "not a usable CCP4/MRC map: Not a CCP4 map");
    variant("mode 3", 4, 3, "map mode 3 is not supported");
    variant("zero columns", 1, 0, "grid dimensions must be positive (0 4 2)");
    // 2^30 rows of 3 columns in 2 sections are 6442450944 points, more than 32 bits can count.
    variant("huge", 2, 1 << 30, "is too large");
    variant("axis twice", 17, 2, "Incorrect MAPC/MAPR/MAPS records");
    variant("axis 4", 18, 4, "Unexpected axis value in word 18: 4");
    variant("sampling 0", 9, 0, "the cell's sampling (MX MY MZ: 3 0 2) must be positive");
    {
        std::string b = good;
        setFloatWord(b, 14, 0.0f);
        cases.push_back({"angle 0", b, "m.ccp4: not a usable CCP4/MRC map: Impossible angle"});
        b = good;
        // One angle equal to the sum of the other two, 30 + 30 = 60, lays the axes in one plane,
        // though each angle alone is possible.
        setFloatWord(b, 14, 30.0f);
        setFloatWord(b, 15, 30.0f);
        setFloatWord(b, 16, 60.0f);
        cases.push_back({"flat cell", b, "m.ccp4: the cell (4 5 4.5 30 30 60) is not usable: the three axis vectors do not span a cell"});
        b = good;
        // The header fills words 1 to 256, so word 259 is the third value, the end of the first
        // row of three.
        setFloatWord(b, 1024 / 4 + 3, NAN);
        cases.push_back({"NaN value", b, "value 3 (column 3, row 1, section 1) is not a finite number"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GridReadResult r = parseCcp4Bytes(c.bytes, "m.ccp4", test::onePass());
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error->message.find(c.message), std::string::npos) << r.error->message;
    }
}

TEST(Ccp4Reader, RecognisedByTheSignatureAtByte208) {
    EXPECT_TRUE(looksLikeCcp4(test::ccp4Bytes(kCell)));
    // Long enough to have a byte 208 but blank there; the bare signature below is too short to
    // reach it.
    EXPECT_FALSE(looksLikeCcp4(std::string(300, ' ')));
    EXPECT_FALSE(looksLikeCcp4("MAP "));
}

}  // namespace
}  // namespace kelvor
