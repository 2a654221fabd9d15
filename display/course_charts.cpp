// The rate curves' charts.
#include "display/course_charts.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace hh::display {

namespace {

std::string Number(long double v) {
    char text[64];
    // Six significant digits with trailing zeros dropped, so 6.30 gives "6.3" and 1 gives "1"; the
    // L has to stay while v is a long double.
    std::snprintf(text, sizeof text, "%.6Lg", v);
    return text;
}

}  // namespace

Chart RateCurvesChart(const std::vector<RateCurvePoint>& curves, bool timeConstants, const MembraneConstants& c,
                      const Convention& convention) {
    Chart chart;
    chart.title = std::string(timeConstants ? "time constants" : "steady states") + " at " + Number(c.temp) + " °C";
    if (c.dxdtMultiplierN != 1 || c.dxdtMultiplierM != 1 || c.dxdtMultiplierH != 1)
        chart.title += ", rates × " + Number(c.dxdtMultiplierN) + " (n), " + Number(c.dxdtMultiplierM) + " (m), " +
                       Number(c.dxdtMultiplierH) + " (h)";
    chart.x.label = convention.IsModern() ? "E (mV)" : "V (mV)";
    chart.x.reversed = !convention.IsModern();
    chart.y.label = timeConstants ? "τ (ms)" : "steady state";
    struct Gate {
        const char* name;
        int colour;
        // A pointer to member lets one loop body read n, m or h from each point.
        GateRates RateCurvePoint::*rates;
    };
    const Gate gates[] = {{"n", platform::CLR_BLUE, &RateCurvePoint::n},
                          {"m", platform::CLR_RED, &RateCurvePoint::m},
                          {"h", platform::CLR_BLUISHGREEN, &RateCurvePoint::h}};
    for (const Gate& g : gates) {
        ChartSeries s;
        s.name = timeConstants ? std::string("τ") + g.name : std::string(g.name) + "∞";
        s.colour = g.colour;
        s.markers = false;
        for (const RateCurvePoint& p : curves) {
            // The dot binds tighter than .*, so this reads p.*(g.rates).
            const GateRates& r = p.*g.rates;
            // The potential is plotted as the point holds it, without conversion, so the curves
            // must have been computed for the same convention that labels and reverses the axis
            // above.
            s.points.emplace_back(static_cast<double>(p.shown),
                                  static_cast<double>(timeConstants ? r.tau : r.steady));
        }
        chart.series.push_back(std::move(s));
    }
    // The engine's V counts from rest, so V = 0 converted to the shown scale is the resting
    // potential in either convention.
    chart.marks.push_back({true, static_cast<double>(ShownPotential(convention, 0)), "rest", platform::CLR_BLACK});
    return chart;
}

void DrawRateCurves(PresentationSpace& ps, const std::vector<RateCurvePoint>& curves, const MembraneConstants& c,
                    const Convention& convention) {
    const int w = ps.Width(), h = ps.Height();
    // With an odd height the upper panel takes the spare pixel: 761 splits into 380 below and 381
    // above.
    const int lower = h / 2;
    DrawChart(ps, RateCurvesChart(curves, true, c, convention), {0, 0, w, lower});
    DrawChart(ps, RateCurvesChart(curves, false, c, convention), {0, lower, w, h - lower});
}

Chart PhasePlaneChart(const std::vector<SampleRecord>& samples, const std::vector<long double>& derivatives,
                      const Convention& convention) {
    const bool modern = convention.IsModern();
    Chart chart;
    chart.title = "phase plane";
    chart.x.label = modern ? "E (mV)" : "V (mV)";
    chart.y.label = modern ? "dE/dt (mV/ms)" : "dV/dt (mV/ms)";
    chart.x.reversed = chart.y.reversed = !modern;
    ChartSeries run{"run", platform::CLR_BLUE, {}, false};
    // Sample i pairs with derivative i, and the shorter vector ends the curve; if either is empty,
    // only the marks remain.
    for (std::size_t i = 0; i < samples.size() && i < derivatives.size(); ++i) {
        // The derivatives are dV/dt in the 1952 sign, where a depolarisation is negative: -50
        // becomes 50 on the modern axis, and stays -50 on the reversed one, upwards both times.
        // Subtracting from 0 also keeps a zero rate from becoming -0.
        const long double d = modern ? 0 - derivatives[i] : derivatives[i];
        run.points.emplace_back(static_cast<double>(ShownPotential(convention, samples[i].V)), static_cast<double>(d));
    }
    chart.series.push_back(std::move(run));
    chart.marks.push_back({true, static_cast<double>(ShownPotential(convention, 0)), "rest", platform::CLR_BLACK});
    // Zero needs no conversion, since changing the sign of the rate leaves it in place.
    chart.marks.push_back({false, 0.0, "", platform::CLR_BLACK});
    return chart;
}

}  // namespace hh::display
