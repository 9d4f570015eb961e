#pragma once

#include "cli/Options.h"

namespace kelvane::cli {

// Runs a material set: request.files holds the guide, request.companions the
// maps that follow it. Every map is read and checked (readable, the guide's
// size, a normal map with red, green and blue) before any is worked on; each
// output is written under a temporary name and all take their names only when
// every one is written, so a refused set leaves no output. Maps are worked on
// at their own depth (8 bits, else 16; half and float at 16 with a warning)
// and written back at it, with their own channels and alpha. Failures are one
// line each on stderr, naming the map. Returns 0, or 1 when anything failed.
int RunMaterial(const Request& request);

}  // namespace kelvane::cli
