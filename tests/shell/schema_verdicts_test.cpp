// Every row of the schema, driven through each way a user sets its value:
// the command line, a protocol file, a settings file and the dialog. For the
// same text all give the verdict that the row's range gives.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/format.hpp"
#include "engine/schema.hpp"
#include "experiments/experiments.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "settings/settings.hpp"
#include "shell/shell.hpp"

namespace hh::testing {
namespace {

using schema::Id;
using schema::Row;
using schema::Table;

// The texts a row is tried with: its limits, just beyond them, far beyond,
// no finite number and no number at all; for a row that takes any finite
// value (the experiments'), its default.
std::vector<std::string> TextsOf(const Row& row) {
    // An experiment's options are checked against one another once all are
    // read; alone each takes any finite number. Tried with a value its kind
    // runs with (a list with one value of 5).
    if (row.table == Table::Experiment)
        return {row.shape == schema::Shape::List ? "5" : FormatRoundTrip(row.defaultValue), "1e5000", "-1e5000", "nan",
                "abc"};
    std::vector<std::string> texts = {"0", "1e300", "-1e300", "nan", "abc", "200000", "-200000"};
    if (row.table == Table::Stimulus) {
        texts.insert(texts.end(), {"1.7976931348623157e308", "1.7976931348623159e308", "-1.8e308", "1e5000"});
        return texts;
    }
    for (long double limit : {row.low, row.high}) {
        const long double beyond = limit == row.low ? -INFINITY : INFINITY;
        if (row.shape == schema::Shape::Whole) {
            // A power is a whole number in every file: 0, 255, -1, 256.
            texts.push_back(FormatFixed(limit, 0, 0));
            texts.push_back(FormatFixed(limit == row.low ? limit - 1 : limit + 1, 0, 0));
        } else {
            texts.push_back(FormatRoundTrip(limit));
            texts.push_back(FormatRoundTrip(std::nextafterl(limit, beyond)));
        }
    }
    return texts;
}

// The verdict the row's range gives a text typed in the convention.
bool Expected(const Row& row, const std::string& text, const Convention& c) {
    long double v = 0;
    if (ReadNumber(text, v) != NumberText::Valid) return false;
    return schema::Accepts(row, schema::Stored(row, c, v));
}

// ---------------------------------------------------------------- the channels

// A stimulus row's entry as the command line and a protocol file give it:
// its option, its columns' keys and the other columns' values.
struct Entry {
    const char* option;
    const char* table;
    std::vector<Id> columns;
    std::vector<std::string> values;
};
std::optional<Entry> EntryOf(Id id) {
    if (id == Id::StepAt || id == Id::StepStrength)
        return Entry{"--voltage-step", "voltage_steps", {Id::StepAt, Id::StepStrength}, {"1", "-15"}};
    if (id == Id::PulseFrom || id == Id::PulseTo || id == Id::PulseStrength)
        return Entry{"--current-pulse", "current_pulses", {Id::PulseFrom, Id::PulseTo, Id::PulseStrength}, {"1", "2", "-30"}};
    if (id == Id::ClampFrom || id == Id::ClampTo || id == Id::ClampVoltage)
        return Entry{"--clamp", "clamp_intervals", {Id::ClampFrom, Id::ClampTo, Id::ClampVoltage}, {"2", "4", "-50"}};
    return std::nullopt;
}

// The entry's values with the row's column replaced by text.
std::vector<std::string> EntryValues(const Entry& e, Id id, const std::string& text) {
    std::vector<std::string> values = e.values;
    for (std::size_t i = 0; i < e.columns.size(); ++i)
        if (e.columns[i] == id) values[i] = text;
    return values;
}

// An experiment kind that takes the option.
experiments::ExperimentKind KindOf(Id id) {
    for (int k = 0; k <= static_cast<int>(experiments::ExperimentKind::Sweep); ++k)
        if (experiments::OptionOfKind(id, static_cast<experiments::ExperimentKind>(k)))
            return static_cast<experiments::ExperimentKind>(k);
    return experiments::ExperimentKind::Threshold;
}

std::vector<std::string> ConventionArgs(const Convention& c) {
    if (!c.IsModern()) return {};
    return {"--convention", "modern", "--resting-potential", FormatRoundTrip(c.restingPotential)};
}

// The command line: nullopt when the row has no option there.
std::optional<bool> CommandLine(const Row& row, const std::string& text, const Convention& c) {
    std::vector<std::string> args = ConventionArgs(c);
    if (const std::optional<Entry> e = EntryOf(row.id)) {
        std::string joined;
        for (const std::string& v : EntryValues(*e, row.id, text)) joined += (joined.empty() ? "" : ":") + v;
        args.insert(args.end(), {e->option, joined});
    } else if (row.option.empty()) {
        return std::nullopt;
    } else {
        if (row.table == Table::Experiment)
            args.insert(args.end(), {"--experiment", std::string(experiments::KindName(KindOf(row.id)))});
        args.insert(args.end(), {std::string(row.option), row.shape == schema::Shape::Interval ? text + ":1e4" : text});
        if (row.id == Id::RestingPotential) args = {"--convention", "modern", "--resting-potential", text};
    }
    shell::BatchOptions options;
    std::string error;
    return shell::ParseBatchArguments(args, options, error) == shell::BatchRequest::Run;
}

// A number in a protocol file: bare where a TOML number holds it, else in
// quotes as the protocol writer puts it.
std::string TomlNumber(const std::string& text) {
    long double v = 0;
    if (ReadNumber(text, v) == NumberText::Valid && std::isfinite(v) &&
        !(std::fabs(v) <= 1.7976931348623157e308L && std::fabs(v) >= 2.2250738585072014e-308L) && v != 0)
        return "\"" + text + "\"";
    if (text == "abc") return "\"abc\"";
    return text;
}

bool ReadsAsProtocol(const std::string& toml) {
    try {
        experiments::ParseProtocolText(toml, "verdict.toml");
        return true;
    } catch (const ParseError&) {
        return false;
    }
}

std::string ConventionToml(const Convention& c) {
    if (!c.IsModern()) return "";
    return "convention = \"modern\"\nresting_potential_mV = " + FormatRoundTrip(c.restingPotential) + "\n";
}

bool ProtocolFile(const Row& row, const std::string& text, const Convention& c) {
    const std::string value = TomlNumber(text);
    std::string toml = ConventionToml(c);
    switch (row.table) {
        case Table::Top: toml = "convention = \"modern\"\n" + std::string(row.key) + " = " + value + "\n"; break;
        case Table::Membrane: toml += "[membrane]\n" + std::string(row.key) + " = " + value + "\n"; break;
        case Table::Gates: toml += "[gates]\n" + std::string(row.key) + " = " + value + "\n"; break;
        case Table::Run: toml += "[run]\n" + std::string(row.key) + " = " + value + "\n"; break;
        case Table::Stimulus: {
            const Entry e = *EntryOf(row.id);
            toml += "[[" + std::string(e.table) + "]]\n";
            const std::vector<std::string> values = EntryValues(e, row.id, text);
            for (std::size_t i = 0; i < e.columns.size(); ++i)
                toml += std::string(schema::RowOf(e.columns[i]).key) + " = " + TomlNumber(values[i]) + "\n";
            break;
        }
        case Table::Experiment:
            toml += "[experiment]\nkind = \"" + std::string(experiments::KindName(KindOf(row.id))) + "\"\n" +
                    std::string(row.key) + " = " + (row.shape == schema::Shape::List ? "[" + value + "]" : value) + "\n";
            break;
    }
    return ReadsAsProtocol(toml);
}

// A settings file with the constant's token replaced: nullopt for any other row.
std::optional<bool> SettingsFile(const Row& row, const std::string& text) {
    if (!schema::IsConstant(row)) return std::nullopt;
    // The tokens in the file's order: the nine reals, the powers, the multipliers.
    static constexpr Id kOrder[] = {Id::VK,     Id::VNa,    Id::VL,          Id::GK,          Id::GNa,
                                    Id::GL,     Id::Cm,     Id::K,           Id::Temp,        Id::PowerN,
                                    Id::PowerM, Id::PowerH, Id::MultiplierN, Id::MultiplierM, Id::MultiplierH};
    std::string file;
    for (std::size_t i = 0; i < std::size(kOrder); ++i) {
        const Row& r = schema::RowOf(kOrder[i]);
        const std::string value = r.shape == schema::Shape::Whole ? FormatFixed(r.defaultValue, 0, 0)
                                                                  : FormatRoundTrip(r.defaultValue);
        file += (r.id == row.id ? text : value) + (i == 8 || i == 14 ? "\r\n" : " ");
    }
    file += "0 1 1\r\n50 50 400 420\r\n";
    try {
        settings::ParseSettingsText(file, "verdict.hxl");
        return true;
    } catch (const ParseError&) {
        return false;
    }
}

// The dialog: types the text into the row's field and presses OK; accepted
// when the dialog closes. nullopt for a row without a field.
std::optional<bool> Dialog(const Row& row, const std::string& text, const Convention& c) {
    using namespace resources;
    int field = 0;
    std::function<int()> open;
    ParameterSet p{};
    SetDefaultParameters(p);
    long double initialVoltage = 0;
    settings::ValueBoxRequest maxTime{"Maximum Time", " 10.0"};
    settings::ConventionChoice choice;
    std::vector<VoltageStep> steps;
    std::vector<StimulusPulse> pulses;
    std::vector<std::pair<int, std::string>> others;  // the row's other fields
    const auto constant = [&](int first, Id firstId, int (*run)(platform::Window*, ParameterSet&)) {
        field = first + static_cast<int>(row.id) - static_cast<int>(firstId);
        open = [&p, run] { return run(nullptr, p); };
    };
    switch (row.id) {
        case Id::GK: case Id::GNa: case Id::GL:
            field = kConductanceFirstEntry + static_cast<int>(row.id) - static_cast<int>(Id::GK);
            open = [&] { return settings::RunConductanceDialog(nullptr, p, c); };
            break;
        case Id::VK: case Id::VNa: case Id::VL:
            field = kConductanceFirstEntry + 3 + static_cast<int>(row.id) - static_cast<int>(Id::VK);
            open = [&] { return settings::RunConductanceDialog(nullptr, p, c); };
            break;
        case Id::Cm: case Id::Temp: case Id::K: {
            static constexpr Id kFields[] = {Id::Cm, Id::Temp, Id::K};
            for (int i = 0; i < 3; ++i)
                if (kFields[i] == row.id) field = kOtherFirstEntry + i;
            open = [&] { return settings::RunOtherConstantsDialog(nullptr, p); };
            break;
        }
        case Id::MultiplierN: case Id::MultiplierM: case Id::MultiplierH:
            constant(kGatingFirstEntry, Id::MultiplierN, settings::RunGatingDialog);
            break;
        case Id::PowerN: case Id::PowerM: case Id::PowerH:
            constant(kGatingFirstEntry + 3, Id::PowerN, settings::RunGatingDialog);
            break;
        case Id::MaxTime:
            field = kValueEntry;
            open = [&] { return settings::RunValueBox(nullptr, maxTime, true); };
            break;
        case Id::InitialVoltage:
            field = kValueEntry;
            open = [&] { return settings::RunInitialVoltageBox(nullptr, initialVoltage, c); };
            break;
        case Id::RestingPotential:
            field = kRestingPotentialEntry;
            open = [&] { return settings::RunConventionsDialog(nullptr, choice); };
            break;
        default: {
            const std::optional<Entry> e = EntryOf(row.id);
            if (!e) return std::nullopt;
            const int first = row.id <= Id::StepStrength ? kVoltageFirstEntry : kPulseFirstEntry;
            const std::vector<std::string> values = EntryValues(*e, row.id, text);
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (e->columns[i] == row.id) field = first + static_cast<int>(i);
                else others.emplace_back(first + static_cast<int>(i), values[i]);
            }
            if (row.id <= Id::StepStrength) {
                open = [&] { return settings::RunVoltageDialog(nullptr, steps, c); };
            } else {
                const bool clamp = row.id >= Id::ClampFrom;
                open = [&, clamp] {
                    return settings::EditStimulusPulses(nullptr, pulses, "", "",
                                                        clamp ? settings::PulseStrength::Potential
                                                              : settings::PulseStrength::Current,
                                                        c);
                };
            }
        }
    }
    bool closed = false;
    platform::RecordedMessages().clear();
    platform::PushDialogScript([&](platform::DialogTester& t) {
        for (const auto& [id, value] : others) t.SetText(id, value);
        t.SetText(field, text);
        t.Click(DID_OK);
        closed = !t.IsOpen();
        if (!closed) t.Click(DID_CANCEL);
    });
    open();
    return closed;
}

TEST(SchemaVerdicts, EveryRowIsAcceptedAndRefusedAlikeEverywhere) {
    Convention modern;
    modern.sign = SignConvention::Modern;
    modern.restingPotential = -65;
    int compared = 0;
    for (const Row& row : schema::Rows()) {
        for (const Convention& c : {Convention{}, modern}) {
            // The modern convention changes only potentials and currents.
            if (c.IsModern() && row.transform == schema::Transform::None) continue;
            for (const std::string& text : TextsOf(row)) {
                SCOPED_TRACE(std::string(row.name) + " (" + std::string(row.key) + ") \"" + text + "\"" +
                             (c.IsModern() ? " modern" : ""));
                const bool expected = Expected(row, text, c);
                // A row of the experiments takes its default; the texts beyond it are no finite numbers.
                if (row.table == Table::Experiment) {
                    EXPECT_EQ(expected, text == TextsOf(row).front());
                }
                if (const std::optional<bool> v = CommandLine(row, text, c)) {
                    EXPECT_EQ(*v, expected) << "command line";
                    ++compared;
                }
                EXPECT_EQ(ProtocolFile(row, text, c), expected) << "protocol file";
                ++compared;
                if (!c.IsModern())
                    if (const std::optional<bool> v = SettingsFile(row, text)) {
                        EXPECT_EQ(*v, expected) << "settings file";
                        ++compared;
                    }
                if (const std::optional<bool> v = Dialog(row, text, c)) {
                    EXPECT_EQ(*v, expected) << "dialog: " << (platform::RecordedMessages().empty()
                                                                  ? std::string("no message")
                                                                  : platform::RecordedMessages().front());
                    ++compared;
                }
            }
        }
    }
    // Every row reached at least two of the ways (the rows are many).
    EXPECT_GT(compared, 2 * static_cast<int>(schema::Rows().size()));
}

// The values that make the model meaningless are refused by every way in,
// and a value outside a dialog's range is refused naming that range.
TEST(SchemaVerdicts, RefusalsNameTheDialogsRange) {
    shell::BatchOptions options;
    std::string error;
    for (const char* text : {"200000", "1e300", "nan"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(shell::ParseBatchArguments({"--initial-voltage", text}, options, error), shell::BatchRequest::Refused);
        EXPECT_NE(error.find("from -100000 to 100000 mV"), std::string::npos) << error;
        try {
            experiments::ParseProtocolText(std::string("[run]\ninitial_voltage_mV = ") + text + "\n", "iv.toml");
            ADD_FAILURE() << "the protocol file was read";
        } catch (const ParseError& e) {
            EXPECT_NE(std::string(e.what()).find("from -100000 to 100000 mV"), std::string::npos) << e.what();
        }
    }
    // With the modern convention the range is the one typed in it, as the dialog gives it.
    EXPECT_EQ(shell::ParseBatchArguments({"--initial-voltage", "99990", "--convention", "modern"}, options, error),
              shell::BatchRequest::Refused);
    EXPECT_NE(error.find("from -100065.00 to 99935.00 mV"), std::string::npos) << error;
}

}  // namespace
}  // namespace hh::testing
