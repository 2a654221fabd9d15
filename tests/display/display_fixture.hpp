#pragma once
// Common set-up of the display tests: a 400 × 380 client on the offscreen
// platform, a fresh simulation and plot window at their start state, and
// small helpers to read the back buffer. The application object is made once
// for the whole program (application_environment.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "tests/common/sample_record.hpp"

namespace hh::display::test {

// Client pixel of a plot point with the 400 × 380 layout: origin at (80, 200).
constexpr int kOriginX = 80;
constexpr int kOriginY = 200;

// Client pixel of a stored coordinate under a 16.16 factor, as the view matrix maps it.
inline int Scaled(std::int32_t stored, std::int32_t factor) {
    return static_cast<int>(Round(static_cast<long double>(stored) * factor / 65536));
}

inline constexpr std::uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kBlue = 0x0000FF, kRed = 0xFF0000,
                                kPink = 0xFF00FF, kGreen = 0x00FF00, kCyan = 0x00FFFF, kYellow = 0xFFFF00;

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        plot.Initialise();
        {
            auto s = sim.step.Lock();
            s->Parameters.maxTime = 10;
            s->Parameters.portAnimation = false;
        }
        Resize(400, 380);
        plot.QueryCharMetrics();
    }
    void TearDown() override {
        plot.SetClientWindow(nullptr);
        plot.SetStripWindow(nullptr);
        sim.Disarm();
    }

    void Resize(int w, int h) {
        Drawing()->PlotPS.SetSize(w, h);
        plot.SetClientSize(w, h);
    }

    // Number of client pixels of a colour inside x0 ≤ x < x1, y0 ≤ y < y1.
    int Count(std::uint32_t rgb, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (PlotPS.PixelAt(x, y) == rgb) ++n;
        return n;
    }

    // A record as the run stores it: the reals, then its plot coordinates.
    static SampleRecord Sample(float t, float V, float n, float m, float h, float gK, float gNa, float Ii) {
        SampleRecord r = SampleOf(t, V, gK, gNa, n, m, h, Ii);
        ToPlotCoordinates(r);
        return r;
    }

    // Stores records as samples 1..k (points 0..k-1) of a run.
    void StoreRun(const std::vector<SampleRecord>& records) {
        auto traces = sim.traces.Lock();
        for (std::size_t i = 0; i < records.size(); ++i) {
            StoreTracePoint(*traces, static_cast<int>(i), records[i]);
            traces->samples[i + 1] = records[i];
        }
        traces->sampleCount = static_cast<std::uint16_t>(records.size());
    }
    // A copy of stored record i, taken under the drawing lock.
    SampleRecord StoredSample(int i) const { return sim.traces.Read()->samples[static_cast<std::size_t>(i)]; }

    // The plot's drawings as the window thread makes them: the settings read
    // under the step lock first, then the drawing lock held while drawing.
    void LayoutPlot() {
        const PlotSettings s = sim.step.With(ReadPlotSettings);
        auto traces = sim.traces.Lock();
        plot.LayoutPlot(traces, s);
    }
    void RedrawPlot() {
        const PlotSettings s = sim.step.With(ReadPlotSettings);
        auto traces = sim.traces.Lock();
        plot.RedrawPlot(traces, s);
    }
    void DrawRunBatch(int lastDrawn, int newest, const SampleRecord& current, bool portAnimation) {
        auto traces = sim.traces.Lock();
        plot.DrawRunBatch(traces, lastDrawn, newest, current, portAnimation);
    }
    void SetTraceScale(std::int32_t verticalFactor) { plot.SetTraceScale(sim.traces.Lock(), verticalFactor); }
    void BuildColumnTable() {
        const auto traces = sim.traces.Lock();
        plot.BuildColumnTable(traces, *traces);
    }
    void ToggleCursorLine(int x) { plot.ToggleCursorLine(sim.traces.Lock(), static_cast<std::int16_t>(x)); }

    // The drawing state, with the drawing lock held for as long as the result lives.
    struct HeldDrawing {
        TraceAccess traces;
        PlotDrawing& drawing;
        PlotDrawing* operator->() const { return &drawing; }
    };
    HeldDrawing Drawing() {
        auto traces = sim.traces.Lock();
        PlotDrawing& d = plot.Drawing(traces);
        return HeldDrawing{std::move(traces), d};
    }
    // Copies of parts of it, each taken under the drawing lock.
    PlotGeometry Geometry() const { return plot.Geometry(); }
    SodiumChannelType SodiumChannel() const { return plot.Drawing(sim.traces.Read()).SodiumChannel; }
    PotassiumChannelType PotassiumChannel() const { return plot.Drawing(sim.traces.Read()).PotassiumChannel; }

    Simulation sim;
    PlotWindow plot{sim};
    // The back buffer under the name the drawing code uses, to read (its
    // pixels are read under its own lock); drawing on it takes Drawing().
    const PresentationSpace& PlotPS = plot.Surface();
};

// With a shown main window and the readout strip as its child, so that the
// strip gets its messages and paints.
class WindowedTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        main_.reset(platform::Window::CreateMain(
            "display test", [](platform::Window&, const platform::Message&) -> std::intptr_t { return 0; }, {}, {}));
        plot.SetClientWindow(main_.get());
        plot.SetStripWindow(main_->CreateChild(
            [this](platform::Window& w, const platform::Message& m) {
                // A paint with the text it shows.
                received_.push_back(m.id == platform::WM_PAINT ? "paint:" + plot.StripText() : "other");
                return plot.ReadoutWindowProc(w, m);
            },
            0, 0, 400, plot.StripHeight()));
        main_->Show();
        platform::Application::ProcessEvents();
        received_.clear();
    }
    void TearDown() override {
        DisplayTest::TearDown();
        main_.reset();
    }

    std::unique_ptr<platform::Window> main_;
    std::vector<std::string> received_;  // what the strip was handed, in order
};

}  // namespace hh::display::test
