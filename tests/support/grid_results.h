// Comparing two reads of a grid file: everything a read gives, field by field, the
// values bit for bit; and the options of a read in one pass on the caller.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "input/grid_text.h"

namespace kelvor::test {

inline GridReadOptions onePass() {
    GridReadOptions options;
    options.threads = 1;
    return options;
}

inline void expectSameResult(const GridReadResult& a, const GridReadResult& b) {
    ASSERT_EQ(a.ok(), b.ok());
    if (a.error) {
        EXPECT_EQ(a.error->message, b.error->message);
        EXPECT_EQ(a.error->line, b.error->line);
        EXPECT_EQ(a.error->exitStatus, b.error->exitStatus);
    }
    EXPECT_EQ(a.grid.nx, b.grid.nx);
    EXPECT_EQ(a.grid.ny, b.grid.ny);
    EXPECT_EQ(a.grid.nz, b.grid.nz);
    EXPECT_EQ(a.grid.atoms.size(), b.grid.atoms.size());
    EXPECT_EQ(a.grid.warnings, b.grid.warnings);
    EXPECT_EQ(a.grid.valuesRead, b.grid.valuesRead);
    if (a.ok()) {
        ASSERT_EQ(a.grid.values.size(), b.grid.values.size());
        ASSERT_EQ(std::memcmp(a.grid.values.data(), b.grid.values.data(), a.grid.values.size() * sizeof(float)), 0);
    }
}

}  // namespace kelvor::test
