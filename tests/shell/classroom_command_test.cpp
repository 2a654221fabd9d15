// Screen > Classroom Display in the window (kept for the user, with the
// palette), Save Figure as SVG, the report's figure size and experiments,
// and --style classroom for --png.
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "fixture.hpp"
#include "platform/common/svg.hpp"
#include "resources/ids.hpp"

namespace hh::testing {
namespace {

using namespace resources;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The window with a user settings file of its own (the fixture's).
class ClassroomCommandTest : public ShellTest {
protected:
    void Run(long double gNa) {
        {
            auto s = Step();
            s->Parameters.constants.gNa = gNa;
            s->Parameters.initialVoltage = -15;
        }
        Command(kStart);
        ASSERT_TRUE(WaitFor(RunOver));
        Repaint();
    }
};

TEST_F(ClassroomCommandTest, TheSwitchEndsTheScreenMenuAndIsKeptForTheUserWithThePalette) {
    const std::vector<platform::MenuItem> menu = MainMenu();
    const platform::MenuItem* screen = nullptr;
    for (const auto& item : menu)
        if (item.text == "Screen") screen = &item;
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->items.back().text, "Classroom Display");
    EXPECT_EQ(screen->items.back().id, CommandId(kClassroomDisplay));

    Launch();
    EXPECT_FALSE(Plot().View().classroom);  // off until chosen
    Command(kClassroomDisplay);
    EXPECT_TRUE(Plot().View().classroom);
    // The colour-blind palette chosen in the Traces dialog.
    platform::PushDialogScript([](platform::DialogTester& d) {
        d.Click(kAccessiblePaletteCheck);
        d.Click(DID_OK);
    });
    Command(kTraces);
    ASSERT_EQ(Plot().View().palette, display::Palette::Accessible);

    // The next session starts with both.
    shell::ShutDown();
    Launch();
    EXPECT_TRUE(Plot().View().classroom);
    EXPECT_EQ(Plot().View().palette, display::Palette::Accessible);
    Repaint();
    EXPECT_FALSE(Plot().Labels().empty());
    // Off again, and so in the session after.
    Command(kClassroomDisplay);
    shell::ShutDown();
    Launch();
    EXPECT_FALSE(Plot().View().classroom);
    EXPECT_EQ(Plot().View().palette, display::Palette::Accessible);
}

// Two runs kept and compared: the legend names the second's change in the
// dialogs' words, each run in its hue.
TEST_F(ClassroomCommandTest, TheLegendSaysWhatDiffersInTheDialogsWords) {
    Launch();
    Plot().SetKeepRuns(true);
    Command(kClassroomDisplay);
    Run(120);
    Run(60);
    std::vector<std::string> legend;
    for (const display::LabelBox& b : Plot().Labels())
        if (b.text.rfind("Run ", 0) == 0) legend.push_back(b.text);
    ASSERT_EQ(legend.size(), 2u);
    EXPECT_NE(legend[0].find("the defaults"), std::string::npos) << legend[0];
    EXPECT_NE(legend[1].find("gNa (mS/cm\u00b2) 120.0 \u2192 60.0"), std::string::npos) << legend[1];
}

// The window's own back buffer, its screenshot, with three runs compared:
// run under QT_SCALE_FACTOR 1 and, as its own test, 2 (tests/CMakeLists.txt).
TEST_F(ClassroomCommandTest, TheWindowsPictureShowsTicksUnitsNoOverlapAndAHuePerRun) {
    const char* factor = std::getenv("QT_SCALE_FACTOR");
    const int scale = factor ? std::atoi(factor) : 1;
    Launch();
    Plot().SetKeepRuns(true);
    Command(kClassroomDisplay);
    Run(120);
    Run(60);
    Run(30);
    const platform::PresentationSpace& ps = Plot().Surface();
    ASSERT_EQ(ps.DeviceScale(), scale);
    const std::vector<std::uint32_t> shot = ps.Snapshot();
    const int w = ps.Width(), h = ps.Height();
    ASSERT_EQ(shot.size(), std::size_t(w) * std::size_t(h) * std::size_t(scale * scale));
    const auto& labels = Plot().Labels();
    std::set<std::string> texts;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const display::LabelBox& a = labels[i];
        texts.insert(a.text);
        for (std::size_t j = i + 1; j < labels.size(); ++j)
            EXPECT_FALSE(a.Intersects(labels[j])) << "\"" << a.text << "\" and \"" << labels[j].text << "\"";
        // Ink inside the box, in device pixels.
        bool inked = false;
        for (int y = std::max(0, a.y0 * scale); y < std::min(h * scale, a.y1 * scale) && !inked; ++y)
            for (int x = std::max(0, a.x0 * scale); x < std::min(w * scale, a.x1 * scale) && !inked; ++x)
                inked = (shot[std::size_t(h * scale - 1 - y) * std::size_t(w * scale) + std::size_t(x)] & 0xFFFFFF) != 0;
        EXPECT_TRUE(inked) << a.text;
    }
    for (const char* unit : {"mV", "t (ms)", "mS/cm\u00b2", "\u00b5A/cm\u00b2", "n, m, h", "0", "5", "10", "-50", "0.5"})
        EXPECT_TRUE(texts.count(unit)) << unit;
    // Each run's traces in its own hue, found on the picture.
    for (int run = 1; run <= 3; ++run) {
        const std::uint32_t hue = display::ClassroomRunRgb(display::Palette::Standard, run);
        const auto n = std::count_if(shot.begin(), shot.end(), [hue](std::uint32_t p) { return (p & 0xFFFFFF) == hue; });
        EXPECT_GT(n, 200 * scale) << "run " << run;
    }
}

// Save Figure as SVG: vector shapes and text, whose size follows the size chosen.
TEST_F(ClassroomCommandTest, SaveFigureAsSvgScalesItsTextWithTheSize) {
    Launch();
    Run(120);
    const auto textSize = [this](int width, int height, bool white, std::string& svg) {
        const fs::path file = dir_ / ("figure-" + std::to_string(width) + (white ? "-white" : "") + ".svg");
        std::string error;
        EXPECT_TRUE(shell::SaveFigure(shell::Program(), file.string(), width, height, error, white)) << error;
        svg = ReadText(file);
        // The drawn size over the viewBox's width, times the font size of the text.
        std::smatch m;
        EXPECT_TRUE(std::regex_search(svg, m, std::regex("width=\"(\\d+)\" height=\"(\\d+)\" viewBox=\"[-0-9.]+ [-0-9.]+ ([0-9.]+) ([0-9.]+)\"")));
        EXPECT_EQ(std::stoi(m[1]), width);
        EXPECT_EQ(std::stoi(m[2]), height);
        const double zoom = width / std::stod(m[3]);
        std::smatch f;
        EXPECT_TRUE(std::regex_search(svg, f, std::regex("font-size=\"([0-9.]+)\"")));
        return zoom * std::stod(f[1]);
    };
    std::string small, big, paper;
    const double smallText = textSize(400, 380, false, small), bigText = textSize(1600, 1200, false, big);
    EXPECT_GE(bigText, 2.5 * smallText) << smallText << " / " << bigText;
    for (const std::string* svg : {&small, &big}) {
        EXPECT_EQ(svg->rfind("<?xml", 0), 0u);
        EXPECT_NE(svg->find("</svg>\n"), std::string::npos);
        EXPECT_NE(svg->find("<polyline"), std::string::npos);
        EXPECT_NE(svg->find(">Traces:</text>"), std::string::npos);
        EXPECT_NE(svg->find("fill=\"#000000\""), std::string::npos);  // on black
    }
    // On white: the ground white, no black ground left.
    textSize(1600, 1200, true, paper);
    EXPECT_NE(paper.find("<rect x=\"0\" y=\"0\" width=\"534\" height=\"400\" fill=\"#ffffff\"/>"), std::string::npos)
        << paper.substr(0, 400);
    EXPECT_EQ(paper.find("fill=\"#000000\"/>"), std::string::npos);
    // A PNG name still writes PNG.
    std::string error;
    ASSERT_TRUE(shell::SaveFigure(shell::Program(), (dir_ / "f.png").string(), 400, 380, error));
    EXPECT_EQ(ReadText(dir_ / "f.png").substr(1, 3), "PNG");
}

// The report takes the size chosen for Save Figure and the session's experiments.
TEST_F(ClassroomCommandTest, TheReportUsesTheSizeChosenAndHoldsTheExperimentsRun) {
    Launch();
    Run(120);
    platform::PushDialogScript([](platform::DialogTester& d) {
        d.SetText(kFigureWidthEntry, "800");
        d.SetText(kFigureHeightEntry, "760");
        d.Click(DID_OK);
    });
    platform::SetFileDialogScript([this](const platform::FileDialogRequest&) { return (dir_ / "fig.png").string(); });
    Command(kSaveFigure);
    ASSERT_TRUE(fs::exists(dir_ / "fig.png"));

    // An experiment finished in the window, as the window reports it.
    experiments::ExperimentOptions o = experiments::DefaultOptions(experiments::ExperimentKind::StrengthDuration);
    o.durations = {0.2L, 1, 5};
    const auto [protocol, rates] =
        Sim().step.With([](const StepState& s) { return std::make_pair(experiments::CaptureProtocol(s), s.Rates); });
    shell::SessionExperiment done;
    done.options = o;
    done.result = experiments::RunExperiment(protocol, o, rates);
    shell::NoteExperimentDone(shell::Program(), done);

    std::string error;
    const fs::path report = dir_ / "report.html";
    ASSERT_TRUE(shell::SaveReport(shell::Program(), report.string(), error)) << error;
    const std::string html = ReadText(report);
    EXPECT_NE(html.find("width=\"800\" height=\"760\" alt=\"The plot of the runs\""), std::string::npos);
    // The figure as Save Figure drew it at that size.
    const std::size_t at = html.find("src=\"data:image/png;base64,") + 27;
    std::string png;
    ASSERT_TRUE(shell::ScaledFigurePng(shell::Program(), 800, 760, false, report.string(), png, error)) << error;
    EXPECT_EQ(html.substr(at, html.find('"', at) - at), shell::Base64(png));
    // The experiment: its heading, its table with units, its chart.
    const std::size_t experimentsAt = html.find("<h2>Experiments</h2>");
    ASSERT_NE(experimentsAt, std::string::npos);
    const std::string section = html.substr(experimentsAt, html.find("<h2>Samples</h2>") - experimentsAt);
    EXPECT_NE(section.find("<h3>"), std::string::npos);
    EXPECT_NE(section.find("<th>duration (ms)</th>"), std::string::npos) << section.substr(0, 600);
    EXPECT_EQ(std::count(section.begin(), section.end(), '\n') >= 5, true);
    EXPECT_NE(section.find("<td>0.2</td>"), std::string::npos) << section.substr(0, 600);
    EXPECT_NE(section.find("data:image/png;base64,"), std::string::npos);
    // The names a person reads, not the file's keys.
    EXPECT_EQ(html.find("gNa_mS_per_cm2"), std::string::npos);
}

// An experiment finished in the Experiments window is kept for the report.
TEST_F(ClassroomCommandTest, TheExperimentsWindowKeepsEachFinishedExperimentForTheReport) {
    Launch();
    Command(kExperiments);
    platform::Form* form = shell::ExperimentForm();
    ASSERT_NE(form, nullptr);
    form->Tester().Click(kExperimentRun);
    ASSERT_TRUE(WaitFor([] { return !shell::ExperimentRunning(); }));
    ASSERT_TRUE(WaitFor([] { return shell::Program().experimentsDone.size() == 1; }, 5000));
    const shell::SessionExperiment& done = shell::Program().experimentsDone.front();
    EXPECT_EQ(done.options.kind, experiments::ExperimentKind::Threshold);
    EXPECT_FALSE(done.result.table.rows.empty());
    std::string error;
    ASSERT_TRUE(shell::SaveReport(shell::Program(), (dir_ / "r.html").string(), error)) << error;
    EXPECT_NE(ReadText(dir_ / "r.html").find("<h2>Experiments</h2>"), std::string::npos);
}

// --png with --style classroom draws what the classroom display draws.
TEST_F(ClassroomCommandTest, BatchStyleClassroomDrawsTheClassroomDisplay) {
    const fs::path standard = dir_ / "s.png", classroom = dir_ / "c.png";
    const std::string hhcalc = std::string("'") + HH_BINARY_DIR + "/hhcalc' --batch --initial-voltage -15 --png ";
    ASSERT_EQ(std::system((hhcalc + "'" + standard.string() + "' >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system((hhcalc + "'" + classroom.string() + "' --style classroom >/dev/null 2>&1").c_str()), 0);
    ASSERT_NE(std::system((hhcalc + "'" + (dir_ / "x.png").string() + "' --style big >/dev/null 2>&1").c_str()), 0);
    int w = 0, h = 0;
    std::vector<std::uint32_t> s, c;
    ASSERT_TRUE(platform::LoadPngPixels(standard.string(), w, h, s));
    ASSERT_TRUE(platform::LoadPngPixels(classroom.string(), w, h, c));
    EXPECT_NE(s, c);
    // The window's classroom picture of the same run, pixel for pixel.
    Launch();
    Command(kClassroomDisplay);
    Step()->Parameters.initialVoltage = -15;
    Command(kStart);
    ASSERT_TRUE(WaitFor(RunOver));
    std::string png, error;
    ASSERT_TRUE(shell::FigurePng(Sim(), Plot(), 400, 380, (dir_ / "w.png").string(), png, error)) << error;
    std::ofstream(dir_ / "w.png", std::ios::binary) << png;
    std::vector<std::uint32_t> window;
    ASSERT_TRUE(platform::LoadPngPixels((dir_ / "w.png").string(), w, h, window));
    EXPECT_TRUE(window == c);
}

}  // namespace
}  // namespace hh::testing
