#pragma once
// A sample record holding the given values; every other field, the plot
// coordinates too, stays 0.
#include "engine/engine.hpp"

namespace hh {

inline SampleRecord SampleOf(float t, float V, float gK, float gNa, float n, float m, float h, float Ii = 0) {
    SampleRecord r{};
    r.t = t;
    r.V = V;
    r.gKActual = gK;
    r.gNaActual = gNa;
    r.n = n;
    r.m = m;
    r.h = h;
    r.Ii = Ii;
    return r;
}

}  // namespace hh
