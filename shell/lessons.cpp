// Help > Lessons: the lessons that ship inside the program, each page to read
// and each of its protocol files to open in the window with one click.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "resources/resources.hpp"
#include "shell/shell.hpp"

namespace hh::shell {

void LessonsCommand(MainWindowState& state, Window* owner) {
    const std::vector<resources::Lesson>& lessons = resources::Lessons();
    const int rows = static_cast<int>(lessons.size());
    std::string chosen;
    auto proc = [&](platform::Dialog& d, const platform::Message& m) -> std::intptr_t {
        if (m.id != platform::WM_COMMAND) return platform::DefDialogProc(d, m);
        const int id = static_cast<int>(m.p1);
        if (id >= resources::kLessonFirstRead && id < resources::kLessonFirstRead + rows) {
            // The page over the list, which stays open for the protocol.
            const resources::Lesson& lesson = lessons[static_cast<std::size_t>(id - resources::kLessonFirstRead)];
            platform::ShowHelp(nullptr, "Lesson: " + lesson.title, std::string(lesson.html));
        } else if (id >= resources::kLessonFirstProtocol &&
                   id < resources::kLessonFirstProtocol + resources::kLessonProtocolsMax * rows) {
            const int at = id - resources::kLessonFirstProtocol;
            const resources::Lesson& lesson = lessons[static_cast<std::size_t>(at / resources::kLessonProtocolsMax)];
            const std::size_t j = static_cast<std::size_t>(at % resources::kLessonProtocolsMax);
            if (j < lesson.protocols.size()) {
                chosen = std::string(lesson.protocols[j]);
                d.Dismiss(1);
            }
        } else if (id == resources::DID_CANCEL) {
            d.Dismiss(0);
        }
        return 0;
    };
    static const platform::DialogTemplate t = resources::LessonsTemplate();
    if (platform::RunDialog(owner, t, proc) == 1 && !chosen.empty()) OpenLessonProtocol(state, owner, chosen);
}

}  // namespace hh::shell
