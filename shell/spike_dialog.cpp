// File > Spike Measures: the spike table of the last run that ended, in
// the window's convention, with Copy (every digit, tab-separated) and Help.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "display/display.hpp"
#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "resources/resources.hpp"
#include "settings/settings.hpp"
#include "shell/shell.hpp"
#include "shell/spike_table.hpp"

namespace hh::shell {
namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;

// Column count shared by the four arrays below, which run in parallel: index col must mean the
// same measure in each of them and in the cells of SpikeTableRows. It is also the stride of the
// cell ids, so a new column shifts the id of every cell after the first row.
constexpr int kColumns = 10;
// Column widths in dialog units, and each column's shown decimals (the
// spike number has none).
constexpr int kColumnWidth[kColumns] = {22, 38, 42, 38, 42, 44, 42, 40, 36, 38};
constexpr int kDecimals[kColumns] = {0, 3, 2, 2, 2, 3, 3, 1, 2, 3};
constexpr const char* kNames[kColumns] = {"spike", "onset", "threshold", "peak", "amplitude",
                                          "time to peak", "half-width", "max rise", "AHP", "AHP time"};
constexpr const char* kUnits[kColumns] = {"", "ms", "mV", "mV", "mV", "ms", "ms", "mV/ms", "mV", "ms"};

// Builds one static label, 8 units high; the text is moved into the template, so the caller may
// pass a temporary.
ControlTemplate Text(int id, std::string text, int x, int y, int cx) {
    return ControlTemplate{id, ControlKind::Static, std::move(text), x, y, cx, 8, false, {}};
}

// A shown value: rounded to its column's decimals (Copy gives every digit).
std::string Shown(const std::string& exact, int decimals) {
    // An empty cell stays blank rather than turning into a number, and the spike number needs no
    // rounding.
    if (exact.empty() || decimals == 0) return exact;
    long double v = 0;
    // Text that does not parse as a number is shown as it came.
    if (!ParseNumber(exact, v)) return exact;
    return FormatFixed(v, 0, decimals);
}

// Builds the line under the table. With no ended run it returns early, so the remark about a run
// going on is added only when there is an earlier run to speak of.
std::string Note(const LastRunSpikes& last, const Convention& c, bool running) {
    std::string note;
    if (last.run == 0) return "No run has ended yet: Start Calc (key S) makes one.";
    const std::size_t n = last.spikes.size();
    // The criterion goes through the same convention as the potentials in the table, so the two
    // can be compared.
    const std::string criterion = FormatFixed(ShownPotential(c, kSpikeCriterion), 0, 1) + " mV";
    if (n == 0) {
        note = "The last run has no spike (criterion " + criterion + ").";
    } else {
        note = std::to_string(n) + (n == 1 ? " spike" : " spikes") + " at the criterion " + criterion + ", potentials in " +
               (c.IsModern() ? "E = Er - V" : "V of 1952") + ".";
        if (n > kSpikeRowsShown)
            note += " Spikes " + std::to_string(kSpikeRowsShown + 1) + " to " + std::to_string(n) +
                    " are not listed here; Copy gives them all.";
    }
    if (running) note += " A run is going on: these are of the run before it.";
    return note;
}

}  // namespace

// Lays out the dialog from the bottom up: buttons at y 6, the note at 24, rows from 38, then units
// and names above them. The height follows the number of rows shown.
DialogTemplate SpikeMeasuresTemplate(const LastRunSpikes& last, const Convention& c, bool running) {
    const std::vector<std::vector<std::string>> rows = SpikeTableRows(last.spikes, c);
    const int shown = static_cast<int>(std::min(rows.size(), kSpikeRowsShown));
    // 8 units of margin on each side; the columns add 382, which makes the width 398.
    int width = 16;
    for (int w : kColumnWidth) width += w;
    // Room for at least one row is kept when there are no spikes. Three rows give 38 + 33 = 71.
    const int listTop = 38 + std::max(shown, 1) * 11;
    DialogTemplate t{resources::kSpikeMeasuresDialog, 10, 10, width, listTop + 24, true, "Spike Measures", {}};
    t.escapeId = resources::DID_CANCEL;
    int x = 8;
    for (int col = 0; col < kColumns; ++col) {
        // Headings take negative ids, -1 to -10 for names and -11 to -20 for units, so they stay
        // distinct from each other.
        t.controls.push_back(Text(-1 - col, kNames[col], x, listTop + 12, kColumnWidth[col] - 2));
        t.controls.push_back(Text(-11 - col, kUnits[col], x, listTop + 2, kColumnWidth[col] - 2));
        for (int row = 0; row < shown; ++row) {
            const std::string& exact = rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
            // Ids run row by row: row 2, column 3 is the first cell's id plus 23. As y grows
            // upward, the first spike is on top: with three rows they lie at 60, 49 and 38.
            t.controls.push_back(Text(resources::kSpikeMeasuresFirstCell + kColumns * row + col,
                                      Shown(exact, kDecimals[col]), x, listTop - 11 * (row + 1), kColumnWidth[col] - 2));
        }
        x += kColumnWidth[col];
    }
    t.controls.push_back(Text(resources::kSpikeMeasuresNote, Note(last, c, running), 8, 24, width - 16));
    t.controls.push_back(ControlTemplate{resources::kSpikeMeasuresCopy, ControlKind::PushButton, "~Copy", 8, 6, 40, 12,
                                         true, "Puts the whole table on the clipboard as tab-separated text, every digit."});
    t.controls.push_back(
        ControlTemplate{resources::DID_OK, ControlKind::DefaultButton, "Close", width / 2 - 20, 6, 40, 12, true, {}});
    t.controls.push_back(
        ControlTemplate{resources::DID_HELP, ControlKind::HelpButton, "~Help", width - 48, 6, 40, 12, true, {}});
    return t;
}

void ShowSpikeMeasures(MainWindowState& program, Window* owner) {
    // Works on a copy taken inside With, so the table, the note and the copied text all describe
    // the same run even if another ends while the dialog is open.
    const LastRunSpikes last = program.lastRunSpikes.With([](const LastRunSpikes& l) { return l; });
    const Convention convention = program.plot.ShownConvention();
    const DialogTemplate t = SpikeMeasuresTemplate(last, convention, program.sim.IsCalcActive());
    const std::string text = SpikeTableText(last.spikes, convention, '\t');
    // The text is captured by reference, so this handler must not outlive the function.
    auto proc = [&text](platform::Dialog& d, const platform::Message& m) -> std::intptr_t {
        if (m.id == platform::WM_HELP || (m.id == platform::WM_COMMAND && m.p1 == resources::DID_HELP)) {
            settings::ShowHelpPage(nullptr, resources::HelpTopic::SpikeMeasures);
            return 0;
        }
        // Returning here without Dismiss leaves the dialog open after a copy.
        if (m.id == platform::WM_COMMAND && m.p1 == resources::kSpikeMeasuresCopy) {
            platform::SetClipboardText(text);
            return 0;
        }
        if (m.id == platform::WM_CHAR && m.p1 == platform::VK_ESC) {
            d.Dismiss(0);
            return 0;
        }
        // Everything else, the Close button included, is left to the default handling.
        return platform::DefDialogProc(d, m);
    };
    platform::RunDialog(owner, t, proc);
}

}  // namespace hh::shell
