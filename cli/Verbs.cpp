/*
 * Turns the operations of the core into the verbs of the command line. The table is built on first
 * use: each operation becomes a verb whose options follow from the parameters it declares and
 * whose function pointers lead to the two runners here, then tile and score are added. A runner
 * finds its operation through the request's verb, so that verb must be one with an operation. It
 * reads the parameters for the texture's size, asks for a refusal, and only then runs the
 * operation.
 */
#include "cli/Verbs.h"

#include <algorithm>
#include <memory>

#include "cli/Options.h"
#include "core/Numbers.h"
#include "core/Random.h"
#include "io/Image.h"
#include "ops/MaterialSet.h"
#include "ops/Operation.h"

namespace kelvane::cli {

namespace {

const CaptionFn kNoCaption = [](std::string_view) {};

std::unique_ptr<RandomSource> MakeRandom(const Request& r) {
    if (r.seed) return std::make_unique<SeededRandom>(*r.seed);
    return std::make_unique<TimeSeededRandom>();
}

// The parameters of the verb's operation as the window would read its fields
// for this texture, those it uses as they stand taken from their flags too.
Parameters ParamsFor(const Request& r, float w, float h) {
    const ops::Operation& op = *r.verb->operation;
    return ops::ReadParameters(op, r.texts, w, h, ops::TakeUsedParameters(op, r.texts, Parameters()));
}

std::string RunOnPicture(const Request& r, Image& picture) {
    const ops::Operation& op = *r.verb->operation;
    const auto w = static_cast<float>(picture.width), h = static_cast<float>(picture.height);
    const Parameters params = ParamsFor(r, w, h);
    // Asked before the operation gets the picture, so a texture refused here keeps its pixels.
    if (const std::string_view refused = ops::Refusal(op, w, h); !refused.empty()) return std::string(refused);
    // A fresh generator for each call: with a seed, a picture's draws do not depend on the files
    // done before it.
    const auto random = MakeRandom(r);
    return op.runPicture(picture, params, r.seams, *random, kNoCaption, nullptr);
}

// The caller gives the size that parameters and bounds are judged by; it is not read from the set
// here.
std::string RunOnSet(const Request& r, ops::MaterialSet& set, float w, float h, unsigned threads) {
    const ops::Operation& op = *r.verb->operation;
    const Parameters params = ParamsFor(r, w, h);
    if (const std::string_view refused = ops::Refusal(op, w, h); !refused.empty()) return std::string(refused);
    const auto random = MakeRandom(r);
    return op.runMaterial(set, w, h, params, r.seams, *random, kNoCaption, threads, nullptr);
}

Verb VerbOf(const ops::Operation& op) {
    Verb verb{op.name, VerbKind::Operation, op.help, {}, &op};
    for (const auto& parameters : {op.reads, op.uses})
        for (std::string FieldTexts::*text : parameters) verb.options.push_back(ParameterOf(text).flag);
    if (op.followsSeams) verb.options.push_back("seams");
    // The options and the pointer are set together, so a verb that lists "with" or "normal" has a
    // function to serve them.
    if (op.runMaterial) {
        verb.options.push_back("with");
        verb.options.push_back("normal");
        verb.runMaterial = RunOnSet;
    }
    verb.runPicture = RunOnPicture;
    return verb;
}

}  // namespace

const std::vector<Verb>& Verbs() {
    // Built once and never changed, so pointers into it stay good. Its verbs hold the addresses of
    // the operations, which must live as long.
    static const std::vector<Verb> table = [] {
        std::vector<Verb> verbs;
        for (const ops::Operation& op : ops::Operations()) verbs.push_back(VerbOf(op));
        // This verb and the next have no operation and null runners: look at the kind before
        // calling one.
        verbs.push_back({"tile", VerbKind::Tile, "write the texture tiled two by two, as the window shows it", {}});
        verbs.push_back({"score", VerbKind::Score,
                         "print how visible the seams are: PATH, vertical=V, horizontal=H; "
                         "about 1 or less means no stronger than the texture's own edges; "
                         "then light=L, the spread of the large-scale lighting (0: even); "
                         "with --against ORIGINAL also clipped=, mean_shift= and detail=",
                         {"against", "json", "fail-above", "band"}});
        return verbs;
    }();
    return table;
}

const Verb* FindVerb(std::string_view name) {
    for (const Verb& verb : Verbs())
        if (verb.name == name) return &verb;
    return nullptr;
}

// Names are compared without their dashes: "seams", not "--seams".
bool TakesOption(const Verb& verb, std::string_view option) {
    return std::find(verb.options.begin(), verb.options.end(), option) != verb.options.end();
}

}  // namespace kelvane::cli
