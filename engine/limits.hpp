#pragma once
// The limits that typed and scripted values must lie in, as the schema of
// every user-settable value (engine/schema.hpp) defines them.
#include "engine/schema.hpp"

namespace hh {

using schema::kMaxTimeLimit;
using schema::kValueLimit;

}  // namespace hh
