// Stands in for another processor's x87 transcendental instructions: a
// preloaded expl and logl that return the neighbouring value of the
// library's result for about 4 % of arguments. The engine's runs must not
// notice (ctest: engine_under_perturbed_libm).
#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

bool Nudged(long double x) {
    unsigned char bytes[10];  // the x87 value without its padding
    std::memcpy(bytes, &x, sizeof bytes);
    std::uint32_t h = 2166136261u;
    for (unsigned char b : bytes) h = (h ^ b) * 16777619u;
    return h % 25 == 0;
}

using Function = long double (*)(long double);

Function Real(const char* name) { return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name)); }

}  // namespace

extern "C" {

// How many results were changed: the test reads it to know the preload is in effect.
std::atomic<long> hh_perturbed_libm_nudges{0};

long double expl(long double x) {
    static const Function real = Real("expl");
    const long double y = real(x);
    if (!Nudged(x)) return y;
    ++hh_perturbed_libm_nudges;
    return nextafterl(y, HUGE_VALL);
}

long double logl(long double x) {
    static const Function real = Real("logl");
    const long double y = real(x);
    if (!Nudged(x)) return y;
    ++hh_perturbed_libm_nudges;
    return nextafterl(y, -HUGE_VALL);
}
}
