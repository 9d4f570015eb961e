#pragma once

// Small accessors the tests and fuzz checks share; the program has no use
// for them.

#include <cstddef>

#include "core/Colour.h"
#include "core/Surface.h"

namespace kelvane::test {

// The colour of a surface's pixel inside its drawing area; 0 outside.
inline ColourRef PixelAt(const Surface& surface, int x, int y) {
    if (x < 0 || y < 0 || x >= surface.Width() || y >= surface.Height()) return 0;
    return Rgb32ToColourRef(surface.Row(y)[x]);
}

// Slot of the 1-based element `index` of a buffer (a whole number held in a
// float), as the operations' rules number pixels (ops/OpsCommon.h).
inline std::size_t Slot(double index) { return static_cast<std::size_t>(index) - 1; }

// Slot of pixel (x, y) in a row-major buffer `width` pixels wide; none of the
// three is negative.
inline std::size_t SlotAt(int x, int y, int width) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
}

}  // namespace kelvane::test
