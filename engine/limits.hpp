#pragma once
// The ranges that typed and scripted values must lie in, shared by the
// dialogs and batch mode so that both accept exactly the same values.

namespace hh {

// The longest run, in ms: 100 s of membrane time take a few seconds to
// compute, and any value up to it shows in the Max Time field in full.
constexpr long double kMaxTimeLimit = 100000.0L;

}  // namespace hh
