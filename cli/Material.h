#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "cli/Options.h"
#include "io/Image.h"
#include "ops/MaterialSet.h"

namespace kelvane::cli {

// A picture as a map of a material, at its depth: 8 and 16-bit pictures as
// records (kEncoding8, kEncoding16), half and float ones as floats of that
// precision; grey goes into red, green and blue, and a picture without alpha
// has alpha at white (255, 65535, 1). Every file the batch tool works on,
// alone or in a set, becomes a map this way and goes back by PictureOfMap.
ops::MaterialMap MapOfPicture(const Image& picture, std::string name, bool normal);

// The map back into a picture of `channels` (1 to 4, the last one alpha when
// `hasAlpha`) at `type`, the type the map was read at: integer records
// clamped to 0..max, float values as they are (a half map's are halves
// already); grey is the mean of red, green and blue, rounded half to even
// for integers (exact while the three stay equal, as they do for grey).
Image PictureOfMap(const ops::MaterialMap& map, std::size_t width, std::size_t height, std::size_t channels,
                       bool hasAlpha, ChannelType type);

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
