// The strip texts of a run's events.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "engine/spike_measures.hpp"
#include "words/words.hpp"

namespace hh::words {
namespace {

// Each number of a strip text: 2 decimals, at least 6 wide.
std::string Number(long double v) { return FormatFixed(v, 6, 2); }

// The pulse text without its last number. A pulse's strength and start
// potential stay the same for the whole pulse, whose text is made at every
// step, so their part is made once per pulse and convention.
const std::string& PulseTextStart(long double strength, long double startVoltage, const Convention& c) {
    thread_local std::string text;
    thread_local long double madeForStrength = 0, madeForStart = 0, madeForRest = 0;
    thread_local SignConvention madeForSign = SignConvention::Hh1952;
    thread_local bool made = false;
    if (!made || strength != madeForStrength || startVoltage != madeForStart || c.sign != madeForSign ||
        c.restingPotential != madeForRest) {
        text = "Current" + Number(ShownCurrent(c, strength)) + " microA" + Number(ShownPotential(c, startVoltage));
        madeForStrength = strength;
        madeForStart = startVoltage;
        madeForSign = c.sign;
        madeForRest = c.restingPotential;
        made = true;
    }
    return text;
}

}  // namespace

char VariableLetter(ModelVariable v) { return static_cast<char>(v); }

// A step's strength is a typed value: shown through the decimals, as typed
// values are; the pulse's potentials are the model's, shown through the binary difference.
std::string StripText(const VoltageStepEvent& e, const Convention& c) {
    return "Valtage" + Number(ShownTypedPotential(c, e.strength)) + " mV";
}

std::string StripText(const CurrentPulseEvent& e, const Convention& c) {
    std::string text = PulseTextStart(e.strength, e.startVoltage, c);
    text += Number(ShownPotential(c, e.voltage));
    text += " mV";
    return text;
}

std::string StripText(const CorrectorErrorEvent& e) {
    return std::string("Error in calculation of ") + VariableLetter(e.variable) + ".";
}

std::string StripText(const RunEvent& e, const Convention& c) {
    return std::visit(
        [&c](const auto& event) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(event)>, CorrectorErrorEvent>) {
                return StripText(event);
            } else {
                return StripText(event, c);
            }
        },
        e);
}

}  // namespace hh::words

namespace hh::words {
namespace {

// A number with at most `decimals` decimals, without trailing zeros: "10", "1.46".
std::string Short(long double v, int decimals) {
    std::string s = FormatFixed(v, 0, decimals);
    if (s.find('.') != std::string::npos) {
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
}

}  // namespace

std::string RunEndedText(long double endT, const std::vector<SpikeMeasures>& spikes, const Convention& c) {
    std::string text = "Run ended at " + Short(endT, 3) + " ms; ";
    if (spikes.empty()) return text + "no spike";
    text += spikes.size() == 1 ? std::string("one spike") : std::to_string(spikes.size()) + " spikes";
    const SpikeMeasures& first = spikes.front();
    if (first.peak && first.timeToPeak) {
        text += spikes.size() == 1 ? ", peak " : ", the first peak ";
        text += Short(ShownPotential(c, *first.peak), 1) + " mV at " + Short(first.onset + *first.timeToPeak, 2) + " ms";
    }
    return text;
}

std::string ExperimentEndedText(std::string_view status, std::string_view figuresText) {
    std::string text(status);
    std::size_t from = 0;
    while (from < figuresText.size()) {
        std::size_t end = figuresText.find('\n', from);
        if (end == std::string_view::npos) end = figuresText.size();
        if (end > from) text += "; " + std::string(figuresText.substr(from, end - from));
        from = end + 1;
    }
    return text;
}

}  // namespace hh::words
