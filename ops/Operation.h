#pragma once

// One descriptor per operation, in one table (Operations()). The batch tool's
// verbs, the window's buttons and menu items, the tests' operation lists and
// the operations fuzzer all loop over it.
//
// Adding an operation:
// 1. Write it in ops/ (its header states its contract with a worked example):
//    a function over a picture at any depth (an Image, core/Image.h); a
//    material-set form if it takes sets, which can also serve as the
//    picture function, run over the picture as a set of one map (OnOneMap
//    in ops/Operation.cpp).
// 2. Give each new parameter a member in Parameters and FieldTexts and a row
//    in kParameters (core/Parameters.h). A row with an empty `field` is not
//    one of the main window's fields: the operation asks for it in a dialog
//    of its own, and it still has its settings key, flag, default, bounds,
//    tooltip and help line.
// 3. Add its row to Operations() in ops/Operation.cpp: its verb and help
//    line, the parameters it reads, whether it follows the Seem direction,
//    its refusal, its caption, its picture and set functions, and where the
//    window offers it (a button beside its fields, or an item at the end of
//    the Seem menu).
//    The batch tool takes it as a verb with its parameters' flags, --seams
//    when it follows the direction and --with / --normal when it takes sets;
//    the window makes its item, enables it with the other operations, lets
//    its shortcut past the text fields and runs it through runOperation.
// 4. Its tests (the tables over Operations() take it in by themselves), and
//    its lines in README.md, the man page and the AppStream text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/Image.h"
#include "core/Parameters.h"
#include "core/Progress.h"
#include "core/Random.h"

namespace kelvane::ops {

struct MaterialSet;

// Reads the parameters of `reads` from their texts into `params` and bounds
// them against the texture's size, leaving every other member as it is.
using ReadFn = void (*)(const FieldTexts& texts, float texWidth, float texHeight, Parameters& params);

// "" when the operation can work on a texture of this size, else the message
// that refuses it (the window shows it; the batch tool prints it).
using RefuseFn = std::string_view (*)(float texWidth, float texHeight);

// Runs over a picture in place, at its own depth and with its channels
// (alpha, when it has one, moved as the operation moves colour). Returns ""
// or why it was refused (the picture then stays as it was). Stopped by
// `cancel` (null: never), it leaves the picture part done and returns "".
using PictureFn = std::string (*)(Image& image, const Parameters& params, SeamDirection direction,
                                  RandomSource& random, const CaptionFn& caption, const CancelFlag* cancel);

// Runs over every map of a material set (ops/MaterialSet.h), up to `threads`
// maps side by side. Returns "" or why the set was refused. Stopped by
// `cancel` (null: never), it leaves the maps part done and returns "".
using MaterialFn = std::string (*)(MaterialSet& set, float texWidth, float texHeight, const Parameters& params,
                                   SeamDirection direction, RandomSource& random, const CaptionFn& caption,
                                   unsigned threads, const CancelFlag* cancel);

// Where the window offers an operation.
struct WindowCommand {
    std::string_view object{};  // the object name of its button or menu item
    std::string_view text{};    // what the button or item says
    // A menu item's keys in their portable text form ("Ctrl+P"), or "".
    std::string_view shortcut{};
    // A button in the frame of its fields (the window's layout places it);
    // otherwise an item at the end of the Seem menu.
    bool button = false;
};

struct Operation {
    std::string_view name{};  // the batch tool's verb
    std::string_view help{};  // its lines in kelvane-cli --help, without the option list
    // The parameters it reads from their texts and bounds (`read`), in the
    // order of its options; the window shows each again after a run.
    std::vector<std::string FieldTexts::*> reads{};
    // Parameters it uses as they stand without reading them: in the window
    // as the last operation that read them left them, in the batch tool from
    // their flags.
    std::vector<std::string FieldTexts::*> uses{};
    bool followsSeams = false;  // the Seem direction, --seams
    ReadFn read = nullptr;      // null: it reads no parameter
    RefuseFn refuse = nullptr;  // null: any size
    // The window's caption while it runs (the weighted seam's goes on with
    // " i of n"); "Kelvane" when it ends.
    std::string_view caption{};
    // Every operation has one: the window runs its texture through it, and
    // the batch tool a file, at the picture's depth and with its channels.
    PictureFn runPicture = nullptr;
    // Null: it takes no material set, for the reason in `noMaterial`.
    MaterialFn runMaterial = nullptr;
    std::string_view noMaterial{};
    WindowCommand window{};
};

// Every operation, in the order of the batch tool's help and the window's
// Seem menu.
const std::vector<Operation>& Operations();

// The operation whose verb is `name`, or null.
const Operation* FindOperation(std::string_view name);

// `params` with the parameters `operation` reads taken from `texts` and
// bounded for a texWidth x texHeight texture.
Parameters ReadParameters(const Operation& operation, const FieldTexts& texts, float texWidth, float texHeight,
                          Parameters params);

// `params` with the parameters `operation` uses as they stand taken from
// `texts`, as the batch tool takes them (the window keeps them as the last
// operation that read them left them).
Parameters TakeUsedParameters(const Operation& operation, const FieldTexts& texts, Parameters params);

// The refusal of `operation` for a texture of this size, or "".
std::string_view Refusal(const Operation& operation, float texWidth, float texHeight);

}  // namespace kelvane::ops
