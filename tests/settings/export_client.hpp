#pragma once
// A client window procedure that finishes exports as the main window does,
// and what it has seen, for the export and fault tests.
#include <cstdint>
#include <vector>

#include "platform/platform.hpp"
#include "settings/settings.hpp"

inline std::vector<std::int32_t> CopyDoneSeen;  // p1 of every UM_COPYDONE handled

inline std::intptr_t ClientProc(hh::platform::Window& w, const hh::platform::Message& m) {
    if (m.id == hh::platform::UM_COPYDONE) {
        CopyDoneSeen.push_back(m.p1);
        hh::settings::FinishExport(&w, m);  // as the main window does
    }
    return 0;
}
