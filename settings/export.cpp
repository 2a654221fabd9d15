// Trace export: the samples of the last run as a text table, formatted in a
// thread of its own from a snapshot of the store, delivered on the window
// thread to the clipboard or to a file.
#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/fileio.hpp"
#include "engine/format.hpp"
#include "settings/settings.hpp"

namespace hh::settings {
namespace {

// What UM_COPYDONE carries from the export thread to the window thread.
struct ExportPayload {
    bool toFile = false;
    std::string fileName;
    std::string text;
};

// Eight fields of 8 characters, seven TABs and CR LF (a wider value makes its line longer).
constexpr std::size_t kExportLineChars = 8 * 8 + 7 + 2;

// Records 0..sampleCount as they are now; a run started later cannot change them.
std::vector<SampleRecord> Snapshot(const Simulation& sim) {
    auto traces = sim.traces.Read();
    int count = traces->sampleCount;
    if (count > kStorePoints - 1) count = kStorePoints - 1;
    return std::vector<SampleRecord>(traces->samples.begin(), traces->samples.begin() + count + 1);
}

}  // namespace

// False when the snapshot or the thread cannot be had; nothing is started then.
bool TraceExporter::Start(Window* client, const Simulation& sim, bool toFile, std::string fileName) {
    Join();
    try {
        std::vector<SampleRecord> records = Snapshot(sim);
        thread_ = std::thread([client, toFile, fileName = std::move(fileName), records = std::move(records)] {
            ExportPayload payload;
            payload.toFile = toFile;
            payload.fileName = fileName;
            payload.text.reserve(records.size() * kExportLineChars);
            for (const SampleRecord& r : records) {
                std::this_thread::yield();
                payload.text += FormatExportLine(r);
            }
            platform::Message done;
            done.id = platform::UM_COPYDONE;
            done.p1 = toFile ? 1 : 0;
            done.payload = std::move(payload);
            client->Post(std::move(done));
        });
    } catch (const std::exception& e) {
        platform::ShowMessageBox(client, std::string("The traces cannot be exported now.\n") + e.what());
        return false;
    }
    // Cleared by Finish, which runs on this thread after this returns.
    active_ = true;
    return true;
}

std::string FormatExportLine(const SampleRecord& r) {
    std::string line;
    line.reserve(kExportLineChars);
    const float values[] = {r.t, r.V, r.gKActual, r.gNaActual, r.n, r.m, r.h, r.Ii};
    const int decimals[] = {2, 2, 2, 2, 6, 6, 6, 2};
    for (int i = 0; i < 8; ++i) {
        if (i > 0) line += '\t';
        line += FormatFixed(values[i], 8, decimals[i]);
    }
    line += "\r\n";
    return line;
}

std::string FormatExportText(const SampleRecord* records, int count) {
    std::string text;
    if (count < 0) return text;
    text.reserve(static_cast<std::size_t>(count + 1) * kExportLineChars);
    for (int i = 0; i <= count; ++i) text += FormatExportLine(records[i]);
    return text;
}

bool TraceExporter::ToClipboard(Window* client, const Simulation& sim) { return Start(client, sim, false, {}); }

bool TraceExporter::ToFile(Window* client, const Simulation& sim) {
    std::string name = AskFileName(client, "Traces", "*.DAT", true);
    if (name.empty()) return false;
    return Start(client, sim, true, std::move(name));
}

void TraceExporter::Finish(Window* client, const platform::Message& copyDone) {
    active_ = false;
    const auto* payload = std::any_cast<ExportPayload>(&copyDone.payload);
    if (!payload) return;
    if (!payload->toFile) {
        platform::SetClipboardText(payload->text);
        return;
    }
    try {
        WriteFileReplacing(payload->fileName, payload->text + '\x1A');
    } catch (const FileError& e) {
        platform::ShowMessageBox(client, "The traces were not written.\n" + payload->fileName + "\n" + e.reason);
    }
}

void TraceExporter::Join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace hh::settings
