#pragma once
// Batch mode's outputs for a membrane course: every trace of a plain run
// with the separate ionic currents as CSV, the run's phase plane, and the
// gates' rate curves, as CSV and chart.
#include <string>
#include <vector>

#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/ionic_currents.hpp"
#include "engine/sample_recorder.hpp"
#include "engine/rate_curves.hpp"
#include "shell/shell.hpp"

namespace hh::shell {

// One header line, then one line per row: t, V (E in the modern
// convention), gK, gNa, n, m, h as stored (32-bit), INa, IK and IL as
// computed, Ii as stored; currents in the convention (-I in the modern one).
// Numbers are the shortest texts that read back exactly; lines end in LF.
std::string TracesCsv(const std::vector<SampleRecord>& samples, const std::vector<IonicCurrents>& currents,
                      const Convention& convention);

// V (E) then alpha_n, beta_n, n_inf, tau_n (ms) and the same for m and h,
// one line per potential; numbers as above ("inf" for a time constant of a
// gate that does not move).
std::string RateCurvesCsv(const std::vector<RateCurvePoint>& curves, const Convention& convention);

// t, V (E) and dV/dt (dE/dt in the modern convention, mV/ms) of each row.
std::string PhasePlaneCsv(const std::vector<SampleRecord>& samples, const std::vector<long double>& derivatives,
                          const Convention& convention);

// Why --phase-plane cannot go with the options given; empty when it can.
std::string PhasePlaneRefusal(const BatchOptions& o);

// --phase-plane after the run: its CSV to --csv or standard output (with
// --png only to --csv), its chart to --png. False after the one-line message.
bool WritePhasePlane(const BatchOptions& o, const SampleRecorder& run);

// Why --rate-curves cannot go with the options given (an experiment, or an
// option that shapes a run); empty when it can.
std::string RateCurvesRefusal(const BatchOptions& o);

// --rate-curves: the curves of the membrane constants and rate source of s
// to --csv or standard output, their chart to --png (the platform
// Application made). Returns the exit status.
int RunRateCurvesBatch(const BatchOptions& o, const StepState& s);

// --csv on a plain run: the recorded run's traces to the file. False after
// the one-line message.
bool WriteTracesCsv(const BatchOptions& o, const SampleRecorder& run);

}  // namespace hh::shell
