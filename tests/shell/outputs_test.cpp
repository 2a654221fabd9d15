// Kept runs, Save Figure and Save Report through the window's commands: the
// figure against batch --png, the report's structure and contents, the list
// of kept runs and the cursor's chosen run, and failed saves.
#include <gtest/gtest.h>

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "display/display.hpp"
#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "settings/settings.hpp"
#include "shell/shell.hpp"

#include "fixture.hpp"

namespace hh::outputs_test {
namespace {

namespace fs = std::filesystem;
using namespace hh::resources;

// The tests make runs through the window's own commands, save figures and reports from them, and
// check the files against a second source: the batch program's PNG, the stored samples, or the
// export line of a record. Helpers read a file whole and take the report's HTML apart as plain
// text. The fixture launches the program for every test and offers one helper for each step: set
// values and run, answer the file dialog, answer the size dialog. The answers must be in place
// before the command that opens the dialog is sent. The last test needs no window and compares
// lists of protocol values directly.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts matches that do not overlap, going on behind each one. The text sought must not be empty,
// or the search would stay at the same place for ever. The match is literal: "<tr>" does not count
// a row that has attributes.
std::size_t CountOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The tags of an HTML text balance: every element opened is closed in order,
// void elements and the doctype apart. Returns the first fault, or "".
std::string TagFault(const std::string& html) {
    static const std::vector<std::string> kVoid = {"meta", "img", "br", "hr", "link", "input"};
    // The elements still open, innermost last. For "<p><b></p>" it holds p and b when the closing
    // tag comes, and the result is "</p> closes b".
    std::vector<std::string> open;
    for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
        const std::size_t end = html.find('>', at);
        if (end == std::string::npos) return "a tag is not closed at " + std::to_string(at);
        std::string tag = html.substr(at + 1, end - at - 1);
        if (tag.rfind("!DOCTYPE", 0) == 0) continue;
        const bool closing = !tag.empty() && tag[0] == '/';
        if (closing) tag.erase(0, 1);
        // Cuts off the attributes, so that an img tag with a src is compared as "img". Without
        // white space the whole text is the name.
        tag = tag.substr(0, tag.find_first_of(" \t\n"));
        if (std::find(kVoid.begin(), kVoid.end(), tag) != kVoid.end()) continue;
        if (!closing) {
            open.push_back(tag);
        } else {
            if (open.empty() || open.back() != tag) return "</" + tag + "> closes " + (open.empty() ? "nothing" : open.back());
            open.pop_back();
        }
    }
    // Names the innermost element left open; an empty text means that everything balanced.
    return open.empty() ? "" : "<" + open.back() + "> is never closed";
}

// The part of html from the heading `title` to the end of its table.
std::string Section(const std::string& html, const std::string& title) {
    // A missing heading gives an empty text, which makes the searches in it fail. If no table end
    // follows, the length runs past the end and substr returns all the rest.
    const std::size_t at = html.find("<h2>" + title + "</h2>");
    if (at == std::string::npos) return "";
    return html.substr(at, html.find("</table>", at) - at);
}

// The program started in a folder of its own, its client 400 x 380.
class OutputsTest : public testing::ShellTest {
protected:
    // The base class must go first: it makes the folder and turns on scripted mode, both needed
    // before the launch. A failed launch ends the set-up here, so the test body is not run.
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Launch());
    }

    static display::PlotWindow& Plot() { return shell::Program().plot; }
    static Simulation& Sim() { return shell::Program().sim; }
    void Command(int offset) { window_->Send({platform::WM_COMMAND, kCommandBase + offset, 0}); }
    // A whole run from the window's Start, up to its end's report.
    void Run(long double initialVoltage, long double gNa = 120) {
        {
            auto s = Sim().step.Lock();
            s->Parameters.initialVoltage = initialVoltage;
            s->Parameters.constants.gNa = gNa;
        }
        Command(kStart);
        ASSERT_TRUE(platform::Application::ProcessUntil([] { return !shell::CalculationThreadExists(); }, 30000));
    }
    // The file dialog answers with `path` and records what it was asked.
    void AnswerFileDialog(const fs::path& path) {
        platform::SetFileDialogScript([this, path](const platform::FileDialogRequest& r) {
            asked_ = r;
            return path.string();
        });
    }
    void AnswerFigureSize(int width, int height) {
        platform::PushDialogScript([width, height](platform::DialogTester& d) {
            ASSERT_EQ(d.TemplateId(), kFigureSizeDialog);
            EXPECT_EQ(d.Text(kFigureWidthEntry), "400");  // the window's size is offered
            EXPECT_EQ(d.Text(kFigureHeightEntry), "380");
            d.SetText(kFigureWidthEntry, std::to_string(width));
            d.SetText(kFigureHeightEntry, std::to_string(height));
            d.Click(DID_OK);
        });
    }
    std::string BatchPng(const std::string& options, const std::string& name) {
        const fs::path png = dir_ / name;
        const std::string command = std::string("'") + HH_BINARY_DIR + "/hhcalc' --batch " + options + " --png '" +
                                    png.string() + "' 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return ReadFile(png);
    }

    platform::FileDialogRequest asked_{};
};

TEST_F(OutputsTest, SaveFigureEqualsBatchPngByteForByte) {
    // The same initial voltage as in the batch options below; the two pictures can only agree if
    // the runs do.
    Run(-15);
    struct Case {
        int width, height;
    };
    // The window's size, and a chosen one.
    for (const Case c : {Case{400, 380}, Case{640, 300}}) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size);
        const fs::path figure = dir_ / ("window-" + size + ".png");
        AnswerFigureSize(c.width, c.height);
        AnswerFileDialog(figure);
        Command(kSaveFigure);
        EXPECT_EQ(asked_.pattern, "*.PNG");
        EXPECT_TRUE(asked_.saveAs);
        const std::string saved = ReadFile(figure);
        // Two missing files would both read as empty and compare equal, so the saved one has to
        // hold something first.
        ASSERT_FALSE(saved.empty());
        // Compared inside EXPECT_TRUE, so that a failure does not print two binary files.
        EXPECT_TRUE(saved == BatchPng("--initial-voltage -15 --size " + size, "batch-" + size + ".png"));
    }
    EXPECT_TRUE(platform::RecordedMessages().empty());
}

// The figure shows the plot as the window shows it: a trace hidden in the
// window is missing from the picture too.
TEST_F(OutputsTest, SaveFigureFollowsTheWindowsChoiceOfTraces) {
    Run(-15);
    // Yellow pixels of a saved figure: the V trace, its legend name, the channels' walls.
    const auto yellowPixels = [this](const char* name) {
        const fs::path figure = dir_ / name;
        AnswerFigureSize(400, 380);
        AnswerFileDialog(figure);
        Command(kSaveFigure);
        int w = 0, h = 0;
        std::vector<std::uint32_t> pixels;
        EXPECT_TRUE(platform::LoadPngPixels(figure.string(), w, h, pixels));
        // The mask drops the top byte, leaving red, green and blue to be compared.
        return std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) { return (p & 0xFFFFFF) == 0xFFFF00; });
    };
    const auto withV = yellowPixels("with-v.png");
    // A copy of the view is changed and handed back through SetView; the trace data are not
    // touched, so only the choice of traces differs between the figures.
    display::TraceView view = Plot().View();
    view.shown[TraceV] = false;
    Plot().SetView(view);
    const auto withoutV = yellowPixels("without-v.png");
    // The action potential's trace alone is some hundreds of pixels.
    EXPECT_LT(withoutV + 200, withV);
}

TEST_F(OutputsTest, TheFigureSizeDialogRefusesASideOutOfRange) {
    platform::PushDialogScript([](platform::DialogTester& d) {
        // One below the lowest width. Next comes the highest width allowed, 4000, so that the
        // second refusal must be due to the height, which is not a whole number.
        d.SetText(kFigureWidthEntry, "99");
        d.Click(DID_OK);
        EXPECT_TRUE(d.IsOpen());
        d.SetText(kFigureWidthEntry, "4000");
        d.SetText(kFigureHeightEntry, "12.5");
        d.Click(DID_OK);
        EXPECT_TRUE(d.IsOpen());
        d.Click(DID_CANCEL);
    });
    bool asked = false;
    platform::SetFileDialogScript([&asked](const platform::FileDialogRequest&) {
        asked = true;
        return std::string();
    });
    Command(kSaveFigure);
    EXPECT_FALSE(asked);  // cancelled before any file is asked for
    const auto& shown = platform::RecordedMessages();
    // One message for each refused OK; the Cancel adds none.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[0].find("width must be a whole number of pixels from 100 to 4000"), std::string::npos) << shown[0];
    EXPECT_NE(shown[1].find("height"), std::string::npos) << shown[1];
}

TEST_F(OutputsTest, TheReportIsWellFormedAndHoldsFigureValuesRunsAndSamples) {
    Plot().SetKeepRuns(true);
    Run(-15);
    Run(-15, 60);
    const fs::path file = dir_ / "report.html";
    AnswerFileDialog(file);
    Command(kSaveReport);
    EXPECT_EQ(asked_.pattern, "*.HTML");
    ASSERT_TRUE(platform::RecordedMessages().empty()) << platform::RecordedMessages().front();
    const std::string html = ReadFile(file);
    ASSERT_FALSE(html.empty());

    EXPECT_EQ(TagFault(html), "");
    EXPECT_NE(html.find("@media print"), std::string::npos);

    // The figure: a data URI that decodes to the picture of the plot at the window's size.
    const std::string prefix = "src=\"data:image/png;base64,";
    const std::size_t at = html.find(prefix);
    ASSERT_NE(at, std::string::npos);
    const std::size_t start = at + prefix.size();
    const std::string encoded = html.substr(start, html.find('"', start) - start);
    const QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(encoded),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    std::string png, error;
    ASSERT_TRUE(shell::FigurePng(Sim(), Plot(), 400, 380, (dir_ / "figure.png").string(), png, error)) << error;
    EXPECT_TRUE(decoded.toStdString() == png);

    // The values that differ from the defaults, by name, and nothing else.
    const std::string differing = html.substr(html.find("<h3>Values that differ"),
                                              html.find("<h3>Every value") - html.find("<h3>Values that differ"));
    EXPECT_NE(differing.find("gNa (mS/cm\u00b2) 120.0 \u2192 60.0"), std::string::npos) << differing;
    EXPECT_NE(differing.find("initial voltage (mV) 0.0 \u2192 -15.0"), std::string::npos) << differing;
    EXPECT_EQ(CountOf(differing, "<li>"), 2u) << differing;

    // The kept runs: each with its peak, its time and its spikes, computed here from the samples.
    const std::string runs = Section(html, "Runs");
    EXPECT_EQ(CountOf(runs, "<tr>"), 3u) << runs;  // heading and two runs
    for (const display::KeptRun& run : Plot().KeptRuns()) {
        const TraceStore& t = run.traces;
        int peak = 1, spikes = 0;
        for (int i = 1; i <= display::StoredSampleCount(t); ++i) {
            if (t.samples[std::size_t(i)].V < t.samples[std::size_t(peak)].V) peak = i;
            if (i > 1 && t.samples[std::size_t(i)].V <= -50 && t.samples[std::size_t(i - 1)].V > -50) ++spikes;
        }
        // The window's run counted its one action potential at every step, as the samples show it.
        EXPECT_EQ(t.spikeCount, 1u);
        const std::string row = "<tr><td>" + std::to_string(run.number) + "</td><td>" +
                                FormatFixed(t.samples[std::size_t(peak)].V, 1, 2) + "</td><td>" +
                                FormatFixed(t.samples[std::size_t(peak)].t, 1, 2) + "</td><td>" +
                                std::to_string(spikes) + "</td>";
        EXPECT_NE(runs.find(row), std::string::npos) << row << "\n" << runs;
    }
    EXPECT_NE(runs.find("gNa (mS/cm\u00b2) 120.0 \u2192 60.0"), std::string::npos) << runs;  // run 2's change

    // One row per record that Copy Traces writes, each with its eight values.
    const std::string samples = Section(html, "Samples");
    const int count = display::StoredSampleCount(*Sim().traces.Read());
    ASSERT_EQ(count, 800);
    EXPECT_EQ(CountOf(samples, "<tr>"), static_cast<std::size_t>(count + 2));  // heading, records 0..count
    const std::string last = settings::FormatExportLine(Sim().traces.Read()->samples[std::size_t(count)]);
    std::string cells;
    std::istringstream fields(last);
    for (std::string f; std::getline(fields, f, '\t');) {
        f.erase(0, f.find_first_not_of(' '));
        f.erase(f.find_last_not_of(" \r\n") + 1);
        cells += "<td>" + f + "</td>";
    }
    EXPECT_NE(samples.find("<tr>" + cells + "</tr>"), std::string::npos) << cells;
}

// In the modern convention every number of the report and of the kept-run
// list is in it: the text, the protocol, the runs' peaks and the samples;
// and the report says when the true current stimulus is on.
TEST_F(OutputsTest, TheReportAndTheKeptRunsSpeakTheWindowsConvention) {
    Convention modern;
    modern.sign = SignConvention::Modern;
    modern.restingPotential = -70;
    Plot().SetConvention(modern);
    Plot().SetKeepRuns(true);
    Sim().step.Lock()->Parameters.trueCurrent = true;
    Run(-15);
    const fs::path file = dir_ / "report.html";
    AnswerFileDialog(file);
    Command(kSaveReport);
    ASSERT_TRUE(platform::RecordedMessages().empty()) << platform::RecordedMessages().front();
    const std::string html = ReadFile(file);
    EXPECT_EQ(TagFault(html), "");
    EXPECT_EQ(html.find("depolarisation negative"), std::string::npos);
    EXPECT_NE(html.find("E = Er \u2212 V in mV (Er -70.0 mV), depolarisation positive"), std::string::npos);
    EXPECT_NE(html.find("True current stimulus"), std::string::npos);
    EXPECT_NE(html.find("excursion to E = Er + 50 mV (-20.0 mV) or beyond"), std::string::npos);

    const std::string every = Section(html, "Protocol");
    EXPECT_NE(every.find("<td class=\"name\">vL (mV)</td><td>-59.4</td>"), std::string::npos) << every;
    EXPECT_NE(every.find("<td class=\"name\">vNa (mV)</td><td>45.0</td>"), std::string::npos) << every;
    EXPECT_NE(every.find("<td class=\"name\">true current stimulus</td><td>on</td>"), std::string::npos) << every;
    EXPECT_NE(every.find("initial voltage (mV) -70.0 \u2192 -55.0"), std::string::npos) << every;

    const std::string runs = Section(html, "Runs");
    EXPECT_NE(runs.find("<th>Peak E (mV)</th>"), std::string::npos);
    const TraceStore& t = Plot().KeptRuns().front().traces;
    int peak = 1;
    for (int i = 1; i <= display::StoredSampleCount(t); ++i)
        if (t.samples[std::size_t(i)].V < t.samples[std::size_t(peak)].V) peak = i;
    const std::string peakCell = "<td>" + FormatFixed(-70 - t.samples[std::size_t(peak)].V, 1, 2) + "</td>";
    EXPECT_NE(runs.find("<tr><td>1</td>" + peakCell), std::string::npos) << peakCell << "\n" << runs;
    EXPECT_GT(-70 - t.samples[std::size_t(peak)].V, 0) << "a spike's peak is above 0 mV";

    // Record 0 of the samples: E = Er at rest, as Copy Traces writes it.
    const std::string samples = Section(html, "Samples");
    EXPECT_NE(samples.find("<th>E (mV)</th>"), std::string::npos);
    EXPECT_NE(samples.find("<tr><td>0.00</td><td>-70.00</td>"), std::string::npos);

    platform::PushDialogScript([](platform::DialogTester& d) {
        EXPECT_EQ(d.Text(kKeptRunFirstChanges),
                  "from the defaults: initial voltage (mV) -70.0 \u2192 -55.0; true current stimulus off \u2192 on");
        d.Click(DID_CANCEL);
    });
    Command(kKeptRuns);
}

TEST_F(OutputsTest, TheListShowsWhatChangedAndTheCursorReadsTheChosenRun) {
    Run(-15);
    Run(-15, 60);
    Run(-15, 60);
    platform::PushDialogScript([](platform::DialogTester& d) {
        ASSERT_EQ(d.TemplateId(), kKeptRunsDialog);
        EXPECT_FALSE(d.Checked(kKeepRunsCheck));  // off until asked for
        EXPECT_EQ(d.Text(kKeptRunFirstRadio), "Run 1");
        EXPECT_EQ(d.Text(kKeptRunFirstChanges), "from the defaults: initial voltage (mV) 0.0 \u2192 -15.0");
        EXPECT_EQ(d.Text(kKeptRunFirstChanges + 1), "gNa (mS/cm\u00b2) 120.0 \u2192 60.0");
        EXPECT_EQ(d.Text(kKeptRunFirstChanges + 2), "no change");
        EXPECT_TRUE(d.Checked(kKeptRunFirstRadio + 2));  // the newest
        d.Click(kKeepRunsCheck);
        d.Click(kKeptRunFirstRadio);
        d.Click(DID_OK);
    });
    Command(kKeptRuns);
    EXPECT_TRUE(Plot().KeepRuns());
    EXPECT_EQ(Plot().ChosenRun(), 1);

    // The cursor reads run 1, whose action potential differs from run 3's.
    platform::Application::ProcessUntil([] { return false; }, 100);
    const int x = display::kLeftMargin + 100;
    window_->Send({platform::WM_BUTTON1DOWN, x, 200});
    window_->Send({platform::WM_MOUSEMOVE, x + 1, 200});
    window_->Send({platform::WM_BUTTON1UP, x + 1, 200});
    platform::Application::ProcessUntil([] { return false; }, 100);
    const int sample = Plot().ColumnToSample()[101];
    const SampleRecord chosen = Plot().KeptRuns().front().traces.samples[std::size_t(sample)];
    const SampleRecord live = Sim().traces.Read()->samples[std::size_t(sample)];
    ASSERT_NE(chosen.V, live.V);
    EXPECT_EQ(Plot().StripText(), display::SampleText(chosen));

    // Erase clears the drawing and keeps the runs; Forget Kept Runs forgets them.
    Command(kErase);
    EXPECT_EQ(Plot().KeptRuns().size(), 3u);
    EXPECT_EQ(Plot().ChosenRun(), 1);
    Command(kForgetKeptRuns);
    EXPECT_TRUE(Plot().KeptRuns().empty());
    EXPECT_EQ(Plot().ChosenRun(), 0);
}

TEST_F(OutputsTest, KeptRunsComeBackAfterAResizeOfTheWindow) {
    Plot().SetKeepRuns(true);
    Run(-15);
    Run(-15, 60);
    auto repaint = [this] {
        window_->Invalidate();
        window_->Update();
        return Plot().Surface().Snapshot();
    };
    auto resize = [this](int w, int h) {
        window_->SetClientSize(w, h);
        ASSERT_TRUE(platform::Application::ProcessUntil(
            [w, h] { return Plot().ClientWidth() == w && Plot().ClientHeight() == h; }, 5000));
    };
    const auto before = repaint();
    // Run 1 lies under run 2 in its dimmer shade of yellow.
    const std::uint32_t older = platform::ColourRgb(display::RunShade(platform::CLR_YELLOW, 1, 1));
    int olderPixels = 0;
    for (int y = 0; y < 380; ++y)
        for (int x = 0; x < 400; ++x) olderPixels += Plot().Surface().PixelAt(x, y) == older;
    EXPECT_GT(olderPixels, 50);
    resize(600, 450);
    repaint();
    resize(400, 380);
    EXPECT_TRUE(repaint() == before);
}

TEST_F(OutputsTest, AFailedSaveLeavesTheOldFileAndNamesIt) {
    Run(-15);
    struct Case {
        int command;
        const char* name;
    };
    for (const Case c : {Case{kSaveFigure, "old.png"}, Case{kSaveReport, "old.html"}}) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir_ / c.name;
        { std::ofstream(file) << "old contents"; }
        ::chmod(file.c_str(), 0444);
        // The file is read-only by now, so that the save is refused. Clearing the messages lets
        // each case count just its own.
        platform::RecordedMessages().clear();
        // Only the figure's command asks for a size; the report goes straight to the file dialog.
        if (c.command == kSaveFigure) AnswerFigureSize(400, 380);
        AnswerFileDialog(file);
        Command(c.command);
        EXPECT_EQ(ReadFile(file), "old contents");
        ASSERT_EQ(platform::RecordedMessages().size(), 1u);
        // The message has to hold the full path, so the user learns which file was not written.
        EXPECT_NE(platform::RecordedMessages()[0].find(file.string()), std::string::npos)
            << platform::RecordedMessages()[0];
        ::chmod(file.c_str(), 0644);
    }
}

TEST(ProtocolChangesTest, NamesChangedAddedAndRemovedValues) {
    const display::RunRecords defaults = shell::DefaultRunRecords();
    display::RunRecords pulsed = defaults;
    pulsed.Stimuli = pulsed.Stimuli.WithCurrentPulses({StimulusPulse{1, 1.5L, -20}});
    pulsed.Parameters.constants.temp = 18.5L;
    const auto before = shell::ListProtocolValues(defaults), after = shell::ListProtocolValues(pulsed);
    EXPECT_TRUE(shell::ProtocolChanges(before, before).empty());
    EXPECT_EQ(shell::ProtocolChanges(before, after),
              (std::vector<std::string>{"temperature_C 6.3 \u2192 18.5", "current_pulses[1].from_ms 1.0 (new)",
                                        "current_pulses[1].to_ms 1.5 (new)",
                                        "current_pulses[1].strength_uA_per_cm2 -20.0 (new)"}));
    const auto back = shell::ProtocolChanges(after, before);
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[1], "current_pulses[1].from_ms 1.0 (gone)");
}

}  // namespace
}  // namespace hh::outputs_test
