// The strip texts of a run's events.
#include <string>
#include <type_traits>
#include <variant>

#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/format.hpp"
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
