#pragma once
// The plot: its surface, geometry and axes, the traces, the readout strip,
// the mouse cursor readout and the channel animation; the experiments' charts.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "experiments/experiments.hpp"
#include "platform/platform.hpp"

namespace hh::display {

using platform::Point;
using platform::PresentationSpace;
using platform::Window;

// ---------------------------------------------------------------- geometry

// The plot origin stands kLeftMargin px right of the client's left edge and
// halfHeight + kBottomMargin px up; the time axis ends kRightMargin px short
// of the right edge.
constexpr int kLeftMargin = 80;
constexpr int kRightMargin = 10;
constexpr int kBottomMargin = 20;

struct PlotGeometry {
    int plotWidth = 0;           // ClientWidth - 90
    int halfHeight = 0;          // (ClientHeight - 20) / 2
    double timeScale = 0;        // pixels per ms
    double valueScale = 0;       // pixels per vertical unit
    long double maxTime = 0;     // the time at the end of the time axis, ms
    long double timeStart = 0;   // the time at the origin: 0 unless zoomed in
    int timeShift = 0;           // the stored time unit timeFactor is for (TraceStore::timeShift)
    std::int32_t timeFactor = 0; // 16.16 factors of the view matrix
    std::int32_t voltageFactor = 0;
    std::int32_t gateFactor = 0;
    std::int32_t conductanceFactor = 0;
    std::int32_t currentFactor = 0;
};
// The time span the layout uses: maxTime, or 10 ms when maxTime is not a
// positive finite number (such a value would leave the time scale undefined).
constexpr long double kFallbackMaxTime = 10;
long double EffectiveMaxTime(long double maxTime);

std::int32_t ToFixed(double x);          // Round(x·65536), held to the 32-bit range
// The 16.16 factor for values stored as Round(units·value) and drawn at
// value·scale pixels: the truncated factor given, while it keeps every value
// up to span within half a pixel of its place, else the nearest factor.
std::int32_t PlotFactor(long double scale, long double units, long double span, std::int32_t truncated);
// The time factor of a layout for points stored with a time shift.
std::int32_t TimeFactor(const PlotGeometry& g, int timeShift);

// ---------------------------------------------------------------- traces

// Samples 1..StoredSampleCount() of the store hold the run so far; the last of
// them is the newest, record 0 (the start-up state) before any run.
inline int StoredSampleCount(const TraceStore& traces) { return std::min<int>(traces.sampleCount, traces.Capacity()); }

// ---------------------------------------------------------------- what the plot shows of a run

// The Ii trace's height in vertical units per µA/cm²: 0.2 as the store holds
// it, or smaller, so that clamp currents of thousands of µA/cm² stay on the
// plot (0.02 puts 5000 µA/cm² at the axis' 100 units).
enum class CurrentScale { Fifth, Twentieth, Fiftieth };
constexpr int kCurrentScaleCount = 3;
long double CurrentScaleValue(CurrentScale c);  // 0.2, 0.05, 0.02
std::string CurrentScaleText(CurrentScale c);   // "0.2", "0.05", "0.02"

// The standard colours, or the Okabe–Ito colours (which viewers with the
// common forms of colour blindness tell apart) with n, m and h dashed,
// dotted and dash-dotted.
enum class Palette { Standard, Accessible };
struct TraceStyle {
    int colour;
    platform::LineStyle line;
};
TraceStyle StyleOf(Palette p, Trace t);

// The traces in the order of the legend, with their names there.
struct LegendEntry {
    Trace trace;
    const char* text;
};
extern const std::array<LegendEntry, kTraceCount> kLegend;

// The ionic current's three parts, drawn beside Ii when chosen: computed
// from a stored sample (its V and conductances) and the run's constants.
enum IonicTrace { TraceINa, TraceIK, TraceIL };
constexpr int kIonicTraceCount = 3;
struct IonicLegendEntry {
    IonicTrace trace;
    const char* text;
};
extern const std::array<IonicLegendEntry, kIonicTraceCount> kIonicLegend;  // "INa", "IK", "IL"
TraceStyle StyleOf(Palette p, IonicTrace t);
// µA/cm², 1952 convention (inward positive, as Ii): gNa·m³h·(V − vNa),
// gK·n⁴·(V − vK) and gL·(V − vL) of the sample's 32-bit values.
long double IonicCurrentOf(const SampleRecord& r, const MembraneConstants& c, IonicTrace t);

// Which traces are drawn, the Ii scale and the palette; the default shows
// the plot as it has always been drawn, without the ionic currents.
struct TraceView {
    std::array<bool, kTraceCount> shown{true, true, true, true, true, true, true};  // by Trace
    CurrentScale currentScale = CurrentScale::Fifth;
    Palette palette = Palette::Standard;
    // The classroom display: ticks with values and units on both axes,
    // labels that never overlap, text and lines that grow with the window,
    // colours of 4.5:1 contrast or more on black, kept runs each in a hue of
    // its own with a legend of what differs, Ii scaled down to stay on the
    // plot, a strip with units and Ii.
    bool classroom = false;
    std::array<bool, kIonicTraceCount> currents{false, false, false};  // by IonicTrace
    bool AnyCurrent() const { return currents[0] || currents[1] || currents[2]; }
    bool operator==(const TraceView&) const = default;
};

// ---------------------------------------------------------------- classroom display

// The contrast ratio of two sRGB colours, 1 to 21.
double ContrastRatio(std::uint32_t a, std::uint32_t b);
// rgb mixed with white, as little as needed for 4.5:1 on black.
std::uint32_t LiftedOnBlack(std::uint32_t rgb);
// A trace's colour on the classroom display (0xRRGGBB): the palette's,
// lifted to 4.5:1 on black, h apart from the axes' white.
std::uint32_t ClassroomTraceRgb(Palette p, Trace t);
// The hue of the run with this number when runs are compared (numbers from 1;
// 0, the run not numbered, takes the first); at least 4.5:1 on black.
std::uint32_t ClassroomRunRgb(Palette p, int number);
constexpr int kClassroomRunHues = 8;
// The text size (a multiple of the default font's) and the line width in
// pixels of the classroom display for a client of this size.
double ClassroomTextScale(int clientWidth, int clientHeight);
int ClassroomLineWidth(double textScale);
// The strip's line on the classroom display: the longest of three forms
// (with units, the usual one with Ii, packed) whose width at charWidth
// pixels a character fits `width`.
std::string ClassroomStripText(const SampleRecord& r, const Convention& c, int width, int charWidth);
// The Ii height in vertical units per µA/cm² that keeps maxAbsIi within 130
// of the plot's 140 units: the largest of 0.2, 0.1, 0.05, 0.02, 0.01, … that
// does and is no larger than `chosen`.
long double AutoCurrentScale(long double maxAbsIi, long double chosen);

// A label's box in client pixels, y upwards: x0 ≤ x < x1, y0 ≤ y < y1.
struct LabelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::string text;
    bool Intersects(const LabelBox& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// The Traces dialog from its template: OK hands the choices back in view
// (1), Cancel leaves it as it was (0). Help (the button or F1) calls help,
// when given, and leaves the dialog open.
int RunTracesDialog(Window* owner, const platform::DialogTemplate& t, TraceView& view,
                    const std::function<void()>& help = {});

// ---------------------------------------------------------------- readout strip

std::string SampleText(const SampleRecord& r);  // "t: 1.5 V:-65.3 …", 52 characters when all fit
// The same with V in the convention given.
std::string SampleText(const SampleRecord& r, const Convention& c);
constexpr std::size_t kStripTextMax = 78;
constexpr std::size_t kStripTextWithCurrentsMax = 110;  // with INa, IK and IL after the values

// ---------------------------------------------------------------- cursor readout

constexpr int kColumnCount = 3001;

// ---------------------------------------------------------------- channel animation

class GateComb {
public:
    enum Variant { ThreeTooth, FourTooth };
    void SetSurface(PresentationSpace* ps) { surface_ = ps; }
    void SetGeometry(Variant v, double x0, double y0, double toothThickness, double gap, double toothLength,
                     double spineWidth, int colour);
    void BuildVertices();
    void Fill();                         // FillComb
    void SlideTo(double targetX);
    int VertexCount() const { return vertexCount_; }
    const Point* Vertices() const { return vertices_.data(); }

private:
    void PaintLeftEdges(int colour) const;  // the left-facing edges, j ≥ 2

    Variant variant_ = ThreeTooth;
    double x0_ = 0, y0_ = 0, toothThickness_ = 0, gap_ = 0, toothLength_ = 0, spineWidth_ = 0;
    int colour_ = 0;
    std::array<Point, 17> vertices_{};
    std::uint8_t vertexCount_ = 0;
    PresentationSpace* surface_ = nullptr;  // none: nothing is painted
};

class Channel {
public:
    // The surface the channel paints on (none: it only keeps its state).
    void SetSurface(PresentationSpace* ps) {
        surface = ps;
        comb.SetSurface(ps);
    }
    double X = 0, Y = 0, poreWidth = 0, wallHeight = 0;
    std::int16_t stubLength = 0;
    GateComb comb;
    double fraction = 0;

protected:
    void Place(int x, int y, int stub, int poreWidth, int wallHeight);  // and draws the walls
    // The comb's teeth are 0.1 wall heights thick, gapFactor wall heights apart.
    void PlaceComb(GateComb::Variant v, double gapFactor, double gate, int colour);
    void MoveGate(double gate);  // fraction, and the comb slid to it
    void DrawWalls();

    PresentationSpace* surface = nullptr;
};

class SodiumChannelType : public Channel {
public:
    void Init(int x, int y, int stub, int poreWidth, int wallHeight, double m, double h, int mColour, int hColour);
    void Update(double m, double h);
    double barAngle = 0, barThickness = 0;
    int barColour = 0;

private:
    void DrawBar(int colour, double angle) const;  // at the hinge, across the pore when the angle is 0
};

class PotassiumChannelType : public Channel {
public:
    void Init(int x, int y, int stub, int poreWidth, int wallHeight, double n, int nColour);
    void Update(double n);
};

void DrawGateBar(PresentationSpace* ps, int colour, double angle, double thickness, double length, double hingeY,
                 double hingeX);

// ---------------------------------------------------------------- the plot window

// What the plot shows of the settings, read under the step lock (and let go)
// before a drawing takes the drawing lock.
struct PlotSettings {
    long double maxTime = 10;
    bool portAnimation = true;
    long double gK = 36, gNa = 120;  // the pores' widths
    Stimulation Stimuli{};  // their start times are marked on the time axis
    SampleRecord modelState{};  // the model's state, which the channels show while no run exists
    bool trueCurrent = false;   // current pulses as current densities: said under the legend
    MembraneConstants constants{};  // the ionic currents of a run the window did not start
};
PlotSettings ReadPlotSettings(const StepState& s);

// ---------------------------------------------------------------- kept runs

// The settings a run started with: the ParameterSet and the stimulation in
// force at its Start.
struct RunRecords {
    ParameterSet Parameters;
    Stimulation Stimuli;
};
RunRecords ReadRunRecords(const StepState& s);

// A finished run kept for comparison: its number since the last Erase, the
// settings it started with and a copy of its trace store.
struct KeptRun {
    int number = 0;
    RunRecords protocol{};
    TraceStore traces{};
};
constexpr std::size_t kKeptRunLimit = 8;  // the oldest goes when a ninth is kept

// The colour of a trace for a run `age` runs older than the newest of
// `older` older runs (age 1 … older): the table colour's RGB scaled down,
// the older the dimmer; age 0 is the table colour itself.
int RunShade(int colour, int age, int older);

// What a drawing of the plot changes: the geometry it lays out, the channels
// it moves, the view and convention it draws the traces in, and the back
// buffer it draws on. The calculation thread's batches and the window
// thread's repaints both draw, so the drawing lock (the simulation's trace
// store lock) guards it: PlotWindow hands it out only to a holder of that
// lock (Drawing(traces)).
struct PlotDrawing {
    explicit PlotDrawing(PresentationSpace& surface) : PlotPS(surface) {}
    PresentationSpace& PlotPS;  // the client's back buffer
    PlotGeometry Geometry;
    SodiumChannelType SodiumChannel;
    PotassiumChannelType PotassiumChannel;
    TraceView view;
    Convention convention;  // the drawing's copy of PlotWindow::ShownConvention()
    // What the last layout set for the trace drawing.
    int originX = kLeftMargin;
    bool shiftedOrigin = false;  // the origin moved: zoomed in, or the classroom's margins
    int lineWidth = 1;
    double textScale = 1;
    int liveNumber = 0;  // the number the store's run is drawn with when runs are compared
    bool compare = false;
    long double currentScaleInForce = 0.2L;
    std::vector<LabelBox> labels;  // the classroom display's, at the last layout
    // The ionic currents of the store's run are drawn with these: the
    // settings it started with when this window started it, else those of
    // the settings at the last layout (PlotWindow::StoreRunConstants()).
    MembraneConstants storeRunConstants{};
};

// One plot window's drawing state (PlotDrawing, behind the drawing lock) and
// its window thread's state: the windows, the client and font sizes, the
// cursor, the readout strip and the kept runs, for the simulation it shows.
// Whatever draws holds the drawing lock and shows it (a TraceAccess): the
// calculation thread draws its batches that way (DrawRunBatch) and posts to
// the strip; everything else runs on the window thread.
class PlotWindow {
public:
    explicit PlotWindow(Simulation& sim) : sim_(sim), drawing_(sim.traces, surface_) {}
    PlotWindow(const PlotWindow&) = delete;
    PlotWindow& operator=(const PlotWindow&) = delete;

    Simulation& Sim() const { return sim_; }

    // Start state: cursor hidden, column table cleared, channels empty, no
    // animation surface, no windows.
    void Initialise();
    void QueryCharMetrics();  // CharWidth, StripHeight from the surface's font

    // ---- the drawing state, to the holder of the drawing lock (sim.traces);
    // a guard of another lock is refused (std::logic_error)
    PlotDrawing& Drawing(const TraceAccess& traces) { return drawing_.In(traces); }
    const PlotDrawing& Drawing(const TraceReadAccess& traces) const { return drawing_.In(traces); }
    // The back buffer to draw on; to read, Surface() (its pixels are read
    // under its own lock, from any thread).
    PresentationSpace& Surface(const TraceAccess& traces) { return Drawing(traces).PlotPS; }
    const PresentationSpace& Surface() const { return surface_; }
    // A copy of the geometry laid out last; takes the drawing lock.
    PlotGeometry Geometry() const { return Drawing(sim_.traces.Read()).Geometry; }

    // ---- drawing, with the drawing lock held
    void SetPlotOrigin(const TraceAccess& traces, std::int16_t tx, std::int16_t ty);
    // The view matrix for the store's points (its time unit) at this vertical factor.
    void SetTraceScale(const TraceAccess& traces, std::int32_t verticalFactor);
    void ResetTraceScale(const TraceAccess& traces);
    void PutLabel(const TraceAccess& traces, std::int16_t x, std::int16_t height, const std::string& text);
    void PutLegendText(const TraceAccess& traces, int colour, const std::string& text);
    void DrawAxes(const TraceAccess& traces, const PlotSettings& s);
    // Geometry, origin, axes, legend, markers and (with portAnimation) the channels.
    void LayoutPlot(const TraceAccess& traces, const PlotSettings& s);
    void DrawTraces(const TraceAccess& traces, int from, int to);  // from ≤ to; leaves the V scale in force
    void RedrawPlot(const TraceAccess& traces, const PlotSettings& s);  // inside WM_PAINT, client filled black
    void ToggleCursorLine(const TraceAccess& traces, std::int16_t x);  // XOR: twice leaves the buffer as it was
    // The calculation thread's drawing batch: DrawTraces(lastDrawn, newest)
    // and the channels moved to current's gates when portAnimation is on; the
    // caller then asks its client to refresh the screen.
    void DrawRunBatch(const TraceAccess& traces, int lastDrawn, int newest, const SampleRecord& current,
                      bool portAnimation);
    void SetAnimationSurface(const TraceAccess& traces, PresentationSpace* ps);
    // Both channels moved to a sample's gates, in plot pixels (callers test portAnimation).
    void MoveChannelsTo(const TraceAccess& traces, const SampleRecord& r);

    // ---- kept runs (window thread; the calculation thread never sees them)
    // With KeepRuns on, every repaint draws the kept runs older than the
    // store's run in dimmer shades under it and numbers the runs in the
    // legend. Off (the start state), the plot is drawn exactly as without
    // kept runs. The cursor reads the chosen run either way.
    bool KeepRuns() const { return keepRuns_; }
    void SetKeepRuns(bool on) { keepRuns_ = on; }
    // Records the settings of a run being started (a Start that creates a run).
    void NoteRunStarted(const RunRecords& protocol);
    // Keeps a copy of the store of the run that has just ended, with the
    // drawing lock held (the oldest goes beyond kKeptRunLimit).
    void KeepFinishedRun(const TraceStore& traces);
    void ForgetKeptRuns();  // no finished run kept, numbering from 1 again
    const std::deque<KeptRun>& KeptRuns() const { return kept_; }
    // The run the cursor reads: a kept run's number, or 0 for the store's run.
    int ChosenRun() const { return chosenRun_; }
    void ChooseRun(int number);  // a number that is not kept chooses the store's run
    // The number the legend gives the store's run: the newest kept run's once
    // kept, the next number while a run started since the last Erase goes
    // on, else 0 (unnumbered).
    int LiveRunNumber() const;
    bool LiveRunIsKept() const { return liveIsKept_ && !kept_.empty(); }
    // What differs for each kept run, in the order of KeptRuns(), in the
    // words of the dialogs: set by the shell, read by the classroom legend.
    using RunDescriber = std::function<std::vector<std::string>(const PlotWindow&)>;
    void SetDescribeRuns(RunDescriber describe) { describeRuns_ = std::move(describe); }

    // ---- the classroom display and the time span (window thread)
    // The labels the classroom display drew at its last layout (none off);
    // a copy, read under the drawing lock.
    std::vector<LabelBox> Labels() const { return Drawing(sim_.traces.Read()).labels; }
    // The Ii height per µA/cm² the last layout drew with; takes the drawing lock.
    long double CurrentScaleInForce() const { return Drawing(sim_.traces.Read()).currentScaleInForce; }
    // The plot shows t0 … t1 ms of the time axis (t0 < t1; a span of less
    // than a thousandth of a ms is refused), until Unzoom; the caller asks
    // for the repaint. Both hide the cursor line.
    bool ZoomTo(long double t0, long double t1);
    void Unzoom();
    // The double click and Escape: the whole time axis again, repainted (not while a run exists).
    void ReturnFromZoom();
    bool Zoomed() const { return zoomEnd_ > zoomStart_; }
    long double ZoomStart() const { return zoomStart_; }
    long double ZoomEnd() const { return zoomEnd_; }
    // The plot column of the origin's left margin: 80, or the classroom's
    // (the last layout's; takes the drawing lock).
    int OriginX() const { return Drawing(sim_.traces.Read()).originX; }
    // Whether the cursor shows a readout of every drawn run beside its line:
    // when kept runs are drawn under the store's run.
    bool ComparesRuns() const { return keepRuns_ && OlderRunCount() > 0; }
    // The readout's lines at the cursor's column (one per drawn run, oldest
    // first: every shown trace's value, Ii included).
    std::vector<std::string> CursorReadout(int column) const;  // takes the drawing lock to read
    // The kept state of another window (figures drawn off screen show the same).
    void CopyKeptRunsFrom(const PlotWindow& other);

    // ---- a live preview (window thread): a run computed apart from the
    // store, drawn in the store's run's place by every repaint, over the run
    // it started from (`base`, drawn faintly; none: nothing under it); the
    // strip shows its newest sample. While a preview is shown the cursor
    // reads it. Ended, every repaint draws the store's run again.
    void ShowLivePreview(const TraceStore& run, const RunRecords& protocol);
    void SetLivePreviewBase(const TraceStore* base, const RunRecords& protocol);
    void EndLivePreview();
    bool LivePreviewShown() const { return livePreview_ != nullptr; }
    const TraceStore* LivePreview() const { return livePreview_.get(); }

    // ---- window thread: these take the locks themselves
    // What the plot shows of a run, part of the drawing state: in force from
    // the next drawing on (a running calculation's next batch, the next
    // repaint; the caller asks for the repaint).
    TraceView View() const;
    void SetView(const TraceView& view);
    // How potentials and currents are shown: the strip, the stimulus texts,
    // the potential axis' labels and the direction of the Ii trace. Set here
    // (the drawing's copy under the drawing lock) in force from the next drawing.
    const Convention& ShownConvention() const { return convention_; }
    void SetConvention(const Convention& c);
    // The whole plot drawn again into the client filled black; false when the
    // drawing lock could not be had in time (the caller paints again later).
    bool Paint();
    void EraseScreen();
    // The client's size from the latest WM_SIZE (a shown cursor line goes).
    void SetClientSize(int width, int height);
    // column: the client x minus 80, as the window passes it; a
    // press of the right button and a drag over the plot zoom into the time
    // span dragged over, a double click or Escape (WM_CHAR VK_ESC) returns.
    void TrackMouse(std::uint32_t message, int column);
    bool IsInPlot(int column) const;
    // The column table for `store` (the live store behind traces, or a kept
    // one) at the geometry laid out last.
    void BuildColumnTable(const TraceAccess& traces, const TraceStore& store);
    void MoveCursor(int column);
    void HideCursorLine();  // takes a shown cursor line off the plot
    void ParkCursor();      // hidden, and back at column 0 (a run starts)

    // ---- window thread: the windows, sizes and the cursor's state
    Window* ClientWindow() const { return client_; }    // set by the shell
    Window* StripWindow() const { return strip_; }      // set by the shell
    void SetClientWindow(Window* w) { client_ = w; }
    void SetStripWindow(Window* w) { strip_ = w; }
    std::uint16_t CharWidth() const { return charWidth_; }      // average character width of the default font, pixels
    std::uint16_t StripHeight() const { return stripHeight_; }  // em height of the default font; the strip's height
    std::int16_t ClientWidth() const { return clientWidth_; }
    std::int16_t ClientHeight() const { return clientHeight_; }
    bool CursorShown() const { return cursorShown_; }
    std::int16_t CursorX() const { return cursorX_; }
    bool Dragging() const { return dragging_; }
    const std::array<std::int32_t, kColumnCount>& ColumnToSample() const { return columnToSample_; }

    // The readout strip's window procedure and what it shows now.
    std::intptr_t ReadoutWindowProc(Window& w, const platform::Message& m);
    std::string StripText() const { return stripText_; }
    // Window thread: the strip shows a sample's values, a run event's words
    // (words/words.hpp) or a text (a stimulus text in the convention), in
    // place of what it showed; the convention is the one in force then.
    void ShowSampleInStrip(const SampleRecord& r);
    // A sample's line as the strip shows it (the classroom's, or the usual 52 characters).
    std::string StripLine(const SampleRecord& r, const TraceStore* store = nullptr) const;
    void ShowEventInStrip(const RunEvent& e);
    void ShowTextInStrip(const std::string& text);
    // Any thread: the same, posted to the strip window given (the one of the
    // run, fixed when it started), in order with what was posted before;
    // dropped once that window is gone. An event is worded when it is shown.
    void PostSampleToStrip(Window* strip, const SampleRecord& r);
    void PostEventToStrip(Window* strip, const RunEvent& e);
    void PostTextToStrip(Window* strip, std::string text);

private:
    // Helpers of the drawing: d is the drawing state its caller had for the lock it holds.
    int UnitsToPixels(const PlotDrawing& d, double units) const;
    void SetVerticalAndTimeFactors(PlotDrawing& d, std::int32_t m11, std::int32_t m22);
    std::int32_t CurrentFactor(const PlotDrawing& d) const;  // the Ii trace's factor at the view's scale
    std::int32_t CurrentFactorFor(const PlotDrawing& d, long double scaleValue) const;
    void SetStoreScale(PlotDrawing& d, const TraceStore& traces, std::int32_t verticalFactor);
    void Label(PlotDrawing& d, std::int16_t x, std::int16_t height, const std::string& text);
    void LegendText(PlotDrawing& d, int colour, const std::string& text);
    void ResetScale(PlotDrawing& d);
    void ToggleLine(PlotDrawing& d, std::int16_t x);
    void MoveChannels(PlotDrawing& d, const SampleRecord& r);
    void Axes(PlotDrawing& d, const PlotSettings& s);
    void DrawLegend(PlotDrawing& d);
    void LayoutChannels(PlotDrawing& d, const TraceStore& traces, const PlotSettings& s, int y);  // y: the channels' membrane, plot pixels
    void HideCursorLine(PlotDrawing& d);
    void LayoutClassroom(PlotDrawing& d, const TraceStore& traces, const PlotSettings& s);
    void DrawClassroomFrame(PlotDrawing& d, const PlotSettings& s);
    void DrawClassroomLegend(PlotDrawing& d, const PlotSettings& s);
    // Text at its baseline, in the current colour, when its box meets no
    // label drawn before (then recorded); align -1 left, 0 centred, 1 right of x.
    bool PlaceLabel(PlotDrawing& d, int x, int baseline, const std::string& text, int align = -1);
    bool PlaceLabelAtHeight(PlotDrawing& d, int x, double units, const std::string& text, int align);
    long double MaxAbsCurrent(const TraceStore& traces) const;
    int TraceColour(const PlotDrawing& d, Trace t, int number, int age, int older) const;
    void ClipToPlot(PlotDrawing& d, const PlotSettings& s);
    void DrawReadoutBox(PlotDrawing& d, int column, const TraceStore& live);
    void ToggleZoomMark(PlotDrawing& d, int column);
    // The readout's lines at a column with the store's run given.
    std::vector<std::string> CursorReadout(const PlotDrawing& d, int column, const TraceStore& live) const;
    void RefreshClient();
    std::int32_t SampleAtColumn(int column) const;
    // The same, 0 when `store` holds no such sample.
    std::int32_t SampleAtColumnOf(int column, const TraceStore& store) const {
        const std::int32_t i = SampleAtColumn(column);
        return i >= 0 && i <= store.Capacity() ? i : 0;
    }
    void ShowInStrip(Window& w, std::string text);
    // Points from..to of one trace of a store; nothing unless 0 ≤ from < to ≤ the store's capacity.
    void DrawTracePart(PlotDrawing& d, const TraceStore& traces, int trace, int colour, int from, int to);
    // One store's points from..to of all seven traces, in the order and
    // colours of DrawTraces, shaded as RunShade says.
    // On the classroom display in the run's hue when runs are compared
    // (number: the run's, -1 the store's run); the ionic currents, when
    // chosen, with the constants given (none: those of the store's run,
    // the drawing's storeRunConstants).
    void DrawStore(PlotDrawing& d, const TraceStore& traces, int from, int to, int age, int older, int number = -1,
                   const MembraneConstants* constants = nullptr);
    void DrawKeptRuns(PlotDrawing& d);
    void NumberRunsInLegend(PlotDrawing& d);
    // The ionic currents of one store's points from..to, as DrawStore draws
    // its traces (shaded by age), with the run's constants.
    void DrawIonicCurrents(PlotDrawing& d, const TraceStore& traces, const MembraneConstants& c, int from, int to,
                           int age, int older);
    // The constants a store's run had: a kept run's, the preview's, or (any
    // other store, null included) the store's run's: the settings it started
    // with here, or else those of the settings at the last layout.
    const MembraneConstants& ConstantsOf(const TraceStore* traces) const;
    // The store's run's, as the window thread knows them; the drawing keeps
    // a copy (storeRunConstants) for the calculation thread's batches.
    const MembraneConstants& StoreRunConstants() const;
    int IonicLegendWidth(const PlotDrawing& d) const;  // what the chosen currents add to the legend line
    void DrawIonicLegend(PlotDrawing& d);  // " INa IK IL", the chosen ones, at the current position
    // The strip's line for a sample of a store (null: the store's run): its
    // values, and the chosen ionic currents after them.
    std::string SampleLine(const SampleRecord& r, const TraceStore* store = nullptr) const;
    bool DrawLivePreview(PlotDrawing& d);  // false when none is shown
    // The store the cursor reads: the chosen kept run's, else none (the live one).
    const TraceStore* ChosenStore() const;
    // The same, with a live preview read in the store's run's place.
    const TraceStore* CursorStore() const {
        const TraceStore* chosen = ChosenStore();
        return chosen ? chosen : LivePreview();
    }
    std::size_t OlderRunCount() const;  // kept runs drawn under the store's run

    Simulation& sim_;
    PresentationSpace surface_;  // drawn on through drawing_ only
    GuardedBy<PlotDrawing, Guarded<TraceStore, DrawingLock>> drawing_;

    // The window thread's own.
    Window* client_ = nullptr;
    Window* strip_ = nullptr;
    std::uint16_t charWidth_ = 0;
    std::uint16_t stripHeight_ = 0;
    std::int16_t clientWidth_ = 0;
    std::int16_t clientHeight_ = 0;
    bool cursorShown_ = false;
    std::int16_t cursorX_ = 0;
    bool dragging_ = false;
    std::array<std::int32_t, kColumnCount> columnToSample_{};
    Convention convention_;
    bool keepRuns_ = false;
    std::string stripText_;
    std::deque<KeptRun> kept_;
    RunRecords startedProtocol_{};
    bool runStarted_ = false;  // a run has started since the last Erase and is not kept yet
    bool liveIsKept_ = false;  // the newest kept run is the store's run
    int nextNumber_ = 1;
    int chosenRun_ = 0;
    TraceView view_;  // the window thread's copy of the drawing's view (the strip's line)
    RunDescriber describeRuns_;
    MembraneConstants layoutConstants_{};  // of the settings at the last layout
    long double zoomStart_ = 0, zoomEnd_ = 0;
    bool zoomDragging_ = false;
    int zoomFrom_ = 0, zoomMark_ = 0;
    bool readoutShown_ = false;
    std::unique_ptr<TraceStore> livePreview_, liveBase_;
    MembraneConstants liveConstants_{}, liveBaseConstants_{};
};

// ---------------------------------------------------------------- charts

// An axis of a chart: its label (with the unit), log or linear, the range
// drawn. Reversed axes grow to the left (x) or downwards (y): the charts draw
// depolarisation to the right and upwards, as the plot draws it upwards, so
// the axes of potentials and currents are reversed in the 1952 convention,
// where a depolarisation is negative.
struct ChartAxis {
    std::string label;
    bool log = false;
    bool reversed = false;
    double lo = 0, hi = 1;  // set by FitAxis
};

struct ChartTick {
    double value;
    std::string text;
};

// Ticks at the multiples of one step of 1, 2 or 5 times a power of ten that
// lie in [lo, hi], at most maxTicks of them (at least 2 when lo < hi), the
// texts with as many decimals as the step needs.
std::vector<ChartTick> LinearTicks(double lo, double hi, int maxTicks);
// Ticks of a log axis (0 < lo < hi): the powers of ten in [lo, hi]; with
// room for them, 2 and 5 times each power too.
std::vector<ChartTick> LogTicks(double lo, double hi, int maxTicks);
// The range an axis draws for these values (non-finite ones are left out,
// and non-positive ones on a log axis): a linear axis from tick to tick
// around them, a log axis from power of ten to power of ten; a single value
// gets a range around it.
void FitAxis(ChartAxis& axis, const std::vector<double>& values, int maxTicks);
std::vector<ChartTick> AxisTicks(const ChartAxis& axis, int maxTicks);
// Where v lies along the axis: 0 at its start (left or bottom), 1 at its end.
double AxisFraction(const ChartAxis& axis, double v);

// Points joined by lines; a non-finite y (no value) breaks the line.
struct ChartSeries {
    std::string name;  // in the legend when there are two series or more
    int colour = platform::CLR_BLUE;
    std::vector<std::pair<double, double>> points;
    bool markers = true;  // a small square at each point
};

// A summary figure: a dashed line across the plot at value, labelled.
struct ChartMark {
    bool vertical = true;  // at an x value; else at a y value
    double value = 0;
    std::string text;
    int colour = platform::CLR_RED;
};

struct Chart {
    std::string title;
    ChartAxis x, y;
    std::vector<ChartSeries> series;
    std::vector<ChartMark> marks;
};

// The plot area of a chart drawn at this size, client pixels, y upwards.
struct ChartArea {
    int left, bottom, right, top;
    int xTicks, yTicks;  // the most ticks each axis has room for
};
ChartArea LayoutChart(const PresentationSpace& ps, const Chart& chart);
// A part of the surface that a chart is drawn in: its bottom-left corner
// and size, client pixels, y upwards.
struct ChartPanel {
    int x = 0, y = 0, width = 0, height = 0;
};
ChartArea LayoutChart(const PresentationSpace& ps, const Chart& chart, const ChartPanel& panel);
// The client pixel of (x, y) in that area (axes fitted).
Point ChartPixel(const ChartArea& area, const Chart& chart, double x, double y);
// Fits the axes to the series and marks, then draws the whole chart over the
// surface at its size: white ground, axes with ticks and labels, marks,
// series, title and legend. Returns the chart as fitted.
Chart DrawChart(PresentationSpace& ps, Chart chart);
// The same within one panel of the surface (the rest is left as it is).
Chart DrawChart(PresentationSpace& ps, Chart chart, const ChartPanel& panel);
// The size of a chart saved as a picture, unless one is asked for.
constexpr int kChartPictureWidth = 640, kChartPictureHeight = 420;

// The runs of a threshold experiment drawn in its chart: V against time at
// the threshold and at (1 - precision) times it.
struct ThresholdTraces {
    std::vector<std::pair<double, double>> atThreshold, below;  // (t ms, V mV)
    long double belowStrength = 0;
};

// The chart of an experiment's table (complete or the rows so far; missing
// rows are empty) and its figures: threshold against duration on a log axis
// (strength-duration), the threshold ratio against the interval
// (refractory), the early and steady current against the potential
// (clamp-family), the frequency against the current (f-i), V against time of
// the runs at and just below the threshold (threshold, with traces). The
// ratio of the refractory chart is drawn on a log axis too.
// The table, figures and traces are the engine's (1952); the chart shows
// them in `convention`, with depolarisation to the right and upwards in
// either. With trueCurrent the title of a chart of current pulses says
// "(true current)".
Chart ExperimentChart(const experiments::ExperimentOptions& options, const experiments::Table& table,
                      const std::vector<experiments::Figure>& figures, const ThresholdTraces* traces = nullptr,
                      const Convention& convention = {}, bool trueCurrent = false);

}  // namespace hh::display
