// The option parser of batch mode on any argument list (the bytes split at
// NUL, as a command line arrives): a refusal is one line of text naming the
// option or value; an accepted list holds valid values only and, written out
// again as options, parses to the same options.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "engine/limits.hpp"
#include "shell/shell.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

using hh::shell::BatchOptions;
using hh::shell::BatchRequest;

constexpr std::size_t kMaxArguments = 64;

// A value as an option text that reads back to the same settings-file form.
std::string Text(long double v) {
    std::string s = hh::FormatSettingsReal(v);
    return s[0] == ' ' ? s.substr(1) : s;
}

std::vector<std::string> Written(const BatchOptions& o) {
    std::vector<std::string> a;
    if (!o.settingsFile.empty()) a.insert(a.end(), {"--settings", o.settingsFile});
    if (o.haveMaxTime) a.insert(a.end(), {"--max-time", Text(o.maxTime)});
    if (o.haveInitialVoltage) a.insert(a.end(), {"--initial-voltage", Text(o.initialVoltage)});
    for (const hh::VoltageStep& s : o.steps) a.insert(a.end(), {"--voltage-step", Text(s.at) + ":" + Text(s.strength)});
    for (const hh::StimulusPulse& p : o.pulses) {
        a.insert(a.end(), {"--current-pulse", Text(p.from) + ":" + Text(p.to) + ":" + Text(p.strength)});
    }
    for (const hh::StimulusPulse& p : o.clamps) {
        a.insert(a.end(), {"--clamp", Text(p.from) + ":" + Text(p.to) + ":" + Text(p.strength)});
    }
    if (!o.rateTables.empty()) a.insert(a.end(), {"--rate-tables", o.rateTables});
    if (!o.outFile.empty()) a.insert(a.end(), {"--out", o.outFile});
    if (!o.writeRateTables.empty()) a.insert(a.end(), {"--write-rate-tables", o.writeRateTables});
    if (o.summary) a.push_back("--summary");
    return a;
}

// Everything an option list sets, as one text.
std::string Described(const BatchOptions& o) {
    std::string d = o.settingsFile + "|" + o.rateTables + "|" + o.outFile + "|" + o.writeRateTables + "|" +
                    (o.summary ? "s" : "-") + "|";
    d += o.haveMaxTime ? hh::FormatSettingsReal(o.maxTime) : "none";
    d += "|";
    d += o.haveInitialVoltage ? hh::FormatSettingsReal(o.initialVoltage) : "none";
    for (const hh::VoltageStep& s : o.steps) d += "|V" + hh::FormatSettingsReal(s.at) + hh::FormatSettingsReal(s.strength);
    for (const hh::StimulusPulse& p : o.pulses) {
        d += "|I" + hh::FormatSettingsReal(p.from) + hh::FormatSettingsReal(p.to) + hh::FormatSettingsReal(p.strength);
    }
    for (const hh::StimulusPulse& p : o.clamps) {
        d += "|C" + hh::FormatSettingsReal(p.from) + hh::FormatSettingsReal(p.to) + hh::FormatSettingsReal(p.strength);
    }
    return d;
}

// Every stimulus value as the stimulus dialogs keep a typed one: a 64-bit real.
bool StimuliAreDoubles(const BatchOptions& o) {
    const auto isDouble = [](long double v) { return static_cast<long double>(static_cast<double>(v)) == v; };
    bool ok = true;
    for (const hh::VoltageStep& s : o.steps) ok = ok && isDouble(s.at) && isDouble(s.strength);
    for (const auto* list : {&o.pulses, &o.clamps}) {
        for (const hh::StimulusPulse& p : *list) ok = ok && isDouble(p.from) && isDouble(p.to) && isDouble(p.strength);
    }
    return ok;
}

bool AllFinite(const BatchOptions& o) {
    bool ok = std::isfinite(o.maxTime) && std::isfinite(o.initialVoltage);
    for (const hh::VoltageStep& s : o.steps) ok = ok && std::isfinite(s.at) && std::isfinite(s.strength);
    for (const auto* list : {&o.pulses, &o.clamps}) {
        for (const hh::StimulusPulse& p : *list) {
            ok = ok && std::isfinite(p.from) && std::isfinite(p.to) && std::isfinite(p.strength);
        }
    }
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    std::string current;
    for (std::size_t i = 0; i < size && args.size() < kMaxArguments; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (args.size() < kMaxArguments && (size == 0 || data[size - 1] != 0)) {
        if (size > 0) args.push_back(current);
    }

    BatchOptions options;
    std::string error;
    const BatchRequest request = hh::shell::ParseBatchArguments(args, options, error);
    if (request == BatchRequest::Refused) {
        HH_FUZZ_CHECK(hh::fuzz::IsShowableText(error), error);
        HH_FUZZ_CHECK(error.rfind("--", 0) == 0 || error.rfind("unknown option \"", 0) == 0, error);
        // A value out of range is named so, with the range in brackets.
        // (The last such phrase with no quote after it: the values are quoted.)
        const std::size_t range = error.rfind(" is out of range (");
        if (range != std::string::npos && error.find('"', range) == std::string::npos) {
            HH_FUZZ_CHECK(error.back() == ')', error);
        }
        // An option with one value given twice names both values.
        for (const char* option : {"--settings", "--max-time", "--initial-voltage", "--rate-tables", "--out", "--png",
                                   "--size", "--write-rate-tables"}) {
            if (error.rfind(std::string(option) + ": given twice (", 0) == 0) {
                HH_FUZZ_CHECK(error.ends_with("); it takes one value"), error);
            }
        }
        return 0;
    }
    HH_FUZZ_CHECK(error.empty(), error);
    if (request != BatchRequest::Run) return 0;

    const std::size_t most = static_cast<std::size_t>(hh::kMaxStimuli);
    HH_FUZZ_CHECK(options.steps.size() <= most && options.pulses.size() <= most && options.clamps.size() <= most,
                  "more than ten entries of one kind");
    HH_FUZZ_CHECK(!options.haveMaxTime || options.maxTime > 0, "a maximum time of 0 or below");
    HH_FUZZ_CHECK(!options.haveMaxTime || options.maxTime <= hh::kMaxTimeLimit, "a maximum time above the limit");
    HH_FUZZ_CHECK(StimuliAreDoubles(options), "a stimulus value that the dialogs would not keep");
    HH_FUZZ_CHECK(AllFinite(options), "a value that is not finite");

    BatchOptions again;
    const std::vector<std::string> written = Written(options);
    HH_FUZZ_CHECK(hh::shell::ParseBatchArguments(written, again, error) == BatchRequest::Run, error);
    HH_FUZZ_CHECK(Described(again) == Described(options), Described(options) + "\n" + Described(again));
    return 0;
}
