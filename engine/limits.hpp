#pragma once
// The ranges that typed and scripted values must lie in, shared by the
// dialogs and batch mode so that both accept exactly the same values.

namespace hh {

// The longest run, in ms: 100 s of membrane time take a few seconds to
// compute, and any value up to it shows in the Max Time field in full.
constexpr long double kMaxTimeLimit = 100000.0L;

// The largest magnitude of the initial voltage (mV) and of every real
// membrane constant: conductances, equilibrium potentials, the dxdt
// multipliers, Cm, Temp and K. It lies far beyond any membrane a lesson
// could want (the defaults are all below 130, and a run ends once |V|
// reaches 200 mV), and its text with two decimals, "-100000.00", is ten
// characters, well inside what the fields read back (18 and 19), so a value
// in range always shows in full and an OK without edits keeps it.
constexpr long double kValueLimit = 100000.0L;

}  // namespace hh
