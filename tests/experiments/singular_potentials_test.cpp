// Clamp potentials that land exactly where a rate formula is 0/0 (alpha n at
// -10 mV, alpha m at -25 mV) give rows between those of their neighbours.
#include <gtest/gtest.h>

#include <algorithm>

#include "experiments/experiments.hpp"

namespace hh::experiments {
namespace {

TEST(SingularPotentials, ClampRowsThereLieBetweenTheirNeighbours) {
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

}  // namespace
}  // namespace hh::experiments
