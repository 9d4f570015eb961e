#pragma once

// The load of an arbitrary file as a texture: the picture reader either
// refuses it with a reason or gives an opaque RGB32 picture within the size
// limit, and a picture it gives loads into a fresh state exactly. Returns ""
// or a description of the first broken invariant.

#include <QFile>
#include <QImage>
#include <QString>
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/Pixels.h"
#include "core/Colour.h"
#include "core/Display.h"
#include "core/DisplaySource.h"
#include "core/EditorState.h"
#include "core/Load.h"
#include "io/Picture.h"

namespace kelvane::fuzz {

using test::Slot;
using test::SlotAt;

// Pictures above this many pixels are only read, not loaded, to keep each run short.
inline constexpr long long kLoadedPixelsLimit = 1 << 14;

inline std::string CheckPictureBytes(std::string_view bytes, const QString& scratchFile) {
    {
        QFile out(scratchFile);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return "could not write the input file";
        out.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    const io::PictureResult picture = io::ReadPicture(scratchFile);
    if (!picture.ok()) {
        if (picture.error.trimmed().isEmpty()) return "a refusal without a reason";
        return "";
    }
    if (picture.tooLarge) return "a picture marked too large was accepted";
    const QImage& image = picture.image;
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return "an empty picture was accepted";
    if (image.format() != QImage::Format_RGB32) return "the picture is not RGB32";
    const int w = image.width(), h = image.height();
    if (static_cast<double>(w) * h > kMaxTexturePixels) return "a picture above the size limit was accepted";
    if (static_cast<long long>(w) * h > kLoadedPixelsLimit) return "";

    EditorState state;
    std::vector<std::string> captions;
    const CaptionFn caption = [&](std::string_view c) { captions.emplace_back(c); };
    Image texture = PictureOfWords(io::ViewOf(image));
    if (!AssignTexture(state, texture)) return "AssignTexture refused an accepted picture";
    FinishLoad(state, ReadBuffers(std::move(texture), caption));

    // Sizes this small are exact in a float.
    const auto fw = static_cast<float>(w), fh = static_cast<float>(h);
    if (state.TexWidth != fw || state.TexHeight != fh || state.TexCount != static_cast<long long>(w) * h)
        return "the texture size does not match the picture";
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    for (const Image* buffer : {&state.Pixels, &state.UndoBuf, &state.RedoBuf, &state.RevertBuf})
        if (buffer->width * buffer->height != count || buffer->channels != 3 || buffer->type != ChannelType::U8)
            return "a buffer is not an 8-bit RGB picture of TexCount pixels";
    // The display at 1:1, two tiles each way, drawn from the texture itself.
    const PictureSource source(state.Pixels);
    TiledDisplay display;
    display.Rebuild(&source);
    std::vector<std::uint32_t> shown(4 * count);
    display.Draw(2, 1.0, 0, 0, 2 * w, 2 * h, shown.data(), 2 * static_cast<std::size_t>(w));
    if (captions.empty() || captions.back() != "Kelvane") return "the caption does not end as \"Kelvane\"";
    if (!state.Enabled.SaveAs || !state.Enabled.Operations || state.Enabled.Undo || state.Enabled.Redo)
        return "the commands are not set as after a load";

    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const std::size_t slot = SlotAt(x, y, w);
            const std::uint8_t* p = state.Pixels.As<std::uint8_t>().data() + 3 * slot;
            const ColourRef c = Rgb32ToColourRef(row[x]);
            if (static_cast<ColourRef>(p[0] | p[1] << 8 | p[2] << 16) != c) return "the texture does not hold its pixel";
            if (!std::equal(p, p + 3, state.RevertBuf.As<std::uint8_t>().data() + 3 * slot))
                return "the revert point differs from the texture";
            const std::uint8_t* u = state.UndoBuf.As<std::uint8_t>().data() + 3 * slot;
            if (u[0] || u[1] || u[2]) return "UndoBuf is not all zeros";
            for (auto [dx, dy] : {std::pair{0, 0}, {w, 0}, {0, h}, {w, h}})
                if (Rgb32ToColourRef(shown[SlotAt(x + dx, y + dy, 2 * w)]) != c)
                    return "the display does not show the texture in all four tiles";
        }
    }
    return "";
}

}  // namespace kelvane::fuzz
