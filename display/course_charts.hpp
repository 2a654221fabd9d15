#pragma once
// Charts of a membrane course drawn with the experiments' chart code: the
// gates' rate curves against the potential, and a run's phase plane.
#include <vector>

#include "display/display.hpp"
#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/rate_curves.hpp"
#include "platform/platform.hpp"

namespace hh::display {

// The steady states n∞, m∞, h∞ (or, with timeConstants, τn, τm, τh in ms)
// of the curves against the potential shown in `convention`: V on an axis
// that grows to the left (depolarisation to the right) in 1952, E in the
// modern one; a dashed line at rest. The title names the temperature, and
// the multipliers when one of them is not 1.
Chart RateCurvesChart(const std::vector<RateCurvePoint>& curves, bool timeConstants, const MembraneConstants& c,
                      const Convention& convention);
// Both charts over the whole surface, the steady states above the time constants.
void DrawRateCurves(PresentationSpace& ps, const std::vector<RateCurvePoint>& curves, const MembraneConstants& c,
                    const Convention& convention);
// The size of that picture unless one is asked for.
constexpr int kRateCurvesPictureWidth = 640, kRateCurvesPictureHeight = 760;

// dV/dt against V of a run's samples (dE/dt against E in the modern
// convention), depolarisation to the right and its rate upwards in either;
// dashed lines at rest and at dV/dt = 0.
Chart PhasePlaneChart(const std::vector<SampleRecord>& samples, const std::vector<long double>& derivatives,
                      const Convention& convention);

}  // namespace hh::display
