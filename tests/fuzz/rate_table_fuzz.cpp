// The rate-table loader on any file: a file that is too short is refused with
// a RateTableError and the formulas stay in force; a file that is loaded gives
// at every potential of the table range the entry stored for it, and the
// formulas outside. The first byte picks the form of the file:
//   bit 0 set: the remaining bytes are the whole file;
//   bit 0 clear: the table file of the formulas with 11-byte patches from the
//     remaining bytes (a 3-byte entry number, then the 8 bytes stored there);
//     bit 1 then cuts the file short, bit 2 appends bytes after the tables;
//   0xF8 and above: the table named is no regular file (a FIFO that no one
//     writes, a folder, a character device, a socket), refused at once
//     with a RateTableError of kind NotRegular, over whatever tables the
//     remaining bytes load first.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "engine/engine.hpp"
#include "engine/errors.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

constexpr int kEntries = hh::kRateTableEntries;
constexpr int kFirstIndex = -3000;  // the entry of -120 mV

std::string TablePath;
std::string NotRegularPaths[4];  // a FIFO, a folder, /dev/zero, a socket

// The one simulation whose rate source every input loads.
hh::Simulation& Sim() {
    static hh::Simulation sim;
    return sim;
}

// The rate source in force, as a copy taken under the step lock.
hh::RateSource Rates() { return Sim().step.With([](const hh::StepState& s) { return s.Rates; }); }
bool RateTablesLoaded() { return Sim().step.Read()->Rates.UsesTables(); }
bool TablesRequested() { return Sim().step.Read()->Parameters.loadAlphaBetaTables; }
void RequestTables() { Sim().step.Lock()->Parameters.loadAlphaBetaTables = true; }

// Refused at once, naming the file and what it is; the formulas in force.
void CheckNotRegularRefused(const std::string& path) {
    RequestTables();
    try {
        Sim().SelectRateSource(true, path);
        HH_FUZZ_CHECK(false, path + " loaded as rate tables");
    } catch (const hh::RateTableError& e) {
        const std::string what = e.what();
        HH_FUZZ_CHECK(e.kind == hh::FileErrorKind::NotRegular && e.file == path, what);
        HH_FUZZ_CHECK(what.rfind(path + ": ", 0) == 0 && what.find("not a") != std::string::npos, what);
        HH_FUZZ_CHECK(hh::fuzz::IsShowableText(what), what);
    }
    HH_FUZZ_CHECK(!RateTablesLoaded() && !TablesRequested(), path);
}

void WriteTableFile(const std::string& bytes) {
    std::FILE* f = std::fopen(TablePath.c_str(), "wb");
    HH_FUZZ_CHECK(f != nullptr, TablePath);
    HH_FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(), TablePath);
    HH_FUZZ_CHECK(std::fclose(f) == 0, TablePath);
}

double StoredEntry(const std::string& file, int block, int entry) {
    std::uint64_t bits = 0;
    const std::size_t at = (static_cast<std::size_t>(block) * kEntries + static_cast<std::size_t>(entry)) * 8;
    for (int b = 7; b >= 0; --b) bits = (bits << 8) | static_cast<unsigned char>(file[at + static_cast<std::size_t>(b)]);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// A whole file whose every rate is finite and 0 or more: the only kind loaded.
bool LoadableFile(const std::string& file) {
    if (file.size() < static_cast<std::size_t>(hh::kRateTableFileBytes)) return false;
    for (int block = 0; block < 6; ++block)
        for (int entry = 0; entry < kEntries; ++entry) {
            const double rate = StoredEntry(file, block, entry);
            if (!std::isfinite(rate) || rate < 0) return false;
        }
    return true;
}

// Potentials to look at, each with the entry it falls on (-1: outside the tables).
struct Probe {
    long double v;
    int entry;
};

void AddProbesAround(std::vector<Probe>& probes, int entry) {
    const long double v = static_cast<long double>(entry + kFirstIndex) / 25;
    probes.push_back({v, entry});
    probes.push_back({v - 0.0199L, entry});  // 0.4975 of an entry below: still this one
    probes.push_back({v + 0.0199L, entry});
}

const hh::RateFunction kFormulas[6] = {hh::AlphaN, hh::AlphaM, hh::AlphaH, hh::BetaN, hh::BetaM, hh::BetaH};

void CheckFormulasInForce(long double v) {
    hh::RateValues r{};
    Rates().Evaluate(v, r);
    const long double got[6] = {r.alphaN, r.alphaM, r.alphaH, r.betaN, r.betaM, r.betaH};
    for (int k = 0; k < 6; ++k) HH_FUZZ_CHECK(hh::fuzz::SameValue(got[k], kFormulas[k](v)), "formula rate " + std::to_string(k));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TablePath = hh::fuzz::ScratchFile("/tmp/hh_rate_table_fuzz_XXXXXX");
    static std::string folder = TablePath + ".d";
    if (::mkdir(folder.c_str(), 0700) != 0) std::abort();
    std::atexit([] {
        for (const char* name : {"/fifo", "/socket"}) ::unlink((folder + name).c_str());
        ::rmdir(folder.c_str());
    });
    NotRegularPaths[0] = folder + "/fifo";
    NotRegularPaths[1] = folder;
    NotRegularPaths[2] = "/dev/zero";
    NotRegularPaths[3] = folder + "/socket";
    if (::mkfifo(NotRegularPaths[0].c_str(), 0600) != 0) std::abort();
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (sock < 0 || NotRegularPaths[3].size() >= sizeof addr.sun_path) std::abort();
    NotRegularPaths[3].copy(addr.sun_path, NotRegularPaths[3].size());
    if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
    Sim().Reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const std::string kFormulaFile = hh::BuildRateTableFile();
    const std::uint8_t mode = data[0];
    const std::uint8_t* rest = data + 1;
    const std::size_t restSize = size - 1;

    std::string file;
    std::vector<Probe> probes;
    if (mode & 1) {
        file.assign(reinterpret_cast<const char*>(rest), restSize);
    } else {
        file = kFormulaFile;
        std::size_t i = 0;
        for (; i + 11 <= restSize; i += 11) {
            const std::uint32_t n = (std::uint32_t{rest[i]} << 16 | std::uint32_t{rest[i + 1]} << 8 | rest[i + 2]) %
                                    (6u * kEntries);
            std::memcpy(file.data() + static_cast<std::size_t>(n) * 8, rest + i + 3, 8);
            AddProbesAround(probes, static_cast<int>(n % kEntries));
        }
        if (mode & 2) file.resize((i < restSize ? rest[i] * 941u : 0u) % file.size());  // cut short
        if (mode & 4) file.append(reinterpret_cast<const char*>(rest + i), restSize - i);
    }
    for (long double v : {0.0L, -120.0L, 80.0L, -10.0L, -25.0L, -30.0L}) {
        AddProbesAround(probes, static_cast<int>(std::lround(v * 25)) - kFirstIndex);
    }
    for (long double v : {-120.0201L, 80.0201L, -1e30L, 1e30L, std::numeric_limits<long double>::quiet_NaN(),
                          std::numeric_limits<long double>::infinity(), -std::numeric_limits<long double>::infinity()}) {
        probes.push_back({v, -1});
    }

    WriteTableFile(file);
    if (mode >= 0xF8) {
        // Tables in force first, when the bytes make a whole file: the refusal drops them.
        if (LoadableFile(file)) Sim().SelectRateSource(true, TablePath);
        CheckNotRegularRefused(NotRegularPaths[mode & 3]);
        for (const Probe& p : probes) CheckFormulasInForce(p.v);
        return 0;
    }
    RequestTables();
    try {
        Sim().SelectRateSource(true, TablePath);
    } catch (const hh::RateTableError& e) {
        const std::string what = e.what();
        HH_FUZZ_CHECK(!LoadableFile(file), "a whole file of sound rates refused: " + what);
        HH_FUZZ_CHECK(e.file == TablePath && what.rfind(TablePath + ": ", 0) == 0, what);
        HH_FUZZ_CHECK(hh::fuzz::IsOneLineText(what), what);
        HH_FUZZ_CHECK(!RateTablesLoaded() && !TablesRequested(), what);
        for (const Probe& p : probes) CheckFormulasInForce(p.v);
        return 0;
    }
    HH_FUZZ_CHECK(file.size() >= static_cast<std::size_t>(hh::kRateTableFileBytes), "a short file loaded");
    HH_FUZZ_CHECK(LoadableFile(file), "a file with a rate that is not finite or below 0 loaded");
    HH_FUZZ_CHECK(RateTablesLoaded(), "tables loaded but not in force");

    const hh::RateSource rates = Rates();
    for (const Probe& p : probes) {
        hh::RateValues r{};
        rates.Evaluate(p.v, r);
        const long double got[6] = {r.alphaN, r.alphaM, r.alphaH, r.betaN, r.betaM, r.betaH};
        for (int k = 0; k < 6; ++k) {
            const long double expected = p.entry >= 0 ? static_cast<long double>(StoredEntry(file, k, p.entry))
                                                      : kFormulas[k](p.v);
            const std::string where = "rate " + std::to_string(k) + " at entry " + std::to_string(p.entry);
            HH_FUZZ_CHECK(hh::fuzz::SameValue(got[k], expected), where);
            const long double single = rates.Rate(static_cast<hh::RateSlot>(k), p.v);
            HH_FUZZ_CHECK(hh::fuzz::SameValue(single, expected), where + " (single call)");
        }
    }

    // A few steps of the model on whatever the tables hold, from potentials
    // inside and outside their range: nothing may go wrong but the numbers.
    Sim().step.With([](hh::StepState& s) {
        for (long double v0 : {0.0L, -50.0L, 150.0L}) {
            s.Model.Initialise(0, s.Parameters.constants, v0, 0, s.Rates);
            for (int i = 0; i < 5; ++i) s.Model.Step(s.Rates);
        }
    });

    Sim().SelectRateSource(false);
    HH_FUZZ_CHECK(!RateTablesLoaded(), "tables still in force");
    for (const Probe& p : probes) CheckFormulasInForce(p.v);
    return 0;
}
