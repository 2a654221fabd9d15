#pragma once
// Whole-file reads and safe replacing writes.
#include <string>

namespace hh {

// Reads a whole file; throws FileError naming the file (missing, unreadable,
// a folder, or larger than maxBytes).
std::string ReadWholeFile(const std::string& path, std::size_t maxBytes);

// Writes data to a temporary file beside path and renames it over path only
// when every byte is written and flushed; throws FileError naming path and the
// reason. On failure the old file is untouched and no temporary is left.
void WriteFileReplacing(const std::string& path, const std::string& data);

}  // namespace hh
