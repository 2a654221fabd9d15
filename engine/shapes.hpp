#pragma once
// Current stimuli of a shape other than the rectangle: a ramp, a sine and a
// noisy current. Each acts from its `from` to its `to` (ms; from ≤ t < to at
// a stimulus check) beside the current pulses, whose currents and theirs are
// added for the step that follows the check, and under the same rule (current
// over total conductance, or a current density with the true current
// stimulus). Currents in µA/cm², in the 1952 convention (a depolarising
// current is negative).
//
// Everything here is built from the basic IEEE operations and the engine's
// own Exp and Log, so that a shape gives the same bits on every processor of
// a format: the sine's own polynomial, the noise's own generator and normal
// transform (no library distribution, whose output the library defines).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hh {

// From `start` at `from` to `end` at `to`, in a straight line.
struct RampStimulus {
    long double from, to;    // ms
    long double start, end;  // µA/cm²
    bool operator==(const RampStimulus&) const = default;
};

// offset + amplitude·sin(2π·(frequency·(t - from) + phase/360)).
struct SineStimulus {
    long double from, to;      // ms
    long double amplitude;     // µA/cm²
    long double frequency;     // Hz
    long double phase = 0;     // degrees at `from`
    long double offset = 0;    // µA/cm²
    bool operator==(const SineStimulus&) const = default;
};

// mean + x(t), x an Ornstein-Uhlenbeck process of standard deviation `sd`
// and correlation time `tau`, started in its stationary state at `from` and
// drawn on a grid of kNoiseGridStep from there: x is held over each cell of
// the grid, advanced from cell to cell by its exact update
// x' = a·x + sd·sqrt(1 - a²)·z with a = exp(-kNoiseGridStep/tau), z standard
// normal from the polar method on the uniform numbers of xoshiro256**
// (seeded through splitmix64 with `seed`). So the current at a time depends
// on the seed and the shape alone: the same in every run, whatever the
// membrane, the step sizes or the thread that runs it.
struct NoiseStimulus {
    long double from, to;  // ms
    long double mean;      // µA/cm²
    long double sd;        // µA/cm², not below 0
    long double tau;       // ms
    std::uint64_t seed;
    bool operator==(const NoiseStimulus&) const = default;
};

constexpr long double kNoiseGridStep = 0.001L;  // ms, the engine's shortest step
// The limits that let the step resolve a shape: at least kStepsPerPeriod
// steps in a sine's period and kStepsPerCorrelationTime in the noise's
// correlation time, with steps of 0.001 ms at the shortest.
constexpr int kStepsPerPeriod = 40;
constexpr int kStepsPerCorrelationTime = 10;
constexpr long double kMaxSineFrequency = 25000;  // Hz: 40 steps of 0.001 ms in a period
constexpr long double kMinNoiseTau = 0.01L;       // ms: 10 steps of 0.001 ms

// What makes a shape unusable, as the end of a message ("the frequency must
// be ..."), or empty for a shape a run can resolve: its end must come after
// its start, a sine's frequency lie in (0, kMaxSineFrequency] Hz, a noise's
// standard deviation not be negative and its correlation time be at least
// kMinNoiseTau. Batch options and protocol files refuse alike with it.
std::string ShapeFault(const RampStimulus& r);
std::string ShapeFault(const SineStimulus& s);
std::string ShapeFault(const NoiseStimulus& n);

// sin(2π·x) for finite x, from the fraction of x (exact) and a polynomial on
// an eighth of the circle.
long double SinTwoPi(long double x);

long double RampCurrent(const RampStimulus& r, long double t);
long double SineCurrent(const SineStimulus& s, long double t);
// The longest step that resolves the shape (in force from `from` to `to`).
long double SineStepLimit(const SineStimulus& s);
long double NoiseStepLimit(const NoiseStimulus& n);

// The noise of one NoiseStimulus, cell by cell. Cells are produced in order
// only: a time before the current cell starts it again from cell 0.
class NoiseGenerator {
public:
    NoiseGenerator() = default;
    explicit NoiseGenerator(const NoiseStimulus& n);
    const NoiseStimulus& Shape() const { return shape_; }
    // The current at time t (from ≤ t).
    long double Current(long double t);

private:
    void Restart();
    long double Uniform();  // in [0, 1), 64 random bits
    long double Normal();   // standard normal

    NoiseStimulus shape_{};
    long double decay_ = 0, kick_ = 0;  // a and sd·sqrt(1 - a²)
    std::uint64_t state_[4] = {};
    bool haveSpare_ = false;
    long double spare_ = 0;
    std::uint64_t cell_ = 0;
    long double x_ = 0;
    bool started_ = false;
};

// What a run keeps of the shapes it has met: one generator per noise entry.
struct ShapeProgress {
    std::vector<std::optional<NoiseGenerator>> noise;  // none: not met yet
};

}  // namespace hh
