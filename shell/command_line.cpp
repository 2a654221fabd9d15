// Batch mode: one calculation without any window, from the same start-up
// and engine code as the program, written as the export table.
#include <algorithm>
#include <functional>
#include <cerrno>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <array>
#include <compare>
#include <cstdint>
#include <system_error>
#include <type_traits>
#include <utility>
#include <unistd.h>
#include <vector>

#include <CLI/CLI.hpp>

#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/fileio.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "engine/limits.hpp"
#include "engine/sample_recorder.hpp"
#include "engine/schema.hpp"
#include "engine/shapes.hpp"
#include "engine/spike_measures.hpp"
#include "experiments/experiments.hpp"
#include "platform/platform.hpp"
#include "settings/settings.hpp"
#include "shell/course.hpp"
#include "shell/shell.hpp"
#include "shell/spike_table.hpp"
#include "words/words.hpp"

namespace hh::shell {

void BatchMessage(const std::string& text) { std::fprintf(stderr, "hhcalc: %s\n", text.c_str()); }

namespace {

// --help: the text before the options, the options (each line made from the
// option's entry, a value's from its row of the schema) and the text after.
const char* const kHelpHead =
    "Usage: hhcalc [SETTINGS-FILE]\n"
    "       hhcalc PROTOCOL-FILE.toml\n"
    "       hhcalc --batch [OPTION]...\n"
    "\n"
    "Without --batch, opens the simulator's window with the membrane constants of\n"
    "SETTINGS-FILE (default ZELB.hxl of the current folder, when it exists), or\n"
    "with the whole protocol of a file whose name ends in .toml. The\n"
    "menus, keys and dialogs are described in the manual page hhcalc(1). With\n"
    "--probe, the longest time the window took to answer during runs is printed\n"
    "on standard error when it closes.\n"
    "\n"
    "With --batch, runs one calculation without a window and writes the samples\n"
    "as the export table (one CR LF line per sample, eight TAB-separated columns:\n"
    "t, V, gK, gNa, n, m, h, Ii).\n"
    "\n"
    "The settings file ZELB.hxl of the current folder is read when it exists.\n"
    "Numbers are written like 15, -15, 0.5, .5 or 1.5E1.\n"
    "\n"
    "Options:\n";

const char* const kHelpExperiments =
    "\n"
    "Experiments (--experiment KIND, or a protocol file's [experiment]) compute a\n"
    "family of runs on every core and write a table as CSV; the summary figures go\n"
    "to standard error, and so does the progress (a bar on a terminal, else a line\n"
    "per finished row):\n";

const char* const kHelpTail =
    "LISTs are comma-separated numbers: 0.5,1,2.\n"
    "\n"
    "Each option that takes one value may be given once.\n"
    "\n"
    "A run that ends before its maximum time (|V| reached 200 mV) or had corrector\n"
    "errors says so in one line on standard error; the table is written as usual.\n"
    "When standard error is a terminal, a long run shows its progress there.\n"
    "\n"
    "Exit status: 0 done, 1 the output could not be written (or another failure,\n"
    "or an experiment stopped by SIGINT or SIGTERM), 2 a bad option, value,\n"
    "settings, protocol or rate-table file (nothing is written).\n";

// One line group of --help: an option with its value's form and its help;
// an option with a row of the schema takes both from the row.
struct HelpEntry {
    std::string_view option;
    std::string_view meta;
    std::string_view help;
};

HelpEntry FromRow(schema::Id id) {
    const schema::Row& r = schema::RowOf(id);
    return {r.option, r.meta, r.help};
}

// The options of a plain run, then those of the experiments, as --help lists them.
std::vector<HelpEntry> RunHelp() {
    using schema::Id;
    return {
        {"--settings", "FILE", "read the membrane constants from this settings file"},
        FromRow(Id::MaxTime),
        FromRow(Id::InitialVoltage),
        {"--voltage-step", "AT:MV", "set the potential to MV at time AT"},
        {"--current-pulse", "FROM:TO:UA", "a current of UA microA/cm2 from FROM to TO ms"},
        {"--clamp", "FROM:TO:MV",
         "clamp the potential at MV from FROM to TO ms\n(each of these three may be given up to 10 times;\nthe "
         "entries apply in the order given)"},
        {"--ramp", "FROM:TO:START:END", "a current rising in a line from START to END\nmicroA/cm2 between FROM and TO ms"},
        // A first line that is empty puts the help under the option.
        {"--sine", "FROM:TO:AMPLITUDE:HZ[:PHASE[:OFFSET]]",
         "\nOFFSET + AMPLITUDE microA/cm2 times the sine of\nHZ (at most 25000) from FROM to TO ms, starting at\nPHASE "
         "degrees (defaults 0)"},
        {"--noise", "FROM:TO:MEAN:SD:TAU:SEED",
         "\na noisy current of mean MEAN and standard\ndeviation SD microA/cm2, correlation time TAU ms\n(at least "
         "0.01), from FROM to TO ms; the same SEED\n(a whole number) gives the same noise every run\n(each shape up "
         "to 10 times; added to the current\npulses, and the step shortened to follow them)"},
        {"--convention", "1952|modern",
         "the sign convention of the values typed above and\nof the table: 1952 (default) the displacement\nfrom "
         "rest, depolarisation negative, inward\ncurrent positive; modern the membrane potential\nE = Er - V and the "
         "current -I (depolarisation\npositive, inward current negative); with an\nexperiment, also of --holding, "
         "--potentials,\n--criterion and --currents, of its table,\nfigures and chart (a protocol file's values "
         "are\nin the convention the file declares, 1952 unless\nit says convention = \"modern\")"},
        FromRow(Id::RestingPotential),
        {"--true-current", "",
         "a current pulse enters as a current density,\nCm dV/dt = UA - Ii (default: UA divided by the\ntotal "
         "conductance)"},
        {"--rate-tables", "FILE", "take the rates from this rate-table file"},
        {"--write-rate-tables", "FILE", "write the rate-table file of the formulas and stop"},
        {"--out", "FILE", "write the table to FILE (ending in one 0x1A byte)\ninstead of standard output"},
        {"--png", "FILE",
         "after the run, draw the plot as the window shows it\nand write it to FILE as a PNG picture (the table\nis "
         "then written only with --out)"},
        {"--size", "WxH", "client size of that picture in pixels, each 100 to\n4000 (default 400x380)"},
        {"--style", "standard|classroom",
         "that picture as the window draws it (standard,\nthe default) or as its classroom display does"},
        {"--ionic-currents", "", "with --png, draw the sodium, potassium and leak\ncurrents INa, IK and IL beside Ii, at its scale"},
        {"--samples", "N",
         "store N samples of the run (a whole number from\n100 to 100000; default 800): the table's lines and\nthe "
         "points drawn; a long run needs more to show\neach spike's peak"},
        {"--csv", "FILE",
         "write every trace of the run to FILE as CSV with a\nheader: t, V, gK, gNa, n, m, h, the "
         "sodium,\npotassium and leak currents INa, IK and IL, and\ntheir sum Ii (the table is then written only "
         "with\n--out); with --measures, the spike table instead"},
        {"--phase-plane", "",
         "after the run, write t, V and dV/dt of each sample\nas CSV (to --csv or standard output); --png "
         "FILE\ndraws dV/dt against V instead of the plot (the\ntable is then written only with --out)"},
        {"--rate-curves", "",
         "instead of a run, write the gates' rate curves as\nCSV (to --csv or standard output): V (E in "
         "the\nmodern convention) from -120 to 80 mV, then\nalpha, beta, steady state and time constant of\nn, m "
         "and h at the settings' temperature and\nmultipliers; --png FILE draws the steady states\nand time "
         "constants (--size, default 640x760)"},
        {"--measures", "",
         "after the run, write the measures of each of its\nspikes (at the --criterion, default -50 mV) as\nCSV, to "
         "--csv FILE or standard output: onset,\nthreshold, peak, amplitude, time to peak,\nhalf-width, max rise, "
         "AHP and AHP time (the\ntable is then written only with --out)"},
        {"--summary", "",
         "print steps, samples, last t, the most negative V\nof the stored samples and corrector errors "
         "on\nstandard error"},
        {"--protocol", "FILE",
         "take every value from this protocol file (TOML);\nthe options given override the file's values; "
         "each\nkind of stimulus given replaces the file's entries\nof that kind (not with --settings)"},
        {"--help", "", "show this text and stop"},
        {"--version", "", "show the version and stop"},
    };
}

std::vector<HelpEntry> ExperimentHelp() {
    using schema::Id;
    return {
        {"--experiment", "KIND",
         "threshold, strength-duration, refractory,\nclamp-family, f-i, inactivation, recovery, tail\nor sweep"},
        {"--stimulus", "current-pulse|initial-voltage", "what the threshold is found for"},
        FromRow(Id::PulseStart),
        FromRow(Id::Duration),
        FromRow(Id::Durations),
        FromRow(Id::Intervals),
        FromRow(Id::Holding),
        FromRow(Id::Potentials),
        FromRow(Id::ClampInterval),
        FromRow(Id::Currents),
        FromRow(Id::Prepulses),
        FromRow(Id::PrepulseLength),
        FromRow(Id::TestPotential),
        FromRow(Id::TestLength),
        FromRow(Id::RecoveryIntervals),
        FromRow(Id::StepPotential),
        FromRow(Id::StepLength),
        FromRow(Id::ReturnPotentials),
        FromRow(Id::ReturnLength),
        {"--sweep", "NAME=LIST",
         "sweep: a membrane constant by its settings-file\nname (gNa, gK, vK, Temp, ...) and its values"},
        {"--measure", "NAME",
         "sweep: threshold, spikes, frequency or peak, or a\nmeasure of each run's first spike: onset,\nspike-threshold, "
         "spike-peak, amplitude,\ntime-to-peak, half-width, max-rise, ahp or\nahp-time (empty for a run without a "
         "spike)"},
        FromRow(Id::Criterion),
        FromRow(Id::Precision),
        FromRow(Id::Limit),
        {"--csv", "FILE", "write the table to FILE instead of standard output"},
        {"--png", "FILE", "write the chart to FILE (--size, default 640x420)"},
        {"--jobs", "N", "threads, 1 to 256 (default: every core)"},
    };
}

// "  --max-time MS" in a column of 29, the help after it, its further lines
// under the first.
std::string HelpLines(const std::vector<HelpEntry>& entries) {
    constexpr std::size_t kColumn = 29;
    std::string out;
    for (const HelpEntry& e : entries) {
        std::string head = "  " + std::string(e.option) + (e.meta.empty() ? "" : " " + std::string(e.meta));
        std::string_view help = e.help;
        if (help.substr(0, 1) == "\n") {
            out += head + "\n";
            head.clear();
            help.remove_prefix(1);
        }
        head += head.size() < kColumn ? std::string(kColumn - head.size(), ' ') : std::string(3, ' ');
        for (bool first = true;; first = false) {
            const std::size_t end = help.find('\n');
            out += (first ? head : std::string(kColumn, ' ')) + std::string(help.substr(0, end)) + "\n";
            if (end == std::string_view::npos) break;
            help.remove_prefix(end + 1);
        }
    }
    return out;
}

const std::string& Help() {
    static const std::string text =
        kHelpHead + HelpLines(RunHelp()) + kHelpExperiments + HelpLines(ExperimentHelp()) + kHelpTail;
    return text;
}

// A bad option or value; the text is the whole message line.
struct UsageError {
    std::string text;
};

// The range of a real: "from -X to X" with X the largest finite value.
template <typename Real>
std::string RealRange(Real largest) {
    char text[64];
    std::snprintf(text, sizeof text, "from -%Lg to %Lg", static_cast<long double>(largest),
                  static_cast<long double>(largest));
    return text;
}

// Why a text that its field's conversion refused was refused: no number at
// all, or a number beyond the field's range.
std::string Refusal(std::string_view text, const std::string& what, const std::string& range) {
    long double ignored = 0;
    const std::size_t start = text.find_first_not_of(' ');
    const bool number = start != std::string_view::npos && ReadNumber(text.substr(start), ignored) != NumberText::NotANumber;
    return QuotedText(text) + (number ? " is out of range (" + range + ")" : " is not a number (" + what + ")");
}

// The maximum time and the initial voltage, read as the value box of their
// dialog reads them.
long double BoxNumber(const std::string& option, const std::string& text, const std::string& what,
                      const std::string& range) {
    long double v = 0;
    if (!settings::ReadEntryNumber(text, v)) throw UsageError{option + ": " + Refusal(text, what, range)};
    return v;
}

// The fields of value between the separators (one field without any).
std::vector<std::string_view> Fields(std::string_view value, char separator) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t at = value.find(separator);
        fields.push_back(value.substr(0, at));
        if (at == std::string_view::npos) return fields;
        value.remove_prefix(at + 1);
    }
}

// "a:b:c" split into exactly `parts` numbers.
std::vector<long double> Numbers(const std::string& option, const std::string& value, std::size_t parts,
                                 const char* form) {
    const std::vector<std::string_view> fields = Fields(value, ':');
    if (fields.size() != parts) {
        throw UsageError{option + ": " + QuotedText(value) + " is not of the form " + form};
    }
    // Each value read as the stimulus dialogs read their fields.
    std::vector<long double> out;
    for (std::string_view f : fields) {
        long double v = 0;
        if (!settings::ReadStimulusNumber(std::string(f), v)) {
            throw UsageError{option + ": " + QuotedText(value) + ": " +
                             Refusal(f, std::string("form ") + form, RealRange(DBL_MAX))};
        }
        out.push_back(v);
    }
    return out;
}

template <typename T>
void AddEntry(std::vector<T>& list, const T& entry, const std::string& option, const std::string& value) {
    if (list.size() >= static_cast<std::size_t>(kMaxStimuli)) {
        throw UsageError{option + ": " + QuotedText(value) + ": at most " + std::to_string(kMaxStimuli) +
                         " entries can be given"};
    }
    list.push_back(entry);
}

// The experiment options that take numbers (the rows of the schema with an
// option and a table of Experiment): a number, FROM:TO or a comma-separated
// list, each read as an entry field reads it (as a protocol file's numbers are
// read, so that both give the same runs).
std::vector<long double> ExperimentNumbers(const std::string& option, const std::string& value, schema::Shape form) {
    using schema::Shape;
    const std::vector<std::string_view> fields = Fields(value, form == Shape::List ? ',' : ':');
    if ((form == Shape::Real && fields.size() != 1) || (form == Shape::Interval && fields.size() != 2)) {
        throw UsageError{option + ": " + QuotedText(value) + " is not of the form " +
                         (form == Shape::Real ? "a number" : "FROM:TO")};
    }
    if (fields.size() > 1000) throw UsageError{option + ": " + QuotedText(value) + ": more than 1000 values"};
    std::vector<long double> out;
    for (std::string_view f : fields) {
        long double v = 0;
        const std::string text(f);
        if (!settings::ReadEntryNumber(text, v)) {
            const std::string what = form == Shape::List ? "a comma-separated list of numbers"
                                     : form == Shape::Interval ? "form FROM:TO"
                                                               : "a number";
            throw UsageError{option + ": " + (fields.size() > 1 ? QuotedText(value) + ": " : std::string()) +
                             Refusal(text, what, RealRange(LDBL_MAX))};
        }
        out.push_back(v);
    }
    return out;
}

std::string RunOnlyRefusal(const std::string& option) {
    if (option == "--measures") return option + ": not with an experiment (it measures the spikes of one run)";
    if (option == "--out" || option == "--summary")
        return option + ": not with an experiment (its table goes to --csv or standard output)";
    return option + ": not with an experiment (its runs have their own stimuli)";
}

std::string ExperimentOnlyRefusal(const std::string& option) {
    return option + ": only with " + (option == "--criterion" ? "--measures or " : "") +
           "an experiment (--experiment KIND, or a protocol file with an [experiment] table)";
}

// The options that give a stimulus, each as often as there are entries.
bool IsStimulusOption(const std::string& option) {
    return option == "--voltage-step" || option == "--current-pulse" || option == "--clamp" || option == "--ramp" ||
           option == "--sine" || option == "--noise";
}

// A shape of the command line, refused with the reason ShapeFault gives.
template <typename Shape>
void AddShape(std::vector<Shape>& list, const Shape& shape, const std::string& option, const std::string& value) {
    if (const std::string fault = ShapeFault(shape); !fault.empty())
        throw UsageError{option + ": " + QuotedText(value) + ": " + fault};
    AddEntry(list, shape, option, value);
}

// Whether the plain-run options given are only stimuli of a sweep's base
// protocol (a sweep runs the protocol's own stimuli).
bool StimuliOfSweep(const std::optional<experiments::ExperimentKind>& kind, const std::vector<std::string>& runOnly) {
    if (kind != experiments::ExperimentKind::Sweep) return false;
    for (const std::string& option : runOnly)
        if (!IsStimulusOption(option)) return false;
    return true;
}

// A value of the schema's row typed after its option, as the value box of its
// dialog reads it: refused outside the row's range, with the range in the
// message as the dialog gives it.
long double RowValue(const schema::Row& row, const std::string& text, const Convention& c) {
    const std::string range = schema::RangeText(row, c, true);
    const std::string option(row.option);
    const std::string rule = schema::RuleText(row, c);
    const long double typed = BoxNumber(option, text, std::string(row.meta) + ", " + range, rule);
    if (!schema::Accepts(row, schema::Stored(row, c, typed)))
        throw UsageError{option + ": " + QuotedText(text) + " is out of range (" + rule + ")"};
    return typed;
}

// --help or --version, found before any fault: parsing stops there.
struct Stop {
    BatchRequest request;
};

// The options that take a value, and the value's form for "a value is missing".
struct ValueOption {
    std::string_view name;
    std::string_view meta;
};

BatchRequest ParseOptions(const std::vector<std::string>& args, BatchOptions& o) {
    // The command line is split by CLI11; each option's callback runs as the
    // option is met, so that the first fault in the order given is the one
    // reported, and a text that is no option (CLI11's extras) is refused as
    // soon as an option after it, or the end, is reached.
    CLI::App app;
    app.set_help_flag();
    app.allow_extras();
    const auto refuseExtras = [&app] {
        const std::vector<std::string> extras = app.remaining();
        if (!extras.empty())
            throw UsageError{"unknown option " + QuotedText(extras.front()) +
                             " (hhcalc --batch --help lists the options)"};
    };
    // The options that take one value, with the value given first.
    std::vector<std::pair<std::string, std::string>> given;
    std::vector<ValueOption> valueOptions;
    std::string initialVoltageText;
    // An option that takes a value, with what it does with that value.
    const auto value = [&](std::string_view name, std::string_view meta, std::function<void(const std::string&)> use,
                           bool repeats = false) {
        const std::string option(name);
        valueOptions.push_back({name, meta});
        app.add_option(
               option,
               [&, option, use, repeats](const CLI::results_t& results) {
                   refuseExtras();
                   const std::string& v = results.at(0);
                   if (!repeats) {
                       for (const auto& [earlier, first] : given) {
                           if (earlier == option) {
                               throw UsageError{option + ": given twice (" + QuotedText(first) + " and " +
                                                QuotedText(v) + "); it takes one value"};
                           }
                       }
                       given.emplace_back(option, v);
                   }
                   use(v);
                   return true;
               })
            ->type_size(1)
            ->expected(1)
            ->trigger_on_parse();
    };
    const auto file = [&](std::string_view name, std::string& target) {
        value(name, "FILE", [&target, name](const std::string& v) {
            if (v.empty()) throw UsageError{std::string(name) + ": the file name is empty"};
            target = v;
        });
    };
    const auto flag = [&](std::string_view name, std::function<void()> use) {
        app.add_flag_callback(std::string(name), [&, use] {
               refuseExtras();
               use();
           })
            ->disable_flag_override()
            ->trigger_on_parse();
    };
    // The options that only a plain run takes, and those only an experiment takes, in the order given.
    const auto runOnly = [&o](const std::string& option) {
        if (std::find(o.runOnly.begin(), o.runOnly.end(), option) == o.runOnly.end()) o.runOnly.push_back(option);
    };

    flag("--help", [] { throw Stop{BatchRequest::Help}; });
    flag("--version", [] { throw Stop{BatchRequest::Version}; });
    flag("--summary", [&] {
        runOnly("--summary");
        o.summary = true;
    });
    flag("--measures", [&] {
        runOnly("--measures");
        o.measures = true;
    });
    flag("--true-current", [&] { o.trueCurrent = true; });
    flag("--ionic-currents", [&] {
        runOnly("--ionic-currents");
        o.ionicCurrents = true;
    });
    flag("--rate-curves", [&] { o.rateCurves = true; });
    flag("--phase-plane", [&] { o.phasePlane = true; });
    value("--samples", "N", [&](const std::string& v) {
        runOnly("--samples");
        std::string error;
        if (!settings::ReadSamplesPerRun(v, o.samplesPerRun, error)) throw UsageError{"--samples: " + error};
    });
    file("--settings", o.settingsFile);
    const schema::Row& maxTime = schema::RowOf(schema::Id::MaxTime);
    value(maxTime.option, maxTime.meta, [&](const std::string& v) {
        const std::string range = schema::RuleText(maxTime);
        o.maxTime = BoxNumber("--max-time", v, std::string(maxTime.meta), range);
        if (!schema::Accepts(maxTime, o.maxTime))
            throw UsageError{"--max-time: " + QuotedText(v) + " is out of range (" + range + ")"};
        o.haveMaxTime = true;
    });
    const schema::Row& initialVoltage = schema::RowOf(schema::Id::InitialVoltage);
    value(initialVoltage.option, initialVoltage.meta, [&](const std::string& v) {
        // Its range is that of the convention, which may follow: read once all is read.
        initialVoltageText = v;
        o.haveInitialVoltage = true;
    });
    const auto stimulus = [&](std::string_view name, const char* form, std::size_t parts, auto add) {
        value(
            name, form,
            [&, name, form, parts, add](const std::string& v) {
                const std::string option(name);
                runOnly(option);
                add(Numbers(option, v, parts, form), v);
            },
            true);
    };
    stimulus("--voltage-step", "AT:MV", 2, [&](const std::vector<long double>& n, const std::string& v) {
        AddEntry(o.steps, VoltageStep{n[0], n[1]}, "--voltage-step", v);
    });
    stimulus("--current-pulse", "FROM:TO:UA", 3, [&](const std::vector<long double>& n, const std::string& v) {
        AddEntry(o.pulses, StimulusPulse{n[0], n[1], n[2]}, "--current-pulse", v);
    });
    stimulus("--clamp", "FROM:TO:MV", 3, [&](const std::vector<long double>& n, const std::string& v) {
        AddEntry(o.clamps, StimulusPulse{n[0], n[1], n[2]}, "--clamp", v);
    });
    stimulus("--ramp", "FROM:TO:START:END", 4, [&](const std::vector<long double>& n, const std::string& v) {
        AddShape(o.ramps, RampStimulus{n[0], n[1], n[2], n[3]}, "--ramp", v);
    });
    // A sine's phase and offset may be left out (0).
    const char* const sineForm = "FROM:TO:AMPLITUDE:HZ[:PHASE[:OFFSET]]";
    value(
        "--sine", sineForm,
        [&, sineForm](const std::string& v) {
            runOnly("--sine");
            const std::size_t parts = std::clamp<std::size_t>(Fields(v, ':').size(), 4, 6);
            std::vector<long double> n = Numbers("--sine", v, parts, sineForm);
            n.resize(6, 0);
            AddShape(o.sines, SineStimulus{n[0], n[1], n[2], n[3], n[4], n[5]}, "--sine", v);
        },
        true);
    stimulus("--noise", "FROM:TO:MEAN:SD:TAU:SEED", 6, [&](const std::vector<long double>& n, const std::string& v) {
        // The seed's own text, as a whole number (the numbers above hold 53 bits).
        const std::string_view f = Fields(v, ':').back();
        std::uint64_t seed = 0;
        const auto [end, error] = std::from_chars(f.data(), f.data() + f.size(), seed);
        if (error != std::errc{} || end != f.data() + f.size() || seed > (1ull << 53))
            throw UsageError{"--noise: " + QuotedText(v) + ": the seed " + QuotedText(std::string(f)) +
                             " is not a whole number from 0 to 9007199254740992"};
        AddShape(o.noises, NoiseStimulus{n[0], n[1], n[2], n[3], n[4], seed}, "--noise", v);
    });
    value("--convention", "1952|modern", [&](const std::string& v) {
        if (!ParseConventionName(v, o.convention.sign))
            throw UsageError{"--convention: " + QuotedText(v) + " is not a convention (1952 or modern)"};
    });
    const schema::Row& resting = schema::RowOf(schema::Id::RestingPotential);
    value(resting.option, resting.meta, [&](const std::string& v) {
        const std::string range = settings::RestingPotentialRange();
        o.convention.restingPotential = BoxNumber("--resting-potential", v, std::string(resting.meta), range);
        if (!settings::RestingPotentialAccepted(o.convention.restingPotential))
            throw UsageError{"--resting-potential: " + QuotedText(v) + " is out of range (" + range + ")"};
    });
    file("--rate-tables", o.rateTables);
    value("--out", "FILE", [&](const std::string& v) {
        runOnly("--out");
        if (v.empty()) throw UsageError{"--out: the file name is empty"};
        o.outFile = v;
    });
    file("--png", o.pngFile);
    value("--size", "WxH", [&](const std::string& v) {
        std::size_t x = v.find_first_of("xX");
        std::int64_t w = 0, h = 0;
        const auto wholeNumber = [](std::string_view t) {
            const std::size_t digits = t.substr(0, 1) == "-" ? 1 : 0;
            return t.size() > digits && t.find_first_not_of("0123456789", digits) == std::string_view::npos;
        };
        if (x == std::string::npos || !wholeNumber(std::string_view(v).substr(0, x)) ||
            !wholeNumber(std::string_view(v).substr(x + 1))) {
            throw UsageError{"--size: " + QuotedText(v) + " is not of the form WxH (two whole numbers)"};
        }
        // A whole number beyond the int64 range is out of range as well.
        if (!ParseInteger(std::string_view(v).substr(0, x), w) || !ParseInteger(std::string_view(v).substr(x + 1), h) ||
            w < kFigureMinSize || w > kFigureMaxSize || h < kFigureMinSize || h > kFigureMaxSize) {
            throw UsageError{"--size: " + QuotedText(v) + " is out of range (width and height must each be from " +
                             std::to_string(kFigureMinSize) + " to " + std::to_string(kFigureMaxSize) + ")"};
        }
        o.figureWidth = static_cast<int>(w);
        o.figureHeight = static_cast<int>(h);
        o.haveFigureSize = true;
    });
    value("--style", "standard|classroom", [&](const std::string& v) {
        if (v != "standard" && v != "classroom")
            throw UsageError{"--style: " + QuotedText(v) + " is not a style (standard or classroom)"};
        o.classroomStyle = v == "classroom";
    });
    file("--write-rate-tables", o.writeRateTables);
    file("--protocol", o.protocolFile);
    value("--experiment", "KIND", [&](const std::string& v) {
        o.experiment = experiments::KindFromName(v);
        if (!o.experiment) {
            throw UsageError{"--experiment: " + QuotedText(v) +
                             " is not an experiment (threshold, strength-duration, refractory, clamp-family, f-i, "
                             "inactivation, recovery, tail, sweep)"};
        }
    });
    value("--sweep", "NAME=LIST", [&](const std::string& v) {
        const std::size_t at = v.find('=');
        if (at == std::string::npos || at == 0)
            throw UsageError{"--sweep: " + QuotedText(v) + " is not of the form NAME=LIST (gNa=120,60,0)"};
        const std::string name = v.substr(0, at);
        if (!experiments::FindSweepConstant(name))
            throw UsageError{"--sweep: " + QuotedText(name) + " is not a membrane constant (" +
                             experiments::SweepConstantNames() + ")"};
        o.sweep = std::make_pair(name, ExperimentNumbers("--sweep", v.substr(at + 1), schema::Shape::List));
        o.experimentOnly.push_back("--sweep");
    });
    value("--measure", "NAME", [&](const std::string& v) {
        o.measure = experiments::SweepMeasureFromName(v);
        if (!o.measure)
            throw UsageError{"--measure: " + QuotedText(v) + " is not a measure (" + experiments::SweepMeasureNames() + ")"};
        o.experimentOnly.push_back("--measure");
    });
    value("--stimulus", "current-pulse|initial-voltage", [&](const std::string& v) {
        if (v == "current-pulse") {
            o.stimulus = experiments::ThresholdStimulus::CurrentPulse;
        } else if (v == "initial-voltage") {
            o.stimulus = experiments::ThresholdStimulus::InitialVoltage;
        } else {
            throw UsageError{"--stimulus: " + QuotedText(v) + " is not current-pulse or initial-voltage"};
        }
        o.experimentOnly.push_back("--stimulus");
    });
    for (const schema::Row& row : schema::Rows()) {
        if (row.table != schema::Table::Experiment || row.option.empty()) continue;
        const std::string option(row.option);
        const schema::Shape shape = row.shape;
        value(row.option, row.meta, [&, option, shape](const std::string& v) {
            o.experimentValues.push_back({option, ExperimentNumbers(option, v, shape)});
            o.experimentOnly.push_back(option);
        });
    }
    file("--csv", o.csvFile);
    value("--jobs", "N", [&](const std::string& v) {
        std::int64_t n = 0;
        if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || !ParseInteger(v, n) || n < 1 ||
            n > experiments::kMaxJobs) {
            throw UsageError{"--jobs: " + QuotedText(v) + " is not a whole number from 1 to " +
                             std::to_string(experiments::kMaxJobs)};
        }
        o.jobs = static_cast<unsigned>(n);
        o.experimentOnly.push_back("--jobs");
    });

    // CLI11 ends the options at a lone "--" and takes what follows as extras;
    // here "--" is no option, refused where it stands (after what comes
    // before it). A "--" in an option's place for its value is that value.
    std::vector<std::string> line;
    bool lone = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool takesValue = std::any_of(valueOptions.begin(), valueOptions.end(),
                                            [&](const ValueOption& v) { return v.name == args[i]; });
        if (!takesValue && args[i] == "--") {
            lone = true;
            break;
        }
        line.push_back(args[i]);
        if (takesValue && i + 1 < args.size()) line.push_back(args[++i]);
    }
    try {
        std::vector<std::string> reversed(line.rbegin(), line.rend());  // CLI11 takes the arguments last first
        app.parse(reversed);
    } catch (const Stop& stop) {
        return stop.request;
    } catch (const CLI::ArgumentMismatch& e) {
        // A flag given a value (--summary=yes) names itself; otherwise the
        // last argument lacks its value.
        const std::string what = e.what();
        const std::size_t flag = what.find(" was given a disallowed flag override");
        if (flag != std::string::npos) {
            const std::string name = what.substr(0, flag);
            throw UsageError{(name.rfind("--", 0) == 0 ? name : "--" + name) + ": takes no value"};
        }
        const std::string option = line.back().substr(0, line.back().find('='));
        for (const ValueOption& v : valueOptions)
            if (v.name == option) throw UsageError{option + ": a value is missing (" + std::string(v.meta) + ")"};
        throw UsageError{"unknown option " + QuotedText(line.back()) + " (hhcalc --batch --help lists the options)"};
    } catch (const CLI::ParseError& e) {
        throw UsageError{"unknown option " + QuotedText(line.empty() ? std::string() : line.back()) + " (" +
                         e.what() + "; hhcalc --batch --help lists the options)"};
    }
    refuseExtras();
    if (lone) throw UsageError{"unknown option \"--\" (hhcalc --batch --help lists the options)"};
    if (o.haveInitialVoltage) o.initialVoltage = RowValue(initialVoltage, initialVoltageText, o.convention);
    // With --measures the criterion is the measured run's (an experiment refuses --measures).
    if (o.measures) std::erase(o.experimentOnly, std::string("--criterion"));

    // A protocol file holds every value of a settings file: one or the other.
    if (!o.protocolFile.empty() && !o.settingsFile.empty())
        throw UsageError{"--settings: not with --protocol (the protocol file holds the membrane constants)"};
    if (o.experiment && !o.runOnly.empty() && !StimuliOfSweep(o.experiment, o.runOnly))
        throw UsageError{RunOnlyRefusal(o.runOnly.front())};
    if (!o.experiment && o.protocolFile.empty() && !o.experimentOnly.empty())
        throw UsageError{ExperimentOnlyRefusal(o.experimentOnly.front())};
    if (o.rateCurves)
        if (std::string refusal = RateCurvesRefusal(o); !refusal.empty()) throw UsageError{refusal};
    if (o.phasePlane)
        if (std::string refusal = PhasePlaneRefusal(o); !refusal.empty()) throw UsageError{refusal};
    if (o.measures && o.phasePlane)
        throw UsageError{"--measures: not with --phase-plane (each writes its own table to --csv or standard output)"};
    if (o.ionicCurrents && (o.pngFile.empty() || o.phasePlane || o.rateCurves))
        throw UsageError{"--ionic-currents: draws the currents in the plot of --png FILE, so it needs --png (and no "
                         "--phase-plane or --rate-curves)"};
    return BatchRequest::Run;
}

// The stimulation entries in the order given, as the dialogs would leave
// them, stored in the 1952 convention. Over a protocol file's stimulation
// (`base`), each kind of entry given replaces the file's entries of that
// kind; the others stay.
Stimulation StimulationOfOptions(const BatchOptions& o, const Stimulation& base) {
    const auto stored = [&o](auto given, long double (*store)(const Convention&, long double)) {
        for (auto& entry : given) entry.strength = store(o.convention, entry.strength);
        return given;
    };
    Stimulation s = base;
    if (!o.steps.empty()) s = s.WithVoltageSteps(stored(o.steps, StoredPotential));
    if (!o.pulses.empty()) s = s.WithCurrentPulses(stored(o.pulses, StoredCurrent));
    if (!o.clamps.empty()) s = s.WithClampIntervals(stored(o.clamps, StoredPotential));
    const auto current = [&o](long double i) { return StoredCurrent(o.convention, i); };
    if (!o.ramps.empty()) {
        std::vector<RampStimulus> ramps = o.ramps;
        for (RampStimulus& r : ramps) r.start = current(r.start), r.end = current(r.end);
        s = s.WithRamps(ramps);
    }
    if (!o.sines.empty()) {
        std::vector<SineStimulus> sines = o.sines;
        for (SineStimulus& x : sines) x.amplitude = current(x.amplitude), x.offset = current(x.offset);
        s = s.WithSines(sines);
    }
    if (!o.noises.empty()) {
        std::vector<NoiseStimulus> noises = o.noises;
        for (NoiseStimulus& n : noises) n.mean = current(n.mean);  // the standard deviation is a size
        s = s.WithNoises(noises);
    }
    return s;
}

}  // namespace

bool ExperimentOptionOfKind(const std::string& option, experiments::ExperimentKind kind) {
    using K = experiments::ExperimentKind;
    if (const schema::Row* row = schema::FindOption(option); row != nullptr && row->table == schema::Table::Experiment)
        return experiments::OptionOfKind(row->id, kind);
    if (option == "--sweep" || option == "--measure") return kind == K::Sweep;
    if (option == "--stimulus") return kind == K::Threshold;
    return true;  // --csv, --jobs
}

namespace {

// The experiment in force: the protocol file's options when it has one of
// this kind (else the kind's defaults), with the options given laid over them.
experiments::ExperimentOptions ExperimentOptionsOf(const BatchOptions& o, experiments::ExperimentKind kind,
                                                   const std::optional<experiments::Protocol>& file) {
    experiments::ExperimentOptions x = file && file->experiment && file->experiment->kind == kind
                                           ? *file->experiment
                                           : experiments::DefaultOptions(kind);
    const std::string kindName(experiments::KindName(kind));
    for (const std::string& option : o.experimentOnly) {
        if (!ExperimentOptionOfKind(option, kind))
            throw UsageError{option + ": not an option of the " + kindName + " experiment"};
    }
    if (o.stimulus) x.stimulus = *o.stimulus;
    if (o.haveMaxTime && kind == experiments::ExperimentKind::FiringRate) x.firingTime = o.maxTime;
    // Potentials and currents typed in the convention, stored in 1952; the
    // limit is a magnitude and the other options are times, in every convention.
    const Convention& c = o.convention;
    auto stored = [&c](std::vector<long double> values, long double (*store)(const Convention&, long double)) {
        for (long double& value : values) value = store(c, value);
        return values;
    };
    for (const BatchOptions::ExperimentValue& v : o.experimentValues) {
        const schema::Row& row = *schema::FindOption(v.option);
        std::vector<long double> n = v.numbers;
        for (long double& value : n) value = schema::Stored(row, c, value);
        experiments::SetOptionNumbers(x, row.id, n);
    }
    if (o.measure) x.measure = *o.measure;
    if (o.sweep) {
        // A constant in mV is a potential, typed in the convention; the others are the same in both.
        const experiments::SweepConstant constant = *experiments::FindSweepConstant(o.sweep->first);
        x.sweepConstant = constant.name;
        x.sweepValues = constant.unit == "mV" ? stored(o.sweep->second, StoredPotential) : o.sweep->second;
    }
    try {
        experiments::CheckOptions(x);
    } catch (const Error& e) {
        throw UsageError{words::ExperimentCannotRunLine(kindName, e.what())};
    }
    return x;
}

// "corrector errors: n N, m N, h N, v N" of the last run.
std::string CorrectorErrorsText(const RunStatistics& LastRun) {
    const auto& e = LastRun.calcErrors;
    return "corrector errors: n " + std::to_string(e[0]) + ", m " + std::to_string(e[1]) + ", h " +
           std::to_string(e[2]) + ", v " + std::to_string(e[3]);
}

// The peak of depolarisation is the most negative V; in the modern
// convention it is said as the highest membrane potential E.
void PrintSummary(const TraceStore& Traces, const RunStatistics& LastRun, const Convention& convention) {
    const char* peak = convention.IsModern() ? "highest E" : "most negative V";
    int count = Traces.sampleCount;
    const SampleRecord& last = Traces.samples[static_cast<std::size_t>(count)];
    std::fprintf(stderr, "steps: %ld\n", LastRun.steps);
    std::fprintf(stderr, "samples: %d\n", count);
    if (count > 0) {
        std::fprintf(stderr, "last t: %s ms\n", FormatFixed(last.t, 0, 3).c_str());
        int lowest = 1;
        for (int i = 2; i <= count; ++i) {
            if (Traces.samples[static_cast<std::size_t>(i)].V < Traces.samples[static_cast<std::size_t>(lowest)].V) {
                lowest = i;
            }
        }
        const SampleRecord& r = Traces.samples[static_cast<std::size_t>(lowest)];
        std::fprintf(stderr, "%s: %s mV at t %s ms\n", peak, FormatFixed(ShownPotential(convention, r.V), 0, 2).c_str(),
                     FormatFixed(r.t, 0, 3).c_str());
    } else {
        std::fprintf(stderr, "last t: no samples\n");
        std::fprintf(stderr, "%s: no samples\n", peak);
    }
    std::fprintf(stderr, "%s\n", CorrectorErrorsText(LastRun).c_str());
}

// On a terminal, a run that takes longer than a quarter of a second shows
// how far it has come on standard error, four times a second, and erases the
// line at its end. The run reports at most 800 samples; each report only
// reads a clock. It draws nothing and never yields.
class ProgressObserver : public RunObserver {
public:
    explicit ProgressObserver(long double maxTime) : maxTime_(maxTime) {}

    void SampleDone(const SampleRecord& r) override {
        if (!line_.Due()) return;
        const long double percent = 100 * static_cast<long double>(r.t) / maxTime_;
        line_.Show("hhcalc: " + FormatFixed(percent, 3, 0) + "% of the run (t " + FormatFixed(r.t, 0, 0) + " of " +
                   FormatFixed(maxTime_, 0, 0) + " ms)");
    }
    void Erase() { line_.Erase(); }

private:
    long double maxTime_;
    TerminalProgressLine line_;
};

// One line when the run stopped before its maximum time or had corrector
// errors: the table is the result either way.
void ReportIrregularEnd(long double maxTime, const RunStatistics& LastRun) {
    const auto& e = LastRun.calcErrors;
    const bool errors = e[0] + e[1] + e[2] + e[3] != 0;
    const std::string counts = CorrectorErrorsText(LastRun);
    if (LastRun.endT < maxTime) {
        const std::string why = std::isnan(LastRun.endV) ? "V is not a number"
                                                         : "V reached " + FormatFixed(LastRun.endV, 0, 2) +
                                                               " mV (a run stops at |V| >= 200 mV)";
        BatchMessage("the run ended early, at t " + FormatFixed(LastRun.endT, 0, 3) + " of " + FormatFixed(maxTime, 0, 3) +
             " ms: " + why + (errors ? "; " + counts : std::string()));
    } else if (errors) {
        BatchMessage("the run had " + counts);
    }
}

int Run(const BatchOptions& o, char** argv) {
    if (!o.writeRateTables.empty()) {
        try {
            WriteFileReplacing(o.writeRateTables, BuildRateTableFile());
        } catch (const FileError& e) {
            BatchMessage(std::string("--write-rate-tables: ") + e.what());
            return kBatchExitFailed;
        }
        return 0;
    }

    auto sim = std::make_unique<Simulation>();  // the start-up state
    // A protocol file: its values in force, the options below laid over them.
    std::optional<experiments::Protocol> file;
    if (!o.protocolFile.empty()) {
        try {
            file = experiments::ReadProtocolFile(o.protocolFile);
        } catch (const Error& e) {
            BatchMessage(std::string("--protocol: ") + e.what());
            return kBatchExitBadInput;
        }
    }
    std::optional<experiments::ExperimentKind> kind = o.experiment;
    if (!kind && file && file->experiment) kind = file->experiment->kind;
    if (kind && !o.runOnly.empty() && !StimuliOfSweep(kind, o.runOnly)) {
        BatchMessage(RunOnlyRefusal(o.runOnly.front()));
        return kBatchExitBadInput;
    }
    if (!kind && !o.experimentOnly.empty()) {
        BatchMessage(ExperimentOnlyRefusal(o.experimentOnly.front()) + "; " + o.protocolFile + " has no [experiment]");
        return kBatchExitBadInput;
    }
    std::optional<experiments::ExperimentOptions> experiment;
    if (kind) {
        try {
            experiment = ExperimentOptionsOf(o, *kind, file);
        } catch (const UsageError& e) {
            BatchMessage(e.text);
            return kBatchExitBadInput;
        }
    }
    // The f-i runs last the experiment's maximum time; every other run at
    // least the protocol's.
    const bool maxTimeOfExperiment = kind == experiments::ExperimentKind::FiringRate;

    ParameterSet parameters;
    Stimulation stimulation;
    if (file) {
        parameters = experiments::ParametersOf(*file, sim->step.Read()->Parameters);
        stimulation = experiments::StimulationOf(*file);
    } else {
        // Without --settings, the start-up settings file name when that file exists.
        parameters = sim->step.Read()->Parameters;
        std::string settingsFile = o.settingsFile;
        if (settingsFile.empty() && std::filesystem::exists(std::filesystem::path(parameters.settingsFileName)))
            settingsFile = parameters.settingsFileName;
        if (!settingsFile.empty()) {
            try {
                parameters = settings::ReadSettingsFile(settingsFile, parameters);
            } catch (const Error& e) {
                BatchMessage((o.settingsFile.empty() ? std::string("settings file ") : std::string("--settings: ")) + e.what());
                return kBatchExitBadInput;
            }
        }
    }

    if (o.haveMaxTime && !maxTimeOfExperiment) parameters.maxTime = o.maxTime;
    if (o.haveInitialVoltage) parameters.initialVoltage = StoredPotential(o.convention, o.initialVoltage);
    if (o.trueCurrent) parameters.trueCurrent = true;
    sim->Commit({parameters, StimulationOfOptions(o, stimulation)});
    if (!o.rateTables.empty()) {
        try {
            sim->SelectRateSource(true, o.rateTables);
            ParameterSet withTables = sim->step.Read()->Parameters;
            withTables.loadAlphaBetaTables = true;
            sim->Commit({.parameters = withTables});
        } catch (const Error& e) {
            BatchMessage(std::string("--rate-tables: ") + e.what());
            return kBatchExitBadInput;
        }
    } else if (file && file->loadAlphaBetaTables) {
        try {
            sim->SelectRateSource(true);
        } catch (const Error& e) {
            BatchMessage("--protocol: " + o.protocolFile + ": load_alpha_beta_tables: " + e.what());
            return kBatchExitBadInput;
        }
    }

    // The figure (or an experiment's chart) needs fonts and images, but no
    // display: the offscreen platform unless the caller chose one.
    std::unique_ptr<platform::Application> app;
    if (!o.pngFile.empty()) {
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Only the program's name: the window system would take options
        // such as --style for its own.
        static int appArgc = 1;
        static char* appArgv[] = {argv[0], nullptr};
        app = std::make_unique<platform::Application>(appArgc, appArgv);
    }

    if (o.rateCurves) return RunRateCurvesBatch(o, *sim->step.Read());
    if (experiment) {
        const auto [protocol, rates] = sim->step.With([](const StepState& s) {
            return std::make_pair(experiments::CaptureProtocol(s), s.Rates);
        });
        sim.reset();
        return RunExperimentBatch(o, protocol, *experiment, rates);
    }

    ProgressObserver observer(parameters.maxTime);
    // With --csv (of the traces) or --phase-plane: every sample with its separate currents and dV/dt.
    SampleRecorder recorder(observer);
    const bool traces = !o.csvFile.empty() && !o.measures;
    RunObserver& reports = traces || o.phasePlane ? static_cast<RunObserver&>(recorder) : observer;
    // With --measures: every spike at the criterion, measured at every step.
    long double criterion = kSpikeCriterion;
    for (const auto& v : o.experimentValues)
        if (v.option == "--criterion") criterion = StoredPotential(o.convention, v.numbers[0]);
    SpikeTableObserver measured(reports, criterion);
    sim->SetSamplesPerRun(o.samplesPerRun);
    sim->Run(o.measures ? static_cast<RunObserver&>(measured) : reports);
    observer.Erase();

    ReportIrregularEnd(parameters.maxTime, sim->LastRun());
    if (o.summary) PrintSummary(*sim->traces.Read(), sim->LastRun(), o.convention);
    if (o.phasePlane) {
        if (!WritePhasePlane(o, recorder)) return kBatchExitFailed;
    } else {
        if (!o.pngFile.empty()) {
            std::string error;
            display::TraceView view;
            view.currents.fill(o.ionicCurrents);
            view.classroom = o.classroomStyle;
            if (!WriteFigurePng(*sim, o.pngFile, o.figureWidth, o.figureHeight, error, o.convention, view)) {
                BatchMessage("--png: " + error);
                return kBatchExitFailed;
            }
        }
        if (traces && !WriteTracesCsv(o, recorder)) return kBatchExitFailed;
    }
    if (o.measures) {
        const std::vector<SpikeMeasures> spikes = measured.Table();
        if (spikes.empty())
            BatchMessage("the run has no spike (criterion " +
                         FormatRoundTrip(static_cast<double>(ShownTypedPotential(o.convention, criterion))) + " mV)");
        const std::string option = o.csvFile.empty() ? "--measures" : "--csv";
        if (!WriteBatchOutput(option, o.csvFile, SpikeTableText(spikes, o.convention, ','), false)) return kBatchExitFailed;
    }
    // A figure, CSV, phase-plane or measures run writes the table only where --out says.
    if ((!o.pngFile.empty() || !o.csvFile.empty() || o.phasePlane || o.measures) && o.outFile.empty()) return 0;
    const std::string text = [&] {
        auto traces = sim->traces.Read();
        return settings::FormatExportText(traces->samples.data(), traces->sampleCount, o.convention);
    }();
    return WriteBatchOutput("--out", o.outFile, text, true) ? 0 : kBatchExitFailed;
}

}  // namespace

bool TerminalProgressLine::Due() {
    if (!terminal_) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return false;
    next_ = now + std::chrono::milliseconds(250);
    return true;
}

void TerminalProgressLine::Show(const std::string& line) {
    // Blanks over what a longer line before left.
    const std::string padding(width_ > line.size() ? width_ - line.size() : 0, ' ');
    width_ = std::max(width_, line.size());
    std::fprintf(stderr, "\r%s%s", line.c_str(), padding.c_str());
    std::fflush(stderr);
}

void TerminalProgressLine::Erase() {
    if (width_ == 0) return;
    std::fprintf(stderr, "\r%s\r", std::string(width_, ' ').c_str());
    std::fflush(stderr);
    width_ = 0;
}

bool WriteBatchOutput(const std::string& option, const std::string& file, const std::string& text, bool endMark) {
    if (!file.empty()) {
        try {
            WriteFileReplacing(file, endMark ? text + '\x1A' : text);
        } catch (const FileError& e) {
            BatchMessage(option + ": " + e.what());
            return false;
        }
        return true;
    }
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        const int error = errno;
        BatchMessage(std::string("cannot write to standard output: ") + (error != 0 ? std::strerror(error) : "the write failed"));
        return false;
    }
    return true;
}

const char* HelpText() { return Help().c_str(); }
const char* VersionText() { return "hhcalc " HH_VERSION; }

BatchRequest ParseBatchArguments(const std::vector<std::string>& args, BatchOptions& options, std::string& error) {
    try {
        return ParseOptions(args, options);
    } catch (const UsageError& e) {
        error = e.text;
        return BatchRequest::Refused;
    }
}

int BatchMain(int argc, char** argv) {
    BatchOptions options;
    std::string error;
    const std::vector<std::string> args(argv + (argc > 2 ? 2 : argc), argv + argc);
    switch (ParseBatchArguments(args, options, error)) {
        case BatchRequest::Help:
            std::fputs(HelpText(), stdout);
            return 0;
        case BatchRequest::Version:
            std::puts(VersionText());
            return 0;
        case BatchRequest::Refused:
            BatchMessage(error);
            return kBatchExitBadInput;
        case BatchRequest::Run:
            break;
    }
    // Batch mode has no window for the program's top-level handler: anything
    // unexpected ends it here with a message.
    try {
        return Run(options, argv);
    } catch (const std::exception& e) {
        BatchMessage(std::string("unexpected error: ") + e.what());
    } catch (...) {
        BatchMessage("unexpected error of unknown type");
    }
    return kBatchExitFailed;
}

}  // namespace hh::shell
