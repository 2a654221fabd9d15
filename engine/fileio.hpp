#pragma once
// Whole-file reads and safe replacing writes.
#include <cstddef>
#include <string>

namespace hh {

// Reads a whole regular file; throws FileError naming the file (missing,
// unreadable, not a regular file, or larger than maxBytes). A FIFO, device,
// folder or socket is refused without being read and without blocking.
std::string ReadWholeFile(const std::string& path, std::size_t maxBytes);

// Writes data to a temporary file beside path and renames it over path only
// when every byte is written and flushed; throws FileError naming path and the
// reason. On failure the old file is untouched and no temporary is left. An
// existing file that a write in place could not change (read-only for the
// user, or whose owner has no write permission) is refused. Temporaries of
// the same target left by an interrupted save are removed after a success.
void WriteFileReplacing(const std::string& path, const std::string& data);

// Creates an empty file beside path's target (through symbolic links), named
// like the temporaries of WriteFileReplacing, and returns its descriptor;
// tmpName receives its name. Throws FileError naming path and the folder.
int CreateTemporaryBeside(const std::string& path, std::string& tmpName);

}  // namespace hh
