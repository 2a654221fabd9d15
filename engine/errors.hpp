#pragma once
// The program's error types: every one names what it is about.
#include <stdexcept>
#include <string>

namespace hh {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What went wrong with a file, for callers that answer each case differently.
enum class FileErrorKind {
    NotFound,     // no file of that name
    NotRegular,   // a folder, FIFO, device or socket where a file was expected
    TooLarge,     // larger than the reader accepts
    Unreadable,   // exists but cannot be opened or read (permissions, I/O error, ...)
    ReadOnly,     // a target the user may not write (no write permission, read-only filesystem)
    WriteFailed,  // creating, writing or replacing failed (full disk, unwritable folder, ...)
    Invalid,      // opened and read, but its content is refused
};

// A file that cannot be opened, read, created or written.
struct FileError : Error {
    std::string file;
    std::string reason;  // what() without the file name
    FileErrorKind kind;
    FileError(std::string fileName, const std::string& why, FileErrorKind k = FileErrorKind::Unreadable)
        : Error(fileName + ": " + why), file(std::move(fileName)), reason(why), kind(k) {}
};

// A file whose content is refused; line is 1-based (0 when unknown).
struct ParseError : Error {
    std::string file;
    int line;
    std::string value;
    ParseError(std::string fileName, int lineNo, std::string badValue, const std::string& what)
        : Error(fileName + (lineNo > 0 ? ", line " + std::to_string(lineNo) : std::string()) + ": " + what),
          file(std::move(fileName)), line(lineNo), value(std::move(badValue)) {}
};

// A rate-table file that is missing or too short.
struct RateTableError : FileError {
    using FileError::FileError;
};

}  // namespace hh
