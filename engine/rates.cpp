// The six rate functions, the temperature factor and the optional rate tables.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "engine/exp.hpp"
#include "engine/exp_constants.hpp"
#include "engine/fileio.hpp"

namespace hh {

namespace {

// The formulas, inlined where the six rates of a step are computed together,
// so that their exponentials overlap.
// At V = -10 and V = -25 the quotients are 0/0; their limits there are
// 0.1 and 1 per ms (a potential that lands exactly on them, as a clamp or an
// initial voltage may, would otherwise get a sodium or potassium gate that
// does not open).
[[gnu::always_inline]] inline long double AlphaNFormula(long double v) {
    if (v == -10) return 0.1L;
    // At v = 0 this is 0.1 / (e - 1), about 0.0582 per ms. The guard above compares for equality,
    // so every other potential, however near -10, goes through the quotient.
    return 0.01L * (v + 10) / (Exp((v + 10) / 10) - 1);
}
[[gnu::always_inline]] inline long double BetaNFormula(long double v) { return 0.125L * Exp(v / 80); }
[[gnu::always_inline]] inline long double AlphaMFormula(long double v) {
    if (v == -25) return 1;
    return 0.1L * (v + 25) / (Exp((v + 25) / 10) - 1);
}
[[gnu::always_inline]] inline long double BetaMFormula(long double v) { return 4 * Exp(v / 18); }
[[gnu::always_inline]] inline long double AlphaHFormula(long double v) { return 0.07L * Exp(v / 20); }
// Needs no special case as the two quotients above do: the exponential is not negative, so the
// denominator is at least 1. At v = -30 the rate is 1 / (1 + 1) = 0.5.
[[gnu::always_inline]] inline long double BetaHFormula(long double v) { return 1 / (Exp((v + 30) / 10) + 1); }

}  // namespace

// These six wrappers give the inlined formulas an address. RateSource::Evaluate compares its
// function pointers with them, and BuildRateTableFile calls them through a list.
long double AlphaN(long double v) { return AlphaNFormula(v); }
long double BetaN(long double v) { return BetaNFormula(v); }
long double AlphaM(long double v) { return AlphaMFormula(v); }
long double BetaM(long double v) { return BetaMFormula(v); }
long double AlphaH(long double v) { return AlphaHFormula(v); }
long double BetaH(long double v) { return BetaHFormula(v); }

// Uses x^k = e^(k ln x), which holds for x above 0; there is no branch here for other x.
long double PowerByLogarithm(long double x, std::uint8_t k) { return Exp(k * Log(x)); }

// Equals 3^((temp - 6.3) / 10): 1 at 6.3 degrees, 3 at 16.3 and 9 at 26.3.
long double TemperatureFactor(long double temp) { return Exp(((temp - 6.3L) / 10) * exp_constants::kLn3); }

namespace {

// Table t starts at t times this many bytes, with no header or gap between tables.
constexpr std::size_t kBlockBytes = kRateTableEntries * 8;

// Shifts the bytes in from p[7] down to p[0], so the result does not depend on the host's byte
// order. The bytes 00 00 00 00 00 00 F0 3F become 0x3FF0000000000000, which is 1.0.
double DecodeLittleEndianDouble(const unsigned char* p) {
    std::uint64_t bits = 0;
    for (int b = 7; b >= 0; --b) bits = (bits << 8) | p[b];
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

void EncodeLittleEndianDouble(double d, std::string& out) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    for (int b = 0; b < 8; ++b) out.push_back(static_cast<char>((bits >> (8 * b)) & 0xFF));
}

}  // namespace

RateSource RateSource::FromFile(const std::string& file) {
    // Filled completely before it is put into a source, so a file refused halfway never yields a
    // source with part of its entries.
    auto fresh = std::make_shared<RateTables>();
    try {
        // A longer file is read for its first 240048 bytes only; an absurdly large one is refused.
        std::string data = ReadWholeFile(file, 64u * 1024 * 1024);
        if (data.size() < static_cast<std::size_t>(kRateTableFileBytes)) {
            throw RateTableError(file,
                                 "holds " + std::to_string(data.size()) + " bytes; a rate-table file needs " +
                                     std::to_string(kRateTableFileBytes),
                                 FileErrorKind::Invalid);
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
        // Names in file order, indexed by t. RateSource::Rate and BuildRateTableFile rely on the
        // same order, so the three must change together.
        static constexpr const char* kTableNames[6] = {"alpha n", "alpha m", "alpha h", "beta n", "beta m", "beta h"};
        for (std::size_t t = 0; t < 6; ++t) {
            for (std::size_t j = 0; j < kRateTableEntries; ++j) {
                const double rate = DecodeLittleEndianDouble(bytes + t * kBlockBytes + j * 8);
                // A rate is a number of transitions per ms: a NaN, an infinity or
                // a negative rate gives no membrane, only a run into NaN.
                if (!std::isfinite(rate) || rate < 0) {
                    // Entries lie 1/25 = 0.04 mV apart, so two decimals show the potential
                    // exactly. j becomes an int first, because adding a negative low index to an
                    // unsigned value would wrap.
                    const long double v = static_cast<long double>(static_cast<int>(j) + kRateTableLowIndex) / 25;
                    throw RateTableError(file,
                                         std::string("the ") + kTableNames[t] + " table holds " +
                                             FormatRoundTrip(rate) + " at V = " + FormatFixed(v, 0, 2) +
                                             " mV (entry " + std::to_string(j + 1) +
                                             "); a rate must be a finite number, 0 or more",
                                         FileErrorKind::Invalid);
                }
                (*fresh)[t][j] = rate;
            }
        }
    } catch (const RateTableError&) {
        // Errors thrown above already name their cause and pass unchanged, without the "cannot
        // read" wording of the next handler.
        throw;
    } catch (const FileError& e) {
        // Converted so that callers such as Simulation::SelectRateSource need to catch one type
        // only; the reason and kind are kept.
        throw RateTableError(file, "cannot read the rate tables: " + e.reason, e.kind);
    }
    RateSource source;
    source.tables_ = std::move(fresh);
    source.fileName_ = file;
    return source;
}

long double RateSource::Rate(RateSlot slot, long double v) const {
    if (const RateTables* t = tables_.get()) {
        // j is meaningful only when RateTableEntry returns true. A potential without an entry
        // falls through to the functions below, even while tables are loaded.
        if (std::size_t j; RateTableEntry(v, j)) return (*t)[static_cast<std::size_t>(slot)][j];
    }
    const RateFunctions& r = references_;
    // The slot is used directly as the index, so this order must match the tables' order in the
    // file.
    const RateFunction inFileOrder[6] = {r.alphaN, r.alphaM, r.alphaH, r.betaN, r.betaM, r.betaH};
    return inFileOrder[slot](v);
}

void RateSource::Evaluate(long double v, RateValues& out) const {
    RateTableEntries e;
    // MembraneModel::Step has already tried this lookup when it calls here; GateRatesAt relies on
    // it to see the tables.
    if (LookUp(v, e)) {
        out.alphaN = e.alphaN;
        out.alphaM = e.alphaM;
        out.alphaH = e.alphaH;
        out.betaN = e.betaN;
        out.betaM = e.betaM;
        out.betaH = e.betaH;
        return;
    }
    const RateFunctions& r = references_;
    // Only when all six pointers are the built-in functions can the inlined formulas stand in for
    // them with the same results. A single replaced function sends all six through the pointers.
    if (r.alphaN == AlphaN && r.alphaM == AlphaM && r.alphaH == AlphaH && r.betaN == BetaN && r.betaM == BetaM &&
        r.betaH == BetaH) {
        out.alphaN = AlphaNFormula(v);
        out.alphaM = AlphaMFormula(v);
        out.alphaH = AlphaHFormula(v);
        out.betaN = BetaNFormula(v);
        out.betaM = BetaMFormula(v);
        out.betaH = BetaHFormula(v);
        return;
    }
    out.alphaN = r.alphaN(v);
    out.alphaM = r.alphaM(v);
    out.alphaH = r.alphaH(v);
    out.betaN = r.betaN(v);
    out.betaM = r.betaM(v);
    out.betaH = r.betaH(v);
}

std::string BuildRateTableFile() {
    std::string out;
    out.reserve(static_cast<std::size_t>(kRateTableFileBytes));
    for (RateFunction f : {AlphaN, AlphaM, AlphaH, BetaN, BetaM, BetaH}) {
        for (int j = 0; j < kRateTableEntries; ++j) {
            // The same index-to-potential rule as in FromFile's error message. An index sum of
            // -250 gives exactly -10, which AlphaN answers with its limit instead of 0/0.
            long double v = static_cast<long double>(j + kRateTableLowIndex) / 25;
            // Computed in long double and rounded to double only here, so a tabulated rate can
            // differ from the formula's in its last digits.
            EncodeLittleEndianDouble(static_cast<double>(f(v)), out);
        }
    }
    return out;
}

}  // namespace hh
