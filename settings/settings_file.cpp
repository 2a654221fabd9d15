// The settings file: four CR LF lines of membrane constants, gate powers and
// multipliers, the three preferences and the frame placement. Read by tokens;
// a file that does not hold every value as a valid number is refused whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/fileio.hpp"
#include "engine/format.hpp"
#include "engine/schema.hpp"
#include "platform/platform.hpp"
#include "settings/settings.hpp"

namespace hh::settings {
namespace {

// Turns the text of a settings file into values and back. ParseSettingsText pulls tokens from a
// TokenReader in a fixed order and FormatSettingsText writes that same order, so the two must
// change together. ReadSettingsFile checks the size first and merges the parsed values into a copy
// of the caller's ParameterSet, while WriteSettingsFile hands the formatted text to
// WriteFileReplacing. A bad value throws ParseError before anything is merged. Of a token of 300
// characters, the first 254 are kept and the rest skipped.
constexpr std::size_t kTokenChars = 254;  // only this many characters of a token count

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Tokens separated by blanks, with line numbers. A line ends at LF, CR LF or
// a lone CR.
class TokenReader {
public:
    TokenReader(std::string_view text, const std::string& fileName) : text_(text), file_(fileName) {}

    // The next token; false when the text has ended.
    bool Next(std::string_view& token, int& line) {
        // Line ends count as blanks here, so the values of one group may be spread over several
        // lines; they go through SkipLineEnd to keep the line number for messages right.
        while (pos_ < text_.size() && IsBlank(text_[pos_])) {
            if (text_[pos_] == '\r' || text_[pos_] == '\n') {
                SkipLineEnd();
            } else {
                ++pos_;
            }
        }
        if (pos_ >= text_.size()) return false;
        std::size_t start = pos_;
        while (pos_ < text_.size() && !IsBlank(text_[pos_])) ++pos_;
        // pos_ already stands behind the whole token, so characters beyond the limit are dropped
        // and never come back as a token of their own.
        token = text_.substr(start, std::min(pos_ - start, kTokenChars));
        line = line_;
        return true;
    }

    // Everything up to and including the end of the current line.
    void DiscardRestOfLine() {
        while (pos_ < text_.size() && text_[pos_] != '\r' && text_[pos_] != '\n') ++pos_;
        // Text behind the last value of a group is ignored: after "6.3 my note" the next group
        // starts on the following line. At the end of the text there is no line end to skip.
        if (pos_ < text_.size()) SkipLineEnd();
    }

    // Turns the end of the text into an error naming the field, so that the typed readers below
    // can count on a token that is not empty.
    std::string_view Token(const char* field, int& line) {
        std::string_view token;
        if (!Next(token, line)) {
            throw ParseError(file_, line_, "", std::string(field) + " is missing (the file ends early)");
        }
        return token;
    }

    // A membrane constant, within its row's range as its dialog takes it.
    long double Real(schema::Id id) {
        const schema::Row& row = schema::RowOf(id);
        const std::string field(row.name);
        int line = 0;
        std::string_view token = Token(field.c_str(), line);
        long double v = 0;
        switch (ReadNumber(token, v)) {
            case NumberText::Valid:
                if (!schema::Accepts(row, v)) {
                    throw ParseError(file_, line, std::string(token),
                                     field + ": " + QuotedText(token) + " is out of range (" + schema::RuleText(row) + ")");
                }
                return v;
            case NumberText::OutOfRange:
                throw ParseError(file_, line, std::string(token),
                                 field + ": " + QuotedText(token) +
                                     " is out of range: outside -1.18973E+4932..1.18973E+4932");
            case NumberText::NotANumber:
                break;
        }
        throw ParseError(file_, line, std::string(token), field + ": " + QuotedText(token) + " is not a number");
    }

    // Checks the shape first and the range second, so each refusal gives the right reason. With
    // the range 0..255, "3.5" and a lone "-" are not integers, while "300" is an integer out of
    // range. A leading plus sign is refused as well.
    std::int64_t Integer(const char* field, std::int64_t lo, std::int64_t hi, const char* range) {
        int line = 0;
        std::string_view token = Token(field, line);
        std::int64_t v = 0;
        // Digits beyond the int64 range are an integer out of range, not a non-integer.
        const std::size_t digitsFrom = token.substr(0, 1) == "-" ? 1 : 0;
        const bool digits = token.size() > digitsFrom && token.find_first_not_of("0123456789", digitsFrom) == std::string_view::npos;
        if (!digits) {
            throw ParseError(file_, line, std::string(token),
                             std::string(field) + ": " + QuotedText(token) + " is not an integer");
        }
        // The token is known to be digits with an optional minus sign, so a failure of
        // ParseInteger here means a value beyond 64 bits. It is tested before v is compared with
        // the limits.
        if (!ParseInteger(token, v) || v < lo || v > hi) {
            throw ParseError(file_, line, std::string(token),
                             std::string(field) + ": " + QuotedText(token) + " is out of range: outside " + range);
        }
        return v;
    }

    // The limits passed are those of the target type, so the cast cannot change the value.
    std::int32_t Int32(const char* field) {
        return static_cast<std::int32_t>(Integer(field, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max(),
                                                 "-2147483648..2147483647, the range of a 32-bit integer"));
    }

    // A gate power, a whole number within its row's range (0..255).
    std::uint8_t Power(schema::Id id) {
        const schema::Row& row = schema::RowOf(id);
        const auto low = static_cast<std::int64_t>(row.low), high = static_cast<std::int64_t>(row.high);
        const std::string range = std::to_string(low) + ".." + std::to_string(high);
        return static_cast<std::uint8_t>(Integer(std::string(row.name).c_str(), low, high, range.c_str()));
    }

private:
    // Must be called with pos_ on a CR or LF. The pair CR LF is stepped over as one line end,
    // otherwise each line of a normal file would count twice.
    void SkipLineEnd() {
        if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
        ++pos_;
        ++line_;
    }

    std::string_view text_;
    // A reference, like the view above it: the file name and the text must both outlive the
    // reader.
    const std::string& file_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

}  // namespace

SettingsFileValues ParseSettingsText(std::string_view text, const std::string& fileName) {
    // An editor's byte-order mark would otherwise make vK "not a number" with invisible bytes.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        throw ParseError(fileName, 1, "",
                         "the file starts with a UTF-8 byte-order mark (bytes EF BB BF); a settings file is plain "
                         "text without one");
    }
    TokenReader in(text, fileName);
    SettingsFileValues v;
    MembraneConstants& c = v.constants;

    using schema::Id;
    c.vK = in.Real(Id::VK);
    c.vNa = in.Real(Id::VNa);
    c.vL = in.Real(Id::VL);
    c.gK = in.Real(Id::GK);
    c.gNa = in.Real(Id::GNa);
    c.gL = in.Real(Id::GL);
    c.cm = in.Real(Id::Cm);
    c.k = in.Real(Id::K);
    c.temp = in.Real(Id::Temp);
    in.DiscardRestOfLine();

    c.powerN = in.Power(Id::PowerN);
    c.powerM = in.Power(Id::PowerM);
    c.powerH = in.Power(Id::PowerH);
    c.dxdtMultiplierN = in.Real(Id::MultiplierN);
    c.dxdtMultiplierM = in.Real(Id::MultiplierM);
    c.dxdtMultiplierH = in.Real(Id::MultiplierH);
    in.DiscardRestOfLine();

    v.loadAlphaBetaTables = in.Int32("Load Alpha/Beta Tables flag") != 0;
    v.portAnimation = in.Int32("Port Animation flag") != 0;
    v.considerMultitask = in.Int32("Consider Multitask flag") != 0;
    in.DiscardRestOfLine();

    v.placement.x = in.Int32("window x");
    v.placement.y = in.Int32("window y");
    v.placement.width = in.Int32("window width");
    v.placement.height = in.Int32("window height");
    in.DiscardRestOfLine();
    return v;
}

std::string FormatSettingsText(const ParameterSet& p, const platform::Placement& placement) {
    const MembraneConstants& c = p.constants;
    // Joins the numbers with single blanks and puts none at the start or end, so the caller adds
    // what separates one group from the next.
    auto reals = [](std::initializer_list<long double> values) {
        std::string s;
        for (long double x : values) {
            if (!s.empty()) s += ' ';
            s += FormatSettingsReal(x);
        }
        return s;
    };
    auto ints = [](std::initializer_list<long long> values) {
        std::string s;
        for (long long x : values) {
            if (!s.empty()) s += ' ';
            s += std::to_string(x);
        }
        return s;
    };
    std::string text;
    text += reals({c.vK, c.vNa, c.vL, c.gK, c.gNa, c.gL, c.cm, c.k, c.temp}) + "\r\n";
    text += ints({c.powerN, c.powerM, c.powerH}) + ' ' +
            reals({c.dxdtMultiplierN, c.dxdtMultiplierM, c.dxdtMultiplierH}) + "\r\n";
    // The flags widen from bool to integers and are written as 1 or 0, which the parser reads back
    // with its test against 0.
    text += ints({p.loadAlphaBetaTables, p.portAnimation, p.considerMultitask}) + "\r\n";
    text += ints({placement.x, placement.y, placement.width, placement.height}) + "\r\n";
    return text;
}

ParameterSet ReadSettingsFile(const std::string& name, const ParameterSet& p) {
    // A regular file above the limit is content we refuse, not a file we
    // cannot open; anything but a regular file is refused by the reader
    // without being opened.
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) > kMaxSettingsFileBytes) {
        throw ParseError(name, 0, "",
                         "the file is too large for a settings file (more than " +
                             std::to_string(kMaxSettingsFileBytes) + " bytes)");
    }
    std::string text = ReadWholeFile(name, kMaxSettingsFileBytes);
    SettingsFileValues v = ParseSettingsText(text, name);

    // Starting from a copy of p keeps the fields that the file does not hold, such as the maximum
    // time and the initial voltage. p itself is not touched.
    ParameterSet next = p;
    long double tempFactor = next.constants.tempFactor;  // not in the file
    next.constants = v.constants;
    next.constants.tempFactor = tempFactor;
    next.loadAlphaBetaTables = v.loadAlphaBetaTables;
    next.portAnimation = v.portAnimation;
    next.considerMultitask = v.considerMultitask;
    next.windowPlacementValid = true;
    next.windowX = v.placement.x;
    next.windowY = v.placement.y;
    next.windowWidth = v.placement.width;
    next.windowHeight = v.placement.height;
    next.settingsFileName = name;
    return next;
}

void WriteSettingsFile(const std::string& name, const ParameterSet& p, const platform::Placement& placement) {
    // The whole text is formatted before the file function is called, so no half-built text
    // reaches it.
    WriteFileReplacing(name, FormatSettingsText(p, placement));
}

}  // namespace hh::settings
