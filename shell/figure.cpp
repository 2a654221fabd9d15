// The plot of a finished batch run as a PNG picture, drawn by the window's
// own drawing code into its back buffer at the requested client size.
#include <algorithm>
#include <cctype>
#include <functional>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>
#include <unistd.h>

#include "display/display.hpp"
#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/fileio.hpp"
#include "engine/guarded.hpp"
#include "platform/common/svg.hpp"
#include "platform/platform.hpp"
#include "shell/shell.hpp"

namespace hh::shell {
namespace {

// A scratch file that is removed when it goes out of scope.
struct ScratchFile {
    std::string path;
    ~ScratchFile() {
        if (!path.empty()) ::unlink(path.c_str());
    }
};

// The strip is a child window in the program; here it is the bottom
// StripHeight rows of the picture: background colour, the newest sample's
// line in blue, left-aligned from the top as the strip draws it.
void DrawStripLine(display::PlotWindow& plot, const TraceAccess& traces, bool classroom) {
    using namespace display;
    PresentationSpace& PlotPS = plot.Surface(traces);
    const int StripHeight = plot.StripHeight();
    const int width = PlotPS.Width();
    PlotPS.FillRect(0, 0, width, StripHeight, platform::CLR_BACKGROUND);
    // The usual line holds the seven values, without the chosen currents
    // (they would not fit the picture's width); the classroom's fits itself.
    const SampleRecord& newest = traces->samples[static_cast<std::size_t>(StoredSampleCount(*traces))];
    std::string text = classroom ? plot.StripLine(newest) : SampleText(newest, plot.ShownConvention());
    if (text.size() > kStripTextMax && !classroom) text.resize(kStripTextMax);
    PlotPS.SetDefaultViewMatrix(platform::ViewMatrix{});
    // The strip's own font, whatever size the plot's text took.
    PlotPS.SetTextScale(1);
    PlotPS.SetColor(platform::CLR_BLUE);
    // Baseline about a fifth of the em height above the lower edge: the
    // descenders fit below it, as in a line set from the top of the strip.
    PlotPS.CharStringAt({0, StripHeight / 5}, text);
}

// The plot of sim drawn into plot's back buffer at a client of width ×
// height pixels in the convention given; with a window, as that window
// shows it: its kept runs and its choice of traces, Ii scale and palette.
void DrawFigure(display::PlotWindow& plot, Simulation& sim, const display::PlotWindow* window, int width,
                int height, const Convention& convention, int scale = 1, const display::TraceView& view = {}) {
    plot.Initialise();
    plot.SetConvention(convention);
    if (window) {
        plot.CopyKeptRunsFrom(*window);
        plot.SetView(window->View());  // both take the drawing lock, so before the drawing below
    } else if (!(view == display::TraceView{})) {
        plot.SetView(view);
    }
    plot.SetClientSize(width, height);
    const bool classroomDrawn = plot.View().classroom;
    const display::PlotSettings settings = sim.step.With(display::ReadPlotSettings);
    auto traces = sim.traces.Lock();
    platform::PresentationSpace& PlotPS = plot.Surface(traces);
    PlotPS.SetSize(width, height, scale);
    plot.QueryCharMetrics();
    PlotPS.FillRect(0, 0, width, height, platform::CLR_BLACK);
    plot.RedrawPlot(traces, settings);  // lays the plot out, then draws the stored traces
    DrawStripLine(plot, traces, classroomDrawn);
}

// The buffer as PNG bytes, encoded into a scratch file beside `beside`
// (through symbolic links), which is removed afterwards.
bool EncodePng(const platform::PresentationSpace& ps, const std::string& beside, std::string& png,
               std::string& error, int deviceWidth = 0, int deviceHeight = 0) {
    std::string scratchPath;
    try {
        ::close(CreateTemporaryBeside(beside, scratchPath));
    } catch (const FileError& e) {
        error = beside + ": cannot create a scratch file for the picture (" + e.reason + ")";
        return false;
    }
    ScratchFile scratch{scratchPath};
    if (!ps.SavePng(scratch.path, deviceWidth, deviceHeight)) {
        error = beside + ": the picture could not be encoded into the scratch file " + scratch.path;
        return false;
    }
    try {
        png = ReadWholeFile(scratch.path, std::size_t{1} << 30);
    } catch (const Error& e) {
        error = e.what();
        return false;
    }
    return true;
}

// Relative luminance of an sRGB colour, 0 (black) to 1 (white).
double Luminance(std::uint32_t rgb) {
    const auto channel = [](std::uint32_t c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(rgb >> 16 & 0xFF) + 0.7152 * channel(rgb >> 8 & 0xFF) + 0.0722 * channel(rgb & 0xFF);
}

}  // namespace

std::uint32_t PaperColour(std::uint32_t rgb) {
    if (rgb == 0x000000) return 0xFFFFFF;
    if (rgb == 0xFFFFFF) return 0x000000;
    // Darkened in steps until it stands out from white by 4.5:1 at least.
    std::uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    while (1.05 / (Luminance(r << 16 | g << 8 | b) + 0.05) < 4.5) {
        r = r * 7 / 8;
        g = g * 7 / 8;
        b = b * 7 / 8;
    }
    return r << 16 | g << 8 | b;
}

int FigureScale(int width, int height) { return std::max(1, std::min(width / 400, height / 380)); }

namespace {

// The picture (its top-left width × height pixels; 0: the whole surface)
// goes to a scratch file beside the target first and then replaces the
// target in one step, so that a failed write leaves an old file as it was;
// a folder the target can be written to holds it.
bool WritePng(const platform::PresentationSpace& ps, const std::string& path, std::string& error, int width = 0,
              int height = 0) {
    std::string png;
    if (!EncodePng(ps, path, png, error, width, height)) return false;
    try {
        WriteFileReplacing(path, png);
    } catch (const Error& e) {
        error = e.what();
        return false;
    }
    return true;
}

}  // namespace

bool WriteSurfacePng(const platform::PresentationSpace& ps, const std::string& path, std::string& error) {
    return WritePng(ps, path, error);
}

bool EncodeSurfacePng(const platform::PresentationSpace& ps, const std::string& beside, std::string& png,
                      std::string& error) {
    return EncodePng(ps, beside, png, error);
}

bool WriteFigurePng(Simulation& sim, const std::string& path, int width, int height, std::string& error,
                    const Convention& convention, const display::TraceView& view) {
    display::PlotWindow plot(sim);  // a window's drawing state without a window
    DrawFigure(plot, sim, nullptr, width, height, convention, 1, view);
    return WriteSurfacePng(plot.Surface(), path, error);
}

bool IsSvgName(const std::string& path) {
    if (path.size() < 4) return false;
    std::string end = path.substr(path.size() - 4);
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".svg";
}

namespace {

// The window's plot drawn for a figure of width × height: at 1/scale of the
// size at scale device pixels per pixel, then cut to the size, so that text
// and lines grow with the picture; recorded for SVG when svg is given.
// Gives the scale drawn at.
int DrawScaledFigure(display::PlotWindow& plot, MainWindowState& program, int width, int height,
                     platform::SvgRecorder* svg) {
    int scale = FigureScale(width, height);
    plot.Surface(program.sim.traces.Lock()).SetRecorder(svg);
    DrawFigure(plot, program.sim, &program.plot, (width + scale - 1) / scale, (height + scale - 1) / scale,
               program.plot.ShownConvention(), scale);
    if (plot.Surface().DeviceScale() != scale) {
        // A surface that draws at one device pixel per pixel only.
        scale = 1;
        if (svg) *svg = platform::SvgRecorder{};
        DrawFigure(plot, program.sim, &program.plot, width, height, program.plot.ShownConvention());
    }
    plot.Surface(program.sim.traces.Lock()).SetRecorder(nullptr);
    return scale;
}

// The colour of a figure on white paper; the strip keeps its ground, on
// which its blue text stands out already.
std::uint32_t OnPaper(std::uint32_t rgb) {
    const std::uint32_t ground = platform::ColourRgb(platform::CLR_BACKGROUND);
    return rgb == ground ? rgb : PaperColour(rgb);
}

}  // namespace

bool ScaledFigurePng(MainWindowState& program, int width, int height, bool white, const std::string& beside,
                     std::string& png, std::string& error) {
    display::PlotWindow plot(program.sim);
    DrawScaledFigure(plot, program, width, height, nullptr);
    if (white) plot.Surface(program.sim.traces.Lock()).Recolour(OnPaper);
    return EncodePng(plot.Surface(), beside, png, error, width, height);
}

std::string FigureSvg(MainWindowState& program, int width, int height, bool white) {
    display::PlotWindow plot(program.sim);
    platform::SvgRecorder svg;
    const int scale = DrawScaledFigure(plot, program, width, height, &svg);
    return svg.Document(plot.ClientWidth(), plot.ClientHeight(), static_cast<double>(width) / scale,
                        static_cast<double>(height) / scale, width, height,
                        white ? std::function<std::uint32_t(std::uint32_t)>(OnPaper) : nullptr);
}

bool SaveFigure(MainWindowState& program, const std::string& path, int width, int height, std::string& error,
                bool white) {
    std::string bytes;
    if (IsSvgName(path)) {
        bytes = FigureSvg(program, width, height, white);
    } else if (!ScaledFigurePng(program, width, height, white, path, bytes, error)) {
        return false;
    }
    try {
        WriteFileReplacing(path, bytes);
    } catch (const Error& e) {
        error = e.what();
        return false;
    }
    return true;
}

bool FigurePng(Simulation& sim, const display::PlotWindow& window, int width, int height, const std::string& beside,
               std::string& png, std::string& error) {
    display::PlotWindow plot(sim);
    DrawFigure(plot, sim, &window, width, height, window.ShownConvention());
    return EncodePng(plot.Surface(), beside, png, error);
}

}  // namespace hh::shell
