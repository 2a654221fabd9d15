// The sentences about an experiment that cannot run.
#include <string>

#include "words/words.hpp"

namespace hh::words {

std::string ExperimentCannotRunLine(std::string_view kindName, std::string_view why) {
    return "the " + std::string(kindName) + " experiment cannot run: " + std::string(why);
}

std::string ExperimentCannotRunMessage(std::string_view why) {
    return "The experiment cannot run.\n" + std::string(why);
}

}  // namespace hh::words
