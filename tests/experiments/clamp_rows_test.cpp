// Clamp-family rows at potentials where the numbers need care: exactly where
// a rate formula is 0/0 (alpha n at -10 mV, alpha m at -25 mV), and far
// beyond rest, where the corrector cannot settle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "experiments/experiments.hpp"

namespace hh::experiments {
namespace {

TEST(ClampRows, AtTheRateFormulasSingularPointsTheyLieBetweenTheirNeighbours) {
    ExperimentOptions o = DefaultOptions(ExperimentKind::ClampFamily);
    o.potentials = {-9.9L, -10, -10.1L, -24.9L, -25, -25.1L};
    const ExperimentResult r = RunExperiment(DefaultProtocol(), o, RateSource{}, ExperimentControl{});
    ASSERT_EQ(r.table.rows.size(), 6u);
    for (std::size_t middle : {1u, 4u}) {
        const auto& below = r.table.rows[middle - 1];
        const auto& at = r.table.rows[middle];
        const auto& above = r.table.rows[middle + 1];
        for (std::size_t c = 1; c < at.size(); ++c) {
            SCOPED_TRACE(r.table.columns[c].name + " at " + std::to_string(static_cast<double>(*at[0])) + " mV");
            ASSERT_TRUE(below[c] && at[c] && above[c]);
            EXPECT_GE(*at[c], std::min(*below[c], *above[c]));
            EXPECT_LE(*at[c], std::max(*below[c], *above[c]));
        }
    }
}

// At +80 mV the m gate's rate (beta m about 340 per ms) outruns the 0.01 ms
// step and its corrector does not settle: the row is left empty instead of
// showing the diverged values (inf and nan), and the reversal is unaffected.
TEST(ClampRows, ARunWhoseCorrectorDidNotSettleMeasuresNothing) {
    ExperimentOptions o = DefaultOptions(ExperimentKind::ClampFamily);
    o.potentials = {60, 80};
    const ExperimentResult r = RunExperiment(DefaultProtocol(), o, RateSource{}, ExperimentControl{});
    ASSERT_EQ(r.table.rows.size(), 2u);
    for (std::size_t c = 1; c < r.table.rows[0].size(); ++c) {
        ASSERT_TRUE(r.table.rows[0][c].has_value()) << r.table.columns[c].name;
        EXPECT_TRUE(std::isfinite(static_cast<double>(*r.table.rows[0][c]))) << r.table.columns[c].name;
        EXPECT_FALSE(r.table.rows[1][c].has_value()) << r.table.columns[c].name;
    }
}

}  // namespace
}  // namespace hh::experiments
