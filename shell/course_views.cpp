// File > Phase Plane and File > Rate Curves: a window beside the main window
// with the course's charts, drawn by the batch charts' code. The phase plane
// overlays the window's finished runs (each computed again, with dV/dt, from
// the settings it started with); the rate curves are those of the settings
// in force, at their temperature and rate multipliers.
#include <string>
#include <vector>

#include "display/course_charts.hpp"
#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/rate_curves.hpp"
#include "engine/sample_recorder.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "shell/course.hpp"
#include "shell/shell.hpp"

namespace hh::shell {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::Dialog;
using platform::DialogTemplate;
using namespace resources;

namespace {

// Keeps one window that shows either the phase planes of the kept runs or the rate curves of the
// settings in force. CourseViews owns the form, the surface drawn on and the CSV text of the last
// drawing; the free functions at the end reach it through the program state. Opening, a radio
// button and a change of settings all lead to Draw, which has one of two helpers paint the
// surface, refill the CSV and return the status line. Drawing reads the main simulation but never
// runs it: the runs are computed again in simulations of their own.
constexpr int kViewWidth = 320, kViewHeight = 300;

// The rows are stacked by their offsets: buttons from 5 to 18, status from 22 to 32, chart from 36
// to 282 (36 + 300 - 54), radio buttons from 286 to 296. A change to one height has to keep these
// ranges apart.
DialogTemplate CourseViewsTemplate() {
    DialogTemplate t{kCourseViewsWindow, 0, 0, kViewWidth, kViewHeight, true, "Phase Plane and Rate Curves", {}};
    t.controls = {
        ControlTemplate{kViewPhaseRadio, ControlKind::RadioButton, "~Phase plane", 6, kViewHeight - 14, 80, 10, true,
                        "dV/dt against V of the finished runs (dE/dt against E in the modern convention)"},
        ControlTemplate{kViewRatesRadio, ControlKind::RadioButton, "~Rate curves", 90, kViewHeight - 14, 80, 10, true,
                        "alpha, beta, steady state and time constant of n, m and h against the potential"},
        ControlTemplate{kViewChart, ControlKind::Surface, "", 6, 36, kViewWidth - 12, kViewHeight - 54, false},
        ControlTemplate{kViewStatus, ControlKind::Static, "", 6, 22, kViewWidth - 12, 10, false},
        ControlTemplate{kViewSaveCsv, ControlKind::PushButton, "C~opy", kViewWidth - 100, 5, 44, 13, true,
                        "The numbers drawn, as CSV, to the clipboard"},
        ControlTemplate{kViewClose, ControlKind::PushButton, "~Close", kViewWidth - 50, 5, 44, 13},
    };
    return t;
}

// The series' colours of the phase plane, the newest run first.
constexpr int kRunColours[] = {platform::CLR_BLUE,     platform::CLR_RED,           platform::CLR_BLUISHGREEN,
                               platform::CLR_ORANGE,   platform::CLR_REDDISHPURPLE, platform::CLR_SKYBLUE,
                               platform::CLR_VERMILION, platform::CLR_DEEPBLUE};

// alpha or beta of the three gates against the potential shown.
display::Chart RatesChart(const std::vector<RateCurvePoint>& curves, bool beta, const MembraneConstants& c,
                          const Convention& convention) {
    // Serves as the frame: its potentials, axes and series are kept, and the title's start, the y
    // axis and the y values are replaced below.
    display::Chart chart = display::RateCurvesChart(curves, false, c, convention);
    // Keeps the title from " at " on, so "X at Y" becomes "beta at Y". The base chart's title must
    // contain " at ", since substr throws std::out_of_range when find gives npos.
    chart.title = std::string(beta ? "beta" : "alpha") + chart.title.substr(chart.title.find(" at "));
    chart.y.label = beta ? "β (1/ms)" : "α (1/ms)";
    // The rates span orders of magnitude (βm from about 0.01 to 100 per ms).
    chart.y.log = true;
    const char* names[] = {"n", "m", "h"};
    // Pointers to members let one loop read all three gates; their order must match names and the
    // order of the base chart's series.
    const GateRates RateCurvePoint::*gates[] = {&RateCurvePoint::n, &RateCurvePoint::m, &RateCurvePoint::h};
    for (std::size_t g = 0; g < chart.series.size() && g < 3; ++g) {
        display::ChartSeries& s = chart.series[g];
        s.name = std::string(beta ? "β" : "α") + names[g];
        // Only the y value is replaced, so point i of the base chart must stand for the same
        // potential as curves[i].
        for (std::size_t i = 0; i < s.points.size() && i < curves.size(); ++i) {
            const GateRates& r = curves[i].*gates[g];
            s.points[i].second = static_cast<double>(beta ? r.beta : r.alpha);
        }
    }
    return chart;
}

// One finished run computed again with its derivatives.
struct RecordedRun {
    int number;
    std::vector<SampleRecord> samples;
    std::vector<long double> derivatives;
};

// Works in a scratch simulation, which leaves the main one and its stored traces untouched. The
// sample count and the settings must be in place before Run. The result holds its own vectors, as
// the recorder ends with this call.
RecordedRun RecordRun(int number, const display::RunRecords& r, const RateSource& rates, int samplesPerRun) {
    Simulation scratch;
    scratch.SetSamplesPerRun(samplesPerRun);
    scratch.Commit({.parameters = r.Parameters, .stimulation = r.Stimuli, .rates = rates});
    RunObserver quiet;
    SampleRecorder recorder(quiet);
    scratch.Run(recorder);
    return RecordedRun{number, recorder.Samples(), recorder.Derivatives()};
}

}  // namespace

class CourseViews {
public:
    CourseViews(MainWindowState& program, CourseView view)
        : program_(program), view_(view), template_(CourseViewsTemplate()) {
        // The callback holds this, so the object must stay at its address while the form is open.
        form_ = platform::Form::Open(program.plot.ClientWindow(), template_,
                                     [this](Dialog& d, const platform::Message& m) { return Proc(d, m); });
    }
    bool IsOpen() const { return form_ && form_->IsOpen(); }
    // Dereferences form_ unchecked; call it only after IsOpen has returned true.
    platform::Form& Form() { return *form_; }
    const std::string& Csv() const { return csv_; }
    void Close() {
        if (IsOpen()) form_->Close();
    }
    // The view is stored even with the form closed. Both buttons are set, so that the one left
    // behind loses its mark.
    void Choose(CourseView view) {
        view_ = view;
        if (!IsOpen()) return;
        form_->Controls().SetChecked(kViewPhaseRadio, view == CourseView::PhasePlane);
        form_->Controls().SetChecked(kViewRatesRadio, view == CourseView::RateCurves);
        Draw();
    }
    // Drawn again: the runs or the settings in force have changed.
    void Draw() {
        if (!IsOpen()) return;
        int w = 0, h = 0;
        form_->SurfaceSize(kViewChart, w, h);
        // A surface without area has nothing to draw on; the earlier drawing and its CSV stay as
        // they are.
        if (w <= 0 || h <= 0) return;
        surface_.SetSize(w, h);
        // DrawPhasePlane paints nothing when there is no run, so this white is what the window
        // then shows in place of the earlier chart.
        surface_.FillRect(0, 0, w, h, platform::CLR_WHITE);
        const std::string status = view_ == CourseView::PhasePlane ? DrawPhasePlane(w, h) : DrawRateCurves(w, h);
        form_->Controls().SetItemText(kViewStatus, status);
        form_->AttachSurface(kViewChart, &surface_);
        form_->RefreshSurface(kViewChart);
    }

private:
    std::intptr_t Proc(Dialog& d, const platform::Message& m) {
        switch (m.id) {
            case platform::WM_INITDLG:
                // Uses d and not form_, so the marks do not depend on Open having returned and
                // form_ being set.
                d.SetChecked(kViewPhaseRadio, view_ == CourseView::PhasePlane);
                d.SetChecked(kViewRatesRadio, view_ == CourseView::RateCurves);
                return 0;
            case platform::WM_CONTROL:
                if (m.p1 == kViewPhaseRadio || m.p1 == kViewRatesRadio) {
                    view_ = m.p1 == kViewPhaseRadio ? CourseView::PhasePlane : CourseView::RateCurves;
                    Draw();
                }
                return 0;
            case platform::WM_COMMAND:
                // Copies what the last drawing left, so the text matches the chart shown; with no
                // finished run it is empty.
                if (m.p1 == kViewSaveCsv) platform::SetClipboardText(csv_);
                else if (m.p1 == kViewClose) Close();
                return 0;
            case platform::WM_CLOSE:
                Close();
                return 0;
            case platform::WM_CHAR:
                if (m.p1 == platform::VK_ESC) Close();
                return 0;
            default:
                return 0;
        }
    }

    // Every call runs one whole simulation per curve, up to eight, before it returns, and Draw is
    // called after each menu command too.
    std::string DrawPhasePlane(int w, int h) {
        const display::PlotWindow& plot = program_.plot;
        // Read once, so that all the curves of one drawing are computed with the same rate source,
        // the one in force now.
        const RateSource rates = program_.sim.step.Read()->Rates;
        std::vector<RecordedRun> runs;
        // The newest first, as many as there are colours.
        const auto& kept = plot.KeptRuns();
        // Goes backwards from the last kept run and stops when the eight colours are used: of runs
        // 1 to 10, run 10 is blue and run 3 takes the last colour. The capacity of the kept traces
        // sets the number of samples for the new computation.
        for (auto it = kept.rbegin(); it != kept.rend() && runs.size() < std::size(kRunColours); ++it)
            runs.push_back(RecordRun(it->number, it->protocol, rates, it->traces.Capacity()));
        // Cleared before the early return, or Copy would still give the text of the view shown
        // before.
        csv_.clear();
        if (runs.empty()) return "No finished run yet: a run (S) draws its phase plane here.";
        display::Chart chart = display::PhasePlaneChart(runs[0].samples, runs[0].derivatives, plot.ShownConvention());
        // The newest run's chart lends its title and axes; its series is dropped here and added
        // again in the loop with a name and a colour.
        chart.series.clear();
        for (std::size_t i = 0; i < runs.size(); ++i) {
            display::Chart one = display::PhasePlaneChart(runs[i].samples, runs[i].derivatives, plot.ShownConvention());
            display::ChartSeries s = one.series.at(0);
            s.name = "run " + std::to_string(runs[i].number);
            s.colour = kRunColours[i];
            chart.series.push_back(std::move(s));
            // Each run is a block of its own: a line such as "run 3", then the header line and the
            // rows.
            csv_ += "run " + std::to_string(runs[i].number) + "\n" +
                    PhasePlaneCsv(runs[i].samples, runs[i].derivatives, plot.ShownConvention());
        }
        display::DrawChart(surface_, chart, {0, 0, w, h});
        return runs.size() == 1 ? "Run " + std::to_string(runs[0].number) + ", computed again from its settings."
                                : std::to_string(runs.size()) + " runs, the newest in blue, each computed again from its settings.";
    }

    std::string DrawRateCurves(int w, int h) {
        // Constants and rates are copied in one access, so that a commit cannot fall between them
        // and the curves can be computed after the access has ended.
        const auto [constants, rates] =
            program_.sim.step.With([](const StepState& s) { return std::pair(s.Parameters.constants, s.Rates); });
        const Convention& c = program_.plot.ShownConvention();
        const std::vector<RateCurvePoint> curves = RateCurves(constants, rates, c);
        // The right and upper-offset charts take the remainder, so the four cover an odd size as
        // well: a width of 301 is split into 150 and 151.
        const int halfW = w / 2, halfH = h / 2;
        display::DrawChart(surface_, RatesChart(curves, false, constants, c), {0, halfH, halfW, h - halfH});
        display::DrawChart(surface_, RatesChart(curves, true, constants, c), {halfW, halfH, w - halfW, h - halfH});
        display::DrawChart(surface_, display::RateCurvesChart(curves, false, constants, c), {0, 0, halfW, halfH});
        display::DrawChart(surface_, display::RateCurvesChart(curves, true, constants, c), {halfW, 0, w - halfW, halfH});
        csv_ = RateCurvesCsv(curves, c);
        return rates.UsesTables() ? "From the rate tables in force, at the settings in force."
                                  : "At the settings in force (temperature and rate multipliers).";
    }

    MainWindowState& program_;
    CourseView view_;
    DialogTemplate template_;  // the form refers to it
    std::unique_ptr<platform::Form> form_;
    platform::PresentationSpace surface_;
    std::string csv_;
};

// Defined where CourseViews is complete, so that other code can own one through its pointer while
// knowing only the name.
void CourseViewsDeleter::operator()(CourseViews* v) const { delete v; }

// A closed window's object is kept until the next opening, when it is destroyed before its
// successor is made. The constructor draws nothing; Choose makes the first drawing and also
// switches a window that is already open.
void OpenCourseView(CourseView view) {
    MainWindowState& program = Program();
    if (!program.courseViews || !program.courseViews->IsOpen()) {
        program.courseViews.reset();
        program.courseViews.reset(new CourseViews(program, view));
    }
    program.courseViews->Choose(view);
}

void CloseCourseViews() {
    MainWindowState& program = Program();
    if (program.courseViews) program.courseViews->Close();
}

// Harmless with the window closed, as Draw then returns at once.
void CourseViewsChanged() {
    MainWindowState& program = Program();
    if (program.courseViews) program.courseViews->Draw();
}

// The pointer is borrowed: it is valid until the next OpenCourseView after a close, which destroys
// the form. Null when no window is open.
platform::Form* CourseViewForm() {
    MainWindowState& program = Program();
    return program.courseViews && program.courseViews->IsOpen() ? &program.courseViews->Form() : nullptr;
}

std::string CourseViewCsv() {
    MainWindowState& program = Program();
    return program.courseViews && program.courseViews->IsOpen() ? program.courseViews->Csv() : std::string();
}

}  // namespace hh::shell
