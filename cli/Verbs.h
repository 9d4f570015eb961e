#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvane {
struct Image;
}
namespace kelvane::ops {
struct MaterialSet;
struct Operation;
}

namespace kelvane::cli {

struct Request;

// What a verb does with a texture: run an operation over the picture at its
// own depth, write it tiled two by two, or score its seams.
enum class VerbKind { Operation, Tile, Score };

// Runs an operation's read-and-bound step, its checks and the operation
// itself over the picture, at its depth (8 or 16 bits, half or float) and
// with its channels. Returns "" or why it was refused.
using PictureFn = std::string (*)(const Request& request, Image& picture);

// Runs the operation over every map of a material set, the first map
// deciding (see ops/MaterialSet.h), with up to `threads` maps side by side.
// Returns "" or why the set was refused (the maps then stay as they were).
using MaterialFn = std::string (*)(const Request& request, ops::MaterialSet& set, float width, float height,
                                   unsigned threads);

// One verb of kelvane-cli. The help text, the options each verb accepts and
// the work done per file all come from this table: a verb per operation
// (ops/Operation.h), then tile and score.
struct Verb {
    std::string_view name;
    VerbKind kind;
    std::string_view summary;              // its lines in --help, without the option list
    std::vector<std::string_view> options;  // the options it takes, beyond the common ones
    const ops::Operation* operation = nullptr;  // the operation it runs, VerbKind::Operation only
    PictureFn runPicture = nullptr;             // VerbKind::Operation only
    MaterialFn runMaterial = nullptr;           // the verbs that take --with and --normal
};

const std::vector<Verb>& Verbs();

// The verb called `name`, or null.
const Verb* FindVerb(std::string_view name);

// Whether `verb` takes --`option`.
bool TakesOption(const Verb& verb, std::string_view option);

}  // namespace kelvane::cli
