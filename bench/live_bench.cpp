// Frames per second of File > Live Parameters: the gNa slider moved from 120
// to 60 mS/cm² in its 120 positions, each move computing the run from
// -15 mV again and drawing it into the window (of the client size given),
// copied to the screen before the next move. Run it under a real X server (bench/live_sliders.sh starts
// Xvfb); with QT_QPA_PLATFORM=offscreen it measures the drawing without one.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "shell/shell.hpp"

namespace {

using namespace hh;

void BM_LiveGNaSlider(benchmark::State& state) {
    shell::MainWindowState& program = shell::Program();
    platform::Window* client = program.plot.ClientWindow();
    platform::Form* panel = shell::LiveParametersForm();
    if (!client || !panel) {
        state.SkipWithError("no window or no Live Parameters panel");
        return;
    }
    // The window's client at the size given (pixels).
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    program.frame->SetClientSize(width, height);
    platform::Application::ProcessUntil(
        [&] { return program.plot.ClientWidth() == width && program.plot.ClientHeight() == height; }, 5000);
    const int slider = resources::kLiveFirstSlider + static_cast<int>(shell::kLiveGNa);
    const int from = shell::LiveSliderPosition(shell::kLiveGNa, 120), to = shell::LiveSliderPosition(shell::kLiveGNa, 60);
    long frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Back at 120, kept, before the timed sweep.
        panel->Tester().MoveSlider(slider, from);
        panel->Tester().ReleaseSlider(slider);
        platform::Application::ProcessEvents();
        state.ResumeTiming();
        const long before = shell::LivePreviewsDrawn();
        for (int p = from - 1; p >= to; --p) {
            panel->Tester().MoveSlider(slider, p);
            client->Update();                     // the plot drawn into the window's surface now
            platform::Application::ProcessEvents();  // and copied to the screen
        }
        const long drawn = shell::LivePreviewsDrawn() - before;
        if (drawn != from - to) {
            state.SkipWithError("a move did not draw the run again");
            break;
        }
        frames += drawn;
        state.PauseTiming();
        panel->Tester().ReleaseSlider(slider);
        platform::Application::ProcessEvents();
        state.ResumeTiming();
    }
    if (frames > 0) state.counters["frames"] = static_cast<double>(frames);
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LiveGNaSlider)
    ->ArgNames({"width", "height"})
    ->Args({400, 380})
    ->Args({800, 600})
    ->Args({1500, 900})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    // A scratch folder and user settings of its own, so that nothing of the user's is read or written.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("hhcalc-live-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    setenv("HHCALC_USER_SETTINGS", (dir / "user.ini").c_str(), 0);
    int qtArgc = 1;
    char name[] = "live_bench";
    char* qtArgv[] = {name, nullptr};
    int status = 0;
    {
        platform::Application app(qtArgc, qtArgv);
        benchmark::Initialize(&argc, argv);
        platform::Window* w = shell::StartUp({});
        if (!w) throw std::runtime_error("the window did not start");
        shell::Program().sim.step.Lock()->Parameters.initialVoltage = -15;
        w->Send({platform::WM_COMMAND, resources::CommandId(resources::kLiveParameters), 0});
        platform::Application::ProcessEvents();
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        shell::ShutDown();
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return status;
}
