// Batch mode's outputs for a membrane course: the traces of a plain run with
// the separate ionic currents, and the gates' rate curves.
#include "display/display.hpp"
#include "shell/course.hpp"

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "display/course_charts.hpp"
#include "engine/format.hpp"
#include "experiments/experiments.hpp"
#include "platform/platform.hpp"

namespace hh::shell {

namespace {

// Turns a recorded run, or the membrane constants and rate source alone, into batch mode's CSV
// texts and PNG charts. The three text builders only make strings; the functions that write pass
// recorder or settings data through them and hand the text to WriteBatchOutput. The two refusal
// functions return a message for options that cannot go together and an empty string otherwise.
// Potentials, currents and derivatives are turned into the chosen convention row by row as the
// text is built, while the rate curve points arrive with the potential to show already in them.
constexpr const char* kCurrent = experiments::kCurrentDensityUnit;

// The comma depends on the line being non-empty, so the first field must have text: an empty one
// would get no comma after it and shift the columns. Nothing is quoted, so a text must not hold a
// comma itself.
void Field(std::string& line, const std::string& text) {
    if (!line.empty()) line += ',';
    line += text;
}

}  // namespace

std::string TracesCsv(const std::vector<SampleRecord>& samples, const std::vector<IonicCurrents>& currents,
                      const Convention& c) {
    const std::string current = std::string(" (") + kCurrent + ")";
    // Eleven columns, in the order in which the loop below adds its fields; a new column needs its
    // value at the same place there.
    std::string out = std::string("t (ms),") + (c.IsModern() ? "E" : "V") + " (mV),gK (mS/cm²),gNa (mS/cm²),n,m,h,INa" +
                      current + ",IK" + current + ",IL" + current + ",Ii" + current + "\n";
    // Rows are paired by index and end with the shorter vector: 5 samples with 4 currents give 4
    // rows.
    for (std::size_t i = 0; i < samples.size() && i < currents.size(); ++i) {
        const SampleRecord& r = samples[i];
        const IonicCurrents& a = currents[i];
        std::string line;
        // A potential shown as E is a 32-bit value like the stored V it comes from.
        const float shownV = c.IsModern() ? static_cast<float>(ShownPotential(c, r.V)) : r.V;
        for (float v : {r.t, shownV, r.gKActual, r.gNaActual, r.n, r.m, r.h}) Field(line, FormatRoundTrip(v));
        for (long double v : {a.sodium, a.potassium, a.leak}) Field(line, FormatCsvValue(ShownCurrent(c, v)));
        // Subtracting from zero keeps a stored 0 as 0, where a minus sign would make it negative
        // zero; 2.5 still becomes -2.5.
        Field(line, FormatRoundTrip(c.IsModern() ? 0.0f - r.Ii : r.Ii));
        out += line + '\n';
    }
    return out;
}

std::string RateCurvesCsv(const std::vector<RateCurvePoint>& curves, const Convention& c) {
    std::string out = c.IsModern() ? "E (mV)" : "V (mV)";
    // Four columns for each of three gates, after the potential, make 13. The rows below follow
    // the same order: alpha, beta, steady state, tau.
    for (const char* gate : {"n", "m", "h"}) {
        const std::string g(gate);
        out += ",alpha_" + g + ",beta_" + g + "," + g + "_inf,tau_" + g + " (ms)";
    }
    out += '\n';
    for (const RateCurvePoint& p : curves) {
        std::string line = FormatCsvValue(p.shown);
        for (const GateRates* g : {&p.n, &p.m, &p.h})
            for (long double v : {g->alpha, g->beta, g->steady, g->tau}) Field(line, FormatCsvValue(v));
        out += line + '\n';
    }
    return out;
}

std::string PhasePlaneCsv(const std::vector<SampleRecord>& samples, const std::vector<long double>& derivatives,
                          const Convention& c) {
    std::string out = c.IsModern() ? "t (ms),E (mV),dE/dt (mV/ms)\n" : "t (ms),V (mV),dV/dt (mV/ms)\n";
    for (std::size_t i = 0; i < samples.size() && i < derivatives.size(); ++i) {
        const SampleRecord& r = samples[i];
        const float shownV = c.IsModern() ? static_cast<float>(ShownPotential(c, r.V)) : r.V;
        // dE/dt = -dV/dt; 0 - d keeps a held potential's 0 from reading "-0.0".
        const long double d = c.IsModern() ? 0 - derivatives[i] : derivatives[i];
        out += FormatRoundTrip(r.t) + ',' + FormatRoundTrip(shownV) + ',' + FormatCsvValue(d) + '\n';
    }
    return out;
}

std::string PhasePlaneRefusal(const BatchOptions& o) {
    if (o.experiment) return "--phase-plane: not with --experiment (it draws the phase plane of one run)";
    if (o.rateCurves) return "--phase-plane: not with --rate-curves (the curves need no run)";
    return {};
}

bool WritePhasePlane(const BatchOptions& o, const SampleRecorder& run) {
    if (!o.pngFile.empty()) {
        platform::PresentationSpace ps;
        ps.SetSize(o.haveFigureSize ? o.figureWidth : display::kChartPictureWidth,
                   o.haveFigureSize ? o.figureHeight : display::kChartPictureHeight);
        display::DrawChart(ps, display::PhasePlaneChart(run.Samples(), run.Derivatives(), o.convention));
        std::string error;
        // A chart that cannot be written ends the call here, before any CSV is written.
        if (!WriteSurfacePng(ps, o.pngFile, error)) {
            BatchMessage("--png: " + error);
            return false;
        }
        if (o.csvFile.empty()) return true;
    }
    return WriteBatchOutput("--csv", o.csvFile, PhasePlaneCsv(run.Samples(), run.Derivatives(), o.convention), false);
}

std::string RateCurvesRefusal(const BatchOptions& o) {
    // The tests below return at the first match, so a command with several refused options is told
    // of one at a time.
    const auto refused = [](const std::string& option) {
        return "--rate-curves: not with " + option +
               " (the curves need no run: they go to --csv or standard output, their chart to --png)";
    };
    if (o.experiment) return refused("--experiment");
    if (!o.runOnly.empty()) return refused(o.runOnly.front());
    if (!o.experimentOnly.empty()) return refused(o.experimentOnly.front());
    if (o.haveMaxTime) return refused("--max-time");
    if (o.haveInitialVoltage) return refused("--initial-voltage");
    if (o.trueCurrent) return refused("--true-current");
    return {};
}

int RunRateCurvesBatch(const BatchOptions& o, const StepState& s) {
    const MembraneConstants& c = s.Parameters.constants;
    // Computed once, so that the chart and the table show the same points.
    const std::vector<RateCurvePoint> curves = RateCurves(c, s.Rates, o.convention);
    if (!o.pngFile.empty()) {
        platform::PresentationSpace ps;
        ps.SetSize(o.haveFigureSize ? o.figureWidth : display::kRateCurvesPictureWidth,
                   o.haveFigureSize ? o.figureHeight : display::kRateCurvesPictureHeight);
        display::DrawRateCurves(ps, curves, c, o.convention);
        std::string error;
        if (!WriteSurfacePng(ps, o.pngFile, error)) {
            BatchMessage("--png: " + error);
            return kBatchExitFailed;
        }
        // As with a run's figure, the table goes only where it is asked for.
        if (o.csvFile.empty()) return 0;
    }
    return WriteBatchOutput("--csv", o.csvFile, RateCurvesCsv(curves, o.convention), false) ? 0 : kBatchExitFailed;
}

// Samples and currents come from one recorder, which the pairing by index in TracesCsv relies on.
bool WriteTracesCsv(const BatchOptions& o, const SampleRecorder& run) {
    return WriteBatchOutput("--csv", o.csvFile, TracesCsv(run.Samples(), run.Currents(), o.convention), false);
}

}  // namespace hh::shell
