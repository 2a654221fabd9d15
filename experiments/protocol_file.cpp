// Protocol files: a whole protocol as TOML text, read whole or refused whole.
//
// Numbers. A real is written as the shortest decimal that reads back as
// exactly the same long double (FormatRoundTrip), as a bare TOML number; a
// value beyond the range of a double (whose text a TOML reader could not hold)
// is written as a string holding the same text. On reading, a bare number is
// taken from its text in the file, as an entry field takes it (the nearest
// long double to the decimal), not from the TOML library's double; an integer
// or a string holding a number is accepted for any real. So a value read from
// a dialog, a settings file or a protocol file comes back bit for bit.
#include <charconv>
#include <cfloat>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>
#include <algorithm>
#include <sys/stat.h>

#include <toml++/toml.h>

#include "engine/convention.hpp"
#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/fileio.hpp"
#include "engine/format.hpp"
#include "engine/limits.hpp"
#include "engine/schema.hpp"
#include "engine/shapes.hpp"
#include "experiments/experiments.hpp"

namespace hh::experiments {
namespace {

// The clamp interval's end: the second key of its row.
constexpr const char* kClampToKey = "clamp_to_ms";

// Mirrors the result of std::from_chars: `end` is the first character not consumed and `ec` is the
// failure, if there was one. A caller that wants the whole text to be one number must also compare
// `end` with the end of its text, as FloatFromText does.
struct DoubleParse {
    const char* end;
    std::errc ec;
};

// A decimal number's text to the nearest double, as std::from_chars reads
// it. A C++ library without the floating-point from_chars (the WebAssembly
// one) reads it with strtod, which rounds the same way; its own extras
// (hexadecimal, inf, nan, leading blanks) are refused.
DoubleParse ParseDouble(const char* begin, const char* end, double& value) {
#if defined(__cpp_lib_to_chars)
    auto [stop, ec] = std::from_chars(begin, end, value);
    return {stop, ec};
#else
    // strtod needs a terminated string, while begin..end is a bare range inside a larger buffer,
    // so the range is copied first.
    const std::string text(begin, end);
    // The allowed set holds no letter but e and E, so "inf", "nan" and "0x1p3" are stopped here
    // before strtod could accept them. A leading plus is refused too, because std::from_chars
    // refuses it and both branches must agree.
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos || text[0] == '+')
        return {begin, std::errc::invalid_argument};
    // strtod reports a range error through errno and does not clear it on success, so a value left
    // by an earlier call would look like an overflow of this one.
    errno = 0;
    char* stop = nullptr;
    const double v = std::strtod(text.c_str(), &stop);
    if (stop == text.c_str()) return {begin, std::errc::invalid_argument};
    // `stop` points into the local copy. Its offset is carried over to the caller's buffer,
    // because the copy is gone once this function returns.
    const char* last = begin + (stop - text.c_str());
    // Returning before the assignment leaves `value` untouched on a range error, as
    // std::from_chars does.
    if (errno == ERANGE) return {last, std::errc::result_out_of_range};
    value = v;
    return {last, std::errc()};
#endif
}

// ---------------------------------------------------------------- reading

class Reader {
public:
    // Keeps a view of the text and a reference to the file name, so both must outlive the Reader.
    // The line table holds the byte offset at which each line starts: "a=1\nb=2" gives 0 and 4,
    // and TOML line n is found at index n - 1.
    Reader(std::string_view text, const std::string& file) : text_(text), file_(file) {
        lineStarts_.push_back(0);
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') lineStarts_.push_back(i + 1);
    }

    // Every refusal of a value by the reading functions ends here. It throws and never returns,
    // which is why callers go on to use a pointer or a value right after the check without an
    // else. The line comes from the node when there is one. For a missing key the callers pass the
    // enclosing table, so that the message still points near the place.
    [[noreturn]] void Fail(const toml::node* node, int fallbackLine, const std::string& key,
                           const std::string& what, const std::string& value = "") const {
        int line = node != nullptr ? static_cast<int>(node->source().begin.line) : fallbackLine;
        throw ParseError(file_, line, value, ShortText(key) + ": " + what);
    }

    // The keys of t, each of which must be in `known`.
    void OnlyKeys(const toml::table& t, const std::string& prefix, std::initializer_list<std::string_view> known,
                  const std::string& context = "") const {
        OnlyKeys(t, prefix, std::vector<std::string_view>(known), context);
    }
    void OnlyKeys(const toml::table& t, const std::string& prefix, const std::vector<std::string_view>& known,
                  const std::string& context = "") const {
        // The walk stops at the first unknown key. toml++ keeps a table sorted by key, so of
        // several unknown keys the first in that order is reported, not the first in the file.
        for (auto&& [k, v] : t) {
            bool ok = false;
            for (std::string_view n : known) ok = ok || k.str() == n;
            if (!ok) {
                Fail(&v, 0, prefix + std::string(k.str()),
                     context.empty() ? "unknown key" : "unknown key (not an option of " + context + ")");
            }
        }
    }

    // Null means that the table is absent, and the callers then keep their defaults. A key of that
    // name holding something other than a table is refused, so a non-null result can be used as a
    // table without a further check.
    const toml::table* SubTable(const toml::table& root, std::string_view name) const {
        const toml::node* n = root.get(name);
        if (n == nullptr) return nullptr;
        if (!n->is_table()) Fail(n, 0, std::string(name), "must be a table");
        return n->as_table();
    }

    long double Real(const toml::node& n, const std::string& key) const { return RealOrNot(n, key, ""); }

    // A real; a value that is not finite is refused, with `rule` when given.
    long double RealOrNot(const toml::node& n, const std::string& key, const std::string& rule) const {
        long double v = 0;
        // TOML types a number by its spelling: a real written as 12, without a point, arrives as
        // an integer node. This branch must therefore exist for every real, and the file's writer
        // relies on it.
        if (n.is_integer()) {
            v = static_cast<long double>(n.as_integer()->get());
        } else if (n.is_floating_point()) {
            // The node already holds a double, but taking it would lose the digits that a long
            // double can keep, so the number is read again from the source text.
            v = FloatFromText(n, key, rule);
        } else if (n.is_string()) {
            const std::string& s = n.as_string()->get();
            // This is the way back for values that Writer::Number puts in quotes because a double
            // cannot hold them at full precision.
            if (!ParseNumber(s, v)) Fail(&n, 0, key, QuotedText(s) + " is not a number" + Because(rule), s);
        } else {
            Fail(&n, 0, key, "must be a number");
        }
        // Checked after all the branches, so the rule holds whichever spelling the value came
        // from.
        if (!std::isfinite(v)) Fail(&n, 0, key, "must be a finite number" + Because(rule));
        return v;
    }

    // The rule after a refusal, when there is one: " (the initial voltage must be ...)".
    static std::string Because(const std::string& rule) { return rule.empty() ? "" : " (" + rule + ")"; }

    // A value of a row of the schema, as stored: typed in the file's
    // convention, refused outside the row's range with the range in the
    // message, as the row's dialog and option refuse it.
    long double RowValue(const toml::node& n, const schema::Row& row, const std::string& key) const {
        const std::string rule = schema::RuleText(row, convention);
        long double v = 0;
        // Whole rows take TOML integers alone: 3.0 or "3" is refused here, though a real row would
        // accept both. The range is tested in Integer on the number as typed. The temporary string
        // behind c_str() lives until that call has returned, which is long enough for the message.
        if (row.shape == schema::Shape::Whole) {
            v = static_cast<long double>(Integer(n, key, static_cast<std::int64_t>(row.low),
                                                 static_cast<std::int64_t>(row.high),
                                                 (FormatFixed(row.low, 0, 0) + ".." + FormatFixed(row.high, 0, 0)).c_str()));
        } else {
            v = RealOrNot(n, key, rule);
        }
        // The conversion comes before the range test, because Accepts is given the stored form of
        // the value. The message quotes v as it was typed, next to a rule worded for the file's
        // convention, so that the user sees the numbers of the file and not the engine's.
        const long double stored = schema::Stored(row, convention, v);
        if (!schema::Accepts(row, stored))
            Fail(&n, 0, key, FormatRoundTrip(v) + " is out of range (" + rule + ")", FormatRoundTrip(v));
        return stored;
    }
    // The row's value when the table holds its key.
    bool RowValue(const toml::table& t, const schema::Row& row, const std::string& prefix, long double& out) const {
        // `out` is written only when the key is present and its value accepted. Callers pass the
        // field that already holds the default, so a key left out keeps it.
        const toml::node* n = t.get(row.key);
        if (n == nullptr) return false;
        out = RowValue(*n, row, prefix + std::string(row.key));
        return true;
    }

    void Real(const toml::table& t, std::string_view name, const std::string& prefix, long double& out) const {
        if (const toml::node* n = t.get(name)) out = Real(*n, prefix + std::string(name));
    }

    // A potential or a current as the file's convention has it, kept in the
    // engine's (1952); a value the file leaves out keeps its default.
    Convention convention;
    // With E = Er - V and Er = -65, a modern potential of -77 is kept as V = -65 - (-77) = 12. The
    // result depends on `convention`, which ParseProtocolText must set before it reads any
    // potential or current.
    long double StoredPotentialOf(long double v) const { return StoredPotential(convention, v); }
    long double StoredCurrentOf(long double i) const { return StoredCurrent(convention, i); }
    void Potential(const toml::table& t, std::string_view name, const std::string& prefix, long double& out) const {
        if (const toml::node* n = t.get(name)) out = StoredPotentialOf(Real(*n, prefix + std::string(name)));
    }

    // Both bounds are inclusive. `range` is text for the message alone and takes no part in the
    // test, so a caller that changes lo or hi must change it as well.
    std::int64_t Integer(const toml::node& n, const std::string& key, std::int64_t lo, std::int64_t hi,
                         const char* range) const {
        if (!n.is_integer()) Fail(&n, 0, key, "must be an integer");
        std::int64_t v = n.as_integer()->get();
        if (v < lo || v > hi) Fail(&n, 0, key, std::to_string(v) + " is outside " + range, std::to_string(v));
        return v;
    }

    // An absent key leaves `out` as it was, which keeps the default. Numbers and texts such as 1
    // or "true" are not taken as booleans.
    void Bool(const toml::table& t, std::string_view name, const std::string& prefix, bool& out) const {
        const toml::node* n = t.get(name);
        if (n == nullptr) return;
        if (!n->is_boolean()) Fail(n, 0, prefix + std::string(name), "must be true or false");
        out = n->as_boolean()->get();
    }

    // The elements are checked for being finite numbers but against no range, and they are
    // returned as typed, without conversion. Messages count from 1, so the first element is
    // key[1]. An empty list gives an empty vector.
    std::vector<long double> RealList(const toml::node& n, const std::string& key) const {
        const toml::array* a = n.as_array();
        if (a == nullptr) Fail(&n, 0, key, "must be a list of numbers");
        std::vector<long double> values;
        for (std::size_t i = 0; i < a->size(); ++i) values.push_back(Real(*a->get(i), key + "[" + std::to_string(i + 1) + "]"));
        return values;
    }

private:
    // The number's own text in the file, read as an entry field reads it.
    long double FloatFromText(const toml::node& n, const std::string& key, const std::string& rule) const {
        // toml++ gives the position where the value starts, with lines and columns counted from 1.
        // If the line does not exist in the text, `digits` stays empty and the checks at the end
        // refuse the value instead of guessing.
        const auto& pos = n.source().begin;
        std::string digits;
        if (pos.line >= 1 && pos.line <= lineStarts_.size()) {
            std::size_t i = lineStarts_[pos.line - 1];
            // Columns count code points: skip column - 1 of them.
            for (std::size_t col = 1; col < pos.column && i < text_.size(); ++col) {
                // One step is one whole UTF-8 character: the lead byte, then any continuation
                // bytes, which have the form 10xxxxxx and match 0x80 under the mask 0xC0. On a
                // line where a two-byte é stands before the number, column 7 lies at byte offset 7
                // and not 6.
                ++i;
                while (i < text_.size() && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) ++i;
            }
            for (; i < text_.size(); ++i) {
                char c = text_[i];
                // Collects the longest run of characters that a TOML number can contain, so it
                // ends at a blank, comma, bracket or comment sign. Underscores are TOML's digit
                // separators and mean nothing to the number parsers: 1_000.5 is collected as
                // 1000.5.
                bool part = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            c == '+' || c == '-' || c == '.' || c == '_';
                if (!part) break;
                if (c != '_') digits += c;
            }
        }
        // TOML allows inf and nan as floats. They are refused here, before the text is examined,
        // so that the user gets the message about a finite number and not the one about unreadable
        // text.
        const double parsed = n.as_floating_point()->get();
        if (!std::isfinite(parsed)) Fail(&n, 0, key, "must be a finite number" + Because(rule));
        long double v = 0;
        // The text must be the number the TOML reader saw.
        double check = 0;
        // TOML allows a leading plus and ParseDouble does not, so it is stepped over. `digits`
        // itself keeps the sign for the messages and for ParseNumber.
        const char* begin = digits.data() + (!digits.empty() && digits[0] == '+' ? 1 : 0);
        auto [end, ec] = ParseDouble(begin, digits.data() + digits.size(), check);
        // A decimal such as 1e-400 has no usable double. The message asks for quotes because a
        // string takes the other branch of RealOrNot, where ParseNumber reads it straight to a
        // long double.
        if (ec == std::errc::result_out_of_range) {
            Fail(&n, 0, key,
                 digits + " lies beyond the range of a TOML number: write it as a text, \"" + digits + "\"", digits);
        }
        // Two readings are compared to prove that the right characters were found: the text read
        // as a double must be consumed to its end and equal the double in the node. For 0.1 both
        // are the nearest double to 0.1, while the returned v is the long double nearest to it,
        // which is the finer value.
        if (!ParseNumber(digits, v) || ec != std::errc() || end != digits.data() + digits.size() || check != parsed)
            Fail(&n, 0, key, "the number's text could not be read", digits);
        return v;
    }

    std::string_view text_;
    const std::string& file_;
    // Built once in the constructor and indexed by FloatFromText, so finding a number's line does
    // not need a new scan of the text for each value.
    std::vector<std::size_t> lineStarts_;
};

// The keys of a table that are rows of the schema.
std::vector<std::string_view> RowKeys(schema::Table table) {
    // Keeps the order of schema::Rows(). The result serves as the list of keys that OnlyKeys
    // allows, so a row added to the schema for this table is accepted by the file without a change
    // here.
    std::vector<std::string_view> keys;
    for (const schema::Row& row : schema::Rows())
        if (row.table == table) keys.push_back(row.key);
    return keys;
}

// [membrane] and [gates]: the membrane constants by their rows.
void ReadConstants(const Reader& r, const toml::table& root, schema::Table table, std::string_view name, Protocol& p) {
    // Without the table all constants keep what DefaultProtocol gave them, and with it only the
    // keys present are replaced.
    const toml::table* t = r.SubTable(root, name);
    if (t == nullptr) return;
    const std::string prefix = std::string(name) + ".";
    // Has to come before the loop, which asks for known keys only: a misspelt key would otherwise
    // be passed over in silence and its default used.
    r.OnlyKeys(*t, prefix, RowKeys(table));
    for (const schema::Row& row : schema::Rows()) {
        if (row.table != table) continue;
        long double v = 0;
        if (r.RowValue(*t, row, prefix, v)) schema::SetConstant(p.constants, row.id, v);
    }
}

void ReadMembrane(const Reader& r, const toml::table& root, Protocol& p) {
    ReadConstants(r, root, schema::Table::Membrane, "membrane", p);
}

void ReadGates(const Reader& r, const toml::table& root, Protocol& p) {
    ReadConstants(r, root, schema::Table::Gates, "gates", p);
}

void ReadPreferencesAndWindow(const Reader& r, const toml::table& root, Protocol& p) {
    if (const toml::table* t = r.SubTable(root, "preferences")) {
        const std::string k = "preferences.";
        r.OnlyKeys(*t, k, {"load_alpha_beta_tables", "port_animation", "consider_multitask"});
        r.Bool(*t, "load_alpha_beta_tables", k, p.loadAlphaBetaTables);
        r.Bool(*t, "port_animation", k, p.portAnimation);
        r.Bool(*t, "consider_multitask", k, p.considerMultitask);
    }
    if (const toml::table* t = r.SubTable(root, "window")) {
        const std::string k = "window.";
        r.OnlyKeys(*t, k, {"x", "y", "width", "height"});
        WindowPlacement w{};
        // Unlike the other settings, a window is all or nothing: each missing member is an error,
        // reported at the line of the table. TOML integers have 64 bits, so the range is tested
        // before the cast to 32 bits can cut anything off.
        auto field = [&](std::string_view name, std::int32_t& out) {
            const toml::node* n = t->get(name);
            if (n == nullptr) r.Fail(t, 0, k + std::string(name), "is missing (the window table needs all four values)");
            out = static_cast<std::int32_t>(r.Integer(*n, k + std::string(name), std::numeric_limits<std::int32_t>::min(),
                                                      std::numeric_limits<std::int32_t>::max(),
                                                      "the range of a 32-bit integer"));
        };
        field("x", w.x);
        field("y", w.y);
        field("width", w.width);
        field("height", w.height);
        // Assigned after all four fields have been read, so p.window is either empty or complete.
        p.window = w;
    }
}

void ReadRun(const Reader& r, const toml::table& root, Protocol& p) {
    const toml::table* t = r.SubTable(root, "run");
    if (t == nullptr) return;
    std::vector<std::string_view> keys = RowKeys(schema::Table::Run);
    // true_current is a switch and not a row of the schema, so it has to be added to the allowed
    // keys by hand and is read with Bool.
    keys.push_back("true_current");
    r.OnlyKeys(*t, "run.", keys);
    r.RowValue(*t, schema::RowOf(schema::Id::InitialVoltage), "run.", p.initialVoltage);
    r.Bool(*t, "true_current", "run.", p.trueCurrent);
    r.RowValue(*t, schema::RowOf(schema::Id::MaxTime), "run.", p.maxTime);
}

// An array of up to kMaxStimuli tables; `each` reads one table of it (its
// prefix names it in messages) and returns its entry.
template <class Entry, class Each>
void ReadEntries(const Reader& r, const toml::table& root, std::string_view name, std::vector<Entry>& out, Each each) {
    const toml::node* n = root.get(name);
    // An absent list is not an error and leaves `out` unchanged.
    if (n == nullptr) return;
    const std::string key(name);
    const toml::array* a = n->as_array();
    if (a == nullptr) r.Fail(n, 0, key, "must be a list of tables ([[" + key + "]])");
    if (a->size() > static_cast<std::size_t>(kMaxStimuli)) {
        // Index kMaxStimuli, counted from 0, is the first entry beyond the limit, so the message
        // carries the line of that entry. The count is tested before any entry is read.
        r.Fail(a->get(kMaxStimuli), 0, key,
               "more than " + std::to_string(kMaxStimuli) + " entries (" + std::to_string(a->size()) + ")");
    }
    for (std::size_t i = 0; i < a->size(); ++i) {
        const toml::node* e = a->get(i);
        const std::string prefix = key + "[" + std::to_string(i + 1) + "].";
        if (!e->is_table()) r.Fail(e, 0, key + "[" + std::to_string(i + 1) + "]", "must be a table");
        // `each` runs before its result is appended. For a list that started empty, out.size() is
        // therefore, inside `each`, the index from 0 of the entry being read. ReadShapes relies on
        // this to name the entry in its messages.
        out.push_back(each(*e, *e->as_table(), prefix));
    }
}

// The steps, pulses and clamps: each table with exactly the keys of its
// columns, rows of the schema (all needed), each value as stored, within its
// column's range.
template <class Entry, class Fill>
void ReadStimuli(const Reader& r, const toml::table& root, std::string_view name,
                 std::initializer_list<schema::Id> columns, std::vector<Entry>& out, Fill fill) {
    std::vector<std::string_view> keys;
    for (schema::Id id : columns) keys.push_back(schema::RowOf(id).key);
    ReadEntries(r, root, name, out, [&](const toml::node& e, const toml::table& t, const std::string& prefix) {
        r.OnlyKeys(t, prefix, keys);
        std::vector<long double> values;
        // The values are gathered in the order of `columns`, not in the order of the file, so
        // `fill` can address them by index. Changing the order of a column list means changing the
        // matching lambda in ParseProtocolText.
        for (schema::Id id : columns) {
            const schema::Row& row = schema::RowOf(id);
            const toml::node* v = t.get(row.key);
            if (v == nullptr) r.Fail(&e, 0, prefix + std::string(row.key), "is missing");
            values.push_back(r.RowValue(*v, row, prefix + std::string(row.key)));
        }
        return fill(values);
    });
}

// The shaped currents: each table with exactly `keys`; keys after the first
// `required` may be left out (they read as 0).
template <class Entry, class Fill>
void ReadStimuli(const Reader& r, const toml::table& root, std::string_view name,
                 std::initializer_list<std::string_view> keys, std::vector<Entry>& out, Fill fill,
                 std::size_t required = static_cast<std::size_t>(-1)) {
    ReadEntries(r, root, name, out, [&](const toml::node& e, const toml::table& t, const std::string& prefix) {
        r.OnlyKeys(t, prefix, keys);
        std::vector<long double> values;
        for (std::string_view k : keys) {
            const toml::node* v = t.get(k);
            // values.size() equals the index of the key being looked up. With required = 4, as for
            // the sines, a missing fifth or sixth key reads as 0 while a missing third one fails.
            // The default of -1 becomes the largest std::size_t, which no index reaches, so all
            // keys are then needed.
            if (v == nullptr && values.size() >= required) {
                values.push_back(0);
                continue;
            }
            if (v == nullptr) r.Fail(&e, 0, prefix + std::string(k), "is missing");
            values.push_back(r.Real(*v, prefix + std::string(k)));
        }
        return fill(values);
    });
}

// The shaped currents' tables. A sine's phase and offset may be left out (0);
// a noise's seed is a whole number. Each entry is refused as batch mode
// refuses its option (ShapeFault).
void ReadShapes(const Reader& r, const toml::table& root, Protocol& p) {
    // Returns the shape unchanged when ShapeFault has nothing to say, otherwise refuses the entry
    // with that text. It is called from inside ReadEntries for the same name, which has already
    // established that the name exists and is an array, so the lookup needs no check. Fail does
    // not return, so no path leaves without a value.
    const auto check = [&r, &root](std::string_view name, std::size_t i, const auto& shape) {
        const std::string fault = ShapeFault(shape);
        if (fault.empty()) return shape;
        const toml::array& a = *root.get(name)->as_array();
        r.Fail(a.get(i), 0, std::string(name) + "[" + std::to_string(i + 1) + "]", fault);
    };
    // These keys are plain names and not schema rows, so Real returns the values as typed. Each
    // value that is a signed current must be passed through StoredCurrentOf here, while times,
    // frequency and phase are taken as they stand.
    ReadStimuli(r, root, "current_ramps", {"from_ms", "to_ms", "start_uA_per_cm2", "end_uA_per_cm2"}, p.ramps,
                [&](const std::vector<long double>& v) {
                    return check("current_ramps", p.ramps.size(),
                                 RampStimulus{v[0], v[1], r.StoredCurrentOf(v[2]), r.StoredCurrentOf(v[3])});
                });
    ReadStimuli(r, root, "current_sines",
                {"from_ms", "to_ms", "amplitude_uA_per_cm2", "frequency_Hz", "phase_deg", "offset_uA_per_cm2"}, p.sines,
                [&](const std::vector<long double>& v) {
                    return check("current_sines", p.sines.size(),
                                 SineStimulus{v[0], v[1], r.StoredCurrentOf(v[2]), v[3], v[4], r.StoredCurrentOf(v[5])});
                }, 4);
    ReadStimuli(r, root, "current_noise", {"from_ms", "to_ms", "mean_uA_per_cm2", "sd_uA_per_cm2", "tau_ms", "seed"},
                p.noises, [&](const std::vector<long double>& v) {
                    const std::string key = "current_noise[" + std::to_string(p.noises.size() + 1) + "].seed";
                    // Tested before the cast, since converting a negative or too large value to an
                    // unsigned integer would not keep it, and a fraction would be dropped
                    // silently. Both ends of the range are allowed.
                    if (!(v[5] >= 0 && v[5] <= 9007199254740992.0L && v[5] == std::floor(v[5])))
                        r.Fail(root.get("current_noise")->as_array()->get(p.noises.size()), 0, key,
                               "must be a whole number from 0 to 9007199254740992");
                    return check("current_noise", p.noises.size(),
                                 NoiseStimulus{v[0], v[1], r.StoredCurrentOf(v[2]), v[3], v[4],
                                               static_cast<std::uint64_t>(v[5])});
                });
}

// The kind is read first because all that follows depends on it: the defaults the options start
// from and the set of keys allowed. The options are built in a local copy and reach the protocol
// after the last check has passed.
void ReadExperiment(const Reader& r, const toml::table& root, Protocol& p) {
    const toml::table* t = r.SubTable(root, "experiment");
    if (t == nullptr) return;
    const std::string x = "experiment.";
    const toml::node* kindNode = t->get("kind");
    if (kindNode == nullptr) r.Fail(t, 0, x + "kind", "is missing");
    if (!kindNode->is_string()) r.Fail(kindNode, 0, x + "kind", "must be a text");
    const std::string& kindText = kindNode->as_string()->get();
    std::optional<ExperimentKind> kind = KindFromName(kindText);
    if (!kind) {
        r.Fail(kindNode, 0, x + "kind",
               QuotedText(kindText) +
                   " is not one of threshold, strength-duration, refractory, clamp-family, f-i, inactivation, "
                   "recovery, tail, sweep",
               kindText);
    }
    // Starts from the defaults of the kind, so each key the file leaves out keeps a value that
    // suits this kind.
    ExperimentOptions o = DefaultOptions(*kind);
    const std::string kindName(KindName(*kind));
    // The kind's keys: its options among the schema's rows (the clamp interval
    // is two keys), and the texts of the threshold and the sweep.
    std::vector<std::string_view> keys = {"kind"};
    // A key that belongs to another kind of experiment is not in the list and is refused by
    // OnlyKeys, with the kind's name in the message. An option without effect thus cannot go
    // unnoticed in a file.
    for (const schema::Row& row : schema::Rows()) {
        if (row.table != schema::Table::Experiment || !OptionOfKind(row.id, *kind)) continue;
        keys.push_back(row.key);
        if (row.id == schema::Id::ClampInterval) keys.push_back(kClampToKey);
    }
    if (*kind == ExperimentKind::Threshold) keys.push_back("stimulus");
    if (*kind == ExperimentKind::Sweep) keys.insert(keys.end(), {"constant", "values", "measure"});
    r.OnlyKeys(*t, x, keys, kindName);
    if (const toml::node* n = t->get("constant")) {
        if (!n->is_string()) r.Fail(n, 0, x + "constant", "must be a text (" + SweepConstantNames() + ")");
        o.sweepConstant = n->as_string()->get();
        if (!FindSweepConstant(o.sweepConstant))
            r.Fail(n, 0, x + "constant",
                   QuotedText(o.sweepConstant) + " is not a membrane constant (" + SweepConstantNames() + ")",
                   o.sweepConstant);
    }
    if (const toml::node* n = t->get("measure")) {
        // A value that is not a text leaves s null and takes the same refusal as an unknown name,
        // with an empty value in the error.
        const std::string* s = n->is_string() ? &n->as_string()->get() : nullptr;
        const std::optional<SweepMeasure> m = s != nullptr ? SweepMeasureFromName(*s) : std::nullopt;
        if (!m) {
            std::string names = "\"" + SweepMeasureNames() + "\"";
            // Turns the joined list into quoted names: "a, b" becomes "a", "b". Each replacement
            // is four characters long and itself contains a comma and a blank, so the search goes
            // on four characters further. From the old place it would find its own result again
            // and never end.
            for (std::size_t at = 0; (at = names.find(", ", at)) != std::string::npos; at += 4) names.replace(at, 2, "\", \"");
            r.Fail(n, 0, x + "measure", "must be one of " + names, s != nullptr ? *s : "");
        }
        o.measure = *m;
    }
    if (const toml::node* n = t->get("stimulus")) {
        const std::string* s = n->is_string() ? &n->as_string()->get() : nullptr;
        if (s != nullptr && *s == "current-pulse") {
            o.stimulus = ThresholdStimulus::CurrentPulse;
        } else if (s != nullptr && *s == "initial-voltage") {
            o.stimulus = ThresholdStimulus::InitialVoltage;
        } else {
            r.Fail(n, 0, x + "stimulus", "must be \"current-pulse\" or \"initial-voltage\"", s != nullptr ? *s : "");
        }
    }
    // The numbers, each typed in the file's convention (a real, or a list).
    for (const schema::Row& row : schema::Rows()) {
        if (row.table != schema::Table::Experiment) continue;
        const toml::node* n = t->get(row.key);
        // One row of the schema stands for two keys here, so both ends are read by the same row
        // and its range. Each end may be given without the other, which then keeps its default.
        if (row.id == schema::Id::ClampInterval) {
            if (n != nullptr) o.clampFrom = r.RowValue(*n, row, x + std::string(row.key));
            if (const toml::node* to = t->get(kClampToKey)) o.clampTo = r.RowValue(*to, row, x + kClampToKey);
            continue;
        }
        if (n == nullptr) continue;
        std::vector<long double> values;
        // SetOptionNumbers takes a vector for both shapes: a list row passes all its elements,
        // each tested against the row's range, and a single number is passed as a vector of one.
        if (row.shape == schema::Shape::List) {
            const std::string key = x + std::string(row.key);
            const toml::array* a = n->as_array();
            if (a == nullptr) r.Fail(n, 0, key, "must be a list of numbers");
            for (std::size_t i = 0; i < a->size(); ++i)
                values.push_back(r.RowValue(*a->get(i), row, key + "[" + std::to_string(i + 1) + "]"));
        } else {
            values.push_back(r.RowValue(*n, row, x + std::string(row.key)));
        }
        SetOptionNumbers(o, row.id, values);
    }
    if (const toml::node* n = t->get("values")) o.sweepValues = r.RealList(*n, x + "values");
    // A swept potential (vK, vNa, vL) is a potential of the file's convention too.
    if (t->get("values") != nullptr) {
        // Has to follow the reading of `constant`, since the unit of the swept constant decides
        // whether the numbers are potentials. Conductances and the like stay as typed. The
        // conversion is limited to values given in the file, so the default list is not converted.
        const std::optional<SweepConstant> c = FindSweepConstant(o.sweepConstant);
        if (c && c->unit == "mV")
            for (long double& v : o.sweepValues) v = r.StoredPotentialOf(v);
    }
    try {
        // Tests the options together, once all of them are set. Its error knows nothing of the
        // file, so it is thrown again with the file name and the line of the experiment table.
        CheckOptions(o);
    } catch (const Error& e) {
        r.Fail(t, 0, "experiment", e.what());
    }
    p.experiment = o;
}

// The convention the file's potentials and currents are written in: the
// top-level `convention` ("1952", the default, or "modern") and, for the
// modern one, `resting_potential_mV` (Er, default -65).
Convention ReadConvention(const Reader& r, const toml::table& root) {
    // Runs before r.convention is set, so the resting potential itself is read under the Reader's
    // default convention. Giving it without the modern convention is an error and not ignored,
    // since it would have no effect there.
    Convention c;
    if (const toml::node* n = root.get("convention")) {
        const std::string* s = n->is_string() ? &n->as_string()->get() : nullptr;
        if (s == nullptr || !ParseConventionName(*s, c.sign))
            r.Fail(n, 0, "convention", "must be \"1952\" or \"modern\"", s != nullptr ? *s : "");
    }
    if (const toml::node* n = root.get("resting_potential_mV")) {
        if (!c.IsModern()) r.Fail(n, 0, "resting_potential_mV", "needs convention = \"modern\"");
        c.restingPotential = r.RowValue(*n, schema::RowOf(schema::Id::RestingPotential), "resting_potential_mV");
    }
    return c;
}

// Every potential and current of p, as the engine keeps it (1952), in
// convention c. Through the decimals, so that a file written in the modern
// convention reads back as the values typed in the 1952 one.
void ShowInConvention(Protocol& p, const Convention& c) {
    // Changes p in place, so it must be applied once, to a copy. A new field that holds a signed
    // potential or current has to be added here as well as converted on reading, or it would not
    // survive a round trip in the modern convention.
    const auto potential = [&c](long double& v) { v = ShownTypedPotential(c, v); };
    const auto current = [&c](long double& i) { i = ShownCurrent(c, i); };
    potential(p.constants.vK);
    potential(p.constants.vNa);
    potential(p.constants.vL);
    potential(p.initialVoltage);
    for (VoltageStep& s : p.voltageSteps) potential(s.strength);
    for (StimulusPulse& pulse : p.currentPulses) current(pulse.strength);
    // Clamp intervals share the type of the current pulses, but their strength is a voltage and
    // needs the other conversion.
    for (StimulusPulse& clamp : p.clampIntervals) potential(clamp.strength);
    for (RampStimulus& r : p.ramps) {
        current(r.start);
        current(r.end);
    }
    for (SineStimulus& s : p.sines) {
        current(s.amplitude);
        current(s.offset);
    }
    for (NoiseStimulus& n : p.noises) current(n.mean);  // the standard deviation is a size
    if (p.experiment) {
        // All the fields are converted, whatever the kind, because those the kind does not use are
        // not written. The search limit is left alone: it is a magnitude without a sign.
        ExperimentOptions& o = *p.experiment;
        potential(o.criterion);
        potential(o.holding);
        for (long double& v : o.potentials) potential(v);
        for (long double& i : o.currents) current(i);
        potential(o.testPotential);
        potential(o.stepPotential);
        for (long double& v : o.prepulses) potential(v);
        for (long double& v : o.returnPotentials) potential(v);
        if (const std::optional<SweepConstant> k = FindSweepConstant(o.sweepConstant); k && k->unit == "mV")
            for (long double& v : o.sweepValues) potential(v);
    }
}

}  // namespace

Protocol ParseProtocolText(std::string_view text, const std::string& fileName) {
    toml::table root;
    try {
        // The syntax is checked here for the whole text, before any key is looked at. The
        // library's exception is turned into a ParseError, so callers meet one type for bad syntax
        // and bad content alike.
        root = toml::parse(text, fileName);
    } catch (const toml::parse_error& e) {
        throw ParseError(fileName, static_cast<int>(e.source().begin.line), "",
                         std::string("not a valid TOML text: ") + std::string(e.description()));
    }
    Reader r(text, fileName);
    // A misspelt table name would otherwise be taken for an absent table and its settings lost
    // without a word.
    r.OnlyKeys(root, "", {"convention", "resting_potential_mV", "membrane", "gates", "preferences", "window", "run",
                          "voltage_steps", "current_pulses", "clamp_intervals", "current_ramps", "current_sines",
                          "current_noise", "experiment"});
    // Must precede the reading of the tables, because RowValue and the Stored...Of methods convert
    // by r.convention. Read later, potentials in a modern file would be kept unconverted.
    r.convention = ReadConvention(r, root);
    // Supplies all that the file does not mention. The protocol is local until the last table has
    // been read, so a refusal anywhere leaves the caller with an exception and no half-filled
    // result.
    Protocol p = DefaultProtocol();
    ReadMembrane(r, root, p);
    ReadGates(r, root, p);
    ReadPreferencesAndWindow(r, root, p);
    ReadRun(r, root, p);
    using schema::Id;
    ReadStimuli(r, root, "voltage_steps", {Id::StepAt, Id::StepStrength}, p.voltageSteps,
                [](const std::vector<long double>& v) { return VoltageStep{v[0], v[1]}; });
    ReadStimuli(r, root, "current_pulses", {Id::PulseFrom, Id::PulseTo, Id::PulseStrength}, p.currentPulses,
                [](const std::vector<long double>& v) { return StimulusPulse{v[0], v[1], v[2]}; });
    ReadStimuli(r, root, "clamp_intervals", {Id::ClampFrom, Id::ClampTo, Id::ClampVoltage}, p.clampIntervals,
                [](const std::vector<long double>& v) { return StimulusPulse{v[0], v[1], v[2]}; });
    ReadShapes(r, root, p);
    ReadExperiment(r, root, p);
    return p;
}

Protocol ReadProtocolFile(const std::string& fileName) {
    struct stat st {};
    // A failure of stat is not reported here: the reading below meets the same path and is left to
    // deal with it.
    if (::stat(fileName.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kMaxProtocolFileBytes) {
            throw ParseError(fileName, 0, "",
                             "the file is too large for a protocol file (more than " +
                                 std::to_string(kMaxProtocolFileBytes) + " bytes)");
        }
        // Pipes, sockets and devices are refused before they are opened, since opening or reading
        // a pipe can wait forever. Directories are let through to ReadWholeFile.
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) throw FileError(fileName, "not a regular file");
    }
    // The limit is handed on although the size was tested above, because a file can grow between
    // the two calls and stat may have failed.
    std::string text = ReadWholeFile(fileName, kMaxProtocolFileBytes);
    return ParseProtocolText(text, fileName);
}

// ---------------------------------------------------------------- writing

namespace {

// Collects the file's text in the order of the calls. In TOML a key belongs to the last header
// before it, so keys of the top level must be written before the first Header or ArrayHeader.
class Writer {
public:
    void Comment(const std::string& text) { out_ += "# " + text + "\n"; }
    void Blank() { out_ += "\n"; }
    void Header(const std::string& name) { out_ += "\n[" + name + "]\n"; }
    void ArrayHeader(const std::string& name) { out_ += "\n[[" + name + "]]\n"; }
    // The value is inserted as it is, so callers add the quotes to a text. Short lines are filled
    // with blanks to 31 characters to align their comments: "k = 1" gets 26 blanks. A longer line
    // is followed by its comment directly.
    void Line(const std::string& key, const std::string& value, const std::string& comment = "") {
        std::string line = key + " = " + value;
        if (!comment.empty()) {
            if (line.size() < 31) line.resize(31, ' ');
            line += " # " + comment;
        }
        out_ += line + "\n";
    }
    // `section` is not written to the file; it completes the key in the error that Number throws
    // for a value that cannot be saved.
    void Real(const std::string& section, const std::string& key, long double v, const std::string& comment = "") {
        Line(key, Number(section + key, v), comment);
    }
    void Integer(const std::string& key, long long v, const std::string& comment = "") {
        Line(key, std::to_string(v), comment);
    }
    void Bool(const std::string& key, bool v, const std::string& comment = "") {
        Line(key, v ? "true" : "false", comment);
    }
    void List(const std::string& section, const std::string& key, const std::vector<long double>& values,
              const std::string& comment = "") {
        std::string text = "[";
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0) text += ", ";
            text += Number(section + key + "[" + std::to_string(i + 1) + "]", values[i]);
        }
        Line(key, text + "]", comment);
    }
    std::string Text() const { return out_; }

    // A bare TOML number when a double holds the magnitude, else the same text quoted.
    static std::string Number(const std::string& key, long double v) {
        if (!std::isfinite(v)) throw Error(key + ": " + FormatRoundTrip(v) + " is not a finite number and cannot be saved");
        std::string text = FormatRoundTrip(v);
        long double a = std::fabs(v);
        // The lower bound is DBL_MIN and not the smallest subnormal, because doubles below it lose
        // digits. So 1e-310 is written in quotes although a double could hold it roughly, and
        // RealOrNot reads it back through its string branch. Zero fails the range test and is let
        // through separately.
        bool bare = a == 0 || (a >= static_cast<long double>(DBL_MIN) && a <= static_cast<long double>(DBL_MAX));
        return bare ? text : "\"" + text + "\"";
    }

private:
    std::string out_;
};

}  // namespace

std::string FormatProtocolText(const Protocol& stored, const Convention& convention) {
    Writer w;
    w.Comment("hhcalc protocol: the membrane, the run, its stimuli and an experiment.");
    // Works on a copy, since ShowInConvention overwrites the values and the caller's protocol has
    // to stay in the engine's convention.
    Protocol p = stored;
    if (convention.IsModern()) {
        ShowInConvention(p, convention);
        w.Comment("In the modern convention: potentials are membrane potentials E = Er - V in mV,");
        w.Comment("depolarisation positive; a depolarising current is positive too. Times in ms.");
        // Stands before the first header, where the reader looks for it. The 1952 branch writes no
        // such key, because ReadConvention takes its absence to mean 1952.
        w.Line("convention", "\"modern\"", "or \"1952\"");
        w.Real("", "resting_potential_mV", convention.restingPotential, "Er");
    } else {
        w.Comment("Potentials are displacements from rest in mV, depolarisation negative;");
        w.Comment("a depolarising current is negative too. Times in ms.");
    }
    // Refers to the converted copy and not to `stored`. The key names written from here on are
    // literals and have to match the keys the reader accepts, or a saved file would be refused
    // when it is opened.
    const MembraneConstants& c = p.constants;
    std::string s = "membrane.";
    w.Header("membrane");
    w.Real(s, "vK_mV", c.vK, "potassium equivalent potential");
    w.Real(s, "vNa_mV", c.vNa, "sodium equivalent potential");
    w.Real(s, "vL_mV", c.vL, "leak equivalent potential");
    w.Real(s, "gK_mS_per_cm2", c.gK, "maximum potassium conductance");
    w.Real(s, "gNa_mS_per_cm2", c.gNa, "maximum sodium conductance");
    w.Real(s, "gL_mS_per_cm2", c.gL, "leak conductance");
    w.Real(s, "cm_uF_per_cm2", c.cm, "membrane capacity");
    w.Real(s, "k", c.k, "kept, used by no calculation");
    w.Real(s, "temperature_C", c.temp);
    s = "gates.";
    w.Header("gates");
    w.Integer("power_n", c.powerN, "gK·n^power_n, 0..255");
    w.Integer("power_m", c.powerM, "gNa·m^power_m·h^power_h");
    w.Integer("power_h", c.powerH);
    w.Real(s, "multiplier_n", c.dxdtMultiplierN, "factor on dn/dt");
    w.Real(s, "multiplier_m", c.dxdtMultiplierM, "factor on dm/dt");
    w.Real(s, "multiplier_h", c.dxdtMultiplierH, "factor on dh/dt");
    w.Header("preferences");
    w.Bool("load_alpha_beta_tables", p.loadAlphaBetaTables, "rates from ZELB.tbl");
    w.Bool("port_animation", p.portAnimation);
    w.Bool("consider_multitask", p.considerMultitask);
    // An absent window writes no table at all; a present one writes the four keys that
    // ReadPreferencesAndWindow insists on.
    if (p.window) {
        w.Header("window");
        w.Comment("desktop pixels, origin bottom left");
        w.Integer("x", p.window->x);
        w.Integer("y", p.window->y);
        w.Integer("width", p.window->width);
        w.Integer("height", p.window->height);
    }
    s = "run.";
    w.Header("run");
    w.Real(s, "initial_voltage_mV", p.initialVoltage, "potential at time 0");
    w.Real(s, "max_time_ms", p.maxTime, "length of a run");
    // Written only when on, so that the files of the established rule stay as they were.
    if (p.trueCurrent) w.Bool("true_current", p.trueCurrent, "current pulses as current densities");
    for (std::size_t i = 0; i < p.voltageSteps.size(); ++i) {
        s = "voltage_steps[" + std::to_string(i + 1) + "].";
        w.ArrayHeader("voltage_steps");
        w.Real(s, "at_ms", p.voltageSteps[i].at);
        w.Real(s, "strength_mV", p.voltageSteps[i].strength, "V is displaced by this");
    }
    // Current pulses and clamp intervals: each strength under its own key.
    auto pulses = [&](const std::string& name, const std::vector<StimulusPulse>& list, const std::string& strengthKey) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            s = name + "[" + std::to_string(i + 1) + "].";
            w.ArrayHeader(name);
            w.Real(s, "from_ms", list[i].from);
            w.Real(s, "to_ms", list[i].to);
            w.Real(s, strengthKey, list[i].strength);
        }
    };
    pulses("current_pulses", p.currentPulses, "strength_uA_per_cm2");
    pulses("clamp_intervals", p.clampIntervals, "voltage_mV");
    // The shaped currents, written only when there are any.
    for (std::size_t i = 0; i < p.ramps.size(); ++i) {
        s = "current_ramps[" + std::to_string(i + 1) + "].";
        w.ArrayHeader("current_ramps");
        w.Real(s, "from_ms", p.ramps[i].from);
        w.Real(s, "to_ms", p.ramps[i].to);
        w.Real(s, "start_uA_per_cm2", p.ramps[i].start, "at from_ms");
        w.Real(s, "end_uA_per_cm2", p.ramps[i].end, "reached at to_ms");
    }
    for (std::size_t i = 0; i < p.sines.size(); ++i) {
        s = "current_sines[" + std::to_string(i + 1) + "].";
        w.ArrayHeader("current_sines");
        w.Real(s, "from_ms", p.sines[i].from);
        w.Real(s, "to_ms", p.sines[i].to);
        w.Real(s, "amplitude_uA_per_cm2", p.sines[i].amplitude);
        w.Real(s, "frequency_Hz", p.sines[i].frequency, "at most 25000");
        w.Real(s, "phase_deg", p.sines[i].phase, "at from_ms");
        w.Real(s, "offset_uA_per_cm2", p.sines[i].offset, "added to the sine");
    }
    for (std::size_t i = 0; i < p.noises.size(); ++i) {
        s = "current_noise[" + std::to_string(i + 1) + "].";
        w.ArrayHeader("current_noise");
        w.Real(s, "from_ms", p.noises[i].from);
        w.Real(s, "to_ms", p.noises[i].to);
        w.Real(s, "mean_uA_per_cm2", p.noises[i].mean);
        w.Real(s, "sd_uA_per_cm2", p.noises[i].sd, "standard deviation");
        w.Real(s, "tau_ms", p.noises[i].tau, "correlation time, at least 0.01");
        w.Integer("seed", static_cast<long long>(p.noises[i].seed), "the same seed, the same noise");
    }
    if (p.experiment) {
        const ExperimentOptions& o = *p.experiment;
        s = "experiment.";
        w.Header("experiment");
        w.Line("kind", "\"" + std::string(KindName(o.kind)) + "\"");
        // A sweep that measures the threshold needs the pulse and search settings of a threshold
        // experiment, so it is counted among the searches below. With another measure those keys
        // are left out.
        const bool sweepThreshold = o.kind == ExperimentKind::Sweep && o.measure == SweepMeasure::Threshold;
        const bool search = o.kind == ExperimentKind::Threshold || o.kind == ExperimentKind::StrengthDuration ||
                            o.kind == ExperimentKind::Refractory || sweepThreshold;
        if (o.kind == ExperimentKind::Sweep) {
            w.Line("constant", "\"" + o.sweepConstant + "\"", "a membrane constant by its settings-file name");
            w.List(s, "values", o.sweepValues);
            w.Line("measure", "\"" + std::string(SweepMeasureName(o.measure)) + "\"",
                   "or \"spikes\", \"frequency\", \"peak\", a first spike's measure (\"half-width\", ...)");
        }
        // No kind is both a two-pulse one and a search, so pulse_start_ms, which both blocks
        // write, appears once. TOML refuses a table with the same key twice, so a new kind must
        // keep the two groups apart.
        const bool twoPulse = o.kind == ExperimentKind::Inactivation || o.kind == ExperimentKind::Recovery ||
                              o.kind == ExperimentKind::Tail;
        if (twoPulse) {
            w.Real(s, "holding_mV", o.holding, "held there before, between and after the pulses");
            w.Real(s, "pulse_start_ms", o.pulseStart);
        }
        if (o.kind == ExperimentKind::Inactivation) {
            w.List(s, "prepulses_mV", o.prepulses);
            w.Real(s, "prepulse_ms", o.prepulseLength);
        }
        if (o.kind == ExperimentKind::Inactivation || o.kind == ExperimentKind::Recovery) {
            w.Real(s, "test_mV", o.testPotential, "the test pulse's potential");
            w.Real(s, "test_ms", o.testLength, "the length of a test pulse");
        }
        if (o.kind == ExperimentKind::Recovery) w.List(s, "recovery_intervals_ms", o.recoveryIntervals, "end of the first pulse to start of the second");
        if (o.kind == ExperimentKind::Tail) {
            w.Real(s, "step_mV", o.stepPotential);
            w.Real(s, "step_ms", o.stepLength);
            w.List(s, "return_potentials_mV", o.returnPotentials);
            w.Real(s, "return_ms", o.returnLength);
        }
        if (o.kind == ExperimentKind::Threshold) {
            w.Line("stimulus", o.stimulus == ThresholdStimulus::CurrentPulse ? "\"current-pulse\"" : "\"initial-voltage\"",
                   "or \"initial-voltage\"");
        }
        if (search) w.Real(s, "pulse_start_ms", o.pulseStart);
        if (o.kind == ExperimentKind::Threshold || o.kind == ExperimentKind::Refractory || sweepThreshold)
            w.Real(s, "duration_ms", o.duration);
        if (o.kind == ExperimentKind::StrengthDuration) w.List(s, "durations_ms", o.durations);
        if (o.kind == ExperimentKind::Refractory) w.List(s, "intervals_ms", o.intervals, "start to start");
        if (search) {
            w.Real(s, "precision", o.precision, "relative");
            // The limit is optional, and one that is not set is left out of the file so that it
            // stays unset when read again.
            if (o.limit) w.Real(s, "limit", *o.limit, "magnitude, µA/cm² (mV for the initial voltage)");
        }
        if (o.kind == ExperimentKind::ClampFamily) {
            w.Real(s, "holding_mV", o.holding);
            w.List(s, "potentials_mV", o.potentials);
            w.Real(s, "clamp_from_ms", o.clampFrom);
            w.Real(s, "clamp_to_ms", o.clampTo);
        }
        if (o.kind == ExperimentKind::FiringRate) {
            w.List(s, "currents_uA_per_cm2", o.currents);
            w.Real(s, "max_time_ms", o.firingTime, "the current flows from 0 to here");
            // Written only when set: a file of the default options stays as it was.
            if (o.precision != DefaultOptions(o.kind).precision)
                w.Real(s, "precision", o.precision, "relative, of the onset of repetitive firing");
        }
        // Written for the kinds that look for spikes; clamp families and two-pulse experiments
        // hold the voltage themselves and get no such key.
        if (o.kind != ExperimentKind::ClampFamily && !twoPulse) w.Real(s, "criterion_mV", o.criterion, "spike criterion");
    }
    return w.Text();
}

void WriteProtocolFile(const std::string& fileName, const Protocol& p, const Convention& convention) {
    // The whole text is formed before the file function is called, so a value that cannot be saved
    // throws while the existing file is still untouched.
    WriteFileReplacing(fileName, FormatProtocolText(p, convention));
}

}  // namespace hh::experiments
