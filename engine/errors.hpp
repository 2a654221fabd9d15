#pragma once
// The program's error types: every one names what it is about.
#include <stdexcept>
#include <string>

namespace hh {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A file that cannot be opened, read, created or written.
struct FileError : Error {
    std::string file;
    std::string reason;  // what() without the file name
    FileError(std::string fileName, const std::string& why)
        : Error(fileName + ": " + why), file(std::move(fileName)), reason(why) {}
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
