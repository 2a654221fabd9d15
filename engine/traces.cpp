// The trace store: plot points in fixed stored units and the sample records.
#include "engine/engine.hpp"
#include "engine/format.hpp"

namespace hh {

TraceStore Traces{};

namespace {
// The product is formed in long double from the 32-bit value, then rounded.
std::int32_t Scaled(long double factor, float value) {
    return static_cast<std::int32_t>(Round(factor * static_cast<long double>(value)));
}
}  // namespace

void ToPlotCoordinates(SampleRecord& r) {
    r.x = Scaled(512, r.t);
    r.yV = Scaled(-512, r.V);
    r.yN = Scaled(1024, r.n);
    r.yM = Scaled(1024, r.m);
    r.yH = Scaled(1024, r.h);
    r.yGK = Scaled(512, r.gKActual);
    r.yGNa = Scaled(512, r.gNaActual);
    r.yIi = static_cast<std::int32_t>(Round(512 * (0.2L * static_cast<long double>(r.Ii))));
}

void StoreTracePoint(int index, const SampleRecord& r) {
    if (index < 0 || index >= kStorePoints) return;  // nothing is written past the store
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
