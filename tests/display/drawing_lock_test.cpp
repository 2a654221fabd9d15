// The plot window's drawing state is reached only with the drawing lock of
// its own simulation held; the window thread's state only through its methods.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "display/display.hpp"
#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"
#include "tests/display/display_fixture.hpp"

namespace hh::display::test {
namespace {

// No way to the drawing state without a guard of the trace store's lock: not
// bare, not with the store itself, not with the step lock's guard.
template <class P>
concept DrawingBare = requires(P& p) { p.Drawing(); };
template <class P, class A>
concept DrawingWith = requires(P& p, A& a) { p.Drawing(a); };
template <class P, class A>
concept SurfaceWith = requires(P& p, A& a) { p.Surface(a); };
template <class P, class A>
concept DrawsWith = requires(P& p, A& a) { p.DrawTraces(a, 0, 1); };
static_assert(!DrawingBare<PlotWindow>);
static_assert(!DrawingWith<PlotWindow, TraceStore> && !DrawingWith<PlotWindow, Guarded<StepState, StepLock>::Access>);
static_assert(!SurfaceWith<PlotWindow, Guarded<StepState, StepLock>::Access> && !SurfaceWith<PlotWindow, TraceStore>);
static_assert(!DrawsWith<PlotWindow, Guarded<StepState, StepLock>::Access>);
static_assert(DrawingWith<PlotWindow, TraceAccess> && DrawsWith<PlotWindow, TraceAccess>);
// What the calculation thread and the repaint share is no public field any more.
template <class P>
concept SharedFields = requires(P& p) { p.PlotPS; } || requires(P& p) { p.Geometry.timeScale; } ||
                       requires(P& p) { p.SodiumChannel; } || requires(P& p) { p.PotassiumChannel; } ||
                       requires(P& p) { p.convention = Convention{}; } || requires(P& p) { p.ClientWindow = nullptr; } ||
                       requires(P& p) { p.drawing_; } || requires(P& p) { p.surface_; };
static_assert(!SharedFields<PlotWindow>);
// To read, the back buffer is constant.
static_assert(std::is_same_v<decltype(std::declval<const PlotWindow&>().Surface()), const PresentationSpace&>);

class DrawingLockTest : public DisplayTest {};

TEST_F(DrawingLockTest, AnotherSimulationsLockIsRefused) {
    Simulation other;
    EXPECT_THROW(plot.Drawing(other.traces.Lock()), std::logic_error);
    EXPECT_THROW(plot.DrawTraces(other.traces.Lock(), 0, 1), std::logic_error);
    EXPECT_THROW(std::as_const(plot).Drawing(other.traces.Read()), std::logic_error);
    EXPECT_NO_THROW(plot.Drawing(sim.traces.Lock()));
}

}  // namespace
}  // namespace hh::display::test
