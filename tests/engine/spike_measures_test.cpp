// The spike measures: on steps made by hand, where each measure has a value
// worked out on paper; on the default -15 mV spike against a trace of the
// same equations integrated independently (classical Runge-Kutta with a tiny
// step, in double); and on runs that end inside a spike, that never fire,
// and that fire again and again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "engine/spike_measures.hpp"
#include "engine/spikes.hpp"

namespace hh {
namespace {

// ---------------------------------------------------------------- steps by hand

struct Step {
    long double t, v, ii;  // ii > 0: inward
};

// A leak-only membrane whose ionic current at the step is the one given
// (Ii = V - vL with gL = 1), and whose increment is the step's change of V.
MembraneModel LeakModel(const Step& s, long double previousV) {
    MembraneModel m{};
    m.constants.gL = 1;
    m.constants.vL = s.v - s.ii;
    m.time = s.t;
    m.vTable.value = s.v;
    m.vTable.increment = s.v - previousV;
    return m;
}

std::vector<SpikeMeasures> Measure(const std::vector<Step>& steps) {
    SpikeDetector d(-50);
    SpikeMeasurer measures(d);
    MembraneModel m = LeakModel(steps.front(), steps.front().v);
    d.Start(m);
    measures.Start(m);
    for (std::size_t i = 1; i < steps.size(); ++i) {
        m = LeakModel(steps[i], steps[i - 1].v);
        d.Step(m);
        measures.Step(m);
    }
    return measures.Table();
}

TEST(SpikeMeasures, EachMeasureOnStepsWorkedOutByHand) {
    // Ii turns inward between t 1 and 2 (from -1 to 3: a quarter of the
    // way, at V -10 + 0.25·(-20 - -10) = -12.5); V crosses -50 between t 3
    // and 4 (onset 3.5); the lowest V is the vertex of the parabola
    // -100 + 10 (t - 6)² through the steps 5, 6, 7; V comes back above the
    // criterion at t 9 and is highest (a parabola 5 - (t - 12)² through 11,
    // 12, 13) before the end.
    const std::vector<Step> steps = {
        {0, 0, -1},    {1, -10, -1},  {2, -20, 3},  {3, -40, 5},  {4, -60, 8},   {5, -90, 9},  {6, -100, 2},
        {7, -90, -5},  {8, -70, -10}, {9, -40, -9}, {10, -10, -5}, {11, 4, -2}, {12, 5, -1},  {13, 4, -1},
        {14, 2, 0},
    };
    const std::vector<SpikeMeasures> table = Measure(steps);
    ASSERT_EQ(table.size(), 1u);
    const SpikeMeasures& s = table[0];
    EXPECT_DOUBLE_EQ(static_cast<double>(s.onset), 3.5);
    EXPECT_DOUBLE_EQ(static_cast<double>(s.threshold), -12.5);
    ASSERT_TRUE(s.peak && s.timeToPeak && s.amplitude && s.halfWidth && s.maxRise && s.ahp && s.ahpTime);
    EXPECT_DOUBLE_EQ(static_cast<double>(*s.peak), -100);
    EXPECT_DOUBLE_EQ(static_cast<double>(*s.timeToPeak), 6 - 3.5);
    EXPECT_DOUBLE_EQ(static_cast<double>(*s.amplitude), 87.5);
    // Half level -56.25: down between t 3 (-40) and 4 (-60) at 3.8125, back
    // between 8 (-70) and 9 (-40) at 8 + 13.75/30.
    EXPECT_NEAR(static_cast<double>(*s.halfWidth), 8 + 13.75 / 30 - 3.8125, 1e-12);
    // The steps rise 20, 20, 30, 10 mV/ms at their middles 2.5 … 5.5: the
    // parabola through (3.5, 20), (4.5, 30), (5.5, 10) has its vertex at
    // 4 + 1/3, of 20 + 10·(5/6) - 15·(5/6)·(-1/6).
    EXPECT_NEAR(static_cast<double>(*s.maxRise), 20 + 10 * (5.0 / 6) - 15 * (5.0 / 6) * (-1.0 / 6), 1e-12);
    EXPECT_DOUBLE_EQ(static_cast<double>(*s.ahp), 5);
    EXPECT_DOUBLE_EQ(static_cast<double>(*s.ahpTime), 12 - 6);
}

TEST(SpikeMeasures, WhatTheRunDidNotReachIsAbsent) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool peak, halfWidth, ahp;
    } cases[] = {
        {"cut in its rise: onset and threshold only",
         {{0, 0, -1}, {1, -10, 1}, {2, -60, 8}, {3, -80, 9}}, false, false, false},
        {"cut on its way back, past the criterion still",
         {{0, 0, -1}, {1, -10, 1}, {2, -60, 8}, {3, -100, 2}, {4, -80, -5}}, false, false, false},
        {"back above the criterion, still repolarising at the end: no AHP",
         {{0, 0, -1}, {1, -10, 1}, {2, -60, 8}, {3, -100, 2}, {4, -60, -5}, {5, -20, -5}, {6, 3, -2}}, true, true,
         false},
        {"back above the criterion, not yet back through its half level -43.5 above it",
         {{0, -30, -1}, {1, -40, 1}, {2, -51, 1}, {3, -52, 1}, {4, -51, -1}, {5, -49, -1}, {6, -48, -1}, {7, -49, -1}},
         true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<SpikeMeasures> table = Measure(c.steps);
        ASSERT_EQ(table.size(), 1u);
        EXPECT_EQ(table[0].peak.has_value(), c.peak);
        EXPECT_EQ(table[0].maxRise.has_value(), c.peak);
        EXPECT_EQ(table[0].halfWidth.has_value(), c.halfWidth);
        EXPECT_EQ(table[0].ahp.has_value(), c.ahp);
    }
}

// ---------------------------------------------------------------- real runs

// A run of the simulation with its detector at -50 mV and the measurer.
struct Measured final : RunObserver {
    SpikeDetector spikes{-50};
    SpikeMeasurer measures{spikes};
    SpikeDetector* Spikes() override { return &spikes; }
    StepWatcher* EveryStep() override { return &measures; }
};

struct RunSetup {
    long double initialVoltage = -15;
    long double maxTime = 10;
    std::optional<StimulusPulse> pulse;
};

std::vector<SpikeMeasures> MeasureRun(const RunSetup& r, Simulation& sim) {
    {
        auto s = sim.step.Lock();
        s->Parameters.initialVoltage = r.initialVoltage;
        s->Parameters.maxTime = r.maxTime;
        if (r.pulse) {
            s->Stimuli = s->Stimuli.WithCurrentPulses({*r.pulse});
        }
    }
    Measured observer;
    sim.Run(observer);
    EXPECT_EQ(observer.measures.Table().size(), observer.spikes.Count());
    return observer.measures.Table();
}

std::vector<SpikeMeasures> MeasureRun(const RunSetup& r) {
    Simulation sim;
    return MeasureRun(r, sim);
}

// The same equations, integrated by classical Runge-Kutta in double with a
// fixed tiny step, with the engine's default constants; the measures taken
// on its dense trace by their definitions (crossings linear between two of
// its steps, dV/dt from the equations themselves).
struct Reference {
    double onset = 0, threshold = 0, peak = 0, peakTime = 0, halfWidth = 0, maxRise = 0, ahp = 0, ahpTime = 0;
};

Reference IndependentSpike(double initialV, double maxTime, double h) {
    MembraneConstants c{};
    SetDefaultConstants(c);
    const double gNa = static_cast<double>(c.gNa), gK = static_cast<double>(c.gK), gL = static_cast<double>(c.gL);
    const double vNa = static_cast<double>(c.vNa), vK = static_cast<double>(c.vK), vL = static_cast<double>(c.vL);
    const double cm = static_cast<double>(c.cm);
    const double phi = std::pow(3.0, (static_cast<double>(c.temp) - 6.3) / 10);
    auto an = [](double v) { return 0.01 * (v + 10) / (std::exp((v + 10) / 10) - 1); };
    auto bn = [](double v) { return 0.125 * std::exp(v / 80); };
    auto am = [](double v) { return 0.1 * (v + 25) / (std::exp((v + 25) / 10) - 1); };
    auto bm = [](double v) { return 4 * std::exp(v / 18); };
    auto ah = [](double v) { return 0.07 * std::exp(v / 20); };
    auto bh = [](double v) { return 1 / (std::exp((v + 30) / 10) + 1); };
    using State = std::array<double, 4>;  // V, n, m, h
    auto ionic = [&](const State& y) {
        return gK * std::pow(y[1], 4) * (y[0] - vK) + gNa * std::pow(y[2], 3) * y[3] * (y[0] - vNa) + gL * (y[0] - vL);
    };
    auto rate = [&](const State& y) {
        const double v = y[0];
        return State{-ionic(y) / cm, phi * (an(v) * (1 - y[1]) - bn(v) * y[1]),
                     phi * (am(v) * (1 - y[2]) - bm(v) * y[2]), phi * (ah(v) * (1 - y[3]) - bh(v) * y[3])};
    };
    State y{initialV, an(0) / (an(0) + bn(0)), am(0) / (am(0) + bm(0)), ah(0) / (ah(0) + bh(0))};
    std::vector<double> t{0}, v{y[0]}, ii{ionic(y)}, rise{-rate(y)[0]};
    const long steps = std::lround(maxTime / h);
    for (long k = 1; k <= steps; ++k) {
        const State k1 = rate(y);
        State y2, y3, y4;
        for (int i = 0; i < 4; ++i) y2[i] = y[i] + h / 2 * k1[i];
        const State k2 = rate(y2);
        for (int i = 0; i < 4; ++i) y3[i] = y[i] + h / 2 * k2[i];
        const State k3 = rate(y3);
        for (int i = 0; i < 4; ++i) y4[i] = y[i] + h * k3[i];
        const State k4 = rate(y4);
        for (int i = 0; i < 4; ++i) y[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
        t.push_back(k * h);
        v.push_back(y[0]);
        ii.push_back(ionic(y));
        rise.push_back(-rate(y)[0]);
    }
    Reference r;
    const std::size_t n = t.size();
    auto cross = [&](std::size_t k, const std::vector<double>& x, double level) {
        return t[k - 1] + (t[k] - t[k - 1]) * (level - x[k - 1]) / (x[k] - x[k - 1]);
    };
    std::size_t onset = 1;
    while (onset < n && !(v[onset] <= -50 && ii[onset] > 0)) ++onset;
    r.onset = cross(onset, v, -50);
    std::size_t turn = onset;
    while (turn > 1 && ii[turn - 1] > 0) --turn;
    r.threshold = v[turn - 1] + (v[turn] - v[turn - 1]) * (0 - ii[turn - 1]) / (ii[turn] - ii[turn - 1]);
    std::size_t low = onset;
    for (std::size_t k = onset; k < n && v[k] <= -50; ++k)
        if (v[k] < v[low]) low = k;
    r.peak = v[low];
    r.peakTime = t[low];
    for (std::size_t k = turn; k <= low; ++k) r.maxRise = std::max(r.maxRise, rise[k]);
    const double half = (r.threshold + r.peak) / 2;
    std::size_t up = turn, back = low;
    while (v[up] > half) ++up;
    while (v[back] < half) ++back;
    r.halfWidth = cross(back, v, half) - cross(up, v, half);
    std::size_t trough = low;
    for (std::size_t k = low; k < n; ++k)
        if (v[k] > v[trough]) trough = k;
    r.ahp = v[trough];
    r.ahpTime = t[trough] - r.peakTime;
    return r;
}

TEST(SpikeMeasures, TheDefaultSpikeAgreesWithAnIndependentIntegrator) {
    const Reference ref = IndependentSpike(-15, 10, 1e-4);
    const std::vector<SpikeMeasures> table = MeasureRun({});
    ASSERT_EQ(table.size(), 1u);
    const SpikeMeasures& s = table[0];
    ASSERT_TRUE(s.peak && s.timeToPeak && s.halfWidth && s.maxRise && s.ahp && s.ahpTime);
    // The engine and the reference differ by the engine's own integration
    // error (its steps of 0.001 to 0.01 ms): about 0.008 ms at the onset,
    // 0.03 mV at the threshold, 0.015 mV at the peak, under 0.001 ms in the
    // time to peak and the half-width, 0.05 % in the maximum rise. Measures
    // taken from the 800 stored samples (0.0125 ms apart) miss by more.
    EXPECT_NEAR(static_cast<double>(s.onset), ref.onset, 0.02);
    EXPECT_NEAR(static_cast<double>(s.threshold), ref.threshold, 0.1);
    EXPECT_NEAR(static_cast<double>(*s.peak), ref.peak, 0.1);
    EXPECT_NEAR(static_cast<double>(*s.timeToPeak), ref.peakTime - ref.onset, 0.003);
    EXPECT_NEAR(static_cast<double>(*s.halfWidth), ref.halfWidth, 0.002 * ref.halfWidth);
    EXPECT_NEAR(static_cast<double>(*s.maxRise), ref.maxRise, 0.003 * ref.maxRise);
    EXPECT_NEAR(static_cast<double>(*s.ahp), ref.ahp, 0.05);
    EXPECT_NEAR(static_cast<double>(*s.ahpTime), ref.ahpTime, 0.02);
    EXPECT_NEAR(static_cast<double>(*s.amplitude), ref.threshold - ref.peak, 0.2);
}

TEST(SpikeMeasures, MeasuringARunLeavesItsResultAsItWas) {
    Simulation plain, measured;
    {
        auto s = plain.step.Lock();
        s->Parameters.initialVoltage = -15;
    }
    struct Plain final : RunObserver {
    } observer;
    plain.Run(observer);
    MeasureRun({}, measured);
    // Copies, each taken under its lock: a thread holds one at a time.
    const TraceStore plainTraces = *plain.traces.Read(), measuredTraces = *measured.traces.Read();
    const TraceStore *a = &plainTraces, *b = &measuredTraces;
    ASSERT_EQ(a->sampleCount, b->sampleCount);
    for (std::size_t i = 0; i <= static_cast<std::size_t>(a->sampleCount); ++i) {
        EXPECT_EQ(a->samples[i].V, b->samples[i].V);
        EXPECT_EQ(a->samples[i].Ii, b->samples[i].Ii);
    }
    EXPECT_EQ(plain.LastRun().steps, measured.LastRun().steps);
}

TEST(SpikeMeasures, RunsCutInsideTheSpikeOrWithoutOne) {
    // The -15 mV spike begins near 1.08 ms, peaks near 1.46 ms, is back above
    // -50 mV about a millisecond later and deepest after it near 4.8 ms.
    const std::vector<SpikeMeasures> full = MeasureRun({});
    ASSERT_EQ(full.size(), 1u);
    const long double onset = full[0].onset, peakTime = onset + *full[0].timeToPeak;
    const long double troughTime = peakTime + *full[0].ahpTime;
    struct Case {
        const char* name;
        long double maxTime;
        bool peak, ahp;
    } cases[] = {
        {"ends in the rise", (onset + peakTime) / 2, false, false},
        {"ends past the peak, not yet back above the criterion", peakTime + 0.1L, false, false},
        {"ends before the trough", (peakTime + troughTime) / 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<SpikeMeasures> table = MeasureRun({-15, c.maxTime, {}});
        ASSERT_EQ(table.size(), 1u);
        EXPECT_EQ(table[0].onset, onset);
        EXPECT_EQ(table[0].threshold, full[0].threshold);
        EXPECT_EQ(table[0].peak.has_value(), c.peak);
        EXPECT_EQ(table[0].ahp.has_value(), c.ahp);
        if (c.peak) {
            EXPECT_EQ(*table[0].peak, *full[0].peak);
            EXPECT_EQ(*table[0].halfWidth, *full[0].halfWidth);
        }
    }
    EXPECT_TRUE(MeasureRun({-5, 10, {}}).empty());
    EXPECT_TRUE(MeasureRun({0, 10, {}}).empty());
}

TEST(SpikeMeasures, RepetitiveFiringMeasuresEverySpike) {
    // A long depolarising current: a train of spikes.
    Simulation sim;
    const std::vector<SpikeMeasures> table = MeasureRun({0, 60, StimulusPulse{1, 60, -20}}, sim);
    ASSERT_GE(table.size(), 3u);
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        const SpikeMeasures& s = table[i];
        if (i > 0) {
            EXPECT_GT(s.onset, table[i - 1].onset);
        }
        if (!s.peak) {
            EXPECT_EQ(i + 1, table.size());  // only the last can be cut
            continue;
        }
        EXPECT_LE(*s.peak, -50);
        EXPECT_GT(*s.amplitude, 0);
        EXPECT_GT(*s.timeToPeak, 0);
        EXPECT_GT(*s.maxRise, 0);
        if (i + 1 < table.size()) {
            ASSERT_TRUE(s.halfWidth && s.ahp && s.ahpTime);
            EXPECT_GT(*s.halfWidth, 0);
            // The trough lies between this spike's peak and the next onset.
            EXPECT_GT(*s.ahp, -50);
            EXPECT_LT(s.onset + *s.timeToPeak + *s.ahpTime, table[i + 1].onset);
        }
    }
    // The spikes of a train are alike: the second and third within a few percent.
    ASSERT_TRUE(table[1].halfWidth && table[2].halfWidth);
    EXPECT_NEAR(static_cast<double>(*table[2].halfWidth), static_cast<double>(*table[1].halfWidth),
                0.05 * static_cast<double>(*table[1].halfWidth));
}

}  // namespace
}  // namespace hh
