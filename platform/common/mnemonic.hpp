#pragma once
// Menu and control texts mark their mnemonic with '~'.
#include <string>
#include <string_view>

namespace hh::platform {

// "~Start Calc\tS" -> "&Start Calc\tS": the desktop's form, '&' before the
// mnemonic and a literal '&' doubled.
inline std::string AmpersandMnemonic(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '~') out += '&';
        else if (c == '&') out += "&&";
        else out += c;
    }
    return out;
}

}  // namespace hh::platform
