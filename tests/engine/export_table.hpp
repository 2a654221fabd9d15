#pragma once
// The export table of a run's store as the program writes it (eight
// TAB-separated columns t, V, gK, gNa, n, m, h, Ii, CR LF lines), built from
// the engine alone for checks that have no settings layer.
#include <string>

#include "engine/engine.hpp"
#include "engine/format.hpp"

namespace hh {

inline std::string ExportTable(const TraceStore& Traces) {
    std::string text;
    for (int i = 0; i <= Traces.sampleCount; ++i) {
        const SampleRecord& r = Traces.samples[static_cast<std::size_t>(i)];
        const float values[] = {r.t, r.V, r.gKActual, r.gNaActual, r.n, r.m, r.h, r.Ii};
        const int decimals[] = {2, 2, 2, 2, 6, 6, 6, 2};
        for (int k = 0; k < 8; ++k) text += (k > 0 ? "\t" : "") + FormatFixed(values[k], 8, decimals[k]);
        text += "\r\n";
    }
    return text;
}

}  // namespace hh
