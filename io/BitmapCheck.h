#pragma once

#include <string>
#include <string_view>

namespace kelvane::io {

// What is wrong with a Windows bitmap file, in two kinds, each "" when this
// check knows of nothing of that kind.
struct BitmapFindings {
    // Why the decoded pixels cannot be the file's picture: the decoder takes
    // such files and fills what it cannot read with black; a texture is
    // refused instead. Checked: colour masks that are not three separate runs
    // of bits, run lengths stored top-down, pixel data starting past the end
    // of the file, uncompressed data that the file is
    // too short to hold, palette indices past the palette's end, and run
    // lengths (RLE4, RLE8) that break out of the picture or stop without their
    // end mark.
    std::string pixelsWrong;
    // A header field that contradicts the file but that the decoder does not
    // use for the pixels (the file size, the pixel data size, an impossible
    // density): the picture is whole and is taken.
    std::string headerOnly;
};
BitmapFindings CheckBitmap(std::string_view file);

// CheckBitmap(file).pixelsWrong: the findings that refuse a file. Other
// layouts and other files pass.
std::string BitmapDamage(std::string_view file);

}  // namespace kelvane::io
