#pragma once

// The rows a reader is told as a PNG file decodes (the only kind whose rows
// are told): once a size is told it stays, the rows done never go back nor
// past the height, and a picture read whole after its rows were told has
// that size, its last count its height. Returns "" or a description of the
// first broken invariant.

#include <QFile>
#include <QString>
#include <string>

#include "io/Picture.h"

namespace kelvane::fuzz {

// PNG files whose header claims more pixels than this are left to the
// picture check alone, to keep each run short.
inline constexpr unsigned long long kRowsCheckedPixels = 1 << 22;

inline std::string CheckRowsTold(const QString& file) {
    {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) return "could not read the input file";
        const QByteArray head = in.read(24);
        if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n")) return {};
        const auto u32 = [&](int at) {
            return static_cast<unsigned long long>(static_cast<unsigned char>(head[at])) << 24 |
                   static_cast<unsigned long long>(static_cast<unsigned char>(head[at + 1])) << 16 |
                   static_cast<unsigned long long>(static_cast<unsigned char>(head[at + 2])) << 8 |
                   static_cast<unsigned char>(head[at + 3]);
        };
        if (u32(16) * u32(20) > kRowsCheckedPixels) return {};
    }
    RowProgress first, last;
    std::string broken;
    const io::TextureResult read = io::ReadTexture(file, [&](const RowProgress& p) {
        if (first.height == 0) first = p;
        if (!broken.empty()) return true;
        if (p.width != first.width || p.height != first.height) broken = "the size told changed while reading";
        else if (p.done > p.height) broken = "more rows were told done than the picture has";
        else if (p.done < last.done) broken = "the rows told done went back";
        last = p;
        return true;
    });
    if (!broken.empty() || !read.ok() || last.done == 0) return broken;
    if (read.image.width != last.width || read.image.height != last.height)
        return "the picture read is not of the size told";
    if (last.done != last.height) return "a picture read whole did not have all its rows told";
    return {};
}

}  // namespace kelvane::fuzz
