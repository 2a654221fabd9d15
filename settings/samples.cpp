// File > Stored Samples: how many samples a run stores (800 by default), and
// the choice kept per user beside the conventions.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#include "engine/engine.hpp"
#include "engine/format.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "resources/resources.hpp"
#include "settings/settings.hpp"

namespace hh::settings {
namespace {

// ReadUserSamplesPerRun and WriteUserSamplesPerRun share this key; after a rename, a count kept
// under the old key is no longer found and the default applies.
constexpr const char* kSamplesKey = "samplesPerRun";

std::string Range() {
    return "a whole number from " + std::to_string(kMinSamplesPerRun) + " to " + std::to_string(kMaxSamplesPerRun);
}

}  // namespace

// samples is assigned only on success and error only on failure, so a caller's earlier value
// survives a refused text.
bool ReadSamplesPerRun(const std::string& text, int& samples, std::string& error) {
    // Only spaces are trimmed. For an empty or all-blank text both searches give npos, and substr
    // from npos would throw, hence the test in the next line.
    std::size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
    const std::string trimmed = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    int value = 0;
    const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    // The whole text must be used up: "800.5" parses as 800 but stops at the point, so it is
    // refused. A number too large for int sets ec and is refused here, before the range test.
    if (trimmed.empty() || ec != std::errc() || end != trimmed.data() + trimmed.size()) {
        error = QuotedText(text) + " is not a whole number; use " + Range() + ".";
        return false;
    }
    if (value < kMinSamplesPerRun || value > kMaxSamplesPerRun) {
        error = QuotedText(text) + " is out of range; use " + Range() + ".";
        return false;
    }
    samples = value;
    return true;
}

int RunStoredSamplesDialog(Window* owner, int& samples) {
    // The dialog edits a copy, so Cancel leaves the caller's samples as they were.
    int edited = samples;
    auto proc = [&edited](platform::Dialog& d, const platform::Message& m) -> std::intptr_t {
        switch (m.id) {
            case platform::WM_INITDLG:
                d.SetItemText(resources::kStoredSamplesEntry, std::to_string(edited));
                return 0;
            case platform::WM_COMMAND:
                if (m.p1 == resources::DID_OK) {
                    std::string error;
                    // A refused entry leaves edited unchanged and skips Dismiss, so the dialog
                    // stays open with the focus back in the field.
                    if (!ReadSamplesPerRun(d.ItemText(resources::kStoredSamplesEntry), edited, error)) {
                        d.ShowMessage("Stored samples per run: " + error);
                        d.FocusItem(resources::kStoredSamplesEntry);
                        return 0;
                    }
                    d.Dismiss(1);
                } else if (m.p1 == resources::DID_CANCEL) {
                    d.Dismiss(0);
                }
                return 0;
            default:
                return platform::DefDialogProc(d, m);
        }
    };
    static const platform::DialogTemplate t = resources::StoredSamplesTemplate();
    const int result = platform::RunDialog(owner, t, proc);
    if (result != 0) samples = edited;
    return result;
}

int ReadUserSamplesPerRun() {
    int samples = kDefaultSamplesPerRun;
    std::string error;
    const std::string kept = platform::UserSetting(kSamplesKey);
    // A kept text that no longer passes the check gives the default without a message; error is
    // dropped.
    if (!kept.empty() && ReadSamplesPerRun(kept, samples, error)) return samples;
    return kDefaultSamplesPerRun;
}

// The range is not checked here; a count outside it would be kept, but read back as the default.
bool WriteUserSamplesPerRun(int samples) { return platform::SetUserSetting(kSamplesKey, std::to_string(samples)); }

namespace {
constexpr const char* kClassroomKey = "classroomDisplay";
constexpr const char* kPaletteKey = "accessiblePalette";
}  // namespace

DisplayChoice ReadUserDisplay() {
    DisplayChoice c;
    // Only the exact text "1" switches a flag on; a missing setting or "true" reads as off.
    c.classroom = platform::UserSetting(kClassroomKey) == "1";
    c.accessiblePalette = platform::UserSetting(kPaletteKey) == "1";
    return c;
}

bool WriteUserDisplay(const DisplayChoice& c) {
    // The palette is written only if the classroom flag was kept, so false can also mean that the
    // first of the two is already stored.
    return platform::SetUserSetting(kClassroomKey, c.classroom ? "1" : "0") &&
           platform::SetUserSetting(kPaletteKey, c.accessiblePalette ? "1" : "0");
}

}  // namespace hh::settings
