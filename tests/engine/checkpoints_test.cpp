// Runs in any long double format follow the x87 runs: the model's V, n, m and
// h every 100 steps against checkpoints of the x87 build
// (tests/engine/fixtures/checkpoints.inc), within a stated bound. The bound
// passes any exponential within a few ulps and fails a rate computed in
// double, a conductance rounded to float, a changed constant, corrector or
// step rule. Runs that diverge or sit at threshold are left out: there
// differences grow. With HH_WRITE_CHECKPOINTS=FILE an x87 build writes the
// fixture anew instead of comparing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "engine/format.hpp"

namespace hh {
namespace {

struct Checkpoint {
    int run, step;
    long double t, V, n, m, h;
};
const Checkpoint kCheckpoints[] = {
#include "tests/engine/fixtures/checkpoints.inc"
};

constexpr int kSteps = 2000;
constexpr int kEvery = 100;

struct Run {
    const char* name;
    std::function<void(MembraneConstants&, long double&)> setUp;
    std::function<void(MembraneModel&, int)> beforeStep;  // step index from 0
};

std::vector<Run> Runs() {
    auto nothing = [](MembraneModel&, int) {};
    return {
        {"spike from -15 mV", [](MembraneConstants&, long double& v) { v = -15; }, nothing},
        {"current pulse -30 from step 100 to 170", [](MembraneConstants&, long double&) {},
         [](MembraneModel& m, int i) {
             if (i >= 100 && i < 170) m.SetStimulusCurrent(-30);
         }},
        {"clamp at -50 from step 100 to 600", [](MembraneConstants&, long double&) {},
         [](MembraneModel& m, int i) {
             if (i == 100) m.StartClamp(-50);
             if (i == 600) m.EndClamp();
         }},
        {"26.3 degrees from -15 mV",
         [](MembraneConstants& c, long double& v) {
             c.temp = 26.3L;
             v = -15;
         },
         nothing},
        {"gate powers 2 and 5 from -15 mV",
         [](MembraneConstants& c, long double& v) {
             c.powerN = 2;
             c.powerM = 5;
             v = -15;
         },
         nothing},
        {"displacement to -40 at step 500", [](MembraneConstants&, long double&) {},
         [](MembraneModel& m, int i) {
             if (i == 500) m.DisplaceVoltage(-40);
         }},
    };
}

// ulp of x in the x87 format (64-bit significand), whatever this build's format.
long double X87Ulp(long double x) { return std::ldexp(1.0L, std::ilogb(x) - 63); }

template <typename F>
void ForEachCheckpoint(F&& f) {
    const RateSource formulas;
    const std::vector<Run> runs = Runs();
    for (int r = 0; r < static_cast<int>(runs.size()); ++r) {
        MembraneConstants c;
        SetDefaultConstants(c);
        long double v0 = 0;
        runs[static_cast<std::size_t>(r)].setUp(c, v0);
        MembraneModel model;
        model.Initialise(0, c, v0, 0, formulas);
        for (int i = 0; i < kSteps; ++i) {
            runs[static_cast<std::size_t>(r)].beforeStep(model, i);
            model.Step(formulas);
            if ((i + 1) % kEvery == 0) {
                f(runs[static_cast<std::size_t>(r)].name,
                  Checkpoint{r, i + 1, model.time, model.vTable.value, model.nTable.value, model.mTable.value,
                             model.hTable.value});
            }
        }
    }
}

TEST(Checkpoints, RunsFollowTheX87RunsWithinTheirLastBits) {
    if (const char* out = std::getenv("HH_WRITE_CHECKPOINTS")) {
        ASSERT_EQ(kLongDoubleDigits, 64) << "the checkpoints are those of the x87 build";
        FILE* f = std::fopen(out, "w");
        ASSERT_NE(f, nullptr) << out;
        std::fprintf(f, "// run, step, t, V, n, m, h of the x87 build every %d steps (tests/engine/checkpoints_test.cpp)\n",
                     kEvery);
        ForEachCheckpoint([&](const char*, const Checkpoint& p) {
            std::fprintf(f, "{%d, %d, %LaL, %LaL, %LaL, %LaL, %LaL},\n", p.run, p.step, p.t, p.V, p.n, p.m, p.h);
        });
        std::fclose(f);
        GTEST_SKIP() << "wrote " << out;
    }
    // 256 x87 ulps of 100 mV for V, of the value for the gates.
    const long double vBound = 256 * X87Ulp(100);
    std::size_t k = 0;
    long double worstV = 0, worstGate = 0;
    ForEachCheckpoint([&](const char* name, const Checkpoint& p) {
        ASSERT_LT(k, std::size(kCheckpoints));
        const Checkpoint& e = kCheckpoints[k++];
        ASSERT_EQ(e.run, p.run);
        ASSERT_EQ(e.step, p.step);
        SCOPED_TRACE(std::string(name) + ", step " + std::to_string(p.step));
        // The same steps: the step rule chose the same lengths.
        EXPECT_EQ(p.t, e.t);
        EXPECT_LE(std::fabs(p.V - e.V), vBound) << "V " << p.V << ", x87 " << e.V;
        worstV = std::fmax(worstV, std::fabs(p.V - e.V) / X87Ulp(100));
        for (auto [got, want] : {std::pair{p.n, e.n}, std::pair{p.m, e.m}, std::pair{p.h, e.h}}) {
            EXPECT_LE(std::fabs(got - want), 256 * X87Ulp(want)) << got << ", x87 " << want;
            worstGate = std::fmax(worstGate, std::fabs(got - want) / X87Ulp(want));
        }
    });
    EXPECT_EQ(k, std::size(kCheckpoints));
    RecordProperty("worst_V_x87_ulps_of_100mV", std::to_string(static_cast<double>(worstV)));
    RecordProperty("worst_gate_x87_ulps", std::to_string(static_cast<double>(worstGate)));
    std::printf("largest difference: V %.1f x87 ulps of 100 mV, gates %.1f x87 ulps\n", static_cast<double>(worstV),
                static_cast<double>(worstGate));
}

}  // namespace
}  // namespace hh
