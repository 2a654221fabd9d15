// The rows' look-ups, verdicts and range texts.
#include "engine/schema.hpp"

#include <cmath>
#include <cstdio>

#include "engine/format.hpp"

namespace hh::schema {

// The span views the constexpr table itself, so it and pointers to its rows stay valid for the
// whole program. An Id cast to an index finds its row, which the header's static_assert
// guarantees.
std::span<const Row> Rows() { return kRows; }

const Row* FindOption(std::string_view option) {
    // Rows without an option hold "", so an empty text would otherwise match the first of them,
    // VK.
    if (option.empty()) return nullptr;
    for (const Row& r : kRows)
        if (r.option == option) return &r;
    return nullptr;
}

// The key alone does not name a row: max_time_ms stands under both Run and Experiment. Within
// Stimulus, from_ms and to_ms each stand twice; the pulse's row comes first and is returned, with
// the same unit, range and transform as the clamp's.
const Row* FindKey(Table table, std::string_view key) {
    for (const Row& r : kRows)
        if (r.table == table && r.key == key) return &r;
    return nullptr;
}

// Rests on the order of Id: the constants come first and end at MultiplierH. One added after it
// would be passed over by FindConstant, ConstantNames and FindConstantFault.
bool IsConstant(const Row& row) { return row.id <= Id::MultiplierH; }

namespace {

// Lower case, with blanks and underscores left out: "Power n" and "power_n" are "powern".
std::string Folded(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '_') continue;
        // Only ASCII capitals change, whatever the locale; other bytes pass through as they are.
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

// A bound as a message gives it: a whole number as such, any other value
// in the shortest form of six significant digits ("-273.15", "1.79769e+308").
std::string BoundText(long double v) {
    // The limit keeps huge whole bounds out of fixed notation: 100000 is written in full, while
    // 1.79769e+308 would run to 309 digits.
    if (v == std::floor(v) && std::fabs(v) < 1e15L) return FormatFixed(v, 0, 0);
    char text[64];
    std::snprintf(text, sizeof text, "%Lg", v);
    return text;
}

}  // namespace

const Row* FindConstant(std::string_view name) {
    for (const Row& r : kRows) {
        if (!IsConstant(r)) continue;
        // The key must match exactly, the name only once folded: "GNA" finds gNa, but
        // "GNA_MS_PER_CM2" finds nothing.
        if (name == r.key || Folded(name) == Folded(r.name)) return &r;
    }
    return nullptr;
}

std::string ConstantNames() {
    std::string out;
    for (const Row& r : kRows)
        if (IsConstant(r)) out += (out.empty() ? "" : ", ") + std::string(r.name);
    return out;
}

Verdict Check(const Row& row, long double stored) {
    // Must come first: every comparison with a NaN is false, so a NaN would pass the range test
    // below.
    if (!std::isfinite(stored)) return Verdict::NotFinite;
    // A stimulus value is kept as a 64-bit real: it is in range when that
    // real is finite, as the stimulus dialogs read it.
    if (row.table == Table::Stimulus)
        return std::isfinite(static_cast<double>(stored)) ? Verdict::Accepted : Verdict::OutOfRange;
    // The range is judged before wholeness: for a gate power 300.5 is OutOfRange and 3.5 is
    // NotWhole. With lowOpen, a Cm of exactly 0 is refused.
    if (stored < row.low || stored > row.high || (row.lowOpen && stored == row.low)) return Verdict::OutOfRange;
    if (row.shape == Shape::Whole && stored != std::floor(stored)) return Verdict::NotWhole;
    return Verdict::Accepted;
}

long double Shown(const Row& row, const Convention& c, long double stored) {
    switch (row.transform) {
        case Transform::Potential: return ShownTypedPotential(c, stored);
        case Transform::Current: return ShownCurrent(c, stored);
        case Transform::None: break;
    }
    return stored;
}

long double Stored(const Row& row, const Convention& c, long double typed) {
    switch (row.transform) {
        case Transform::Potential: return StoredPotential(c, typed);
        case Transform::Current: return StoredCurrent(c, typed);
        case Transform::None: break;
    }
    return typed;
}

std::string RangeText(const Row& row, const Convention& c, bool withUnit) {
    std::string text;
    if (row.transform == Transform::Potential && c.IsModern()) {
        // E = Er - V turns the range round; shown to the decimals a field shows.
        const long double a = ShownPotential(c, row.high), b = ShownPotential(c, row.low);
        // With Er = -65 the stored high 100000 becomes -100065 and the low -100000 becomes 99935,
        // so the smaller must be picked anew.
        text = "from " + FormatFixed(std::fmin(a, b), 0, 2) + " to " + FormatFixed(std::fmax(a, b), 0, 2);
    } else if (row.transform == Transform::Current && c.IsModern()) {
        // Negation swaps the bounds, so the typed low comes from row.high. No row with a Potential
        // or Current transform has lowOpen set, so neither branch words an open bound.
        text = "from " + BoundText(-row.high) + " to " + BoundText(-row.low);
    } else if (row.lowOpen) {
        text = "greater than " + BoundText(row.low) + " and at most " + BoundText(row.high);
    } else {
        text = "from " + BoundText(row.low) + " to " + BoundText(row.high);
    }
    if (withUnit && !row.unit.empty()) text += " " + std::string(row.unit);
    return text;
}

std::string RuleText(const Row& row, const Convention& c) {
    std::string field(row.field);
    // The article is lowered for use inside a sentence; a symbol such as "Cm" keeps its capital.
    if (field.rfind("The ", 0) == 0) field[0] = 't';
    return field + " must be " + RangeText(row, c, true);
}

// An id that is no membrane constant gives 0, which looks like a real value, so test IsConstant
// first where that matters.
long double ConstantValue(const MembraneConstants& c, Id id) {
    switch (id) {
        case Id::VK: return c.vK;
        case Id::VNa: return c.vNa;
        case Id::VL: return c.vL;
        case Id::GK: return c.gK;
        case Id::GNa: return c.gNa;
        case Id::GL: return c.gL;
        case Id::Cm: return c.cm;
        case Id::K: return c.k;
        case Id::Temp: return c.temp;
        case Id::PowerN: return c.powerN;
        case Id::PowerM: return c.powerM;
        case Id::PowerH: return c.powerH;
        case Id::MultiplierN: return c.dxdtMultiplierN;
        case Id::MultiplierM: return c.dxdtMultiplierM;
        case Id::MultiplierH: return c.dxdtMultiplierH;
        default: return 0;
    }
}

void SetConstant(MembraneConstants& c, Id id, long double value) {
    // Clamped before the cast, since converting a real outside the byte's range is undefined: 3.7
    // gives 3, -2 gives 0 and 300 gives 255. A power to be refused must therefore go through Check
    // before it is set; afterwards it reads back as in range.
    const auto power = [value] {
        const long double t = std::trunc(value);
        return static_cast<std::uint8_t>(t < 0 ? 0 : t > 255 ? 255 : t);
    };
    switch (id) {
        case Id::VK: c.vK = value; break;
        case Id::VNa: c.vNa = value; break;
        case Id::VL: c.vL = value; break;
        case Id::GK: c.gK = value; break;
        case Id::GNa: c.gNa = value; break;
        case Id::GL: c.gL = value; break;
        case Id::Cm: c.cm = value; break;
        case Id::K: c.k = value; break;
        case Id::Temp: c.temp = value; break;
        case Id::PowerN: c.powerN = power(); break;
        case Id::PowerM: c.powerM = power(); break;
        case Id::PowerH: c.powerH = power(); break;
        case Id::MultiplierN: c.dxdtMultiplierN = value; break;
        case Id::MultiplierM: c.dxdtMultiplierM = value; break;
        case Id::MultiplierH: c.dxdtMultiplierH = value; break;
        // Other ids leave c unchanged.
        default: break;
    }
}

// Goes in row order, so with several faults the earliest row is reported, and its pointer refers
// to the static table.
std::optional<ConstantFault> FindConstantFault(const MembraneConstants& c) {
    for (const Row& r : kRows) {
        if (!IsConstant(r)) continue;
        const long double v = ConstantValue(c, r.id);
        if (!Accepts(r, v)) return ConstantFault{&r, v};
    }
    return std::nullopt;
}

}  // namespace hh::schema
