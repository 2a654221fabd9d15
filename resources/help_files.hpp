#pragma once
// The files of resources/help, built into the program (generated at build
// time by resources/help/embed.cmake).
#include <cstddef>
#include <string_view>

namespace hh::resources {

struct EmbeddedFile {
    std::string_view name;     // the file name without ".html"
    std::string_view content;
};
extern const EmbeddedFile kHelpFiles[];
extern const std::size_t kHelpFileCount;

}  // namespace hh::resources
