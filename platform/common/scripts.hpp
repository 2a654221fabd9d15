#pragma once
// The scripted side of dialogs, message boxes and file dialogs (the test
// driver's queue), the same on every platform.
#include "platform/platform.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hh::platform {

// A message: its id and two numbers.
inline Message Msg(std::uint32_t id, std::int32_t p1 = 0, std::int32_t p2 = 0) {
    Message m;
    m.id = id;
    m.p1 = p1;
    m.p2 = p2;
    return m;
}

namespace scripts {

// What Escape sends to a dialog of template t that has (or lacks) a control:
// WM_COMMAND with t.escapeId when the dialog has that button, else WM_CHAR with VK_ESC.
template <class HasControl>
Message EscapeMessage(const DialogTemplate& t, HasControl hasControl) {
    if (t.escapeId != 0 && hasControl(t.escapeId)) return Msg(WM_COMMAND, t.escapeId, 0);
    return Msg(WM_CHAR, VK_ESC, 0);
}

// In scripted mode a message box is recorded, not shown: false otherwise.
bool RecordMessage(const std::string& text);
// In scripted mode a help page is recorded by its title, not shown: false otherwise.
bool RecordHelp(const std::string& title);
// Runs the next queued script on the open dialog d (after show()); false
// when none is queued.
bool RunQueuedScript(DialogTester& d, const std::function<void()>& show);
// The file-dialog script's answer ("" without a script).
std::string AnswerFileDialog(const FileDialogRequest& request);

// The test driver's refusals (std::logic_error) of dialog templateId.
[[noreturn]] void ThrowNoControl(int templateId, int id);
[[noreturn]] void ThrowClosed(int templateId, const char* what);     // "type into", "click in"
[[noreturn]] void ThrowNotA(int templateId, int id, const char* kind);  // "an entry field", "a button"
[[noreturn]] void ThrowHidden(int templateId, int id);
// The rows of a table control's text: tab-separated cells, one line a row.
std::vector<std::vector<std::string>> TableCells(const std::string& text);

}  // namespace scripts
}  // namespace hh::platform
