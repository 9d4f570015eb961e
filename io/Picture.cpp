#include "io/Picture.h"

namespace kelvane::io {

ImageView ViewOf(const QImage& rgb32) {
    return {reinterpret_cast<const std::uint32_t*>(rgb32.constBits()), rgb32.width(), rgb32.height(),
            static_cast<std::size_t>(rgb32.bytesPerLine() / 4)};
}

}  // namespace kelvane::io
