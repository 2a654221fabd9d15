// The ionic currents the window draws and reads out are the engine's: INa,
// IK and IL taken from a stored sample and the run's constants agree with
// the currents the model computed for that sample (those of --csv), to the
// sample's 32-bit rounding, whatever the gate powers, potentials or
// stimulus; and they sum to the stored Ii.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/sample_recorder.hpp"

namespace hh {
namespace {

struct Case {
    const char* name;
    void (*set)(StepState& s);
};

TEST(IonicTraces, TheDrawnCurrentsAreTheModelsForEverySample) {
    const Case cases[] = {
        {"a spike at the defaults", [](StepState& s) { s.Parameters.initialVoltage = -15; }},
        {"other gate powers and potentials",
         [](StepState& s) {
             s.Parameters.initialVoltage = -15;
             s.Parameters.constants.powerN = 1;
             s.Parameters.constants.powerM = 2;
             s.Parameters.constants.vK = 20;
             s.Parameters.constants.vL = -5;
             s.Parameters.constants.gL = 1.5L;
         }},
        {"a voltage clamp",
         [](StepState& s) {
             s.Stimuli = s.Stimuli.WithClampIntervals({StimulusPulse{1, 6, -60}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Simulation sim;
        sim.step.With(c.set);
        RunObserver quiet;
        SampleRecorder recorder(quiet);
        sim.Run(recorder);
        const MembraneConstants k = sim.step.Read()->Parameters.constants;
        ASSERT_GT(recorder.Samples().size(), 700u);
        double largest = 0;
        for (std::size_t i = 0; i < recorder.Samples().size(); ++i) {
            const SampleRecord& r = recorder.Samples()[i];
            const IonicCurrents& want = recorder.Currents()[i];
            const long double na = display::IonicCurrentOf(r, k, display::TraceINa);
            const long double kk = display::IonicCurrentOf(r, k, display::TraceIK);
            const long double l = display::IonicCurrentOf(r, k, display::TraceIL);
            // The sample's conductances are 32-bit: a relative error of a few 1e-7.
            const auto near = [](long double got, long double model) {
                return std::fabs(got - model) <= 1e-6L * (std::fabs(model) + 1);
            };
            ASSERT_TRUE(near(na, want.sodium)) << i << ": INa " << static_cast<double>(na) << " against " << static_cast<double>(want.sodium);
            ASSERT_TRUE(near(kk, want.potassium)) << i << ": IK " << static_cast<double>(kk);
            ASSERT_TRUE(near(l, want.leak)) << i << ": IL " << static_cast<double>(l);
            // Ii is the 32-bit sum of parts that nearly cancel: its error is the parts'.
            const long double parts = std::fabs(na) + std::fabs(kk) + std::fabs(l);
            ASSERT_LE(std::fabs(na + kk + l - r.Ii), 1e-6L * (parts + 1)) << i << ": the three do not sum to Ii";
            largest = std::max(largest, static_cast<double>(std::fabs(na)));
        }
        EXPECT_GT(largest, 10) << "the case carries a sodium current";
    }
}

}  // namespace
}  // namespace hh
