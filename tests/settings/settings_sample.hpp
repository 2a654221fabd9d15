#pragma once
// The sample settings file of the format and a way to damage one value of it,
// for the settings-file and fault tests.
#include <string>

#include <gtest/gtest.h>

// Defaults, preferences at their defaults, the frame at (50, 50) with size 400 x 420.
inline const std::string kSample =
    " 1.20000000000000E+0001 -1.15000000000000E+0002 -1.06000000000000E+0001  3.60000000000000E+0001  "
    "1.20000000000000E+0002  3.00000000000000E-0001  2.00000000000000E+0000  3.50000000000000E+0000  "
    "6.30000000000000E+0000\r\n"
    "4 3 1  1.00000000000000E+0000  1.00000000000000E+0000  1.00000000000000E+0000\r\n"
    "0 1 1\r\n"
    "50 50 400 420\r\n";

// text with its first `from` replaced by `to`; `from` must occur.
inline std::string Replace(std::string text, const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at == std::string::npos) return text;
    return text.replace(at, from.size(), to);
}
