#pragma once

// The rows a reader is told as a picture file decodes: once a size is told it
// stays, the rows done never go back nor past the height, and a picture read
// whole after its rows were told has that size, its last count its height.
// Returns "" or a description of the first broken invariant.

#include <QString>
#include <string>

#include "io/Picture.h"

namespace kelvane::fuzz {

inline std::string CheckRowsTold(const QString& file) {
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
