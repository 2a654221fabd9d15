// The ramp, sine and noise currents: their values at a time, the steps that
// resolve them, and the noise's seeded generator.
#include "engine/shapes.hpp"

#include <cmath>
#include <cstddef>

#include "engine/exp.hpp"

namespace hh {
namespace {

// 2π to the format's precision (the compiler rounds the decimal once).
constexpr long double kTwoPi = 6.283185307179586476925286766559005768394L;

// 1/n! for n = 0..25, each from the one before by one division.
constexpr auto kInverseFactorials = [] {
    struct Table {
        long double v[26];
    } t{};
    t.v[0] = 1;
    for (int n = 1; n < 26; ++n) t.v[n] = t.v[n - 1] / n;
    return t;
}();

// sin θ and cos θ for |θ| ≤ π/4 by their Taylor series to θ^25 and θ^24,
// whose next terms lie below 2^-90 there.
long double SinSeries(long double theta) {
    const long double z = theta * theta;
    long double p = kInverseFactorials.v[25];
    for (int n = 23; n >= 1; n -= 2) p = (n % 4 == 1 ? kInverseFactorials.v[n] : -kInverseFactorials.v[n]) + z * p;
    // The loop ends with the term of θ^1; the sign of θ^25's term is +.
    return theta * p;
}

long double CosSeries(long double theta) {
    const long double z = theta * theta;
    long double p = kInverseFactorials.v[24];
    for (int n = 22; n >= 0; n -= 2) p = (n % 4 == 0 ? kInverseFactorials.v[n] : -kInverseFactorials.v[n]) + z * p;
    return p;
}

std::uint64_t SplitMix64(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

constexpr std::uint64_t RotateLeft(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

long double SinTwoPi(long double x) {
    const long double fraction = x - std::floor(x);              // in [0, 1), exact
    const long double quarter = std::floor(fraction * 4 + 0.5L);  // 0..4: the nearest multiple of 1/4
    const long double r = fraction - quarter * 0.25L;             // in [-1/8, 1/8], exact
    const long double theta = r * kTwoPi;
    switch (static_cast<int>(quarter) & 3) {
        case 0: return SinSeries(theta);
        case 1: return CosSeries(theta);
        case 2: return -SinSeries(theta);
        default: return -CosSeries(theta);
    }
}

namespace {

template <class Shape>
std::string TimeFault(const Shape& shape) {
    if (!std::isfinite(shape.from) || !std::isfinite(shape.to) || !(shape.to > shape.from))
        return "it must end after it starts (TO greater than FROM)";
    return "";
}

}  // namespace

std::string ShapeFault(const RampStimulus& r) { return TimeFault(r); }

std::string ShapeFault(const SineStimulus& s) {
    if (!(s.frequency > 0 && s.frequency <= kMaxSineFrequency))
        return "the frequency must be greater than 0 and at most 25000 Hz (40 steps of 0.001 ms in a period)";
    return TimeFault(s);
}

std::string ShapeFault(const NoiseStimulus& n) {
    if (!(n.sd >= 0)) return "the standard deviation must not be negative";
    if (!(n.tau >= kMinNoiseTau && std::isfinite(n.tau)))
        return "the correlation time must be at least 0.01 ms (10 steps of 0.001 ms)";
    return TimeFault(n);
}

long double RampCurrent(const RampStimulus& r, long double t) {
    return r.start + (r.end - r.start) * ((t - r.from) / (r.to - r.from));
}

long double SineCurrent(const SineStimulus& s, long double t) {
    return s.offset + s.amplitude * SinTwoPi(s.frequency * (t - s.from) / 1000 + s.phase / 360);
}

long double SineStepLimit(const SineStimulus& s) { return 1000 / s.frequency / kStepsPerPeriod; }

long double NoiseStepLimit(const NoiseStimulus& n) { return n.tau / kStepsPerCorrelationTime; }

NoiseGenerator::NoiseGenerator(const NoiseStimulus& n) : shape_(n) {
    decay_ = Exp(-kNoiseGridStep / shape_.tau);
    kick_ = shape_.sd * std::sqrt(1 - decay_ * decay_);  // sqrt is correctly rounded
    Restart();
}

void NoiseGenerator::Restart() {
    std::uint64_t seed = shape_.seed;
    for (std::uint64_t& word : state_) word = SplitMix64(seed);
    haveSpare_ = false;
    started_ = false;
    cell_ = 0;
    x_ = 0;
}

long double NoiseGenerator::Uniform() {
    // xoshiro256**
    const std::uint64_t result = RotateLeft(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = RotateLeft(state_[3], 45);
    // 64 bits times 2^-64: exact in both long double formats.
    return static_cast<long double>(result) * 0x1p-64L;
}

long double NoiseGenerator::Normal() {
    // The polar method: a point of the unit disc, two normals from it.
    if (haveSpare_) {
        haveSpare_ = false;
        return spare_;
    }
    long double u, v, s;
    do {
        u = 2 * Uniform() - 1;
        v = 2 * Uniform() - 1;
        s = u * u + v * v;
    } while (!(s > 0 && s < 1));
    const long double m = std::sqrt(-2 * Log(s) / s);
    spare_ = v * m;
    haveSpare_ = true;
    return u * m;
}

long double NoiseGenerator::Current(long double t) {
    // The model's times lie on multiples of the step lengths, a hair off the
    // cells' starts in one long double format or the other: a time within a
    // millionth of a cell before a start belongs to that cell, in every format.
    const long double position = std::floor((t - shape_.from) / kNoiseGridStep + 1e-6L);
    const std::uint64_t cell = position > 0 ? static_cast<std::uint64_t>(position) : 0;
    if (started_ && cell < cell_) Restart();
    if (!started_) {
        x_ = shape_.sd * Normal();  // the stationary state at cell 0
        started_ = true;
    }
    for (; cell_ < cell; ++cell_) x_ = decay_ * x_ + kick_ * Normal();
    return shape_.mean + x_;
}

}  // namespace hh
