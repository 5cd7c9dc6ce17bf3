// What only tests do to an engine, kept out of its own interface: fill the
// image store with a test's blocks once state 2 has loaded it, and start
// the unit counter near its wrap. No program calls these.
#pragma once

#include <cstdint>

#include "seq/engine.h"

namespace seq::testing {

// The engine's image store, for a test to replace what state 2 loaded.
image::ImageStore& imageStore(seq::Engine& engine);
// Sets the counter of units written (0..999998).
void setUnitCount(seq::Engine& engine, std::int32_t n);

}  // namespace seq::testing
