#pragma once
// What the fuzz targets share: a check that ends the process (libFuzzer then
// keeps the input as a crash), the text tests of messages and a scratch file.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include "tests/common/utf8.hpp"

namespace hh::fuzz {

[[noreturn]] inline void Fail(const char* file, int line, const char* condition, const std::string& detail) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n%s\n", file, line, condition, detail.c_str());
    std::abort();
}

#define HH_FUZZ_CHECK(condition, detail)                                          \
    do {                                                                          \
        if (!(condition)) ::hh::fuzz::Fail(__FILE__, __LINE__, #condition, (detail)); \
    } while (0)

// A message fit to show: not empty, one line, no control characters.
inline bool IsOneLineText(std::string_view s) {
    if (s.empty()) return false;
    for (char ch : s) {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

// A message fit to show that quotes what it reads: one line of well-formed
// UTF-8 (bytes that are not are shown as \xNN).
inline bool IsShowableText(std::string_view s) { return IsOneLineText(s) && hh::test::IsUtf8(s); }

// The same bits, or both NaN.
inline bool SameValue(long double a, long double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

// A new empty file made from `pattern` (a path ending in XXXXXX) and removed
// when the process exits; one per process, made in LLVMFuzzerInitialize.
inline std::string ScratchFile(const char* pattern) {
    static std::string path;
    std::string name = pattern;
    const int fd = ::mkstemp(name.data());
    if (fd < 0) std::abort();
    ::close(fd);
    path = name;
    std::atexit([] { ::unlink(path.c_str()); });
    return path;
}

}  // namespace hh::fuzz
