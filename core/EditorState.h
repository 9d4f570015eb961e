#pragma once

#include <string>

#include "core/PackedPixels.h"
#include "core/Parameters.h"
#include "core/PixelRec.h"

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

// The single state of the main window. Sizes and counts are 32-bit floats
// holding whole numbers, exact up to 16,777,216 pixels. Pixels is what the
// operations rewrite; the history keeps its whole copies packed, at the
// bytes their channels need.
struct EditorState {
    PixelBuffer Pixels;
    PackedPixels UndoBuf;
    PackedPixels RedoBuf;
    PackedPixels RevertBuf;

    float TexWidth = 0;
    float TexHeight = 0;
    float TexCount = 0;

    std::string CurFile;   // "" at start and after a paste
    std::string StartDir;  // folder with its trailing separator, or ""

    Parameters Params;
    CommandStates Enabled;
};

// The largest texture a float-counted buffer addresses exactly (2^24 pixels).
inline constexpr double kMaxTexturePixels = 16777216.0;

}  // namespace kelvane
