// Writes the constants of the engine's exponential and logarithm
// (engine/exp_constants.hpp) and the reference table of its test
// (tests/engine/fixtures/exp_reference.inc), both computed with MPFR and
// correctly rounded, for the two long double formats the engine is built
// with: x87 extended (64-bit significand) and binary128 (113 bits).
// Usage: generate CONSTANTS_HEADER REFERENCE_FILE   (tools/make-exp-constants.sh)
#include <mpfr.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr mpfr_prec_t kWork = 400;  // far beyond what either format needs

// x as a C hexadecimal long double literal, x rounded to prec bits.
std::string Hex(const mpfr_t x, mpfr_prec_t prec) {
    mpfr_t r;
    mpfr_init2(r, prec);
    mpfr_set(r, x, MPFR_RNDN);
    char* text = nullptr;
    if (mpfr_zero_p(r)) {
        mpfr_asprintf(&text, "%s0.0L", mpfr_signbit(r) ? "-" : "");
    } else {
        mpfr_asprintf(&text, "%RaL", r);
    }
    std::string out = text;
    mpfr_free_str(text);
    mpfr_clear(r);
    return out;
}

struct Format {
    const char* name;
    mpfr_prec_t prec;
    int expDegree;  // of exp(r) - 1 on |r| <= ln2/128
    int logTerms;   // of the artanh series beyond 2s
    mpfr_exp_t emin, emax;  // MPFR's exponent range of the format (subnormals included)
};

// The 80-bit and binary128 formats share the exponent range: normal numbers
// from 2^-16382, subnormals down to 2^-(16382 + prec - 1).
const Format kFormats[] = {
    {"x87 extended", 64, 7, 13, -16382 - 63 + 1, 16384},
    {"binary128", 113, 12, 23, -16382 - 112 + 1, 16384},
};

void Line(FILE* f, const char* name, const std::string& value, const char* comment) {
    std::fprintf(f, "inline constexpr long double %s = %s;  // %s\n", name, value.c_str(), comment);
}

// x as NAMEHi, rounded to prec - freeBits bits (its low freeBits significand
// bits zero), and NAMELo, the rest rounded to prec bits.
void WriteSplit(FILE* f, const mpfr_t x, mpfr_prec_t prec, int freeBits, const char* name, const char* what) {
    mpfr_t hi, lo;
    mpfr_init2(hi, prec - freeBits);
    mpfr_init2(lo, kWork);
    mpfr_set(hi, x, MPFR_RNDN);
    mpfr_sub(lo, x, hi, MPFR_RNDN);
    const std::string hiName = std::string(name) + "Hi", loName = std::string(name) + "Lo";
    const std::string hiNote = std::string(what) + ", high part: its low " + std::to_string(freeBits) +
                               " significand bits are zero";
    const std::string loNote = std::string(what) + " - " + hiName;
    Line(f, hiName.c_str(), Hex(hi, prec), hiNote.c_str());
    Line(f, loName.c_str(), Hex(lo, prec), loNote.c_str());
    mpfr_clears(hi, lo, static_cast<mpfr_ptr>(nullptr));
}

void WriteConstants(FILE* f, const Format& fmt) {
    mpfr_t ln2, t, hi, lo, u;
    for (mpfr_t* v : {&ln2, &t, &hi, &lo, &u}) mpfr_init2(*v, kWork);
    mpfr_const_log2(ln2, MPFR_RNDN);

    // 64/ln 2, for k = round(x·64/ln 2), found in double.
    mpfr_ui_div(t, 64, ln2, MPFR_RNDN);
    std::fprintf(f, "inline constexpr double kInvLn2By64Double = %s;  // 64/ln 2 in double\n",
                 Hex(t, 53).substr(0, Hex(t, 53).size() - 1).c_str());

    // ln2/64 in a high part of prec - 24 bits (k·high is exact for |k| < 2^24) and the rest.
    mpfr_div_ui(t, ln2, 64, MPFR_RNDN);
    WriteSplit(f, t, fmt.prec, 24, "kLn2By64", "ln2/64");
    // ln 2 for the logarithm's e·ln 2, |e| < 2^15: a high part of prec - 16 bits.
    WriteSplit(f, ln2, fmt.prec, 16, "kLn2", "ln 2");

    mpfr_set_ui(t, 3, MPFR_RNDN);
    mpfr_log(t, t, MPFR_RNDN);
    Line(f, "kLn3", Hex(t, fmt.prec), "ln 3, correctly rounded");

    mpfr_sqrt_ui(t, 2, MPFR_RNDN);
    Line(f, "kSqrt2", Hex(t, fmt.prec), "the logarithm keeps its mantissa in [sqrt(1/2), sqrt(2))");

    // 2^(j/64) as a rounded high part and the rest.
    std::fprintf(f, "// 2^(j/64), j = 0..63, rounded, and what the rounding left.\n");
    std::fprintf(f, "inline constexpr long double kExp2Hi[64] = {\n");
    std::vector<std::string> lows;
    for (int j = 0; j < 64; ++j) {
        mpfr_set_si(t, j, MPFR_RNDN);
        mpfr_div_ui(t, t, 64, MPFR_RNDN);
        mpfr_ui_pow(t, 2, t, MPFR_RNDN);
        mpfr_set_prec(hi, fmt.prec);
        mpfr_set(hi, t, MPFR_RNDN);
        mpfr_sub(lo, t, hi, MPFR_RNDN);
        std::fprintf(f, "    %s,\n", Hex(hi, fmt.prec).c_str());
        lows.push_back(Hex(lo, fmt.prec));
        mpfr_set_prec(hi, kWork);
    }
    std::fprintf(f, "};\ninline constexpr long double kExp2Lo[64] = {\n");
    for (const std::string& s : lows) std::fprintf(f, "    %s,\n", s.c_str());
    std::fprintf(f, "};\n");

    // 1/n! for n = 2..degree: exp(r) - 1 = r + r^2·(1/2! + r·(1/3! + ...)).
    std::fprintf(f, "// 1/n!, n = 2..%d: exp(r) - 1 = r + r^2 (c[0] + r (c[1] + ...)).\n", fmt.expDegree);
    std::fprintf(f, "inline constexpr long double kExpPoly[%d] = {\n", fmt.expDegree - 1);
    mpfr_set_ui(u, 1, MPFR_RNDN);
    for (int n = 2; n <= fmt.expDegree; ++n) {
        mpfr_fac_ui(t, static_cast<unsigned long>(n), MPFR_RNDN);
        mpfr_ui_div(t, 1, t, MPFR_RNDN);
        std::fprintf(f, "    %s,\n", Hex(t, fmt.prec).c_str());
    }
    std::fprintf(f, "};\n");

    // 2/(2n+1) for n = 1..terms: log(1+f) = 2s + s·z·(c[0] + z·(c[1] + ...)), z = s^2.
    std::fprintf(f, "// 2/(2n+1), n = 1..%d: log((1+s)/(1-s)) = 2s + s z (c[0] + z (c[1] + ...)), z = s^2.\n",
                 fmt.logTerms);
    std::fprintf(f, "inline constexpr long double kLogPoly[%d] = {\n", fmt.logTerms);
    for (int n = 1; n <= fmt.logTerms; ++n) {
        mpfr_set_ui(t, 2, MPFR_RNDN);
        mpfr_div_ui(t, t, static_cast<unsigned long>(2 * n + 1), MPFR_RNDN);
        std::fprintf(f, "    %s,\n", Hex(t, fmt.prec).c_str());
    }
    std::fprintf(f, "};\n");
    for (mpfr_t* v : {&ln2, &t, &hi, &lo, &u}) mpfr_clear(*v);
}

// exp(x) or log(x) correctly rounded to the format, subnormals and overflow included.
std::string Rounded(const mpfr_t x, const Format& fmt, bool log) {
    mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
    mpfr_set_emin(fmt.emin);
    mpfr_set_emax(fmt.emax);
    mpfr_t y;
    mpfr_init2(y, fmt.prec);
    int inex = log ? mpfr_log(y, x, MPFR_RNDN) : mpfr_exp(y, x, MPFR_RNDN);
    mpfr_subnormalize(y, inex, MPFR_RNDN);
    std::string out;
    if (mpfr_inf_p(y)) {
        out = mpfr_signbit(y) ? "-kInf" : "kInf";
    } else {
        char* text = nullptr;
        if (mpfr_zero_p(y)) {
            mpfr_asprintf(&text, "0.0L");
        } else {
            mpfr_asprintf(&text, "%RaL", y);
        }
        out = text;
        mpfr_free_str(text);
    }
    mpfr_clear(y);
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
    return out;
}

void WriteReference(FILE* f) {
    std::fprintf(f,
                 "// Arguments of the engine's exponential and logarithm with their correctly\n"
                 "// rounded values (MPFR): function, argument (an x87 extended value, exact in\n"
                 "// binary128 too), the value in x87 extended, the value in binary128 (B128:\n"
                 "// some lie below the smallest x87 value).\n"
                 "// Written by tools/make-exp-constants.sh: do not edit.\n");
    std::vector<long double> args;
    // The edges: zero, tiny, the overflow and underflow ends, subnormal results.
    for (long double x : {0.0L, 0x1p-70L, -0x1p-70L, 0x1p-64L, -0x1p-64L, 1e-10L, -1e-10L, 1.0L, -1.0L, 0.5L,
                          11356.0L, 11356.5L, 11356.52L, 11357.0L, -11355.0L, -11356.0L, -11380.0L, -11398.0L,
                          -11399.0L, -11399.4L, -11400.0L, -11420.0L, -11432.0L, -11433.0L, -11434.0L, 700.0L,
                          -700.0L, 25.0L, -25.0L, 2.5L, -2.5L, 1.5L, -1.5L})
        args.push_back(x);
    // Points of the table: x near j·ln2/64 and at the ends of the reduced interval.
    for (int j = -130; j <= 130; ++j) {
        args.push_back(j * 0.010830424696249145L);
        args.push_back((j + 0.5L) * 0.010830424696249145L);
    }
    std::mt19937_64 random(20270102);
    std::uniform_real_distribution<double> wide(-11355, 11356), rates(-25, 25), unit(-1, 1);
    // The rate functions' range, densely; then the whole range.
    for (int i = 0; i < 2500; ++i) args.push_back(static_cast<long double>(rates(random)) + unit(random) * 0x1p-40L);
    for (int i = 0; i < 1000; ++i) args.push_back(static_cast<long double>(wide(random)) + unit(random) * 0x1p-30L);
    mpfr_t x;
    mpfr_init2(x, 64);
    for (long double a : args) {
        mpfr_set_ld(x, a, MPFR_RNDN);
        char* text = nullptr;
        if (mpfr_zero_p(x)) {
            mpfr_asprintf(&text, "0.0L");
        } else {
            mpfr_asprintf(&text, "%RaL", x);
        }
        std::fprintf(f, "{kExp, %s, %s, B128(%s)},\n", text, Rounded(x, kFormats[0], false).c_str(),
                     Rounded(x, kFormats[1], false).c_str());
        mpfr_free_str(text);
    }
    // The logarithm on gate values and beyond, subnormals included.
    std::vector<long double> logArgs = {1.0L, 2.0L, 0.5L, 3.0L, 0x1p-16400L, 0x1.8p-16440L, 0x1p+16000L,
                                        0.99999999L, 1.00000001L, 0.70710678L, 1.41421356L};
    std::uniform_real_distribution<double> gate(0, 1), scale(-300, 300);
    for (int i = 0; i < 1500; ++i) logArgs.push_back(static_cast<long double>(gate(random)) + 0x1p-70L);
    for (int i = 0; i < 500; ++i) logArgs.push_back(static_cast<long double>(gate(random) + 0.5) * exp2l(scale(random)));
    for (long double a : logArgs) {
        mpfr_set_ld(x, a, MPFR_RNDN);
        char* text = nullptr;
        mpfr_asprintf(&text, "%RaL", x);
        std::fprintf(f, "{kLog, %s, %s, B128(%s)},\n", text, Rounded(x, kFormats[0], true).c_str(),
                     Rounded(x, kFormats[1], true).c_str());
        mpfr_free_str(text);
    }
    mpfr_clear(x);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CONSTANTS_HEADER REFERENCE_FILE\n", argv[0]);
        return 2;
    }
    FILE* h = std::fopen(argv[1], "w");
    if (!h) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(h,
                 "// The constants of the engine's exponential and logarithm (engine/exp.hpp),\n"
                 "// correctly rounded by MPFR. Written by tools/make-exp-constants.sh: do not edit.\n"
                 "#pragma once\n\n#include <cfloat>\n\nnamespace hh::exp_constants {\n\n");
    for (const Format& fmt : kFormats) {
        std::fprintf(h, "#%s LDBL_MANT_DIG == %d  // %s\n", &fmt == kFormats ? "if" : "elif",
                     static_cast<int>(fmt.prec), fmt.name);
        WriteConstants(h, fmt);
    }
    std::fprintf(h, "#else\n#error \"the engine's exponential knows the x87 extended and binary128 formats only\"\n#endif\n\n}  // namespace hh::exp_constants\n");
    std::fclose(h);
    FILE* r = std::fopen(argv[2], "w");
    if (!r) {
        std::perror(argv[2]);
        return 1;
    }
    WriteReference(r);
    std::fclose(r);
    return 0;
}
