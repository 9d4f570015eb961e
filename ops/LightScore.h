#pragma once

#include "core/Image.h"

namespace kelvane::ops {

// How much large-scale lighting a texture carries: the standard deviation
// of its luminance blurred at sigma = one eighth of its shorter side, over
// the blurred luminance's mean. The luminance is 0.2126 R + 0.7152 G +
// 0.0722 B of the linear values (integer samples sRGB-decoded, float as
// they are; grey is its own; negative and non-finite samples count as 0),
// and the blur wraps around: the transform's coefficient (q, r) is
// multiplied by exp(-2 pi^2 sigma^2 ((q / W)^2 + (r / H)^2)), q and r taken
// in -W/2 .. W/2 and -H/2 .. H/2. 0 is even lighting; 0.1 means the lit and
// shaded parts differ from the mean by about a tenth. A black texture
// scores 0. It makes no random draws, and any number of threads gives the
// same figure.
//
// Example (from the tests): an 8 x 8 float grey picture
// 0.5 + 0.25 cos(2 pi x / 8) is blurred at sigma = 1, which keeps
// exp(-2 pi^2 / 64) = 0.7346 of the cosine; its standard deviation is
// 0.25 * 0.7346 / sqrt(2) = 0.1299 against the mean 0.5: light 0.2597.
double LightScore(const Image& picture);

}  // namespace kelvane::ops
