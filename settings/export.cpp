// Trace export: the samples of the last run as a text table, formatted in a
// thread of its own from a snapshot of the store, delivered on the window
// thread to the clipboard or to a file.
#include <atomic>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/fileio.hpp"
#include "engine/format.hpp"
#include "engine/guarded.hpp"
#include "platform/platform.hpp"
#include "settings/settings.hpp"

namespace hh::settings {
namespace {

// Eight fields of 8 characters, seven TABs and CR LF (a wider value makes its line longer).
constexpr std::size_t kExportLineChars = 8 * 8 + 7 + 2;

// Records 0..sampleCount as they are now; a run started later cannot change them.
std::vector<SampleRecord> Snapshot(const Simulation& sim) {
    auto traces = sim.traces.Read();
    int count = traces->sampleCount;
    if (count > traces->Capacity()) count = traces->Capacity();
    return std::vector<SampleRecord>(traces->samples.begin(), traces->samples.begin() + count + 1);
}

}  // namespace

// False when the snapshot or the thread cannot be had; nothing is started then.
bool TraceExporter::Start(Window* client, const Simulation& sim, bool toFile, std::string fileName,
                          const Convention& convention) {
    Join();
    try {
        std::vector<SampleRecord> records = Snapshot(sim);
        thread_ = std::thread([this, client, toFile, convention, fileName = std::move(fileName),
                               records = std::move(records)] {
            Result done{toFile, fileName, {}};
            done.text.reserve(records.size() * kExportLineChars);
            for (const SampleRecord& r : records) {
                std::this_thread::yield();
                done.text += FormatExportLine(r, convention);
            }
            {
                std::lock_guard lock(resultsMutex_);
                results_.push_back(std::move(done));
            }
            client->Post({platform::UM_COPYDONE, toFile ? 1 : 0, 0});
        });
    } catch (const std::exception& e) {
        platform::ShowMessageBox(client, std::string("The traces cannot be exported now.\n") + e.what());
        return false;
    }
    // Cleared by Finish, which runs on this thread after this returns.
    active_ = true;
    return true;
}

std::string FormatExportLine(const SampleRecord& r) { return FormatExportLine(r, Convention{}); }

// V and Ii converted from their float samples; the texts are made from the converted values.
std::string FormatExportLine(const SampleRecord& r, const Convention& convention) {
    std::string line;
    line.reserve(kExportLineChars);
    const long double values[] = {r.t, ShownPotential(convention, r.V), r.gKActual, r.gNaActual, r.n, r.m, r.h,
                                  ShownCurrent(convention, r.Ii)};
    const int decimals[] = {2, 2, 2, 2, 6, 6, 6, 2};
    for (int i = 0; i < 8; ++i) {
        if (i > 0) line += '\t';
        line += FormatFixed(values[i], 8, decimals[i]);
    }
    line += "\r\n";
    return line;
}

std::string FormatExportText(const SampleRecord* records, int count) {
    return FormatExportText(records, count, Convention{});
}

std::string FormatExportText(const SampleRecord* records, int count, const Convention& convention) {
    std::string text;
    if (count < 0) return text;
    text.reserve(static_cast<std::size_t>(count + 1) * kExportLineChars);
    for (int i = 0; i <= count; ++i) text += FormatExportLine(records[i], convention);
    return text;
}

bool TraceExporter::ToClipboard(Window* client, const Simulation& sim, const Convention& convention) {
    return Start(client, sim, false, {}, convention);
}

bool TraceExporter::ToFile(Window* client, const Simulation& sim, const Convention& convention) {
    std::string name = AskFileName(client, "Traces", "*.DAT", true);
    if (name.empty()) return false;
    return Start(client, sim, true, std::move(name), convention);
}

void TraceExporter::Finish(Window* client, const platform::Message& copyDone) {
    if (copyDone.id != platform::UM_COPYDONE) return;
    active_ = false;
    Result done;
    {
        std::lock_guard lock(resultsMutex_);
        if (results_.empty()) return;
        done = std::move(results_.front());
        results_.pop_front();
    }
    if (!done.toFile) {
        platform::SetClipboardText(done.text);
        return;
    }
    try {
        WriteFileReplacing(done.fileName, done.text + '\x1A');
    } catch (const FileError& e) {
        platform::ShowMessageBox(client, "The traces were not written.\n" + done.fileName + "\n" + e.reason);
    }
}

void TraceExporter::Join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace hh::settings
