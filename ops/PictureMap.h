#pragma once

// Pictures and the records the operations work on, both ways.

#include <cstddef>
#include <string>

#include "core/Image.h"
#include "ops/MaterialSet.h"

namespace kelvane::ops {

// A picture as a map of a material, at its depth: 8 and 16-bit pictures as
// records (kEncoding8, kEncoding16), half and float ones as floats of that
// precision; grey goes into red, green and blue, and a picture without alpha
// has alpha at white (255, 65535, 1). Every picture worked on as records,
// alone or in a set, becomes a map this way and goes back by PictureOfMap.
MaterialMap MapOfPicture(const Image& picture, std::string name, bool normal);

// The map back into a picture of `channels` (1 to 4, the last one alpha when
// `hasAlpha`) at `type`, the type the map was read at: integer records
// clamped to 0..max, float values as they are (a half map's are halves
// already); grey is the mean of red, green and blue, rounded half to even
// for integers (exact while the three stay equal, as they do for grey).
Image PictureOfMap(const MaterialMap& map, std::size_t width, std::size_t height, std::size_t channels,
                   bool hasAlpha, ChannelType type);

// Conversions that take the picture over strip by strip, giving its memory
// back as they go, so the two are never both held whole; each leaves its
// argument empty.
// An 8 or 16-bit grey picture (with alpha or without) as RGB (RGBA) at its
// type, every colour channel the grey value; and back, grey the mean of red,
// green and blue as PictureOfMap makes it (exact while the three stay equal).
Image GreyAsColour(Image& grey);
Image ColourAsGrey(Image& colour);
// A half picture as float, each value the half's; and a float one as the
// nearest halves.
Image HalfAsFloat(Image& half);
Image FloatAsHalf(Image& wide);

}  // namespace kelvane::ops
