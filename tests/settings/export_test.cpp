// Trace export: the line format, and whole exports through the export thread
// to the clipboard and to files, delivered on the window thread.
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/fileio.hpp"
#include "platform/platform.hpp"
#include "settings/settings.hpp"
#include "tests/settings/export_client.hpp"
#include "tests/common/file_size_limit.hpp"
#include "tests/common/sample_record.hpp"
#include "engine/guarded.hpp"
#include "engine/format.hpp"

namespace fs = std::filesystem;
using namespace hh;
using namespace hh::settings;

namespace {

// ---------------------------------------------------------------- the text

TEST(ExportText, LinesOfEightFieldsOf8Characters) {
    // Fields 1 to 4 and 8 carry two decimals, fields 5 to 7 carry six. In the second row 0x1p-20f
    // is about 0.00000095, so it shows as 0.000001.
    struct Case {
        SampleRecord r;
        const char* expected;
    } cases[] = {
        {SampleOf(2.5f, -30, 0.367f, 0.0107f, 0.5f, 0.052932f, 0.596121f, -1.25f),
         "    2.50\t  -30.00\t    0.37\t    0.01\t0.500000\t0.052932\t0.596121\t   -1.25\r\n"},
        // 0.625 is stored exactly: half up at the last decimal; 0.005f is stored
        // as 0.00499999…, which rounds down.
        {SampleOf(0.625f, 0.625f, 0, 0, 0, 1, 0x1p-20f, 0.005f),
         "    0.63\t    0.63\t    0.00\t    0.00\t0.000000\t1.000000\t0.000001\t    0.00\r\n"},
    };
    for (const Case& c : cases) {
        std::string line = FormatExportLine(c.r);
        EXPECT_EQ(line, c.expected);
        // Eight fields of 8 characters, seven tabs and the closing CR LF: 64 + 7 + 2 = 73.
        EXPECT_EQ(line.size(), 73u);
    }
}

TEST(ExportText, AWideValueGrowsItsLineAndIsNotCut) {
    std::string line = FormatExportLine(SampleOf(1, -102.5f, 123456.78f, 0, 0.5f, 0.5f, 0.5f, -12345.5f));
    EXPECT_EQ(line.size(), 75u);  // "123456.78" and "-12345.50" take 9 characters each
    // The separators around the number show that the whole field is there, with no digit lost at
    // either end.
    EXPECT_NE(line.find("\t123456.78\t"), std::string::npos) << line;
    EXPECT_NE(line.find("\t-12345.50\r\n"), std::string::npos) << line;
}

TEST(ExportText, OneLinePerRecordFromZeroToCount) {
    SampleRecord records[3] = {SampleOf(0, 0, 0, 0, 0, 0, 0, 0), SampleOf(1, -1, 1, 1, 0.1f, 0.2f, 0.3f, 4),
                               SampleOf(2, -2, 2, 2, 0.4f, 0.5f, 0.6f, 7)};
    // The second argument is the index of the last record, not the number of records: 0 still
    // gives one line, and 2 gives three.
    EXPECT_EQ(FormatExportText(records, 0), FormatExportLine(records[0]));
    EXPECT_EQ(FormatExportText(records, 2),
              FormatExportLine(records[0]) + FormatExportLine(records[1]) + FormatExportLine(records[2]));
}

// ---------------------------------------------------------------- exports through the thread

class ExportRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One window serves the whole suite, so whatever its procedure records has to be cleared
        // before each test.
        client = platform::Window::CreateMain("Export", ClientProc, {}, {});
    }

    void SetUp() override {
        platform::SetScriptedMode(true);
        platform::RecordedMessages().clear();
        // An entry left by an earlier test would make WaitForExport return at once, before the new
        // export is done.
        CopyDoneSeen.clear();
        InitialiseSettings(sim);
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/hh_export_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }

    void TearDown() override {
        // Join comes first: the export thread may still be using the folder that is removed below.
        exporter.Join();
        // The script holds a pointer to this fixture, which is destroyed after the test, so it
        // must not stay installed.
        platform::SetFileDialogScript(nullptr);
        platform::SetScriptedMode(false);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // A store as a full run leaves it: 800 samples whose values fit 8 characters.
    static std::vector<SampleRecord> FillStore() {
        // The lock is held until the function returns, so the copy handed back matches the store
        // exactly as filled.
        auto traces = sim.traces.Lock();
        // Record 0 keeps what InitialiseSettings left there. At i = 800 the widest values are
        // 114.29 and -266.67, still within 8 characters.
        for (int i = 1; i < kStorePoints; ++i) {
            float f = static_cast<float>(i);
            traces->samples[static_cast<std::size_t>(i)] =
                SampleOf(f * 0.0125f, -f / 8, f / 20, f / 7, f / 800, 1 - f / 800, 0.5f, -f / 3);
        }
        traces->sampleCount = kStorePoints - 1;
        return std::vector<SampleRecord>(traces->samples.begin(), traces->samples.end());
    }

    static bool WaitForExport() {
        // Processing messages here lets ClientProc run on this thread. It notes p1 and calls
        // Finish within one call, so a noted p1 goes with a finished export.
        return platform::Application::ProcessUntil([] { return !CopyDoneSeen.empty(); }, 10000);
    }

    void AnswerFileDialog(const std::string& answer) {
        // The answer is captured by value, since the dialog is asked for after this function has
        // returned.
        platform::SetFileDialogScript([this, answer](const platform::FileDialogRequest& r) {
            requests.push_back(r);
            return answer;
        });
    }

    static inline platform::Window* client = nullptr;
    // The same objects that ClientProc uses: an export started on another exporter would not be
    // the one Finish is called on.
    static inline Simulation& sim = ExportClient().sim;
    static inline TraceExporter& exporter = ExportClient().exporter;
    fs::path dir;
    std::vector<platform::FileDialogRequest> requests;
};

TEST_F(ExportRun, ClipboardWithoutARunHoldsRecordZero) {
    ASSERT_TRUE(exporter.ToClipboard(client, sim));
    // The export counts as running until its UM_COPYDONE is handled, which happens in the wait
    // below.
    EXPECT_TRUE(exporter.Running());
    ASSERT_TRUE(WaitForExport());
    // p1 is 0 for an export to the clipboard and 1 for one to a file.
    EXPECT_EQ(CopyDoneSeen, std::vector<std::int32_t>{0});
    EXPECT_FALSE(exporter.Running());
    std::string text = platform::ClipboardText();
    EXPECT_EQ(text, FormatExportLine(sim.traces.Read()->samples[0]));
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST_F(ExportRun, ARunStartedDuringTheExportCannotChangeIt) {
    std::vector<SampleRecord> before = FillStore();
    ASSERT_TRUE(exporter.ToClipboard(client, sim));
    {
        // What a new run does at its start and with its first samples.
        auto traces = sim.traces.Lock();
        // If the export read the store late, this count would cut the text to four lines, and the
        // 99s below would show in them.
        traces->sampleCount = 3;
        for (auto& r : traces->samples) r = SampleOf(99, 99, 99, 99, 0.99f, 0.99f, 0.99f, 99);
    }
    ASSERT_TRUE(WaitForExport());
    std::string text = platform::ClipboardText();
    EXPECT_EQ(text, FormatExportText(before.data(), kStorePoints - 1));
}

TEST_F(ExportRun, FileOfAFullRun) {
    std::vector<SampleRecord> records = FillStore();
    std::string path = (dir / "traces.dat").string();
    AnswerFileDialog(path);
    ASSERT_TRUE(exporter.ToFile(client, sim));
    ASSERT_TRUE(WaitForExport());
    EXPECT_EQ(CopyDoneSeen, std::vector<std::int32_t>{1});
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Traces File");
    EXPECT_EQ(requests[0].pattern, "*.DAT");
    EXPECT_TRUE(requests[0].saveAs);

    std::string data = ReadWholeFile(path, 1 << 20);
    // Records 0 to 800 give 801 lines of 73 bytes, and one end byte 0x1A follows: 58 474 in all.
    // The clipboard text has no such byte.
    EXPECT_EQ(data.size(), 801u * 73u + 1u);
    EXPECT_EQ(data, FormatExportText(records.data(), kStorePoints - 1) + '\x1A');
    EXPECT_EQ(data.substr(data.size() - 3), "\r\n\x1A");
    EXPECT_TRUE(platform::RecordedMessages().empty());
}

TEST_F(ExportRun, CancelledFileDialogStartsNothing) {
    AnswerFileDialog("");
    EXPECT_FALSE(exporter.ToFile(client, sim));
    EXPECT_FALSE(exporter.Running());
    // Handles whatever is waiting, so that a completion message posted by mistake would be seen by
    // the next check.
    platform::Application::ProcessEvents();
    EXPECT_TRUE(CopyDoneSeen.empty());
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(ExportRun, UnwritableFileIsReportedAndTheOldOneStays) {
    FillStore();
    std::string path = (dir / "old.dat").string();
    // The temporary stream is closed at the end of this statement, so the old content is in the
    // file before the export starts.
    std::ofstream(path, std::ios::binary) << "old traces";
    AnswerFileDialog(path);
    ASSERT_TRUE(exporter.ToFile(client, sim));
    {
        FileSizeLimit limit(1000);  // far less than the 58 474 bytes of the text
        ASSERT_TRUE(WaitForExport());
    }
    EXPECT_EQ(ReadWholeFile(path, 1 << 20), "old traces");
    // Only old.dat is in the folder: the failed write left no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
    ASSERT_EQ(platform::RecordedMessages().size(), 1u);
    EXPECT_NE(platform::RecordedMessages()[0].find(path), std::string::npos) << platform::RecordedMessages()[0];
    EXPECT_FALSE(exporter.Running());

    // Cleared so that the second wait does not end on the first export's entry. The recorded
    // messages are kept, so the next one is at index 1.
    CopyDoneSeen.clear();
    // The folder "no" does not exist, so the file cannot be created.
    std::string nowhere = (dir / "no" / "such.dat").string();
    AnswerFileDialog(nowhere);
    // Starting succeeds even for this path; the failure is reported only once the export has
    // ended.
    ASSERT_TRUE(exporter.ToFile(client, sim));
    ASSERT_TRUE(WaitForExport());
    ASSERT_EQ(platform::RecordedMessages().size(), 2u);
    EXPECT_NE(platform::RecordedMessages()[1].find(nowhere), std::string::npos) << platform::RecordedMessages()[1];
    EXPECT_FALSE(fs::exists(nowhere));
}

}  // namespace
