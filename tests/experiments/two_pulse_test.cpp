// The two-pulse clamps (inactivation, recovery, tail) against the engine's
// own rate functions, their fits on curves of known parameters, and the
// sweep against the experiments and runs it stands for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/guarded.hpp"
#include "engine/spike_measures.hpp"
#include "engine/spikes.hpp"
#include "experiments/experiments.hpp"
#include "experiments/fits.hpp"

namespace hh::experiments {
namespace {

ExperimentResult RunX(const ExperimentOptions& o, const Protocol& p = DefaultProtocol(), unsigned jobs = 0) {
    ExperimentControl c;
    c.jobs = jobs;
    return RunExperiment(p, o, RateSource{}, c);
}

long double HInf(long double v) { return AlphaH(v) / (AlphaH(v) + BetaH(v)); }

// ---------------------------------------------------------------- fits

// A reproducible scatter in [-1, 1].
struct Scatter {
    std::uint32_t state = 12345;
    long double Next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<long double>(state) / 2147483648.0L - 1;
    }
};

TEST(Fits, TheBoltzmannFitFindsTheHalfPointAndSlopeOfItsCurve) {
    struct Case {
        long double half, slope, noise;
    };
    // Rising and falling, exact and with a scatter of ±0.01.
    for (const Case& k : {Case{-3.3L, 7.2L, 0}, Case{-40, -5, 0}, Case{12.5L, 3, 0}, Case{-3.3L, 7.2L, 0.01L},
                          Case{-40, -5, 0.01L}}) {
        SCOPED_TRACE(testing::Message() << k.half << " " << k.slope << " " << k.noise);
        Scatter s;
        std::vector<std::pair<long double, long double>> points;
        for (long double x = -80; x <= 60; x += 5)
            points.emplace_back(x, 1 / (1 + std::exp((k.half - x) / k.slope)) + k.noise * s.Next());
        const auto fit = FitBoltzmann(points);
        ASSERT_TRUE(fit.has_value());
        const long double tolerance = k.noise == 0 ? 1e-6L : 0.5L;
        EXPECT_NEAR(static_cast<double>(fit->half), static_cast<double>(k.half), static_cast<double>(tolerance));
        EXPECT_NEAR(static_cast<double>(fit->slope), static_cast<double>(k.slope), static_cast<double>(tolerance));
        if (k.noise == 0) {
            EXPECT_LT(fit->rms, 1e-9L);
        }
    }
    // Too few points, or no crossing of one half to start from.
    EXPECT_FALSE(FitBoltzmann({{0, 0.2L}, {1, 0.8L}}).has_value());
    EXPECT_FALSE(FitBoltzmann({{0, 0.7L}, {1, 0.8L}, {2, 0.9L}}).has_value());
}

TEST(Fits, TheExponentialFitFindsTheTimeConstantOfItsCurve) {
    struct Case {
        long double a, b, tau, noise;
    };
    for (const Case& k : {Case{1, 0.9L, 8.52L, 0}, Case{0.97L, 1.2L, 2.5L, 0}, Case{1, 0.95L, 20, 0},
                          Case{1, 0.9L, 8.52L, 0.005L}}) {
        SCOPED_TRACE(testing::Message() << k.tau << " " << k.noise);
        Scatter s;
        std::vector<std::pair<long double, long double>> points;
        // Uneven intervals, as a recovery experiment's are.
        for (long double x : {1.0L, 2.0L, 3.0L, 4.0L, 6.0L, 8.0L, 12.0L, 15.0L, 20.0L, 30.0L, 40.0L, 60.0L})
            points.emplace_back(x, k.a - k.b * std::exp(-x / k.tau) + k.noise * s.Next());
        const auto fit = FitExponentialRecovery(points);
        ASSERT_TRUE(fit.has_value());
        const double tolerance = k.noise == 0 ? 1e-6 : 0.03;
        EXPECT_NEAR(static_cast<double>(fit->tau / k.tau), 1, tolerance);
        EXPECT_NEAR(static_cast<double>(fit->a), static_cast<double>(k.a), tolerance);
        EXPECT_NEAR(static_cast<double>(fit->b), static_cast<double>(k.b), 2 * tolerance);
    }
    EXPECT_FALSE(FitExponentialRecovery({{1, 0.5L}, {2, 0.7L}}).has_value());
    EXPECT_FALSE(FitExponentialRecovery({{1, 0.5L}, {1, 0.7L}, {1, 0.6L}}).has_value());
}

// ---------------------------------------------------------------- inactivation

// h∞ of the experiment (the peak sodium current of the test pulse after a
// long prepulse, over the family's largest) and of the rate functions (over
// their largest at the same prepulses) at every prepulse potential, at the
// temperature of the 1952 experiments. (Warmer, the test pulse's peak
// narrows towards the stored samples' spacing, 0.08 ms in these runs: at
// 18.5 °C the two differ by up to 5 %; a weak test pulse, -45 mV, leaves
// h∞ of the test potential at 2 % and the two differ by up to 2.4 %.)
TEST(Inactivation, HInfinityAgreesWithTheRateFunctionsWithinTwoPercent) {
    struct Case {
        long double prepulse, temperature, test;
    };
    for (const Case& k : {Case{50, 6.3L, -60}, Case{100, 6.3L, -60}, Case{50, 6.3L, -80}, Case{200, 6.3L, -100}}) {
        SCOPED_TRACE(testing::Message() << "prepulse " << k.prepulse << " ms at " << k.temperature << " °C, test "
                                        << k.test);
        Protocol p = DefaultProtocol();
        p.constants.temp = k.temperature;
        ExperimentOptions o = DefaultOptions(ExperimentKind::Inactivation);
        o.prepulseLength = k.prepulse;
        o.testPotential = k.test;
        // From +45 mV (beyond that, at 18.5 °C, the m gate outruns the step) to -50 mV.
        o.prepulses.clear();
        for (int v = 45; v >= -50; v -= 5) o.prepulses.push_back(v);
        const ExperimentResult r = RunX(o, p);
        ASSERT_EQ(r.table.rows.size(), o.prepulses.size());
        long double largest = 0;
        for (long double v : o.prepulses) largest = std::max(largest, HInf(v));
        long double worst = 0;
        for (std::size_t i = 0; i < o.prepulses.size(); ++i) {
            const auto& row = r.table.rows[i];
            ASSERT_TRUE(row.back().has_value()) << o.prepulses[i];
            const long double expected = HInf(o.prepulses[i]) / largest;
            EXPECT_NEAR(static_cast<double>(*row.back()), static_cast<double>(expected), 0.02) << o.prepulses[i] << " mV";
            worst = std::max(worst, std::fabs(*row.back() - expected));
        }
        RecordProperty("worst", std::to_string(static_cast<double>(worst)));
        // The Boltzmann fit of the measured curve and of h∞ itself: close half points.
        std::vector<std::pair<long double, long double>> exact;
        for (long double v : o.prepulses) exact.emplace_back(v, HInf(v) / largest);
        const auto fit = FitBoltzmann(exact);
        ASSERT_TRUE(fit && r.figures.size() == 2 && r.figures[0].value && r.figures[1].value);
        EXPECT_EQ(r.figures[0].name, "V½");
        EXPECT_EQ(r.figures[1].name, "slope");
        EXPECT_NEAR(static_cast<double>(*r.figures[0].value), static_cast<double>(fit->half), 1.5);
        EXPECT_NEAR(static_cast<double>(*r.figures[1].value), static_cast<double>(fit->slope), 1.0);
    }
}

TEST(Inactivation, TheModernConventionShowsEOfTheHalfPointAndTheSameSlope) {
    const ExperimentResult r = RunX(DefaultOptions(ExperimentKind::Inactivation));
    Convention modern;
    modern.sign = SignConvention::Modern;
    modern.restingPotential = -65;
    const ExperimentResult shown = ShownResult(r, modern);
    ASSERT_TRUE(r.figures[0].value && shown.figures[0].value);
    EXPECT_EQ(*shown.figures[0].value, -65 - *r.figures[0].value);
    EXPECT_EQ(*shown.figures[1].value, *r.figures[1].value);
    EXPECT_GT(*shown.figures[1].value, 0);
    // The first column is what is varied, the last the normalised measure.
    EXPECT_EQ(shown.table.rows[0][0], -65 - r.table.rows[0][0].value());
    EXPECT_EQ(shown.table.rows[0].back(), r.table.rows[0].back());
    EXPECT_EQ(FiguresText(shown.figures).substr(0, 6), "V½ = ");
}

// ---------------------------------------------------------------- recovery

TEST(Recovery, TheTimeConstantIsTauHAtTheRecoveryPotentialWithinFivePercent) {
    struct Case {
        long double holding, temperature, multiplier;
    };
    for (const Case& k : {Case{0, 6.3L, 1}, Case{10, 6.3L, 1}, Case{-5, 6.3L, 1}, Case{0, 16.3L, 1}, Case{0, 6.3L, 2}}) {
        SCOPED_TRACE(testing::Message() << "holding " << k.holding << " at " << k.temperature << " °C, h ×"
                                        << k.multiplier);
        Protocol p = DefaultProtocol();
        p.constants.temp = k.temperature;
        p.constants.dxdtMultiplierH = k.multiplier;
        ExperimentOptions o = DefaultOptions(ExperimentKind::Recovery);
        o.holding = k.holding;
        const long double tauH =
            1 / (k.multiplier * TemperatureFactor(k.temperature) * (AlphaH(k.holding) + BetaH(k.holding)));
        // Intervals out to some five time constants.
        o.recoveryIntervals.clear();
        for (int i = 1; i <= 16; ++i) o.recoveryIntervals.push_back(tauH * i / 3);
        const ExperimentResult r = RunX(o, p);
        ASSERT_EQ(r.figures.size(), 1u);
        EXPECT_EQ(r.figures[0].name, "time constant");
        EXPECT_EQ(r.figures[0].unit, "ms");
        ASSERT_TRUE(r.figures[0].value.has_value());
        EXPECT_NEAR(static_cast<double>(*r.figures[0].value / tauH), 1, 0.05) << "τh " << static_cast<double>(tauH);
        // The fraction recovered grows with the interval towards 1 (near 1,
        // within the stored samples' resolution of the peaks).
        for (std::size_t i = 1; i < r.table.rows.size(); ++i)
            EXPECT_GT(*r.table.rows[i].back(), *r.table.rows[i - 1].back() - 0.005L);
        EXPECT_GT(*r.table.rows.back().back(), 0.98L);
        EXPECT_LT(*r.table.rows.back().back(), 1.02L);
    }
}

// ---------------------------------------------------------------- tail

// The instantaneous current reverses where the conductances at the end of
// the step weigh the equilibrium potentials: sum g·v / sum g.
TEST(Tail, TheInstantaneousCurrentReversesAtTheConductanceWeightedPotential) {
    Protocol p = DefaultProtocol();
    ExperimentOptions o = DefaultOptions(ExperimentKind::Tail);
    o.returnPotentials.clear();
    for (int v = 30; v >= -30; v -= 2) o.returnPotentials.push_back(v);
    const ExperimentResult r = RunX(o, p);
    ASSERT_TRUE(r.figures.at(0).value.has_value());
    // The membrane at the end of the step, from the run of the step alone.
    Protocol step = p;
    step.initialVoltage = o.holding;
    step.gatesAtInitialVoltage = true;
    step.maxTime = o.pulseStart + o.stepLength;
    step.clampIntervals = {{0, o.pulseStart, o.holding}, {o.pulseStart, o.pulseStart + o.stepLength + 1, o.stepPotential}};
    auto sim = std::make_unique<Simulation>();
    ApplyProtocol(step, *sim);
    RunObserver quiet;
    sim->Run(quiet);
    const auto traces = sim->traces.Read();
    const SampleRecord& last = traces->samples[traces->sampleCount];
    const MembraneConstants& c = p.constants;
    const long double g = last.gNaActual + last.gKActual + c.gL;
    const long double reversal = (last.gNaActual * c.vNa + last.gKActual * c.vK + c.gL * c.vL) / g;
    EXPECT_NEAR(static_cast<double>(*r.figures[0].value), static_cast<double>(reversal), 1.0);
    // Near vK after a long step (the sodium conductance inactivated), below it.
    EXPECT_GT(*r.figures[0].value, 0);
    EXPECT_LT(*r.figures[0].value, c.vK);
}

// ---------------------------------------------------------------- sweep

TEST(Sweep, EachThresholdIsTheThresholdExperimentsOnThatMembrane) {
    ExperimentOptions o = DefaultOptions(ExperimentKind::Sweep);
    o.sweepConstant = "gNa";
    o.sweepValues = {120, 60};
    o.precision = 0.01L;
    const ExperimentResult r = RunX(o);
    ASSERT_EQ(r.table.rows.size(), 2u);
    EXPECT_EQ(r.table.columns[0].name, "gNa");
    EXPECT_EQ(r.table.columns[0].unit, "mS/cm²");
    for (std::size_t i = 0; i < 2; ++i) {
        Protocol p = DefaultProtocol();
        p.constants.gNa = o.sweepValues[i];
        ExperimentOptions t = DefaultOptions(ExperimentKind::Threshold);
        t.precision = o.precision;
        const ExperimentResult one = RunX(t, p);
        EXPECT_EQ(r.table.rows[i][0], o.sweepValues[i]);
        EXPECT_EQ(r.table.rows[i][1], one.figures[0].value) << o.sweepValues[i];
    }
    // Less sodium conductance (TTX): a higher threshold.
    EXPECT_LT(*r.table.rows[1][1], *r.table.rows[0][1]);
}

TEST(Sweep, SpikesFrequencyAndPeakAreThoseOfThePlainRunOfTheBaseProtocol) {
    Protocol p = DefaultProtocol();
    p.maxTime = 100;
    p.currentPulses = {{0, 100, -10}};
    ExperimentOptions o = DefaultOptions(ExperimentKind::Sweep);
    o.sweepConstant = "Temp";
    o.sweepValues = {6.3L, 12, 30};
    for (SweepMeasure m : {SweepMeasure::Spikes, SweepMeasure::Frequency, SweepMeasure::Peak}) {
        SCOPED_TRACE(std::string(SweepMeasureName(m)));
        o.measure = m;
        const ExperimentResult r = RunX(o, p);
        ASSERT_EQ(r.table.rows.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            Protocol q = p;
            q.constants.temp = o.sweepValues[i];
            auto sim = std::make_unique<Simulation>();
            ApplyProtocol(q, *sim);
            struct Observer final : RunObserver {
                SpikeDetector spikes{-50};
                SpikeDetector* Spikes() override { return &spikes; }
            } observer;
            sim->Run(observer);
            const std::vector<long double>& s = observer.spikes.Times();
            const auto traces = sim->traces.Read();
            float peak = traces->samples[1].V;
            for (std::size_t k = 1; k <= static_cast<std::size_t>(traces->sampleCount); ++k) peak = std::min(peak, traces->samples[k].V);
            long double expected = 0;
            if (m == SweepMeasure::Spikes) expected = s.size();
            if (m == SweepMeasure::Frequency) expected = s.size() < 2 ? 0 : (s.size() - 1) / ((s.back() - s.front()) / 1000);
            if (m == SweepMeasure::Peak) expected = peak;
            ASSERT_TRUE(r.table.rows[i][1].has_value());
            EXPECT_EQ(*r.table.rows[i][1], expected);
            // Repetitive firing at 6.3 and 12 °C, none at 30 °C.
            if (m == SweepMeasure::Spikes) {
                EXPECT_EQ(s.size() >= 2, i < 2);
            }
        }
    }
}

// The spike table of the plain run of p, at `criterion`, as --measures takes it.
std::vector<SpikeMeasures> SpikeTableOfRun(const Protocol& p, long double criterion) {
    auto sim = std::make_unique<Simulation>();
    ApplyProtocol(p, *sim);
    struct Observer final : RunObserver {
        explicit Observer(long double c) : spikes(c) {}
        SpikeDetector spikes;
        SpikeMeasurer measures{spikes};
        SpikeDetector* Spikes() override { return &spikes; }
        StepWatcher* EveryStep() override { return &measures; }
    } observer(criterion);
    sim->Run(observer);
    return observer.measures.Table();
}

// The measure of a spike that a sweep's measure stands for.
std::optional<long double> MeasureOf(const SpikeMeasures& s, SweepMeasure m) {
    switch (m) {
        case SweepMeasure::Onset: return s.onset;
        case SweepMeasure::SpikeThreshold: return s.threshold;
        case SweepMeasure::SpikePeak: return s.peak;
        case SweepMeasure::Amplitude: return s.amplitude;
        case SweepMeasure::TimeToPeak: return s.timeToPeak;
        case SweepMeasure::HalfWidth: return s.halfWidth;
        case SweepMeasure::MaxRise: return s.maxRise;
        case SweepMeasure::Ahp: return s.ahp;
        case SweepMeasure::AhpTime: return s.ahpTime;
        default: return std::nullopt;
    }
}

constexpr SweepMeasure kSpikeMeasures[] = {SweepMeasure::Onset,     SweepMeasure::SpikeThreshold, SweepMeasure::SpikePeak,
                                           SweepMeasure::Amplitude, SweepMeasure::TimeToPeak,     SweepMeasure::HalfWidth,
                                           SweepMeasure::MaxRise,   SweepMeasure::Ahp,            SweepMeasure::AhpTime};

TEST(Sweep, SpikeMeasuresAreThoseOfTheFirstSpikeOfThePlainRunAtTheCriterion) {
    // A pulse that fires at 6.3 and 16.3 °C but not at 30 °C; a run of 10 ms
    // has every measure, one of 4 ms cuts the 6.3 °C spike before its return.
    Protocol p = DefaultProtocol();
    p.currentPulses = {{1, 1.5L, -30}};
    ExperimentOptions o = DefaultOptions(ExperimentKind::Sweep);
    o.sweepConstant = "Temp";
    o.sweepValues = {6.3L, 16.3L, 30};
    long cutMeasures = 0;
    for (const long double maxTime : {10.0L, 4.0L}) {
        for (const long double criterion : {-50.0L, -30.0L}) {
            p.maxTime = maxTime;
            o.criterion = criterion;
            std::vector<std::vector<SpikeMeasures>> runs;
            for (long double t : o.sweepValues) {
                Protocol q = p;
                q.constants.temp = t;
                runs.push_back(SpikeTableOfRun(q, criterion));
            }
            ASSERT_FALSE(runs[0].empty());
            ASSERT_FALSE(runs[1].empty());
            ASSERT_TRUE(runs[2].empty());
            for (SweepMeasure m : kSpikeMeasures) {
                SCOPED_TRACE(testing::Message() << SweepMeasureName(m) << ", " << maxTime << " ms, criterion " << criterion);
                o.measure = m;
                const ExperimentResult r = RunX(o, p, 3);
                ASSERT_EQ(r.table.rows.size(), 3u);
                ASSERT_EQ(r.table.columns.size(), 2u);
                EXPECT_EQ(r.table.columns[0].name, "Temp");
                for (std::size_t i = 0; i < 3; ++i) {
                    EXPECT_EQ(r.table.rows[i][0], o.sweepValues[i]);
                    // Bit for bit the first spike's measure; empty without a spike or where it was not reached.
                    const std::optional<long double> expected = runs[i].empty() ? std::nullopt : MeasureOf(runs[i][0], m);
                    EXPECT_EQ(r.table.rows[i][1], expected) << o.sweepValues[i];
                    if (!runs[i].empty() && !expected) ++cutMeasures;
                }
                ASSERT_EQ(r.figures.size(), 1u);
                EXPECT_EQ(r.figures[0].name, "runs without a spike");
                EXPECT_EQ(r.figures[0].value, 1);
                EXPECT_EQ(FiguresText(r.figures), "runs without a spike = 1\n");
                // The same rows on one thread.
                EXPECT_EQ(RunX(o, p, 1).table.rows, r.table.rows);
            }
        }
    }
    // The 4 ms runs lack the measures after the peak of their first spike.
    EXPECT_GT(cutMeasures, 0);
    // A criterion decides what a spike is: the onset moves with it.
    o.measure = SweepMeasure::Onset;
    p.maxTime = 10;
    o.criterion = -50;
    const Cell at50 = RunX(o, p).table.rows[0][1];
    o.criterion = -30;
    const Cell at30 = RunX(o, p).table.rows[0][1];
    ASSERT_TRUE(at50 && at30);
    EXPECT_LT(*at30, *at50);
    // Of a train, the first spike's.
    Protocol train = DefaultProtocol();
    train.maxTime = 50;
    train.currentPulses = {{0, 50, -10}};
    o.sweepValues = {6.3L};
    o.criterion = -50;
    const std::vector<SpikeMeasures> spikes = SpikeTableOfRun(train, -50);
    ASSERT_GE(spikes.size(), 3u);
    for (SweepMeasure m : {SweepMeasure::Onset, SweepMeasure::HalfWidth, SweepMeasure::Ahp}) {
        o.measure = m;
        EXPECT_EQ(RunX(o, train).table.rows[0][1], MeasureOf(spikes[0], m)) << SweepMeasureName(m);
    }
}

TEST(Sweep, SpikeMeasuresInTheModernConventionAndInProtocolFiles) {
    Protocol p = DefaultProtocol();
    p.currentPulses = {{1, 1.5L, -30}};
    ExperimentOptions o = DefaultOptions(ExperimentKind::Sweep);
    o.sweepConstant = "gNa";
    o.sweepValues = {120, 90};
    Convention modern;
    modern.sign = SignConvention::Modern;
    modern.restingPotential = -70;
    for (SweepMeasure m : kSpikeMeasures) {
        SCOPED_TRACE(std::string(SweepMeasureName(m)));
        o.measure = m;
        const ExperimentResult r = RunX(o, p);
        const ExperimentResult shown = ShownResult(r, modern);
        // A potential (threshold, peak, AHP) is E = Er - V as the spike table
        // shows it; the amplitude, the rise and the times are the same.
        const bool potential = m == SweepMeasure::SpikeThreshold || m == SweepMeasure::SpikePeak || m == SweepMeasure::Ahp;
        EXPECT_EQ(r.table.columns[1].unit, potential || m == SweepMeasure::Amplitude ? "mV" : m == SweepMeasure::MaxRise ? "mV/ms" : "ms");
        for (std::size_t i = 0; i < 2; ++i) {
            ASSERT_TRUE(r.table.rows[i][1].has_value());
            EXPECT_EQ(shown.table.rows[i][1], potential ? ShownPotential(modern, *r.table.rows[i][1]) : *r.table.rows[i][1]);
        }
        // Its name, any case and a blank or underscore for a hyphen, and a protocol file, read back.
        EXPECT_EQ(SweepMeasureFromName(SweepMeasureName(m)), m);
        std::string spaced(SweepMeasureName(m));
        for (char& c : spaced) c = c == '-' ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(SweepMeasureFromName(spaced), m) << spaced;
        Protocol f = p;
        f.experiment = o;
        const Protocol back = ParseProtocolText(FormatProtocolText(f), "x.toml");
        ASSERT_TRUE(back.experiment.has_value());
        EXPECT_EQ(back.experiment->measure, m);
        EXPECT_EQ(RunX(*back.experiment, back).table.rows, r.table.rows);
    }
    EXPECT_EQ(SweepMeasureFromName("time_to_peak"), SweepMeasure::TimeToPeak);
    EXPECT_FALSE(SweepMeasureFromName("width").has_value());
    EXPECT_FALSE(SweepMeasureFromName("halfwidth").has_value());
    // The measures of before keep their names and take no spike table.
    for (SweepMeasure m : {SweepMeasure::Threshold, SweepMeasure::Spikes, SweepMeasure::Frequency, SweepMeasure::Peak})
        EXPECT_FALSE(IsSpikeMeasure(m)) << SweepMeasureName(m);
    EXPECT_EQ(SweepMeasureNames().rfind("threshold, spikes, frequency, peak, onset, ", 0), 0u);
    EXPECT_NE(SweepMeasureNames().find(", half-width, "), std::string::npos);
}

TEST(Sweep, ConstantsAreNamedAsTheSettingsFileOrTheProtocolFileNamesThem) {
    for (const char* name : {"gNa", "gna", "gNa_mS_per_cm2", "Temp", "temp", "temperature_C", "vK", "power n", "power_n"})
        EXPECT_TRUE(FindSweepConstant(name).has_value()) << name;
    EXPECT_EQ(FindSweepConstant("temp")->name, "Temp");
    EXPECT_FALSE(FindSweepConstant("gX").has_value());
    ExperimentOptions o = DefaultOptions(ExperimentKind::Sweep);
    o.sweepConstant = "gX";
    EXPECT_THROW(CheckOptions(o), Error);
    o.sweepConstant = "power m";
    o.sweepValues = {3, 2.5L};
    EXPECT_THROW(CheckOptions(o), Error);
    o.sweepValues = {3, 1};
    EXPECT_NO_THROW(CheckOptions(o));
    EXPECT_EQ(WithSweptValue(DefaultProtocol().constants, *FindSweepConstant("power m"), 1).powerM, 1);
}

// ---------------------------------------------------------------- every new kind

TEST(NewKinds, EveryThreadCountGivesTheSameRowsAndTheFileReadsBack) {
    for (ExperimentKind k : {ExperimentKind::Inactivation, ExperimentKind::Recovery, ExperimentKind::Tail,
                             ExperimentKind::Sweep}) {
        SCOPED_TRACE(std::string(KindName(k)));
        EXPECT_EQ(KindFromName(KindName(k)), k);
        ExperimentOptions o = DefaultOptions(k);
        o.precision = 0.01L;
        o.holding = 1.5L;
        o.prepulses = {20, 0, -20};
        o.recoveryIntervals = {2, 8, 30};
        o.returnPotentials = {10, 0, -10};
        o.sweepValues = {120, 60};
        const ExperimentResult one = RunX(o, DefaultProtocol(), 1), many = RunX(o, DefaultProtocol(), 4);
        ASSERT_EQ(one.table.rows.size(), RowCount(o));
        EXPECT_EQ(one.table.rows, many.table.rows);
        Protocol p = DefaultProtocol();
        p.experiment = o;
        const Protocol back = ParseProtocolText(FormatProtocolText(p), "x.toml");
        ASSERT_TRUE(back.experiment.has_value());
        EXPECT_EQ(back.experiment->kind, k);
        EXPECT_EQ(RunX(*back.experiment).table.rows, one.table.rows);
    }
    // A file in the modern convention holds the potentials as E: read back as the 1952 ones.
    {
        const Protocol m = ParseProtocolText(
            "convention = \"modern\"\nresting_potential_mV = -70\n[experiment]\nkind = \"inactivation\"\n"
            "prepulses_mV = [-90, -70, -50]\ntest_mV = -10\nholding_mV = -70\n",
            "m.toml");
        ASSERT_TRUE(m.experiment.has_value());
        EXPECT_EQ(m.experiment->prepulses, (std::vector<long double>{20, 0, -20}));
        EXPECT_EQ(m.experiment->testPotential, -60);
        EXPECT_EQ(m.experiment->holding, 0);
        const Protocol s = ParseProtocolText(
            "convention = \"modern\"\n[experiment]\nkind = \"sweep\"\nconstant = \"vK\"\nvalues = [-77, -65]\n",
            "s.toml");
        EXPECT_EQ(s.experiment->sweepValues, (std::vector<long double>{12, 0}));
    }
    // Options of another kind and bad values are refused, naming the key.
    EXPECT_THROW(ParseProtocolText("[experiment]\nkind = \"tail\"\nprepulses_mV = [1]\n", "x.toml"), ParseError);
    EXPECT_THROW(ParseProtocolText("[experiment]\nkind = \"sweep\"\nconstant = \"gX\"\n", "x.toml"), ParseError);
    EXPECT_THROW(ParseProtocolText("[experiment]\nkind = \"sweep\"\nmeasure = \"width\"\n", "x.toml"), ParseError);
    EXPECT_THROW(ParseProtocolText("[experiment]\nkind = \"recovery\"\nrecovery_intervals_ms = [0]\n", "x.toml"),
                 ParseError);
}

}  // namespace
}  // namespace hh::experiments
