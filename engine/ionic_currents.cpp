// The ionic current of a sample split into its three parts.
#include "engine/ionic_currents.hpp"

namespace hh {

IonicCurrents SeparateCurrents(const MembraneModel& m, long double v) {
    const MembraneConstants& c = m.constants;
    IonicCurrents i;
    i.potassium = m.gKActual * (v - c.vK);
    i.sodium = m.gNaActual * (v - c.vNa);
    i.leak = c.gL * (v - c.vL);
    return i;
}

}  // namespace hh
