// The sentences about an experiment's options that cannot run.
#include <string>
#include <string_view>

#include "engine/format.hpp"
#include "engine/schema.hpp"
#include "experiments/experiments.hpp"
#include "words/words.hpp"

namespace hh::words {
namespace {

using Option = experiments::OptionFault::Option;
using Kind = experiments::OptionFault::Kind;

// Gives the part of the sentence before the colon. The results are string literals, so the pointer
// stays valid for the whole program and the caller need not free it.
const char* OptionName(Option option) {
    switch (option) {
        case Option::Precision: return "precision";
        case Option::Limit: return "limit";
        case Option::PulseStart: return "pulse start";
        case Option::Duration: return "duration";
        case Option::Durations: return "durations";
        case Option::Intervals: return "intervals";
        case Option::Potentials: return "potentials";
        case Option::Currents: return "currents";
        case Option::ClampInterval: return "clamp interval";
        case Option::MaxTime: return "maximum time";
        case Option::PulseStartAndDuration: return "pulse start and duration";
        case Option::PulseStartAndDurations: return "pulse start and durations";
        case Option::PulseStartAndIntervals: return "pulse start and intervals";
        case Option::Prepulses: return "prepulses";
        case Option::PrepulseLength: return "prepulse length";
        case Option::TestLength: return "test length";
        case Option::RecoveryIntervals: return "recovery intervals";
        case Option::StepLength: return "step length";
        case Option::ReturnPotentials: return "return potentials";
        case Option::ReturnLength: return "return length";
        case Option::SweepConstant: return "sweep";
        case Option::SweepValues: return "sweep values";
        case Option::PulseStartPrepulseAndTest: return "pulse start, prepulse and test lengths";
        case Option::PulseStartTestAndRecoveryIntervals: return "pulse start, test length and recovery intervals";
        case Option::PulseStartStepAndReturn: return "pulse start, step and return lengths";
    }
    // The switch has no default, so a compiler can warn when a new enumerator lacks a name. A
    // value matching no case ends here, and the sentence then starts with ": ".
    return "";
}

std::string Value(long double v) { return FormatRoundTrip(v); }

// What is wrong, after "option: ".
std::string Why(const experiments::OptionFault& f) {
    // The meaning of value and bound depends on the kind: bound is a largest count, a pulse
    // duration, an interval's end or a longest total time. Whoever fills in a fault must follow
    // the reading of its case here.
    switch (f.kind) {
        case Kind::EmptyList: return "the list is empty";
        // The cast selects the whole-number to_string; a floating-point 10 would come out as
        // "10.000000".
        case Kind::TooManyValues: return "more than " + std::to_string(static_cast<long long>(f.bound)) + " values";
        case Kind::OutsideRange:
            // Precision has a fixed interval, closed below and open above, so upper is not read
            // for it. Other options go on to the next return, whose interval leaves out 0 and
            // includes upper.
            if (f.option == Option::Precision)
                return Value(f.value) +
                       " is outside [2^-63, 1) (2^-63, about 1.0842e-19, is the finest relative width the numbers "
                       "resolve)";
            return Value(f.value) + " is outside (0, " + Value(f.upper) + "]";  // the f-i runs' maximum time
        case Kind::NotAboveZero:
            // Limit alone is worded without a unit; every other option reported with this kind
            // reads as a time in ms.
            return Value(f.value) + (f.option == Option::Limit ? " must be above 0 (a magnitude)" : " must be above 0 ms");
        case Kind::BelowZero: return Value(f.value) + " is below 0 ms";
        case Kind::ShorterThanPulse:
            return Value(f.value) + " ms is shorter than the pulse duration " + Value(f.bound) +
                   " ms (the pulses would overlap)";
        case Kind::BadInterval:
            // Here value is the interval's start and bound its end.
            return Value(f.value) + " to " + Value(f.bound) + " ms must start at 0 or later and end after it starts";
        case Kind::RunsTooLong:
            return "the runs would last " + Value(f.value) + " ms, more than " + Value(f.bound) + " ms";
        case Kind::NotAConstant: return "not a membrane constant of a settings file (vK, gNa, Temp, ...)";
        case Kind::NotFinite: return Value(f.value) + " is not a finite number";
        case Kind::NotAPower: return Value(f.value) + " is not a power (a whole number from 0 to 255)";
        case Kind::OutsideConstantRange:
            // The constant is dereferenced without a test, so a fault of this kind must carry one.
            return Value(f.value) + " is outside the range of " + std::string(f.constant->name) + " (" +
                   schema::RangeText(*f.constant, {}, true) + ")";
    }
    return "";
}

}  // namespace

// Puts the option's name before the reason from Why. The name becomes a std::string first, because
// two C strings cannot be joined with +.
std::string OptionFaultText(const experiments::OptionFault& fault) {
    return std::string(OptionName(fault.option)) + ": " + Why(fault);
}

// Both views are copied into strings, since std::string has no + for a string_view before C++26.
// No line break is added at the end.
std::string ExperimentCannotRunLine(std::string_view kindName, std::string_view why) {
    return "the " + std::string(kindName) + " experiment cannot run: " + std::string(why);
}

std::string ExperimentCannotRunMessage(std::string_view why) {
    return "The experiment cannot run.\n" + std::string(why);
}

}  // namespace hh::words
