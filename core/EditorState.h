#pragma once

#include <string>

#include "core/Image.h"
#include "core/Parameters.h"
#include "core/PictureLimits.h"

namespace kelvane {

// Enabled states of the commands that change with the texture and its
// history. The window mirrors them onto its menu items and buttons; the
// enabled Undo and Redo are the only record of whether a step is available.
struct CommandStates {
    bool SaveAs = false;
    bool Revert = false;
    bool SetRevert = false;
    bool Copy = false;
    bool Undo = false;
    bool Redo = false;
    bool Operations = false;  // every operation's button and menu item (ops/Operation.h)

    bool operator==(const CommandStates&) const = default;
};

// The single state of the main window. The sides are 32-bit floats holding
// whole numbers, exact for every texture taken (FloatHoldsSides); the count
// is an integer, exact up to kMaxTexturePixels. Pixels is the texture
// as it was read, at its depth and with its channels, and what the operations
// rewrite; the history keeps whole copies of it, at the bytes that depth needs.
struct EditorState {
    Image Pixels;
    Image UndoBuf;
    Image RedoBuf;
    Image RevertBuf;

    float TexWidth = 0;
    float TexHeight = 0;
    long long TexCount = 0;

    std::string CurFile;   // "" at start and after a paste
    std::string StartDir;  // folder with its trailing separator, or ""

    Parameters Params;
    CommandStates Enabled;
};

// The largest texture: 2^28 pixels (16384 x 16384), as the batch tool takes,
// of sides the floats above hold exactly (FloatHoldsSides).
inline constexpr double kMaxTexturePixels = static_cast<double>(kMaxPicturePixels);

}  // namespace kelvane
