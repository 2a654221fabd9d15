// The trace store: plot points in fixed stored units and the sample records.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/engine.hpp"
#include "engine/format.hpp"

namespace hh {

namespace {
// The product is formed in long double from the 32-bit value, then rounded.
// A power of two times a float is exact in double as well, so the product
// and its rounding are made there, with the same result.
inline std::int32_t Scaled(double factor, float value) {
    const double d = factor * static_cast<double>(value);
    if (!(d < 0x1p52 && d > -0x1p52)) [[unlikely]]
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(Round(d), INT32_MIN, INT32_MAX));
    const auto truncated = static_cast<std::int64_t>(d);  // exact
    const double fraction = d - static_cast<double>(truncated);
    // Without branches: the fraction's half is as likely as not.
    return static_cast<std::int32_t>(truncated + (fraction >= 0.5) - (fraction <= -0.5));
}
}  // namespace

int TimeUnitShift(long double maxTime) {
    if (!(maxTime > 0) || !std::isfinite(maxTime)) return 0;
    const long double span = 512 * maxTime;
    if (span >= 2048 && span < 32768) return 0;
    int exponent = 0;
    std::frexp(span, &exponent);  // span = f·2^exponent, 0.5 <= f < 1
    return std::clamp(15 - exponent, -kTimeShiftLimit, kTimeShiftLimit);
}

void ToPlotCoordinates(SampleRecord& r, int timeShift) {
    r.x = Scaled(std::ldexp(512.0, timeShift), r.t);
    r.yV = Scaled(-512, r.V);
    r.yN = Scaled(1024, r.n);
    r.yM = Scaled(1024, r.m);
    r.yH = Scaled(1024, r.h);
    r.yGK = Scaled(512, r.gKActual);
    r.yGNa = Scaled(512, r.gNaActual);
    r.yIi = static_cast<std::int32_t>(Round(512 * (0.2L * static_cast<long double>(r.Ii))));
}

void TraceStore::Resize(int samplesPerRun) {
    const auto points = static_cast<std::size_t>(std::max(samplesPerRun, 0)) + 1;
    for (auto& trace : tracePoints) trace.assign(points, PlotPoint{0, 0});
    samples.assign(points, SampleRecord{});
    sampleCount = 0;
}

void StoreTracePoint(TraceStore& Traces, int index, const SampleRecord& r) {
    if (index < 0 || index > Traces.Capacity()) return;  // nothing is written past the store
    auto i = static_cast<std::size_t>(index);
    Traces.tracePoints[TraceV][i] = {r.x, r.yV};
    Traces.tracePoints[TraceN][i] = {r.x, r.yN};
    Traces.tracePoints[TraceM][i] = {r.x, r.yM};
    Traces.tracePoints[TraceH][i] = {r.x, r.yH};
    Traces.tracePoints[TraceGK][i] = {r.x, r.yGK};
    Traces.tracePoints[TraceGNa][i] = {r.x, r.yGNa};
    Traces.tracePoints[TraceIi][i] = {r.x, r.yIi};
}

}  // namespace hh
