// What a window session must have produced, from the core alone: loads
// INPUT as the window does, runs the weighted seam on both seams with the
// given field texts, and compares the result with SAVED pixel by pixel. Then
// prints the settings file Exit writes after that run with START_DIR.
// With Flux "0" no random draw matters, so the window's result is this one.
// Usage: session_reference INPUT SAVED REACH FLUX DIV PASSES START_DIR
// Exit 0 when SAVED matches, 1 when it differs or cannot be read.

#include <QImage>
#include <QString>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Load.h"
#include "core/Random.h"
#include "core/Settings.h"
#include "io/Picture.h"
#include "ops/Operation.h"
#include "ops/WeightSeam.h"
#include "tests/support/Pixels.h"

int main(int argc, char** argv) {
    using namespace kelvane;
    using namespace kelvane::ops;
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s INPUT SAVED REACH FLUX DIV PASSES START_DIR\n", argv[0]);
        return 2;
    }
    const io::PictureResult input = io::ReadPicture(QString::fromLocal8Bit(argv[1]));
    const io::PictureResult saved = io::ReadPicture(QString::fromLocal8Bit(argv[2]));
    if (!input.ok() || !saved.ok()) {
        std::fprintf(stderr, "cannot read: %s%s\n", qPrintable(input.error), qPrintable(saved.error));
        return 1;
    }

    EditorState state;
    Image texture = PictureOfWords(io::ViewOf(input.image));
    if (!AssignTexture(state, texture)) return 1;
    ReadWeightSeamParams({argv[3], argv[4], argv[5], argv[6]}, state.TexWidth, state.TexHeight, state.Params);
    SeededRandom random(1);
    if (!FindOperation("weighted")->runPicture(texture, state.Params, SeamDirection::Both, random, {}, nullptr).empty())
        return 1;

    const int w = input.image.width(), h = input.image.height();
    if (saved.image.width() != w || saved.image.height() != h) {
        std::fprintf(stderr, "saved picture is %d x %d, the texture %d x %d\n", saved.image.width(),
                     saved.image.height(), w, h);
        return 1;
    }
    std::vector<std::uint32_t> expected(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    const std::uint8_t* samples = texture.As<std::uint8_t>().data();
    for (std::size_t i = 0; i < expected.size(); ++i, samples += 3)
        expected[i] = static_cast<std::uint32_t>(samples[0] << 16 | samples[1] << 8 | samples[2]);
    int differing = 0;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(saved.image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const std::uint32_t want = expected[test::SlotAt(x, y, w)] | 0xFF000000u;
            if ((row[x] | 0xFF000000u) == want) continue;
            if (differing++ < 5)
                std::fprintf(stderr, "pixel (%d, %d): saved %06X, core %06X\n", x, y, row[x] & 0xFFFFFFu,
                             want & 0xFFFFFFu);
        }
    }
    if (differing) {
        std::fprintf(stderr, "%d of %d pixels differ\n", differing, w * h);
        return 1;
    }
    const std::string settings = FormatSettings(state.Params, argv[7]);
    std::fwrite(settings.data(), 1, settings.size(), stdout);
    return 0;
}
