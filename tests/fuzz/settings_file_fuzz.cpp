// The settings-file reader on any bytes: a file is either refused with a
// ParseError that names the file and a line inside it in one line of UTF-8
// (a byte-order mark named as such), or accepted with finite values that
// write out and read back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "settings/settings.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

const std::string kName = "fuzz.hxl";

// Lines as the reader counts them: LF, CR LF and a lone CR each end one.
int LineCount(std::string_view text) {
    int lines = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++lines;
        } else if (text[i] == '\r') {
            ++lines;
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        }
    }
    return lines;
}

hh::ParameterSet WithValues(const hh::settings::SettingsFileValues& v) {
    hh::ParameterSet p{};
    hh::SetDefaultParameters(p);
    p.constants = v.constants;
    p.loadAlphaBetaTables = v.loadAlphaBetaTables;
    p.portAnimation = v.portAnimation;
    p.considerMultitask = v.considerMultitask;
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    hh::settings::SettingsFileValues values;
    try {
        values = hh::settings::ParseSettingsText(text, kName);
    } catch (const hh::ParseError& e) {
        const std::string what = e.what();
        HH_FUZZ_CHECK(e.file == kName, what);
        HH_FUZZ_CHECK(e.line >= 1 && e.line <= LineCount(text), what + " (lines: " + std::to_string(LineCount(text)) + ")");
        HH_FUZZ_CHECK(what.rfind(kName + ", line " + std::to_string(e.line) + ": ", 0) == 0, what);
        HH_FUZZ_CHECK(hh::fuzz::IsShowableText(what), what);
        // A byte-order mark is named as such, not as a value that is not a number.
        HH_FUZZ_CHECK(text.substr(0, 3) != "\xEF\xBB\xBF" || (e.line == 1 && what.find("byte-order mark") != std::string::npos),
                      what);
        return 0;
    }

    const hh::MembraneConstants& c = values.constants;
    for (long double x : {c.vK, c.vNa, c.vL, c.gK, c.gNa, c.gL, c.cm, c.k, c.temp, c.dxdtMultiplierN,
                          c.dxdtMultiplierM, c.dxdtMultiplierH}) {
        HH_FUZZ_CHECK(std::isfinite(x), "an accepted real is not finite");
    }

    // What was accepted is written in the file's own form and reads back to
    // the same values, so a second write gives the same text.
    const std::string once = hh::settings::FormatSettingsText(WithValues(values), values.placement);
    hh::settings::SettingsFileValues again;
    try {
        again = hh::settings::ParseSettingsText(once, kName);
    } catch (const hh::ParseError& e) {
        HH_FUZZ_CHECK(false, std::string("the written text is refused: ") + e.what() + "\n" + once);
    }
    const std::string twice = hh::settings::FormatSettingsText(WithValues(again), again.placement);
    HH_FUZZ_CHECK(once == twice, once + "\n---\n" + twice);
    HH_FUZZ_CHECK(again.constants.powerN == c.powerN && again.constants.powerM == c.powerM &&
                      again.constants.powerH == c.powerH,
                  once);
    HH_FUZZ_CHECK(again.placement.x == values.placement.x && again.placement.y == values.placement.y &&
                      again.placement.width == values.placement.width &&
                      again.placement.height == values.placement.height,
                  once);
    return 0;
}
