// Faults from outside: read-only and full filesystems, folders and devices in
// place of files, damaged settings files and rate tables. Each is reported
// naming the file, and no old file or setting is lost.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/fileio.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"
#include "settings/settings.hpp"
#include "tests/common/utf8.hpp"
#include "tests/settings/export_client.hpp"
#include "tests/settings/settings_sample.hpp"

namespace fs = std::filesystem;
using namespace hh;
using namespace hh::settings;

namespace {

void Put(const fs::path& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }
std::string Get(const fs::path& path) { return ReadWholeFile(path.string(), 64 << 20); }

bool HasControlCharacter(const std::string& s) {
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n') || u == 0x7F) return true;
    }
    return false;
}

// Mounts seen by this thread only: the thread leaves the program's mount
// namespace for a private one and returns to it at the end, and the mounts
// go with the private namespace. Where that is not allowed, Error() says why.
class PrivateMounts {
public:
    PrivateMounts() {
        // A thread checker starts a thread of its own at the program's first
        // thread creation; started in here it would share the private
        // namespace's folders for good and setns would never return. One
        // thread made and ended before makes it start out here.
        std::thread([] {}).join();
        cwd_ = fs::current_path();
        home_ = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (home_ < 0) {
            error_ = std::string("cannot open /proc/self/ns/mnt: ") + std::strerror(errno);
            return;
        }
        if (::unshare(CLONE_NEWNS) != 0) {
            error_ = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
            return;
        }
        entered_ = true;
        // Nothing mounted here may reach the program's namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            error_ = std::string("making the mounts private: ") + std::strerror(errno);
    }
    ~PrivateMounts() {
        // A thread started in here (the export's) shares this thread's
        // folders until it has wholly ended, and setns refuses while it does.
        if (entered_) {
            int tries = 0;
            while (::setns(home_, CLONE_NEWNS) != 0) {
                if (errno != EINVAL || ++tries > 5000) {
                    ADD_FAILURE() << "setns: " << std::strerror(errno);
                    break;
                }
                ::usleep(1000);
            }
        }
        if (home_ >= 0) ::close(home_);
        // Entering a namespace moves to its root folder: back to where we were.
        std::error_code ec;
        fs::current_path(cwd_, ec);
    }
    const std::string& Error() const { return error_; }

    bool Tmpfs(const fs::path& at, const char* options) {
        return Check(::mount("tmpfs", at.c_str(), "tmpfs", 0, options), "tmpfs at " + at.string());
    }
    bool ReadOnlyBind(const fs::path& at) {
        return Check(::mount(at.c_str(), at.c_str(), nullptr, MS_BIND, nullptr), "bind " + at.string()) &&
               Check(::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
                     "read-only " + at.string());
    }

private:
    bool Check(int result, const std::string& what) {
        if (result == 0) return true;
        error_ = what + ": " + std::strerror(errno);
        return false;
    }
    fs::path cwd_;
    int home_ = -1;
    bool entered_ = false;
    std::string error_;
};

#define SKIP_UNLESS_MOUNTED(mounts, ok)                                                   \
    if (!(ok) || !(mounts).Error().empty())                                               \
    GTEST_SKIP() << "private mounts are not allowed here (" << (mounts).Error() << ")"

class FaultInjection : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        window = platform::Window::CreateMain("Faults", ClientProc, {}, {});
    }

    void SetUp() override {
        platform::SetScriptedMode(true);
        platform::RecordedMessages().clear();
        CopyDoneSeen.clear();
        InitialiseSettings(sim);
        sim.step.Lock()->Parameters.considerMultitask = false;
        char tmpl[] = "/tmp/hh_faults_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }

    void TearDown() override {
        exporter.Join();
        sim.SelectRateSource(false);
        platform::SetFileDialogScript(nullptr);
        platform::SetScriptedMode(false);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The last message box; "" when none was shown.
    static std::string LastMessage() {
        return platform::RecordedMessages().empty() ? std::string() : platform::RecordedMessages().back();
    }

    // Saves the settings from the menu and expects a refusal naming the file.
    void ExpectSaveRefused(const fs::path& target) {
        platform::RecordedMessages().clear();
        EXPECT_FALSE(SaveSettings(sim, window, target.string()));
        ASSERT_EQ(platform::RecordedMessages().size(), 1u) << target;
        EXPECT_NE(LastMessage().find(target.string()), std::string::npos) << LastMessage();
    }

    // Exports the store to a file from the menu and expects a refusal naming it.
    void ExpectExportRefused(const fs::path& target) {
        platform::RecordedMessages().clear();
        CopyDoneSeen.clear();
        platform::SetFileDialogScript([target](const platform::FileDialogRequest&) { return target.string(); });
        ASSERT_TRUE(exporter.ToFile(window, sim));
        ASSERT_TRUE(platform::Application::ProcessUntil([] { return !CopyDoneSeen.empty(); }, 30000));
        exporter.Join();
        ASSERT_EQ(platform::RecordedMessages().size(), 1u) << target;
        EXPECT_NE(LastMessage().find(target.string()), std::string::npos) << LastMessage();
        EXPECT_FALSE(exporter.Running());
    }

    // Names of the entries of a folder: a failed write leaves no temporary.
    static std::vector<std::string> Entries(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The simulation's ParameterSet as it is now.
    static ParameterSet Parameters() { return sim.step.Read()->Parameters; }

    static inline platform::Window* window = nullptr;
    static inline Simulation& sim = ExportClient().sim;
    static inline TraceExporter& exporter = ExportClient().exporter;
    fs::path dir;
};

const std::string kOldSettings = "old settings, not to be lost\r\n";
const std::string kOldTraces = "old traces, not to be lost\r\n";

// ---------------------------------------------------------------- unwritable places

TEST_F(FaultInjection, AReadOnlyFolderRefusesSaveAndExportAndKeepsTheOldFiles) {
    const fs::path ro = dir / "ro";
    fs::create_directory(ro);
    Put(ro / "keep.hxl", kOldSettings);
    Put(ro / "keep.dat", kOldTraces);
    PrivateMounts mounts;
    SKIP_UNLESS_MOUNTED(mounts, mounts.ReadOnlyBind(ro));

    ExpectSaveRefused(ro / "keep.hxl");
    EXPECT_NE(LastMessage().find("Read-only file system"), std::string::npos) << LastMessage();
    ExpectSaveRefused(ro / "new.hxl");
    ExpectExportRefused(ro / "keep.dat");
    EXPECT_EQ(Get(ro / "keep.hxl"), kOldSettings);
    EXPECT_EQ(Get(ro / "keep.dat"), kOldTraces);
    EXPECT_EQ(Entries(ro), (std::vector<std::string>{"keep.dat", "keep.hxl"}));
}

TEST_F(FaultInjection, AFullFilesystemRefusesSaveAndExportAndKeepsTheOldFiles) {
    const fs::path full = dir / "full";
    fs::create_directory(full);
    PrivateMounts mounts;
    SKIP_UNLESS_MOUNTED(mounts, mounts.Tmpfs(full, "size=64k"));
    Put(full / "keep.hxl", kOldSettings);
    Put(full / "keep.dat", kOldTraces);
    {
        // Fill every free block.
        std::ofstream filler(full / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        for (int i = 0; i < 64 && filler; ++i) filler.write(block.data(), block.size()), filler.flush();
    }
    std::error_code ec;
    ASSERT_EQ(fs::space(full, ec).available, 0u);

    ExpectSaveRefused(full / "keep.hxl");
    EXPECT_NE(LastMessage().find("No space left on device"), std::string::npos) << LastMessage();
    ExpectExportRefused(full / "keep.dat");
    EXPECT_NE(LastMessage().find("No space left on device"), std::string::npos) << LastMessage();
    EXPECT_EQ(Get(full / "keep.hxl"), kOldSettings);
    EXPECT_EQ(Get(full / "keep.dat"), kOldTraces);
    EXPECT_EQ(Entries(full), (std::vector<std::string>{"filler", "keep.dat", "keep.hxl"}));

    // With room again the same save goes through.
    fs::remove(full / "filler");
    platform::RecordedMessages().clear();
    EXPECT_TRUE(SaveSettings(sim, window, (full / "keep.hxl").string()));
    EXPECT_TRUE(platform::RecordedMessages().empty()) << LastMessage();
    EXPECT_EQ(Get(full / "keep.hxl"), FormatSettingsText(Parameters(), window->FramePlacement()));
}

TEST_F(FaultInjection, AFolderInPlaceOfTheFileIsRefusedAndKeepsItsContent) {
    fs::create_directories(dir / "folder.hxl");
    fs::create_directories(dir / "folder.dat");
    Put(dir / "folder.hxl" / "inside", "x");
    Put(dir / "folder.dat" / "inside", "y");
    ExpectSaveRefused(dir / "folder.hxl");
    ExpectExportRefused(dir / "folder.dat");
    EXPECT_TRUE(fs::is_directory(dir / "folder.hxl"));
    EXPECT_EQ(Get(dir / "folder.hxl" / "inside"), "x");
    EXPECT_EQ(Get(dir / "folder.dat" / "inside"), "y");

    platform::RecordedMessages().clear();
    EXPECT_FALSE(LoadSettings(sim, window, (dir / "folder.hxl").string()));
    ASSERT_EQ(platform::RecordedMessages().size(), 1u);
    EXPECT_NE(LastMessage().find((dir / "folder.hxl").string()), std::string::npos) << LastMessage();
    EXPECT_EQ(Parameters().settingsFileName, "ZELB.hxl");
}

// A device that takes no data, like /dev/full, in a private filesystem of
// our own: the write must fail as it does on the device, and the device must
// stay. The replacing write creates a temporary file beside the target and
// renames it over the device node instead, so the device is lost and the
// failure is reported as success. Disabled until the replacing write writes
// straight into a target that is not a regular file.
TEST_F(FaultInjection, ADeviceThatIsFullRefusesTheWriteAndStays) {
    const fs::path devices = dir / "dev";
    fs::create_directory(devices);
    PrivateMounts mounts;
    SKIP_UNLESS_MOUNTED(mounts, mounts.Tmpfs(devices, "size=64k,mode=755"));
    const fs::path full = devices / "full";
    if (::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "mknod: " << std::strerror(errno);

    ExpectSaveRefused(full);
    EXPECT_NE(LastMessage().find("No space left on device"), std::string::npos) << LastMessage();
    EXPECT_TRUE(fs::is_character_file(full));
    ExpectExportRefused(full);
    EXPECT_TRUE(fs::is_character_file(full));
    EXPECT_EQ(Entries(devices), std::vector<std::string>{"full"});
}

// A settings file reached through a symbolic link: saving writes the file
// the link names and keeps the link.
TEST_F(FaultInjection, SavingThroughALinkWritesTheLinkedFile) {
    fs::create_directory(dir / "store");
    Put(dir / "store" / "real.hxl", kOldSettings);
    fs::create_symlink(dir / "store" / "real.hxl", dir / "link.hxl");
    sim.step.Lock()->Parameters.constants.gNa = 55;
    EXPECT_TRUE(SaveSettings(sim, window, (dir / "link.hxl").string()));
    EXPECT_TRUE(fs::is_symlink(dir / "link.hxl"));
    EXPECT_EQ(Get(dir / "store" / "real.hxl"), FormatSettingsText(Parameters(), window->FramePlacement()));
}

// ---------------------------------------------------------------- damaged settings files

std::string RandomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

struct DamagedFile {
    const char* name;
    std::function<std::string()> content;
    const char* says;  // a part of the message after the file name
};

void PrintTo(const DamagedFile& c, std::ostream* os) { *os << c.name; }

class DamagedSettingsFile : public FaultInjection, public ::testing::WithParamInterface<DamagedFile> {};

TEST_P(DamagedSettingsFile, IsRefusedWithAClearMessageAndChangesNothing) {
    const fs::path file = dir / "damaged.hxl";
    const std::string content = GetParam().content();
    Put(file, content);
    sim.step.Lock()->Parameters.constants.gNa = 70;
    const std::string name = file.string();

    // From the menu: one message box naming the file, readable as text.
    EXPECT_FALSE(LoadSettings(sim, window, name));
    ASSERT_EQ(platform::RecordedMessages().size(), 1u);
    const std::string message = LastMessage();
    EXPECT_NE(message.find(name), std::string::npos) << message;
    EXPECT_NE(message.find(GetParam().says), std::string::npos) << message;
    EXPECT_FALSE(HasControlCharacter(message)) << message;
    EXPECT_TRUE(hh::test::IsUtf8(message)) << message;
    EXPECT_LT(message.size(), 2000u);  // not the whole file
    EXPECT_EQ(Parameters().constants.gNa, 70);
    EXPECT_EQ(Parameters().settingsFileName, "ZELB.hxl");
    EXPECT_FALSE(Parameters().windowPlacementValid);

    // At start-up: the same text handed back for later.
    std::string error;
    EXPECT_FALSE(LoadSettings(sim, nullptr, name, &error));
    EXPECT_EQ(error, message);
    EXPECT_EQ(Parameters().constants.gNa, 70);
    EXPECT_EQ(Get(file), content);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedSettingsFile,
    ::testing::Values(
        DamagedFile{"TenMegabytesOfSettings",
                    [] {
                        std::string s;
                        while (s.size() < (10u << 20)) s += kSample;
                        return s;
                    },
                    "too large"},
        DamagedFile{"TenMegabytesOfBinary", [] { return RandomBytes(10u << 20, 7); }, "too large"},
        DamagedFile{"BinaryBytes", [] { return RandomBytes(4000, 11); }, "line"},
        DamagedFile{"ANulInANumber",
                    [] { return Replace(kSample, "3.60000000000000E+0001", std::string("3.6\0E+0001", 10)); },
                    "gK"},
        DamagedFile{"ControlBytesForAFlag", [] { return Replace(kSample, "0 1 1", "0 \x01\x7f 1"); },
                    "Port Animation"},
        DamagedFile{"CarriageReturnsOnlyAndAGroupCut",
                    [] {
                        std::string s = kSample;
                        for (std::size_t i; (i = s.find("\r\n")) != std::string::npos;) s.replace(i, 2, "\r");
                        return s.substr(0, s.find("\r0 1 1"));
                    },
                    "missing"},
        DamagedFile{"AByteOrderMark", [] { return "\xEF\xBB\xBF" + kSample; }, "byte-order mark"},
        DamagedFile{"ALatin1ByteInANumber",
                    [] { return Replace(kSample, "3.60000000000000E+0001", "3.6\xB5"); },
                    "gK: \"3.6\\xB5\" is not a number"}),
    [](const auto& info) { return std::string(info.param.name); });

// A FIFO that no one writes, a device and a folder in place of a settings
// file or a rate table: refused at once, naming the file and what it is,
// and nothing changes.
TEST_F(FaultInjection, SettingsAndRateTablesThatAreNotFilesAreRefusedWithoutBlocking) {
    const fs::path fifo = dir / "ZELB.hxl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir / "folder.hxl");
    const struct {
        std::string path;
        const char* what;
    } cases[] = {
        {fifo.string(), "named pipe (FIFO)"},
        {"/dev/zero", "character device"},
        {(dir / "folder.hxl").string(), "folder"},
    };
    sim.step.Lock()->Parameters.constants.gNa = 70;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        platform::RecordedMessages().clear();
        EXPECT_FALSE(LoadSettings(sim, window, c.path));
        ASSERT_EQ(platform::RecordedMessages().size(), 1u);
        EXPECT_NE(LastMessage().find(c.path), std::string::npos) << LastMessage();
        EXPECT_NE(LastMessage().find(c.what), std::string::npos) << LastMessage();
        EXPECT_EQ(Parameters().constants.gNa, 70);
        EXPECT_EQ(Parameters().settingsFileName, "ZELB.hxl");
        std::string error;
        EXPECT_FALSE(LoadSettings(sim, nullptr, c.path, &error));  // at start-up
        EXPECT_EQ(Parameters().constants.gNa, 70);

        try {
            sim.SelectRateSource(true, c.path);
            ADD_FAILURE() << "rate tables taken";
        } catch (const RateTableError& e) {
            EXPECT_EQ(e.kind, FileErrorKind::NotRegular);
            EXPECT_EQ(e.file, c.path);
            EXPECT_NE(e.reason.find(c.what), std::string::npos) << e.what();
        }
        EXPECT_FALSE(sim.step.Read()->Rates.UsesTables());
    }
}

// A file its owner made read-only is not replaced by a save or an export
// from the menu, though the folder is writable.
TEST_F(FaultInjection, ATargetItsOwnerMadeReadOnlyIsKept) {
    const fs::path settingsFile = dir / "locked.hxl";
    const fs::path tracesFile = dir / "locked.dat";
    Put(settingsFile, kOldSettings);
    Put(tracesFile, kOldTraces);
    for (const fs::path& f : {settingsFile, tracesFile}) {
        fs::permissions(f, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    const std::vector<std::string> before = Entries(dir);
    ExpectSaveRefused(settingsFile);
    EXPECT_NE(LastMessage().find("read-only"), std::string::npos) << LastMessage();
    ExpectExportRefused(tracesFile);
    EXPECT_NE(LastMessage().find("read-only"), std::string::npos) << LastMessage();
    EXPECT_EQ(Get(settingsFile), kOldSettings);
    EXPECT_EQ(Get(tracesFile), kOldTraces);
    EXPECT_EQ(Entries(dir), before);
}

TEST_F(FaultInjection, CarriageReturnsAloneEndTheLinesOfAGoodFile) {
    std::string text = Replace(Replace(kSample, "50 50 400 420", "60 70 420 430"), "0 1 1", "1 0 0");
    for (std::size_t i; (i = text.find("\r\n")) != std::string::npos;) text.replace(i, 2, "\r");
    ASSERT_EQ(text.find('\n'), std::string::npos);
    const fs::path file = dir / "mac.hxl";
    Put(file, text);
    EXPECT_TRUE(LoadSettings(sim, window, file.string()));
    EXPECT_TRUE(platform::RecordedMessages().empty()) << LastMessage();
    EXPECT_EQ(Parameters().constants.gK, 36);
    EXPECT_TRUE(Parameters().loadAlphaBetaTables);
    EXPECT_FALSE(Parameters().portAnimation);
    EXPECT_EQ(Parameters().windowHeight, 430);
    EXPECT_EQ(Parameters().settingsFileName, file.string());
}

// ---------------------------------------------------------------- damaged rate tables

std::string TableFileOf(double value) {
    std::string data(static_cast<std::size_t>(kRateTableFileBytes), '\0');
    for (std::size_t i = 0; i + 8 <= data.size(); i += 8) std::memcpy(&data[i], &value, 8);
    return data;
}

struct TableCase {
    const char* name;
    std::function<std::string()> content;  // nullptr: no file
    bool loads;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class DamagedRateTables : public FaultInjection, public ::testing::WithParamInterface<TableCase> {};

// A refused file leaves the formulas: a short one, and one whose rates are
// not finite or below 0 (no membrane has them). A file of absurd but finite
// rates is taken, and the run with it ends by itself, its non-finite values
// shown as such by the export.
TEST_P(DamagedRateTables, AreRefusedOrGiveARunThatEndsCleanly) {
    const TableCase& c = GetParam();
    const fs::path file = dir / "ZELB.tbl";
    if (c.content) Put(file, c.content());

    bool loaded = true;
    try {
        sim.SelectRateSource(true, file.string());
    } catch (const RateTableError& e) {
        loaded = false;
        EXPECT_EQ(e.file, file.string());
        EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(loaded, c.loads);
    EXPECT_EQ(sim.step.Read()->Rates.UsesTables(), c.loads);

    {
        auto step = sim.step.Lock();
        step->Parameters.initialVoltage = -15;
        step->Parameters.maxTime = 4;  // the first step is a sample
    }
    RunObserver quiet;
    sim.Run(quiet);
    EXPECT_FALSE(sim.IsCalcActive());
    // The run has ended: the store and the step state are read under their locks.
    // Copies, each taken under its lock: nobody holds both.
    const TraceStore Traces = *sim.traces.Read();
    const int count = Traces.sampleCount;
    ASSERT_LE(count, kStorePoints - 1);
    ASSERT_GE(count, 1);
    const auto step = sim.step.Read();
    const bool ranToTheEnd = step->Model.time >= step->Parameters.maxTime;
    const float endV = static_cast<float>(step->Model.vTable.value);
    EXPECT_TRUE(ranToTheEnd || !(endV < 200 && endV > -200)) << "V " << endV;

    const std::string text = FormatExportText(Traces.samples.data(), count);
    const SampleRecord& last = Traces.samples[static_cast<std::size_t>(count)];
    if (std::isnan(last.V)) {
        EXPECT_NE(text.rfind("NaN"), std::string::npos);
    }
    if (std::isinf(last.V)) {
        EXPECT_NE(text.rfind("Inf"), std::string::npos);
    }
    if (!c.loads) {
        EXPECT_TRUE(ranToTheEnd);  // the formulas at the defaults
        EXPECT_EQ(text.find("NaN"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedRateTables,
    ::testing::Values(TableCase{"Missing", nullptr, false},
                      TableCase{"Empty", [] { return std::string(); }, false},
                      TableCase{"OneByteShort", [] { return TableFileOf(0.1).substr(1); }, false},
                      TableCase{"AllNaN", [] { return TableFileOf(std::nan("")); }, false},
                      TableCase{"AllInfinite", [] { return TableFileOf(HUGE_VAL); }, false},
                      TableCase{"AllHuge", [] { return TableFileOf(1e308); }, true},
                      TableCase{"AllHugeNegative", [] { return TableFileOf(-1e308); }, false},
                      TableCase{"OneNegative",
                                [] {
                                    std::string data = TableFileOf(0.1);
                                    const double minus = -0.1;
                                    std::memcpy(&data[data.size() - 8], &minus, 8);  // beta h at +80 mV
                                    return data;
                                },
                                false},
                      TableCase{"AllZero", [] { return TableFileOf(0); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
