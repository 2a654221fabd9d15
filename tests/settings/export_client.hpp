#pragma once
// A client window procedure that finishes exports as the main window does,
// what it has seen, and what the client owns (its simulation and its export),
// for the export and fault tests.
#include <cstdint>
#include <vector>

#include "engine/engine.hpp"
#include "platform/platform.hpp"
#include "settings/settings.hpp"

inline std::vector<std::int32_t> CopyDoneSeen;  // p1 of every UM_COPYDONE handled

// The client's simulation and export; the tests reset the simulation with
// InitialiseSettings and join the export after each test.
struct ExportClientState {
    hh::Simulation sim;
    hh::settings::TraceExporter exporter;
};
inline ExportClientState& ExportClient() {
    static ExportClientState state;
    return state;
}

inline std::intptr_t ClientProc(hh::platform::Window& w, const hh::platform::Message& m) {
    if (m.id == hh::platform::UM_COPYDONE) {
        CopyDoneSeen.push_back(m.p1);
        ExportClient().exporter.Finish(&w, m);  // as the main window does
    }
    return 0;
}
