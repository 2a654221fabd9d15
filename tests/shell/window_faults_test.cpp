// What a new user meets first in the window: settings files that are
// missing, refused or not files at all, placements that cannot be shown, the
// channels after a load, Escape in the About box, and a window that another
// program destroys.
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "fixture.hpp"
#include "display/display.hpp"
#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "shell/shell.hpp"

namespace hh::testing {
namespace {

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

const std::string kDefaultConstants =
    " 1.20000000000000E+0001 -1.15000000000000E+0002 -1.06000000000000E+0001  3.60000000000000E+0001 "
    " 1.20000000000000E+0002  3.00000000000000E-0001  2.00000000000000E+0000  3.50000000000000E+0000 "
    " 6.30000000000000E+0000\r\n4 3 1  1.00000000000000E+0000  1.00000000000000E+0000  1.00000000000000E+0000\r\n"
    "0 1 1\r\n";

std::string WithPlacement(const std::string& line4) { return kDefaultConstants + line4 + "\r\n"; }

QWidget* MainFrame() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle().startsWith("Hodgkin and Huxley") && w->isVisible()) return w;
    return nullptr;
}

// ---------------------------------------------------------------- settings files that are not loaded

constexpr const char* kRefused = "The settings file was refused; nothing was changed.";

struct BadFile {
    const char* name;
    const char* file;                             // as named on the command line or chosen from the menu
    std::function<void(const fs::path&)> make;    // nullptr: no such file
    const char* firstLine;                        // of the message
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

const BadFile kBadFiles[] = {
    {"Missing", "my.hxl", nullptr, "File Not Found"},
    {"MissingInAMissingFolder", "no/such/my.hxl", nullptr, "File Not Found"},
    {"Folder", "my.hxl", [](const fs::path& p) { fs::create_directory(p); }, kRefused},
    {"TooLarge", "my.hxl", [](const fs::path& p) { WriteText(p, std::string(2u << 20, ' ')); }, kRefused},
    {"NotASettingsFile", "my.hxl", [](const fs::path& p) { WriteText(p, "12 abc\r\n"); }, kRefused},
    {"Fifo", "my.hxl", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, kRefused},
    {"EndlessDevice", "/dev/zero", [](const fs::path&) {}, kRefused},
};

class BadSettingsFile : public ShellTest, public ::testing::WithParamInterface<BadFile> {
protected:
    void Make() {
        if (GetParam().make) GetParam().make(GetParam().file);
    }
    // One message whose first line says what happened and which names the
    // file; the defaults stay.
    void ExpectReported() {
        ASSERT_EQ(platform::RecordedMessages().size(), 1u);
        const std::string& m = platform::RecordedMessages()[0];
        EXPECT_EQ(m.substr(0, m.find('\n')), GetParam().firstLine) << m;
        EXPECT_NE(m.find(GetParam().file), std::string::npos) << m;
        EXPECT_EQ(Step()->Parameters.constants.gNa, 120);
        EXPECT_EQ(Step()->Parameters.settingsFileName, "ZELB.hxl");
    }
};

TEST_P(BadSettingsFile, NamedOnTheCommandLineIsReportedOnceTheWindowIsUp) {
    Make();
    Launch({GetParam().file}, false);
    EXPECT_TRUE(platform::RecordedMessages().empty());  // not before the window is up
    ASSERT_TRUE(WaitFor([] { return !platform::RecordedMessages().empty(); }, 5000));
    ExpectReported();
}

TEST_P(BadSettingsFile, ChosenFromTheMenuIsReported) {
    Launch();
    Make();
    platform::SetFileDialogScript([](const platform::FileDialogRequest&) { return std::string(GetParam().file); });
    Command(resources::kLoadSettings);
    ExpectReported();
}

INSTANTIATE_TEST_SUITE_P(Files, BadSettingsFile, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// The default file: only its absence is passed over in silence.
TEST_F(ShellTest, TheDefaultSettingsFileIsReportedUnlessItIsMissing) {
    struct Case {
        const char* name;
        std::function<void()> make;
        bool reported;
    } cases[] = {
        {"missing", [] {}, false},
        {"a dangling link", [] { fs::create_symlink("nowhere.hxl", "ZELB.hxl"); }, false},
        {"a folder", [] { fs::create_directory("ZELB.hxl"); }, true},
        {"a FIFO", [] { ASSERT_EQ(::mkfifo("ZELB.hxl", 0644), 0); }, true},
        {"too large", [] { WriteText("ZELB.hxl", std::string(2u << 20, '1')); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("ZELB.hxl");
        c.make();
        platform::RecordedMessages().clear();
        Launch({}, false);
        Settle(100);
        if (c.reported) {
            ASSERT_EQ(platform::RecordedMessages().size(), 1u);
            EXPECT_EQ(platform::RecordedMessages()[0].rfind(std::string(kRefused) + "\nZELB.hxl", 0), 0u)
                << platform::RecordedMessages()[0];
        } else {
            EXPECT_TRUE(platform::RecordedMessages().empty()) << platform::RecordedMessages()[0];
        }
        EXPECT_EQ(Step()->Parameters.constants.gNa, 120);
        shell::ShutDown();
    }
}

// ---------------------------------------------------------------- placements

struct PlacementCase {
    const char* name;
    const char* line4;
    platform::Placement expected;  // height 0: the default height, 360 + strip
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

// The offscreen screen is 800 × 600.
const PlacementCase kPlacements[] = {
    {"Fits", "100 120 500 420", {100, 120, 500, 420}},
    {"HugeWidth", "50 50 2147483647 420", {50, 50, 400, 0}},
    {"HugeHeight", "60 70 400 2147483647", {50, 50, 400, 0}},
    {"WiderThanTheScreen", "0 0 801 300", {50, 50, 400, 0}},
    {"LargestInts", "2147483647 2147483647 2147483647 2147483647", {50, 50, 400, 0}},
    {"SmallestInts", "-2147483648 -2147483648 -2147483648 -2147483648", {50, 50, 400, 0}},
    {"NegativeSize", "10 10 -400 -300", {50, 50, 400, 0}},
    {"FarOffScreen", "-2147483648 2147483647 300 200", {50, 50, 300, 200}},
};

class StoredPlacement : public ShellTest, public ::testing::WithParamInterface<PlacementCase> {
protected:
    void ExpectAt(const platform::Placement& p) {
        platform::Placement e = GetParam().expected;
        if (e.height == 0) e.height = 360 + Plot().StripHeight();
        EXPECT_EQ(p.x, e.x);
        EXPECT_EQ(p.y, e.y);
        EXPECT_EQ(p.width, e.width);
        EXPECT_EQ(p.height, e.height);
        // The back buffer follows the client that it can hold.
        EXPECT_EQ(Plot().Surface().Width(), Plot().ClientWidth());
        EXPECT_LE(Plot().Surface().Width(), 800);
        EXPECT_LE(Plot().Surface().Height(), 600);
    }
};

TEST_P(StoredPlacement, IsUsedOnlyWhenItFitsTheScreen) {
    WriteText("placed.hxl", WithPlacement(GetParam().line4));
    Launch({"placed.hxl"}, false);
    Settle(100);
    EXPECT_TRUE(platform::RecordedMessages().empty());
    ExpectAt(window_->FramePlacement());
    Repaint();  // draws into the back buffer at the size it has

    // Loaded from the menu after another placement.
    window_->SetFramePlacement({200, 100, 300, 250});
    platform::SetFileDialogScript([](const platform::FileDialogRequest&) { return std::string("placed.hxl"); });
    Command(resources::kLoadSettings);
    Settle(100);
    ExpectAt(window_->FramePlacement());
    Repaint();
}

INSTANTIATE_TEST_SUITE_P(Lines, StoredPlacement, ::testing::ValuesIn(kPlacements),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the channels after a load

struct ChannelCase {
    const char* lesson;
    int left, right;  // the channel's columns from the client's right edge
    std::uint32_t colour;
};

// Pixels of the comb's colour in the channel's place near the plot's bottom.
int CombPixels(const ChannelCase& c) {
    auto traces = Sim().traces.Lock();  // the back buffer, as the drawing lock guards it
    const display::PlotWindow& plot = Plot();
    int n = 0;
    for (int x = plot.ClientWidth() - c.left; x < plot.ClientWidth() - c.right; ++x)
        for (int y = 15; y < 60; ++y) n += plot.Surface().PixelAt(x, y) == c.colour;
    return n;
}

TEST_F(ShellTest, ALoadedSettingsFileShowsItsChannelsAtOnceAndAfterEraseAndRuns) {
    // gNa 0 closes the sodium pore, gK 0 the potassium pore.
    const ChannelCase cases[] = {{"ttx.hxl", 240, 150, 0xFF00FF}, {"tea.hxl", 70, 20, 0x0000FF}};
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(c.lesson);
        Launch();
        Settle(100);
        const int open = CombPixels(c);
        EXPECT_GT(open, 100);  // a comb across the pore of the defaults; a closed pore leaves one column
        const std::string path = std::string(HH_SOURCE_DIR) + "/lessons/" + c.lesson;
        platform::SetFileDialogScript([path](const platform::FileDialogRequest&) { return path; });
        Command(resources::kLoadSettings);
        ASSERT_EQ(Step()->Parameters.settingsFileName, path);
        Settle(100);
        EXPECT_LE(CombPixels(c), 30) << "at once after the load";
        Command(resources::kErase);
        EXPECT_LE(CombPixels(c), 30) << "after Erase";
        Step()->Parameters.considerMultitask = false;
        Command(resources::kStart);
        ASSERT_TRUE(WaitFor(RunOver));
        Settle(50);
        Command(resources::kErase);
        EXPECT_LE(CombPixels(c), 30) << "after a run and Erase";
        shell::ShutDown();
    }
}

// ---------------------------------------------------------------- the About box

TEST_F(ShellTest, EscapeClosesTheAboutBox) {
    Launch();
    bool closed = false;
    platform::PushDialogScript([&](platform::DialogTester& d) {
        ASSERT_EQ(d.TemplateId(), resources::kAboutDialog);
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(dialog, &press);
        closed = !d.IsOpen();
    });
    Command(resources::kAbout);
    EXPECT_TRUE(closed);
}

// ---------------------------------------------------------------- the window destroyed from outside

TEST_F(ShellTest, AWindowDestroyedFromOutsideStopsTheRunAndEndsAsAfterQuit) {
    struct Case {
        const char* name;
        std::function<void(QWidget*)> destroy;
    } cases[] = {
        {"the frame widget deleted", [](QWidget* frame) { delete frame; }},
        {"the native window destroyed", [](QWidget* frame) { frame->windowHandle()->destroy(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Launch();
        {
            auto s = Step();
            s->Parameters.maxTime = 1e6L;  // a run far longer than the test
            s->Parameters.considerMultitask = false;
        }
        Command(resources::kStart);
        ASSERT_TRUE(WaitFor([] { return StoredSamples() > 2; }));
        ASSERT_TRUE(shell::CalculationThreadExists());
        QWidget* frame = MainFrame();
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(frame->windowHandle(), nullptr);

        c.destroy(frame);
        ASSERT_TRUE(WaitFor([] { return Plot().ClientWindow() == nullptr; }, 5000));
        EXPECT_FALSE(shell::CalculationThreadExists());
        EXPECT_FALSE(IsCalcActive());
        Settle(50);
        EXPECT_EQ(MainFrame(), nullptr);
        shell::ShutDown();
    }
}

}  // namespace
}  // namespace hh::testing
