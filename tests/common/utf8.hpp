#pragma once
// Whether a text is well-formed UTF-8, as the C library's converter decides
// (independent of the program's own check in QuotedText).
#include <cstddef>
#include <iconv.h>
#include <string>
#include <string_view>

namespace hh::test {

inline bool IsUtf8(std::string_view s) {
    iconv_t cd = ::iconv_open("UTF-8", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in(s), out(s.size() + 16, '\0');
    char* inp = in.data();
    char* outp = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    const bool ok = ::iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
    ::iconv_close(cd);
    return ok;
}

}  // namespace hh::test
