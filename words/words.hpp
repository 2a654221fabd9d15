#pragma once
// The words a person reads about a run and an experiment. The engine and
// the experiments report numbers and typed events; the sentences the window's
// strip, the command line and the page show are made here, from them, in the
// sign convention in force. In the 1952 convention the texts are the
// program's own, byte for byte ("Valtage" included).
#include <string>
#include <string_view>
#include <vector>

#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/spike_measures.hpp"
#include "experiments/experiments.hpp"

namespace hh::words {

// ---------------------------------------------------------------- the run's strip texts

// "Valtage" and the step's strength: "Valtage-15.00 mV".
std::string StripText(const VoltageStepEvent& e, const Convention& c = {});
// "Current", the strength, "microA", the potential at the pulse's start and
// the present one: "Current 10.00 microA  0.00 -3.40 mV".
std::string StripText(const CurrentPulseEvent& e, const Convention& c = {});
// "Error in calculation of m." (or n, h, v); no convention applies.
std::string StripText(const CorrectorErrorEvent& e);
std::string StripText(const RunEvent& e, const Convention& c = {});

// The letter a variable is named by: 'n', 'm', 'h' or 'v'.
char VariableLetter(ModelVariable v);

// ---------------------------------------------------------------- what a run and an experiment found

// A finished run in one sentence, its spikes' peaks in the convention:
// "Run ended at 10 ms; one spike, peak -102.5 mV at 1.46 ms",
// "Run ended at 4 ms; no spike", "Run ended at 50 ms; 4 spikes, the first
// peak -102.5 mV at 1.46 ms". A spike whose peak was not measured is counted.
std::string RunEndedText(long double endT, const std::vector<SpikeMeasures>& spikes, const Convention& c = {});
// An experiment's end: its status line and the lines of its figures
// (experiments::FiguresText) in one: "Done: 14 runs; threshold = -19.03 µA/cm²".
std::string ExperimentEndedText(std::string_view status, std::string_view figuresText);

// ---------------------------------------------------------------- experiments

// Why options cannot run, naming the option and its numbers:
// "precision: 1.0e-20 is outside [2^-63, 1) (...)", "durations: the list is empty".
std::string OptionFaultText(const experiments::OptionFault& fault);

// Options the experiment refuses, as the command line says it (also in the
// page's batch mode): "the threshold experiment cannot run: <why>".
// kindName is the experiment's name in files and options (experiments::KindName).
std::string ExperimentCannotRunLine(std::string_view kindName, std::string_view why);
// The same in a window's message box: "The experiment cannot run.\n<why>".
std::string ExperimentCannotRunMessage(std::string_view why);

}  // namespace hh::words
