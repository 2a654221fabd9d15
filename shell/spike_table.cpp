// The spike table's texts.
#include <cstddef>
#include <optional>

#include "shell/spike_table.hpp"

#include "engine/format.hpp"

namespace hh::shell {

// Headings and cells are matched by position alone: the order here must be that of the initializer
// list in SpikeTableRows, or values land under the wrong heading.
const std::vector<std::string>& SpikeTableHeadings() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const std::vector<std::string> headings = {
        "spike",           "onset (ms)",        "threshold (mV)",  "peak (mV)",
        "amplitude (mV)",  "time to peak (ms)", "half-width (ms)", "max rise (mV/ms)",
        "AHP (mV)",        "AHP time (ms)",
    };
    return headings;
}

std::vector<std::vector<std::string>> SpikeTableRows(const std::vector<SpikeMeasures>& spikes, const Convention& c) {
    const auto number = [](long double v) { return FormatCsvValue(v); };
    // An absent measure still yields a field, an empty one, so the columns after it don't shift.
    const auto optional = [&](const std::optional<long double>& v) { return v ? number(*v) : std::string(); };
    const auto potential = [&](const std::optional<long double>& v) {
        return v ? number(ShownPotential(c, *v)) : std::string();
    };
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < spikes.size(); ++i) {
        const SpikeMeasures& s = spikes[i];
        // Spikes are numbered from 1: spikes[0] gets "1".
        rows.push_back({std::to_string(i + 1), number(s.onset), potential(s.threshold), potential(s.peak),
                        optional(s.amplitude), optional(s.timeToPeak), optional(s.halfWidth), optional(s.maxRise),
                        potential(s.ahp), optional(s.ahpTime)});
    }
    return rows;
}

std::string SpikeTableText(const std::vector<SpikeMeasures>& spikes, const Convention& c, char separator) {
    std::string text;
    const auto line = [&](const std::vector<std::string>& fields) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Fields are joined unquoted, so the separator must not occur in one; with ',' the
            // fields "1", "", "3" give "1,,3".
            if (i > 0) text += separator;
            text += fields[i];
        }
        text += '\n';
    };
    line(SpikeTableHeadings());
    // Without spikes the text is the heading line alone.
    for (const auto& row : SpikeTableRows(spikes, c)) line(row);
    return text;
}

}  // namespace hh::shell
