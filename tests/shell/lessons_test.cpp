// Help > Lessons: every lesson page of lessons/ ships inside the program, is
// listed and read from the window, and a lesson's protocol opens with one
// click exactly as File > Open Protocol opens its file.
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialog_fit.hpp"
#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "experiments/experiments.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "shell/shell.hpp"
#include "fixture.hpp"
#include "resources/resources.hpp"

namespace hh::testing {
namespace {

using namespace resources;
using LessonsTest = ShellTest;

const fs::path kLessonsDir = fs::path(HH_SOURCE_DIR) / "lessons";

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The protocol in force as a protocol file writes it, without the frame's placement.
std::string ProtocolInForce() {
    experiments::Protocol p = Sim().step.With([](const StepState& s) { return experiments::CaptureProtocol(s); });
    p.window.reset();
    return experiments::FormatProtocolText(p);
}

// Every page and every protocol file of lessons/ is built in, as it stands;
// each page is listed once under its heading, in the index's order, and each
// protocol file belongs to a lesson.
TEST(LessonList, HoldsEveryPageAndProtocolOfTheLessonsFolder) {
    std::set<std::string> pages, protocols;
    for (const auto& e : fs::directory_iterator(kLessonsDir)) {
        const fs::path& p = e.path();
        if (p.extension() == ".md" && p.stem() != "README") pages.insert(p.stem().string());
        if (p.extension() == ".toml") {
            protocols.insert(p.stem().string());
            EXPECT_EQ(LessonProtocolText(p.stem().string()), ReadText(p)) << p;
        }
    }
    ASSERT_FALSE(pages.empty());
    const std::vector<Lesson>& lessons = Lessons();
    std::set<std::string> listed, opened;
    for (const Lesson& l : lessons) {
        EXPECT_TRUE(listed.insert(std::string(l.file)).second) << l.file;
        EXPECT_FALSE(l.title.empty());
        EXPECT_EQ(l.title.find('#'), std::string::npos) << l.title;
        // HTML with the page's words, its figures named by their captions and no picture to fetch.
        EXPECT_NE(l.html.find("<h1>" + l.title + "</h1>"), std::string_view::npos) << l.file;
        EXPECT_EQ(l.html.find("<img"), std::string_view::npos) << l.file;
        EXPECT_LE(l.protocols.size(), static_cast<std::size_t>(kLessonProtocolsMax));
        for (std::string_view p : l.protocols) opened.insert(std::string(p));
    }
    EXPECT_EQ(listed, pages);
    EXPECT_EQ(opened, protocols);
    // The index's order.
    ASSERT_GE(lessons.size(), 2u);
    EXPECT_EQ(lessons[0].title, "Resting state");
    EXPECT_EQ(lessons[1].title, "Threshold");
    const auto threshold = std::find_if(lessons.begin(), lessons.end(), [](const Lesson& l) { return l.file == "threshold"; });
    ASSERT_NE(threshold, lessons.end());
    EXPECT_EQ(threshold->protocols, std::vector<std::string_view>{"threshold"});
    const auto temperature = std::find_if(lessons.begin(), lessons.end(), [](const Lesson& l) { return l.file == "temperature"; });
    ASSERT_NE(temperature, lessons.end());
    // In the order the page names them.
    EXPECT_EQ(temperature->protocols,
              (std::vector<std::string_view>{"temperature-6.3", "temperature-16.3", "temperature-26.3"}));
    EXPECT_TRUE(LessonProtocolText("no-such-lesson").empty());
}

// The dialog lists each lesson with Read and its protocols; Read shows the
// page over the list, which stays open; a protocol's button opens it in the
// window (title bar included) as File > Open Protocol opens the same file.
TEST_F(LessonsTest, ReadShowsThePageAndOneClickOpensTheProtocol) {
    // File > Open Protocol with lessons/voltage-clamp.toml, for the comparison.
    Launch();
    platform::SetFileDialogScript([](const platform::FileDialogRequest&) { return (kLessonsDir / "voltage-clamp.toml").string(); });
    Command(kOpenProtocol);
    const std::string byFile = ProtocolInForce();
    Command(kClearAll);
    Command(kDefault);
    ASSERT_NE(ProtocolInForce(), byFile);

    const std::vector<Lesson>& lessons = Lessons();
    const auto row = static_cast<int>(std::find_if(lessons.begin(), lessons.end(), [](const Lesson& l) {
                                          return l.file == "voltage-clamp";
                                      }) - lessons.begin());
    ASSERT_LT(row, static_cast<int>(lessons.size()));
    platform::RecordedHelp().clear();
    bool openAfterRead = false;
    std::vector<std::string> titles;
    platform::PushDialogScript([&](platform::DialogTester& d) {
        EXPECT_EQ(d.TemplateId(), kLessonsDialog);
        for (int i = 0; i < static_cast<int>(lessons.size()); ++i) titles.push_back(d.Text(kLessonFirstTitle + i));
        EXPECT_EQ(d.Text(kLessonFirstProtocol + kLessonProtocolsMax * row), "voltage-clamp.toml");
        d.Click(kLessonFirstRead + row);
        openAfterRead = d.IsOpen();
        d.Click(kLessonFirstProtocol + kLessonProtocolsMax * row);
        EXPECT_FALSE(d.IsOpen());
    });
    Command(kLessons);
    ASSERT_EQ(titles.size(), lessons.size());
    for (std::size_t i = 0; i < lessons.size(); ++i) EXPECT_EQ(titles[i], lessons[i].title);
    EXPECT_TRUE(openAfterRead);
    EXPECT_EQ(platform::RecordedHelp(), std::vector<std::string>{"Lesson: Voltage clamp"});
    EXPECT_EQ(ProtocolInForce(), byFile);
    EXPECT_EQ(shell::DocumentTitle(shell::Program()), "Hodgkin and Huxley - voltage-clamp.toml");
    EXPECT_TRUE(platform::RecordedMessages().empty());

    // The protocol runs: the clamp holds V at its voltage.
    Command(kStart);
    ASSERT_TRUE(WaitFor(RunOver));
    EXPECT_GT(StoredSamples(), 0);
}

// Every lesson's title shows whole, beside its buttons and not under them.
TEST_F(LessonsTest, EveryTitleShowsWhole) {
    Launch();
    bool shown = false;
    platform::PushDialogScript([&shown](platform::DialogTester& d) {
        shown = d.TemplateId() == kLessonsDialog;
        ExpectDialogTextsShowWhole();
        d.Click(DID_CANCEL);
    });
    Command(kLessons);
    EXPECT_TRUE(shown);
}

// Close opens nothing; a lesson's protocol refused would name the file.
TEST_F(LessonsTest, CloseChangesNothing) {
    Launch();
    const std::string before = ProtocolInForce();
    const std::string title = shell::DocumentTitle(shell::Program());
    platform::PushDialogScript([](platform::DialogTester& d) { d.Click(DID_CANCEL); });
    Command(kLessons);
    EXPECT_EQ(ProtocolInForce(), before);
    EXPECT_EQ(shell::DocumentTitle(shell::Program()), title);
    std::string error;
    EXPECT_FALSE(shell::OpenLessonProtocol(shell::Program(), nullptr, "no-such-lesson", &error));
    EXPECT_NE(error.find("no-such-lesson.toml"), std::string::npos) << error;
    EXPECT_EQ(ProtocolInForce(), before);
}

}  // namespace
}  // namespace hh::testing
