// The scripted side of dialogs, message boxes and file dialogs.
#include "platform/common/scripts.hpp"

#include <deque>
#include <stdexcept>

namespace hh::platform {
namespace {

// Dialogs can be driven by queued scripts instead of a user, and all functions here share this one
// state. A script is pushed before its dialog opens; RunQueuedScript takes the oldest and runs it
// on that dialog. Messages and help titles are recorded only while ScriptedMode holds, and file
// requests go to a replaceable answer function.
struct ScriptState {
    std::deque<std::function<void(DialogTester&)>> dialogs;
    bool scripted = false;
    int running = 0;  // scripts being run right now
    std::vector<std::string> messages;
    std::vector<std::string> help;  // titles of the help pages asked for
    std::function<std::string(const FileDialogRequest&)> fileAnswer;
};

// Built on first use, so it can be called even during static initialisation elsewhere.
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
    // Taken off the queue before it runs, so a dialog opened from inside the script gets the next
    // entry, not this one again.
    auto script = std::move(s.dialogs.front());
    s.dialogs.pop_front();
    // Keeps ScriptedMode true while the last script runs: the queue is then empty, but running is
    // 1. Leave undoes it even when the script throws.
    ++s.running;
    struct Leave {
        int& n;
        ~Leave() { --n; }
    } leave{s.running};
    // A dialog that is already closed is not shown, yet its script still runs and is used up.
    if (d.IsOpen()) show();
    script(d);
    return true;
}

std::string AnswerFileDialog(const FileDialogRequest& request) {
    const auto& answer = Scripts().fileAnswer;
    return answer ? answer(request) : std::string();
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

}  // namespace scripts

std::intptr_t DefDialogProc(Dialog& d, const Message& m) {
    if (m.id == WM_COMMAND) d.Dismiss(m.p1);
    return 0;
}

void PushDialogScript(std::function<void(DialogTester&)> script) { Scripts().dialogs.push_back(std::move(script)); }

// Switching off does not end scripted mode while scripts are queued or running.
void SetScriptedMode(bool on) { Scripts().scripted = on; }

bool ScriptedMode() {
    const ScriptState& s = Scripts();
    return s.scripted || !s.dialogs.empty() || s.running > 0;
}

// The live list, not a copy: entries stay until the caller clears them.
std::vector<std::string>& RecordedMessages() { return Scripts().messages; }

std::vector<std::string>& RecordedHelp() { return Scripts().help; }

void SetFileDialogScript(std::function<std::string(const FileDialogRequest&)> answer) {
    Scripts().fileAnswer = std::move(answer);
}

}  // namespace hh::platform
