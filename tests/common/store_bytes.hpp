#pragma once
// The bytes a run leaves in a trace store: every plot point and sample record
// it holds, its sample count and its time unit, in that order.
#include <cstdint>
#include <vector>

#include "engine/engine.hpp"

namespace hh::testing {

inline std::vector<unsigned char> StoreBytes(const TraceStore& traces) {
    // The store holds no padding: points and records are 32-bit fields throughout.
    static_assert(sizeof(PlotPoint) == 8 && sizeof(SampleRecord) == 17 * 4);
    std::vector<unsigned char> bytes;
    const auto add = [&bytes](const void* data, std::size_t size) {
        const auto* b = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), b, b + size);
    };
    for (const auto& trace : traces.tracePoints) add(trace.data(), trace.size() * sizeof(PlotPoint));
    add(traces.samples.data(), traces.samples.size() * sizeof(SampleRecord));
    add(&traces.sampleCount, sizeof traces.sampleCount);
    add(&traces.timeShift, sizeof traces.timeShift);
    return bytes;
}

}  // namespace hh::testing
