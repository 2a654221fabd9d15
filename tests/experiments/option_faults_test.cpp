// Options that cannot run come back as a typed fault (which option, what is
// wrong, its numbers); the words layer makes the message of it, the same
// whether the command line, a protocol file or the window shows it.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "experiments/experiments.hpp"
#include "words/words.hpp"

namespace hh::experiments {
namespace {

using Option = OptionFault::Option;
using Kind = OptionFault::Kind;

// A row takes the default options of a kind, breaks them in one place and checks the fault three
// ways: the struct from FindOptionFault, its sentence from OptionFaultText and the OptionError
// that CheckOptions throws. The defaults of five kinds are then shown to have no fault, so for
// those kinds a fault comes from the row's change and not from the starting point.
TEST(OptionFaults, EachFaultNamesItsOptionAndNumbersAndIsWorded) {
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    const struct {
        ExperimentKind kind;
        // Edits the defaults in place; std::function lets a row's lambda capture, as the NaN row
        // does.
        std::function<void(ExperimentOptions&)> change;
        Option option;
        Kind fault;
        // For a range the bound is its lower end even when the upper end is broken: precision 1
        // still carries kMinPrecision. A list too long gives its size and the size allowed (1001,
        // 1000), a bad interval its two ends (5, 2), and a run too long the length of the whole
        // run, 1000010 for a clamp that ends at 1000000. An empty list has no number to give, so
        // both are 0.
        long double value, bound;
        std::string text;
    } cases[] = {
        {ExperimentKind::Threshold, [](auto& o) { o.precision = 1e-20L; }, Option::Precision, Kind::OutsideRange,
         1e-20L, kMinPrecision,
         "precision: 1.0e-20 is outside [2^-63, 1) (2^-63, about 1.0842e-19, is the finest relative width the "
         "numbers resolve)"},
        {ExperimentKind::FiringRate, [](auto& o) { o.precision = 1; }, Option::Precision, Kind::OutsideRange, 1,
         kMinPrecision,
         "precision: 1.0 is outside [2^-63, 1) (2^-63, about 1.0842e-19, is the finest relative width the numbers "
         "resolve)"},
        {ExperimentKind::Threshold, [](auto& o) { o.limit = -3; }, Option::Limit, Kind::NotAboveZero, -3, 0,
         "limit: -3.0 must be above 0 (a magnitude)"},
        {ExperimentKind::Threshold, [](auto& o) { o.pulseStart = -0.5L; }, Option::PulseStart, Kind::BelowZero, -0.5L,
         0, "pulse start: -0.5 is below 0 ms"},
        {ExperimentKind::Refractory, [](auto& o) { o.duration = 0; }, Option::Duration, Kind::NotAboveZero, 0, 0,
         "duration: 0.0 must be above 0 ms"},
        {ExperimentKind::StrengthDuration, [](auto& o) { o.durations.clear(); }, Option::Durations, Kind::EmptyList, 0,
         0, "durations: the list is empty"},
        {ExperimentKind::StrengthDuration, [](auto& o) { o.durations.assign(1001, 1); }, Option::Durations,
         Kind::TooManyValues, 1001, 1000, "durations: more than 1000 values"},
        {ExperimentKind::StrengthDuration, [](auto& o) { o.durations = {1, -2.5L}; }, Option::Durations,
         Kind::NotAboveZero, -2.5L, 0, "durations: -2.5 must be above 0 ms"},
        {ExperimentKind::Refractory, [](auto& o) { o.intervals = {0.25L}; }, Option::Intervals, Kind::ShorterThanPulse,
         0.25L, 0.5L, "intervals: 0.25 ms is shorter than the pulse duration 0.5 ms (the pulses would overlap)"},
        {ExperimentKind::ClampFamily, [](auto& o) { o.potentials.clear(); }, Option::Potentials, Kind::EmptyList, 0, 0,
         "potentials: the list is empty"},
        {ExperimentKind::ClampFamily, [](auto& o) { o.clampFrom = 5, o.clampTo = 2; }, Option::ClampInterval,
         Kind::BadInterval, 5, 2, "clamp interval: 5.0 to 2.0 ms must start at 0 or later and end after it starts"},
        {ExperimentKind::ClampFamily, [](auto& o) { o.clampTo = 1e6L; }, Option::ClampInterval, Kind::RunsTooLong,
         1000010, 100000, "clamp interval: the runs would last 1000010.0 ms, more than 100000.0 ms"},
        {ExperimentKind::Threshold, [](auto& o) { o.pulseStart = 1e7L; }, Option::PulseStartAndDuration,
         Kind::RunsTooLong, 10000010.5L, 100000,
         "pulse start and duration: the runs would last 10000010.5 ms, more than 100000.0 ms"},
        {ExperimentKind::Refractory, [](auto& o) { o.intervals = {2, 1e7L}; }, Option::PulseStartAndIntervals,
         Kind::RunsTooLong, 10000011.5L, 100000,
         "pulse start and intervals: the runs would last 10000011.5 ms, more than 100000.0 ms"},
        {ExperimentKind::FiringRate, [](auto& o) { o.currents.clear(); }, Option::Currents, Kind::EmptyList, 0, 0,
         "currents: the list is empty"},
        {ExperimentKind::FiringRate, [](auto& o) { o.firingTime = 1e9L; }, Option::MaxTime, Kind::OutsideRange, 1e9L,
         0, "maximum time: 1000000000.0 is outside (0, 100000.0]"},
        {ExperimentKind::FiringRate, [nan](auto& o) { o.firingTime = nan; }, Option::MaxTime, Kind::OutsideRange, nan,
         0, "maximum time: nan is outside (0, 100000.0]"},
        // A swept value that the constant's dialog and files refuse makes no run.
        {ExperimentKind::Sweep,
         [](auto& o) {
             o.sweepConstant = "Cm";
             // 1 is within the range of Cm, so the fault must come from the second value: the
             // check goes past the first item. 0 is refused because the lower end is open, which
             // makes value and bound both 0.
             o.sweepValues = {1, 0};
         },
         Option::SweepValues, Kind::OutsideConstantRange, 0, 0,
         "sweep values: 0.0 is outside the range of Cm (greater than 0 and at most 100000 \u00b5F/cm\u00b2)"},
        {ExperimentKind::Sweep,
         [](auto& o) {
             o.sweepConstant = "temperature_C";
             // 6.3 passes and -300 falls below -273.15, the bound reported. The constant is chosen
             // by its key temperature_C, yet the sentence calls it Temp.
             o.sweepValues = {6.3L, -300};
         },
         Option::SweepValues, Kind::OutsideConstantRange, -300, -273.15L,
         "sweep values: -300.0 is outside the range of Temp (from -273.15 to 100000 \u00b0C)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Built anew for each row, so one row's change cannot reach the next.
        ExperimentOptions o = DefaultOptions(c.kind);
        c.change(o);
        const std::optional<OptionFault> fault = FindOptionFault(o);
        // Fatal, since the lines below dereference the optional.
        ASSERT_TRUE(fault.has_value());
        EXPECT_EQ(fault->option, c.option);
        EXPECT_EQ(fault->kind, c.fault);
        // Only a NaN differs from itself, and EXPECT_EQ on two NaNs would fail, so the NaN row
        // takes the other branch.
        if (c.value == c.value) {
            EXPECT_EQ(fault->value, c.value);
        } else {
            EXPECT_NE(fault->value, fault->value);  // NaN
        }
        EXPECT_EQ(fault->bound, c.bound);
        EXPECT_EQ(words::OptionFaultText(*fault), c.text);
        try {
            // The throwing path must agree with the returned fault, word for word, so a caller may
            // use either one.
            CheckOptions(o);
            ADD_FAILURE() << "accepted";
        } catch (const OptionError& e) {
            EXPECT_EQ(e.what(), c.text);
            EXPECT_EQ(e.fault.option, c.option);
        }
    }
    // Guards against a check so strict that it refuses what the program itself proposes.
    for (ExperimentKind kind : {ExperimentKind::Threshold, ExperimentKind::StrengthDuration, ExperimentKind::Refractory,
                                ExperimentKind::ClampFamily, ExperimentKind::FiringRate})
        EXPECT_FALSE(FindOptionFault(DefaultOptions(kind)).has_value()) << KindName(kind);
}

TEST(OptionFaults, TheRefusalSentencesOfTheCommandLineAndTheWindow) {
    // The fault's sentence is passed in ready made and kept unchanged after the lead-in; the
    // command line's version also names the kind, here as f-i.
    EXPECT_EQ(words::ExperimentCannotRunLine(KindName(ExperimentKind::FiringRate), "currents: the list is empty"),
              "the f-i experiment cannot run: currents: the list is empty");
    EXPECT_EQ(words::ExperimentCannotRunMessage("currents: the list is empty"),
              "The experiment cannot run.\ncurrents: the list is empty");
}

}  // namespace
}  // namespace hh::experiments
