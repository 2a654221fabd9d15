#pragma once
// The sign conventions a person reads and types potentials and currents in.
// The engine, the settings files and every stored value use the 1952 one:
// V is the displacement from rest, depolarisation negative, and an inward
// ionic current or a depolarising pulse is positive. The modern one shows
// the membrane potential E = Er - V (Er the resting potential) and the
// current -I, inward negative, a depolarising pulse positive.
//
// Pure functions only: whoever shows or reads a value passes the convention
// in force.
#include <algorithm>
#include <string>
#include <string_view>

#include "engine/format.hpp"

namespace hh {

enum class SignConvention { Hh1952, Modern };

constexpr long double kDefaultRestingPotential = -65;  // mV
// Er is accepted from -kMaxRestingPotential to kMaxRestingPotential mV.
constexpr long double kMaxRestingPotential = 200;
inline bool RestingPotentialInRange(long double v) { return v >= -kMaxRestingPotential && v <= kMaxRestingPotential; }

struct Convention {
    SignConvention sign = SignConvention::Hh1952;
    long double restingPotential = kDefaultRestingPotential;  // mV, Er
    bool IsModern() const { return sign == SignConvention::Modern; }
};

// A stored potential as shown, and a shown potential as stored. Both
// directions are the same map (E = Er - V, V = Er - E). A sample is shown
// through the binary difference (exact for its 32-bit value); a value that
// someone typed is stored, and shown again, through the difference of the
// decimals (DecimalDifference), so that it comes back as typed: -54.4 typed
// in the modern convention is stored as the value nearest -10.6, the one
// that -10.6 typed in the 1952 convention gives.
inline long double ShownPotential(const Convention& c, long double v) {
    return c.IsModern() ? c.restingPotential - v : v;
}
inline long double ShownTypedPotential(const Convention& c, long double v) {
    return c.IsModern() ? DecimalDifference(c.restingPotential, v) : v;
}
inline long double StoredPotential(const Convention& c, long double shown) {
    return c.IsModern() ? DecimalDifference(c.restingPotential, shown) : shown;
}
// Currents change sign; 0 - i keeps a zero current from showing as "-0.00".
inline long double ShownCurrent(const Convention& c, long double i) { return c.IsModern() ? 0 - i : i; }
inline long double StoredCurrent(const Convention& c, long double shown) {
    return c.IsModern() ? 0 - shown : shown;
}

// The names batch mode and the per-user store use: "1952" and "modern".
inline const char* ConventionName(SignConvention s) { return s == SignConvention::Modern ? "modern" : "1952"; }
inline bool ParseConventionName(std::string_view name, SignConvention& s) {
    if (name == "1952") s = SignConvention::Hh1952;
    else if (name == "modern") s = SignConvention::Modern;
    else return false;
    return true;
}

// The run's stimulus texts ("Valtage" + strength + " mV"; "Current" +
// strength + " microA" + start potential + potential + " mV", each number
// with 2 decimals, at least 6 wide) with their numbers in the convention;
// any other text, and every text in the 1952 convention, is returned unchanged.
inline std::string ConvertStimulusText(const std::string& text, const Convention& c) {
    if (!c.IsModern()) return text;
    // The number from `at` to 2 digits after its point; `at` moves past it.
    auto number = [&text](std::size_t& at, long double& v) {
        const std::size_t point = text.find('.', at);
        if (point == std::string::npos || point + 3 > text.size()) return false;
        std::string_view field(text.data() + at, point + 3 - at);
        field.remove_prefix(std::min(field.size(), field.find_first_not_of(' ')));
        at = point + 3;
        return ParseNumber(field, v);
    };
    auto literal = [&text](std::size_t& at, std::string_view word) {
        if (text.compare(at, word.size(), word) != 0) return false;
        at += word.size();
        return true;
    };
    auto field = [](long double v) { return FormatFixed(v, 6, 2); };
    long double a = 0, b = 0, d = 0;
    std::size_t at = 0;
    if (literal(at, "Valtage") && number(at, a) && literal(at, " mV") && at == text.size())
        return "Valtage" + field(ShownPotential(c, a)) + " mV";
    at = 0;
    if (literal(at, "Current") && number(at, a) && literal(at, " microA") && number(at, b) && number(at, d) &&
        literal(at, " mV") && at == text.size())
        return "Current" + field(ShownCurrent(c, a)) + " microA" + field(ShownPotential(c, b)) +
               field(ShownPotential(c, d)) + " mV";
    return text;
}

}  // namespace hh
