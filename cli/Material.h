#pragma once

#include <functional>
#include <string>

#include "cli/Options.h"

namespace kelvane::cli {

// Runs a material set: request.files holds the guide, request.companions the
// maps that follow it. Every map is read and checked (readable, the guide's
// size, a normal map with red, green and blue) before any is worked on; the
// outputs take their places together (io/FileSet.h), so a refused set leaves
// no output and a set stopped at any moment leaves its old maps or its new ones. Maps are worked on
// at their own depth (a half or float normal map at 16 bits, with a warning)
// and written back at it, with their own channels and alpha. Failures are one
// line each, naming the map, handed to `report` with the warnings (default:
// printed on stderr). Returns 0, or 1 when anything failed.
using ReportFn = std::function<void(const std::string& line, bool warning)>;
int RunMaterial(const Request& request, const ReportFn& report = {});

}  // namespace kelvane::cli
