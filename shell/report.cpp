// The window's figures and lab report: a protocol's values by their protocol
// file names and what changed between two protocols, the summary of a run,
// and the report as one self-contained HTML file.
#include <algorithm>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "display/display.hpp"
#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/format.hpp"
#include "experiments/experiments.hpp"
#include "settings/settings.hpp"
#include "shell/shell.hpp"

namespace hh::shell {

// Turns a run's settings and stored samples into text for people: name and value lists, lines of
// what changed, a run summary and one HTML page. Values are obtained by writing the settings as
// protocol text and reading that text back, so keys and number formats follow the file writer.
// Those lists are then renamed and converted for display, and two lists in the same naming can be
// compared. The HTML formatter only reads the content its caller has gathered, embedding pictures
// as base64. Nothing here keeps state between calls.
ProtocolValues ListProtocolValues(const display::RunRecords& records) {
    // A local step state is filled from the records, so CaptureProtocol works on this run's values
    // and not on those of a calculation that may be going on.
    StepState s{};
    s.Parameters = records.Parameters;
    s.Stimuli = records.Stimuli;
    experiments::Protocol p = experiments::CaptureProtocol(s);
    p.window.reset();  // where the window stood is no part of a run
    std::string text;
    try {
        // Values that cannot be written as a protocol come back as the single pair "(protocol)"
        // and the reason, so a caller gets a list to show and no exception from the formatting.
        text = experiments::FormatProtocolText(p);
    } catch (const Error& e) {
        return {{"(protocol)", e.what()}};
    }
    // "[section]" and "[[array]]" headers, then "key = value  # comment" lines.
    ProtocolValues values;
    std::istringstream in(text);
    std::string line, prefix;
    // How many entries of each array have been met so far, by array name; the order of first
    // appearance is kept.
    std::vector<std::pair<std::string, int>> arrays;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // The double bracket has to be tested before the single one, because "[[" also begins with
        // "[".
        if (line.rfind("[[", 0) == 0) {
            const std::string name = line.substr(2, line.find("]]") - 2);
            auto it = std::find_if(arrays.begin(), arrays.end(), [&](const auto& a) { return a.first == name; });
            // A new array starts at 0 and is counted up before use, so entries are numbered from
            // 1: the second "[[voltage_steps]]" header gives the prefix "voltage_steps[2].".
            if (it == arrays.end()) it = arrays.insert(arrays.end(), {name, 0});
            prefix = name + "[" + std::to_string(++it->second) + "].";
            continue;
        }
        if (line[0] == '[') {
            // Keys of a plain section stand bare, so the prefix of an array entry before it must
            // not carry over.
            prefix.clear();
            continue;
        }
        const std::size_t eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 3);
        // The comment and the spaces before it go, so that later comparisons see the value alone:
        // "5   # ms" is cut to "5  " and then to "5".
        const std::size_t comment = value.find(" # ");
        if (comment != std::string::npos) value.resize(comment);
        while (!value.empty() && value.back() == ' ') value.pop_back();
        values.emplace_back(prefix + line.substr(0, eq), value);
    }
    return values;
}

namespace {

// The names a person reads for the protocol file's keys: the dialogs' names
// with their units.
struct ShownKey {
    const char* key;
    const char* name;
};
// Keys are matched whole, and a key without a row here is shown by its file name. The name given
// to true_current must stay the same as the one ShownProtocolValues adds by hand, or switching it
// on would read as one value gone and another new.
constexpr ShownKey kShownKeys[] = {
    {"vK_mV", "vK (mV)"},
    {"vNa_mV", "vNa (mV)"},
    {"vL_mV", "vL (mV)"},
    {"gK_mS_per_cm2", "gK (mS/cm\u00b2)"},
    {"gNa_mS_per_cm2", "gNa (mS/cm\u00b2)"},
    {"gL_mS_per_cm2", "gL (mS/cm\u00b2)"},
    {"cm_uF_per_cm2", "Cm (\u00b5F/cm\u00b2)"},
    {"k", "K"},
    {"temperature_C", "Temp (\u00b0C)"},
    {"power_n", "power of n"},
    {"power_m", "power of m"},
    {"power_h", "power of h"},
    {"multiplier_n", "dn/dt multiplier"},
    {"multiplier_m", "dm/dt multiplier"},
    {"multiplier_h", "dh/dt multiplier"},
    {"load_alpha_beta_tables", "rate tables"},
    {"port_animation", "channel animation"},
    {"consider_multitask", "Consider Multitask"},
    {"initial_voltage_mV", "initial voltage (mV)"},
    {"max_time_ms", "maximum time (ms)"},
    {"true_current", "true current stimulus"},
};
// The entries of the stimulus lists: "voltage_steps[2].at_ms" is "voltage step 2 at (ms)".
struct ShownEntryKey {
    const char* list;
    const char* entry;
    const char* key;
    const char* name;  // after "<entry> <i>"
};
// A row applies when both the list and the key match, since from_ms and to_ms occur in two lists.
// An entry without a row keeps its file form, index included.
constexpr ShownEntryKey kShownEntryKeys[] = {
    {"voltage_steps", "voltage step", "at_ms", " at (ms)"},
    {"voltage_steps", "voltage step", "strength_mV", " (mV)"},
    {"current_pulses", "current pulse", "from_ms", " from (ms)"},
    {"current_pulses", "current pulse", "to_ms", " to (ms)"},
    {"current_pulses", "current pulse", "strength_uA_per_cm2", " (\u00b5A/cm\u00b2)"},
    {"clamp_intervals", "clamp", "from_ms", " from (ms)"},
    {"clamp_intervals", "clamp", "to_ms", " to (ms)"},
    {"clamp_intervals", "clamp", "voltage_mV", " (mV)"},
};

// The length is compared first because the sizes are unsigned: subtracting a longer ending from a
// shorter text would wrap round to a huge position.
bool EndsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// Works on copies of the listed pairs in file order. Conversion goes by the unit at the end of the
// file key, so it depends on the key and not on the name shown.
ProtocolValues ShownProtocolValues(const display::RunRecords& records, const Convention& c) {
    ProtocolValues shown;
    for (auto [key, value] : ListProtocolValues(records)) {
        // Potentials and currents in the convention, through their decimals.
        long double v = 0;
        // Outside the modern convention the file's own text is kept as it is. Text that does not
        // parse as a number, such as a refusal reason, also passes through unchanged.
        if (c.IsModern() && ParseNumber(value, v)) {
            if (EndsWith(key, "_mV")) value = FormatRoundTrip(ShownTypedPotential(c, v));
            else if (EndsWith(key, "_uA_per_cm2")) value = FormatRoundTrip(ShownCurrent(c, v));
        }
        if (value == "true") value = "on";
        else if (value == "false") value = "off";
        std::string name = key;
        for (const ShownKey& k : kShownKeys)
            if (key == k.key) name = k.name;
        // For "voltage_steps[2].at_ms" the brackets are at 13 and 15, which gives the list
        // "voltage_steps", the index "2" and, from position 17, the field "at_ms"; the name
        // becomes "voltage step 2 at (ms)".
        const std::size_t open = key.find('['), close = key.find("].");
        if (open != std::string::npos && close != std::string::npos) {
            const std::string list = key.substr(0, open), index = key.substr(open + 1, close - open - 1),
                              field = key.substr(close + 2);
            for (const ShownEntryKey& k : kShownEntryKeys)
                if (list == k.list && field == k.key) name = std::string(k.entry) + " " + index + k.name;
        }
        // Name and value are moved out here, but key is still whole for the test that follows,
        // because name was made as a copy of it.
        shown.emplace_back(std::move(name), std::move(value));
        // A file names the true current only when it is on; a person reads it either way.
        if (key == "max_time_ms" && !records.Parameters.trueCurrent) shown.emplace_back("true current stimulus", "off");
    }
    return shown;
}

// Pairs are matched by name, not position, and values are compared as text, so both lists must
// come from the same lister and convention. New and changed values come first in the order of
// `after`, then those gone. Stimuli match by index: deleting the first of two pulses shows up as
// changes to pulse 1, where the two differed, and as pulse 2 gone.
std::vector<std::string> ProtocolChanges(const ProtocolValues& before, const ProtocolValues& after) {
    auto find = [](const ProtocolValues& list, const std::string& name) -> const std::string* {
        for (const auto& [n, v] : list)
            if (n == name) return &v;
        return nullptr;
    };
    std::vector<std::string> changes;
    for (const auto& [name, value] : after) {
        const std::string* old = find(before, name);
        if (!old) changes.push_back(name + " " + value + " (new)");
        else if (*old != value) changes.push_back(name + " " + *old + " \u2192 " + value);
    }
    for (const auto& [name, value] : before)
        if (!find(after, name)) changes.push_back(name + " " + value + " (gone)");
    return changes;
}

display::RunRecords DefaultRunRecords() {
    display::RunRecords r{};
    SetDefaultParameters(r.Parameters);
    return r;
}

// Stored samples are read from index 1 up to and including the count. Without samples the peak
// fields keep their zeros, which the report prints as "-".
RunSummary SummariseRun(int number, const TraceStore& traces) {
    RunSummary s;
    s.number = number;
    s.samples = display::StoredSampleCount(traces);
    // Depolarisation is negative: the peak is the lowest V.
    for (int i = 1; i <= s.samples; ++i) {
        const SampleRecord& r = traces.samples[static_cast<std::size_t>(i)];
        // The first sample seeds the peak, so a run whose V never falls below 0 does not report
        // the initial 0. The strict comparison keeps the earliest time when several samples share
        // the lowest V.
        if (i == 1 || r.V < s.peakV) {
            s.peakV = r.V;
            s.peakTime = r.t;
        }
    }
    // The count kept with the traces is used and not one made from the stored samples, which can
    // be too sparse to show each spike.
    s.spikes = static_cast<int>(traces.spikeCount);
    return s;
}

namespace {

// One pass over the input, so the "&" of an entity just written is not escaped again. The
// quotation mark matters where the text goes into an attribute, such as a chart's alt text. Other
// bytes are copied, which leaves UTF-8 sequences whole.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string Trimmed(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \r\n");
    // Text of nothing but spaces and line ends must return here, since substr would throw for a
    // start at npos.
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \r\n") - a + 1);
}

// Goes into the page unescaped, inside its style element. The table-header-group rule lets a
// browser repeat a table's heading on each printed page, which helps with the long table of
// samples.
constexpr const char* kStyle =
    "body { font-family: sans-serif; margin: 2em; color: #000; background: #fff; }\n"
    "h1 { font-size: 1.5em; } h2 { font-size: 1.2em; margin-top: 1.5em; }\n"
    "table { border-collapse: collapse; margin: 0.5em 0 1em; }\n"
    "th, td { border: 1px solid #999; padding: 0.1em 0.5em; text-align: right; }\n"
    "th { background: #eee; } .name { text-align: left; }\n"
    "img { max-width: 100%; height: auto; image-rendering: pixelated; }\n"
    "@media print {\n"
    "  body { margin: 0; font-size: 10pt; }\n"
    "  h2 { break-after: avoid; }\n"
    "  tr, img { break-inside: avoid; }\n"
    "  thead { display: table-header-group; }\n"
    "}\n";

}  // namespace

// Standard base64 with padding and no line breaks, as a data URI takes it. Three bytes become four
// digits, and an empty input gives an empty string.
std::string Base64(const std::string& bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap round for fewer than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // Each byte goes through unsigned char; a negative char would otherwise spread its sign
        // bits over the bytes beside it. "Man" is 0x4D616E, whose six-bit groups 19, 22, 5 and 46
        // give "TWFu".
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    // One or two bytes are left over. Two give three digits and one "=", one gives two digits and
    // "==": "M" alone becomes "TQ==".
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (two ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0u);
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += two ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Builds the page from top to bottom in one string. Names, values, titles and change texts pass
// through Escaped, and pictures are written into the page itself, so it needs no other file.
// Potentials still held as numbers are converted here by c.convention; the protocol, change and
// experiment texts must arrive already in the convention they are to show.
std::string FormatReportHtml(const ReportContent& c) {
    std::string h;
    h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    h += "<title>hhcalc report " + Escaped(c.date) + "</title>\n<style>\n" + kStyle + "</style>\n</head>\n<body>\n";
    h += "<h1>Hodgkin and Huxley: lab report</h1>\n";
    h += "<p>Date: " + Escaped(c.date) + "</p>\n";
    const Convention& cv = c.convention;
    if (cv.IsModern()) {
        h += "<p>Potentials are membrane potentials E = Er \u2212 V in mV (Er " + FormatRoundTrip(cv.restingPotential) +
             " mV), depolarisation positive; an inward current and a hyperpolarising pulse are negative; times in ms, "
             "conductances in mS/cm\u00b2, currents in \u00b5A/cm\u00b2.</p>\n";
    } else {
        h += "<p>Potentials are displacements from rest in mV, depolarisation negative; times in ms, "
             "conductances in mS/cm\u00b2, currents in \u00b5A/cm\u00b2.</p>\n";
    }
    if (c.trueCurrent)
        h += "<p>True current stimulus: a current pulse enters as a current density, Cm \u00b7 dV/dt = I \u2212 Ii.</p>\n";

    h += "<h2>Figure</h2>\n";
    h += "<p><img src=\"data:image/png;base64," + Base64(c.png) + "\" width=\"" + std::to_string(c.figureWidth) +
         "\" height=\"" + std::to_string(c.figureHeight) + "\" alt=\"The plot of the runs\"></p>\n";

    h += "<h2>Protocol</h2>\n<h3>Values that differ from the defaults</h3>\n";
    if (c.changedFromDefaults.empty()) {
        h += "<p>None: every value is the default.</p>\n";
    } else {
        h += "<ul>\n";
        for (const std::string& s : c.changedFromDefaults) h += "<li>" + Escaped(s) + "</li>\n";
        h += "</ul>\n";
    }
    h += "<h3>Every value</h3>\n<table>\n<thead><tr><th class=\"name\">Value</th><th>Setting</th></tr></thead>\n<tbody>\n";
    for (const auto& [name, value] : c.protocol)
        h += "<tr><td class=\"name\">" + Escaped(name) + "</td><td>" + Escaped(value) + "</td></tr>\n";
    h += "</tbody>\n</table>\n";

    h += "<h2>Runs</h2>\n";
    if (c.runs.empty()) {
        h += "<p>No run yet.</p>\n";
    } else {
        // The criterion, -50 mV of displacement, is E = Er + 50 in the modern convention.
        const std::string criterion =
            cv.IsModern() ? "E = Er + " + FormatFixed(-kSpikeCriterion, 1, 0) + " mV (" +
                                FormatRoundTrip(ShownTypedPotential(cv, kSpikeCriterion)) + " mV)"
                          : FormatFixed(kSpikeCriterion, 1, 0) + " mV";
        // With Er at -65 mV the modern wording is "E = Er + 50 mV (-15 mV)", because E = Er - V
        // and -65 - (-50) = -15.
        h += "<p>A spike is the membrane's own excursion to " + criterion +
             " or beyond, found at every step of the run: it counts only while the ionic current is inward, "
             "not when a stimulus alone pushes the potential there; the peak is the most depolarised stored "
             "sample.</p>\n";
        // The explicit std::string is needed: without it this would add two character pointers,
        // which does not compile.
        h += std::string("<table>\n<thead><tr><th>Run</th><th>Peak ") + (cv.IsModern() ? "E" : "V") +
             " (mV)</th><th>Time of peak (ms)</th><th>Spikes</th>"
             "<th>Samples</th><th class=\"name\">What changed from the run before</th></tr></thead>\n<tbody>\n";
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            const RunSummary& r = c.runs[i];
            // Number 0 marks the run that is not among the kept ones, so it is labelled in words.
            const std::string number = r.number > 0 ? std::to_string(r.number) : "current";
            // The change texts run parallel to the runs by index; a run beyond the end of that
            // list gets an empty cell.
            const std::string changes = i < c.runChanges.size() ? c.runChanges[i] : "";
            // Peak and time mean nothing without a stored sample and show "-", while the spike
            // count is printed either way.
            h += "<tr><td>" + number + "</td><td>" + (r.samples ? FormatFixed(ShownPotential(cv, r.peakV), 1, 2) : "-") + "</td><td>" +
                 (r.samples ? FormatFixed(r.peakTime, 1, 2) : "-") + "</td><td>" + std::to_string(r.spikes) +
                 "</td><td>" + std::to_string(r.samples) + "</td><td class=\"name\">" + Escaped(changes) +
                 "</td></tr>\n";
        }
        h += "</tbody>\n</table>\n";
    }

    if (!c.experiments.empty()) {
        h += "<h2>Experiments</h2>\n<p>The experiments run in the Experiments window during the session, oldest "
             "first, their values in the convention of each when it ran.</p>\n";
        for (const ReportExperiment& e : c.experiments) {
            h += "<h3>" + Escaped(e.title) + "</h3>\n";
            // The table's CSV: a heading line, then a line per row.
            std::istringstream lines(e.table);
            std::string line;
            bool heading = true;
            h += "<table>\n";
            while (std::getline(lines, line)) {
                std::string row = heading ? "<thead><tr>" : "<tr>";
                std::size_t start = 0;
                // The cell is written before the test for a further comma, so the last cell and
                // empty ones are kept: "a,,b" gives three cells. Every comma ends a cell, so the
                // table's cells must not contain any.
                for (;;) {
                    const std::size_t comma = line.find(',', start);
                    const std::string cell =
                        line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                    row += (heading ? "<th>" : "<td>") + Escaped(cell) + (heading ? "</th>" : "</td>");
                    if (comma == std::string::npos) break;
                    start = comma + 1;
                }
                // The first line closes the head and opens the body, and the rows after it go into
                // that body.
                h += row + (heading ? "</tr></thead>\n<tbody>\n" : "</tr>\n");
                heading = false;
            }
            h += "</tbody>\n</table>\n";
            // The figures' text becomes one list item per line, trimmed, with blank lines left
            // out.
            if (!e.figures.empty()) {
                std::istringstream figures(e.figures);
                std::string figure;
                h += "<ul>\n";
                while (std::getline(figures, figure))
                    if (!Trimmed(figure).empty()) h += "<li>" + Escaped(Trimmed(figure)) + "</li>\n";
                h += "</ul>\n";
            }
            // An experiment without a chart has empty bytes here and gets no image. The size
            // written is the fixed one of chart pictures, so the PNG is expected to have been
            // drawn at it.
            if (!e.chartPng.empty())
                h += "<p><img src=\"data:image/png;base64," + Base64(e.chartPng) + "\" width=\"" +
                     std::to_string(display::kChartPictureWidth) + "\" height=\"" +
                     std::to_string(display::kChartPictureHeight) + "\" alt=\"" + Escaped(e.title) + "\"></p>\n";
        }
    }

    h += "<h2>Samples</h2>\n<p>The samples of the current run, as Copy Traces writes them.</p>\n";
    h += std::string("<table>\n<thead><tr><th>t (ms)</th><th>") + (cv.IsModern() ? "E" : "V") +
         " (mV)</th><th>gK (mS/cm\u00b2)</th><th>gNa (mS/cm\u00b2)</th>"
         "<th>n</th><th>m</th><th>h</th><th>Ii (\u00b5A/cm\u00b2)</th></tr></thead>\n<tbody>\n";
    for (const SampleRecord& r : c.samples) {
        // The same line formatter as the export's, split at its tabs, keeps these columns equal to
        // the exported ones. Its fields must stay in the order of the eight headings above.
        // Trimmed takes off padding and any line end.
        std::string line = settings::FormatExportLine(r, cv), row = "<tr>";
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            row += "<td>" + Trimmed(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)) +
                   "</td>";
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        h += row + "</tr>\n";
    }
    h += "</tbody>\n</table>\n</body>\n</html>\n";
    return h;
}

// localtime_r fills the caller's own structure, so other threads that convert times do not disturb
// it. The zone name comes from the system's local time setting.
std::string ReportDate(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M %Z", &local);
    return text;
}

}  // namespace hh::shell
