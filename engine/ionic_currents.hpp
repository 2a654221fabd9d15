#pragma once
// The ionic current of a sample split into its sodium, potassium and leak parts.
#include "engine/engine.hpp"

namespace hh {

// µA/cm², 1952 convention (inward positive, as Ii).
struct IonicCurrents {
    long double sodium;     // gNa·m³h·(V - vNa)
    long double potassium;  // gK·n⁴·(V - vK)
    long double leak;       // gL·(V - vL)
};

// The three terms of m.IonicCurrent(v), each formed as it forms them:
// (potassium + sodium) + leak is m.IonicCurrent(v), bit for bit.
IonicCurrents SeparateCurrents(const MembraneModel& m, long double v);

}  // namespace hh
