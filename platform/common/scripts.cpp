// The scripted side of dialogs, message boxes and file dialogs.
#include "platform/common/scripts.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace hh::platform {
namespace {

// Plays the user in dialogs: queued functions act on each opened dialog, message and help texts
// are recorded instead of shown, and one function answers the file dialogs. It all shares a single
// state for the whole program. Scripted mode holds while its switch is on, while a script waits or
// while one runs, so pushing a script is enough to start it. Scripts are used up in the order they
// were pushed, one for each call of RunQueuedScript.
struct ScriptState {
    std::deque<std::function<void(DialogTester&)>> dialogs;
    bool scripted = false;
    int running = 0;  // scripts being run right now
    std::vector<std::string> messages;
    std::vector<std::string> help;  // titles of the help pages asked for
    std::function<std::string(const FileDialogRequest&)> fileAnswer;
};

// Built on first use, so code that runs during static initialisation can already push scripts.
ScriptState& Scripts() {
    static ScriptState s;
    return s;
}

}  // namespace

namespace scripts {

bool RecordMessage(const std::string& text) {
    if (!ScriptedMode()) return false;
    Scripts().messages.push_back(text);
    return true;
}

bool RecordHelp(const std::string& title) {
    if (!ScriptedMode()) return false;
    Scripts().help.push_back(title);
    return true;
}

bool RunQueuedScript(DialogTester& d, const std::function<void()>& show) {
    ScriptState& s = Scripts();
    if (s.dialogs.empty()) return false;
    // The script leaves the queue before it runs: if it opens another dialog, the nested call
    // takes the next script, not this one again.
    auto script = std::move(s.dialogs.front());
    s.dialogs.pop_front();
    // Keeps ScriptedMode true once the queue is empty, so a message box raised by the last script
    // is still recorded. The guard below counts down even when the script throws, as it does after
    // a refusal such as ThrowHidden.
    ++s.running;
    struct Leave {
        int& n;
        ~Leave() { --n; }
    } leave{s.running};
    // A dialog closed by now is not shown, but its script still runs and is used up.
    if (d.IsOpen()) show();
    script(d);
    return true;
}

std::string AnswerFileDialog(const FileDialogRequest& request) {
    const auto& answer = Scripts().fileAnswer;
    const std::string name = answer ? answer(request) : std::string();
    return request.saveAs ? WithPatternExtension(name, request.pattern) : name;
}

void ThrowNoControl(int templateId, int id) {
    throw std::logic_error("dialog " + std::to_string(templateId) + " has no control " + std::to_string(id));
}

void ThrowClosed(int templateId, const char* what) {
    throw std::logic_error("cannot " + std::string(what) + " dialog " + std::to_string(templateId) + ": it is closed");
}

void ThrowNotA(int templateId, int id, const char* kind) {
    throw std::logic_error("dialog " + std::to_string(templateId) + ": control " + std::to_string(id) + " is not " +
                           kind);
}

void ThrowHidden(int templateId, int id) {
    throw std::logic_error("dialog " + std::to_string(templateId) + ": control " + std::to_string(id) + " is hidden");
}

// "a\tb\n\nc" gives {a, b}, {""}, {c}: an empty line is a row with one empty cell. A final newline
// starts no further row, and empty text has no rows.
std::vector<std::vector<std::string>> TableCells(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> cells;
        std::size_t from = at;
        for (;;) {
            const std::size_t tab = text.find('\t', from);
            // A tab at or beyond end belongs to a later row.
            if (tab == std::string::npos || tab >= end) {
                cells.push_back(text.substr(from, end - from));
                break;
            }
            cells.push_back(text.substr(from, tab - from));
            from = tab + 1;
        }
        rows.push_back(std::move(cells));
        at = end + 1;
    }
    return rows;
}

}  // namespace scripts

std::intptr_t DefDialogProc(Dialog& d, const Message& m) {
    // Every command reaching this default dismisses the dialog with p1 as its result, so a
    // procedure must keep back those that should leave it open.
    if (m.id == WM_COMMAND) d.Dismiss(m.p1);
    return 0;
}

// "out.d/run" with "*.TXT" becomes "out.d/run.txt": only the part after the last slash is searched
// for a dot.
std::string WithPatternExtension(const std::string& name, const std::string& pattern) {
    if (name.empty() || pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) return name;
    std::string extension = pattern.substr(1);
    for (char c : extension.substr(1))
        if (!std::isalnum(static_cast<unsigned char>(c))) return name;  // "*.*", "*.a;*.b": no single extension
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t slash = name.find_last_of('/');
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    // A name ending in a slash names a folder; a leading dot alone is no
    // extension; a file that exists under the name given (a device, a file
    // chosen from the list) is meant as it is.
    if (last.empty() || last.find('.', 1) != std::string::npos) return name;
    // With an error code, a failed lookup counts as not existing instead of throwing.
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::path(name), error)) return name;
    return name + extension;
}

void PushDialogScript(std::function<void(DialogTester&)> script) { Scripts().dialogs.push_back(std::move(script)); }

// Switching off does not end scripted mode while scripts are queued or running.
void SetScriptedMode(bool on) { Scripts().scripted = on; }

bool ScriptedMode() {
    const ScriptState& s = Scripts();
    return s.scripted || !s.dialogs.empty() || s.running > 0;
}

// The live list, which grows until the caller clears it.
std::vector<std::string>& RecordedMessages() { return Scripts().messages; }

std::vector<std::string>& RecordedHelp() { return Scripts().help; }

void SetFileDialogScript(std::function<std::string(const FileDialogRequest&)> answer) {
    Scripts().fileAnswer = std::move(answer);
}

}  // namespace hh::platform
